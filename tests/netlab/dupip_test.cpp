// The duplicate-address change: two K8K modules share 10.77.0.9 behind one
// bridge; the change reaches exactly the module with the given MAC.
#include <functional>

#include "common/test_helpers.h"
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

int PermanentEntries() {
  std::string out;
  netlab::Ip({"-j", "neigh", "show", "nud", "permanent"}, &out);
  return netlab::CountObjects(out, {{"dst", "10.77.0.9"}});
}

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

TEST_F(DupLab, RefusedAddressWriteClosesTheConnectionAndRemovesTheEntries) {
  a_->AddFault(zvsim::Rule::Make(zvsim::Rule::kException).Fc(116).Address(0x8000).Param(2));
  EXPECT_EQ(Change(kMacA, "pw", "10.77.0.10"), 1002);
  EXPECT_TRUE(a_->WaitForClosed(1, 3000));
  EXPECT_EQ(PermanentEntries(), 0);
  EXPECT_EQ(HostEntries("route"), 0);

  // The handle was given back.
  char ip[] = "10.77.0.9", pw[] = "pw";
  uint8_t mac[6];
  std::memcpy(mac, kMacA, 6);
  ASSERT_EQ(ZVIO_TableAdd(ip, mac), 0);
  int h = 0;
  ASSERT_EQ(ZVEIO_K8K_Connect(ip, kPort, zvtest::kReplyMs, &h, pw), 0);
  EXPECT_EQ(h, 100001);
}

// However the change towards module a ends, the address leads to whoever
// holds it afterwards.
TEST_F(DupLab, EveryEndOfTheChangeLeavesNoEntryBehind) {
  _STRU_IF_INFO off_link;
  std::memset(&off_link, 0, sizeof off_link);
  off_link.byPosition = 7;
  std::snprintf(off_link.szIP, sizeof off_link.szIP, "10.66.0.1");
  std::snprintf(off_link.szName, sizeof off_link.szName, "br0");
  struct Case {
    const char* what;
    const char* password;
    std::function<void()> arrange;
    int want;
  };
  const Case cases[] = {
      {"change made", "pw", [] {}, 0},
      {"login refused", "nope", [] {}, 2007},
      {"address write refused", "pw",
       [&] { a_->AddFault(zvsim::Rule::Make(zvsim::Rule::kException).Fc(116).Address(0x8000).Param(2)); }, 1002},
      {"restart refused", "pw", [&] { a_->AddFault(zvsim::Rule::Make(zvsim::Rule::kException).Fc(108).Param(4)); },
       1004},
      // The ARP entry is set on br0; the route through a gateway off the
      // link is refused.
      {"host route refused", "pw",
       [&] { ASSERT_EQ(ZVIO_SelectIF(1, reinterpret_cast<char*>(&off_link), 7), 0); }, 5003},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    const int b_before = b_->accepted();
    EXPECT_EQ(Change(kMacA, c.password, "10.77.0.10"), c.want);
    EXPECT_EQ(b_->accepted(), b_before);
    zvio.ZVIO_SelectIF(0, nullptr, 0);
    ExpectTheHostReachesTheOtherHolder();
  }
}

// Entries made again over entries of the same address replace them, and a
// change goes through after a failed one and over the application's own
// entries.
TEST_F(DupLab, AddingAgainAndChangingAgainSucceed) {
  char ip[] = "10.77.0.9";
  uint8_t mac[6];
  std::memcpy(mac, kMacA, 6);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ZVIO_TableAdd(ip, mac), 0) << i;
  EXPECT_EQ(PermanentEntries(), 1);
  EXPECT_EQ(HostEntries("route"), 1);

  EXPECT_EQ(Change(kMacA, "pw", "10.77.0.10"), 0);
  EXPECT_EQ(PermanentEntries(), 0);
  EXPECT_EQ(HostEntries("route"), 0);

  EXPECT_EQ(Change(kMacA, "nope", "10.77.0.10"), 2007);
  EXPECT_EQ(Change(kMacA, "pw", "10.77.0.11"), 0);
  EXPECT_EQ(Frames(*a_).back(), kRestart);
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
  ASSERT_EQ(ZVEIO_K8K_Connect(ip, kPort, zvtest::kReplyMs, &h, pw), 0);
  for (int bad : {100000, h + 1, 110000, 40001}) EXPECT_EQ(code(bad), 4002) << bad;
  EXPECT_EQ(code(h), 0);
  EXPECT_EQ(ZVEIO_Disconnect(h), 0);
  EXPECT_EQ(code(h), 4002);  // its entry is empty now
}

}  // namespace
