// The duplicate-address change: two K8K modules share 10.77.0.9 behind one
// bridge; the change reaches exactly the module with the given MAC.
#include "netlab/dup_fixture.h"

namespace {

using labtest::DupLab;
using labtest::kMacA;
using labtest::kMacB;

// Frames after the transaction id.
std::vector<std::string> Frames(const zvsim::TcpDevice& dev) {
  std::vector<std::string> out;
  for (const auto& f : dev.log()) out.push_back(zvsim::Hex(std::vector<uint8_t>(f.bytes.begin() + 2, f.bytes.end())));
  return out;
}

int HostEntries(const char* what) { return netlab::CountObjects(labtest::Show(what), {{"dst", "10.77.0.9"}}); }

const char* kIpWrite = "00 00 00 0B 01 74 80 00 00 02 04 0A 4D 00 0A";
const char* kRestart = "00 00 00 06 01 6C 00 01 FF 00";

TEST_F(DupLab, BadNewAddressMakesNoEntry) {
  EXPECT_EQ(Change(kMacA, "pw", "10.77.0"), 1003);
  EXPECT_EQ(HostEntries("neigh"), 0);
  EXPECT_EQ(HostEntries("route"), 0);
  EXPECT_EQ(a_->accepted() + b_->accepted(), 0);
}

TEST_F(DupLab, ChangeReachesOnlyTheModuleWithTheMac) {
  ASSERT_EQ(Change(kMacA, "pw", "10.77.0.10"), 0);
  auto events = a_->events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().kind, zvsim::Event::kLogin);
  EXPECT_TRUE(events.front().ok);
  auto frames = Frames(*a_);
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames[frames.size() - 2], kIpWrite);
  EXPECT_EQ(frames.back(), kRestart);
  EXPECT_TRUE(a_->WaitForClosed(1, 3000));
  EXPECT_EQ(b_->accepted(), 0);
  EXPECT_EQ(HostEntries("route"), 0);
  for (CModule8K* m : zvio.m_v8K) EXPECT_EQ(m, nullptr);

  ASSERT_EQ(Change(kMacB, "pw", "10.77.0.10"), 0);
  EXPECT_EQ(Frames(*b_).back(), kRestart);
  EXPECT_EQ(a_->accepted(), 1);
}

TEST_F(DupLab, RefusedAddressWriteClosesTheConnectionAndKeepsTheEntries) {
  a_->AddFault(zvsim::Rule::Make(zvsim::Rule::kException).Fc(116).Address(0x8000).Param(2));
  EXPECT_EQ(Change(kMacA, "pw", "10.77.0.10"), 1002);
  EXPECT_TRUE(a_->WaitForClosed(1, 3000));
  EXPECT_EQ(netlab::CountObjects(labtest::Show("neigh"),
                                 {{"dst", "10.77.0.9"}, {"dev", "br0"}, {"lladdr", "02:00:00:00:00:0a"}}),
            1);
  EXPECT_EQ(netlab::CountObjects(labtest::Show("route"), {{"dst", "10.77.0.9"}, {"gateway", "10.77.0.1"}}), 1);

  // The entries still lead to the module, and the handle was given back.
  char ip[] = "10.77.0.9", pw[] = "pw";
  int h = 0;
  ASSERT_EQ(ZVEIO_K8K_Connect(ip, kPort, 500, &h, pw), 0);
  EXPECT_EQ(h, 100001);
  EXPECT_EQ(a_->accepted(), 2);
  EXPECT_EQ(b_->accepted(), 0);
}

TEST_F(DupLab, AddressChangeTakesOnlyAConnectedK8KHandle) {
  char to[] = "10.77.0.10";
  const auto code = [&](int h) {
    try {
      zvio.ZVIO_ChangeIP(h, to);
      return 0;
    } catch (int c) {
      return c;
    }
  };
  EXPECT_EQ(code(100001), 4002);  // none connected
  char ip[] = "10.77.0.9", pw[] = "pw";
  uint8_t mac[6];
  std::memcpy(mac, kMacA, 6);
  ASSERT_EQ(ZVIO_TableAdd(ip, mac), 0);
  int h = 0;
  ASSERT_EQ(ZVEIO_K8K_Connect(ip, kPort, 500, &h, pw), 0);
  for (int bad : {100000, h + 1, 110000, 40001}) EXPECT_EQ(code(bad), 4002) << bad;
  EXPECT_EQ(code(h), 0);
  EXPECT_EQ(ZVEIO_Disconnect(h), 0);
  EXPECT_EQ(code(h), 4002);  // its entry is empty now
}

TEST_F(DupLab, WrongPassword) {
  EXPECT_EQ(Change(kMacA, "nope", "10.77.0.10"), 2007);
  EXPECT_EQ(b_->accepted(), 0);
}

}  // namespace
