// The factory defaults over Modbus/TCP: a 7K adapter's reset writes them
// (40 requests) and then sends the reset command.
#include <gtest/gtest.h>

#include <string>

#include "core/QiraIO.h"
#include "initdata/golden.h"
#include "peers/peers.h"
#include "serial/serial_util.h"
#include "sim/sim.h"

namespace {

using serialtest::kReplyMs;

constexpr const char* kReset = "00 00 00 06 01 08 00 01 55 AA";

// Requests after their transaction id.
std::vector<std::string> Requests(const zvsim::TcpDevice& dev) {
  std::vector<std::string> out;
  for (const auto& f : dev.log()) out.push_back(zvsim::Hex(std::vector<uint8_t>(f.bytes.begin() + 2, f.bytes.end())));
  return out;
}

class InitTcp : public testing::Test {
 protected:
  void SetUp() override {
    dev_.Configure7k(zvsim::Adapter7kConfig());
    std::string err;
    ASSERT_TRUE(dev_.Start(&err)) << err;
    ASSERT_EQ(Connect(kReplyMs, &h_), 0);
    dev_.ClearLog();
  }
  // A connection of its own to the device whose deadline is ms.
  int Connect(uint32_t ms, int* h) {
    char ip[] = "127.0.0.1";
    return ZVEIO_Connect(ip, dev_.port(), ms, h);
  }
  void TearDown() override {
    if (h_) ZVEIO_Disconnect(h_);
  }
  zvsim::TcpDevice dev_{"127.0.0.1", 0};
  int h_ = 0;
};

TEST_F(InitTcp, ResetWritesTheFactoryDefaultsThenResets) {
  EXPECT_EQ(h_, 40001);
  ASSERT_EQ(ZVIO_Reset(h_), 0);
  auto want = initdata::Golden("initdata_tcp.txt");
  ASSERT_EQ(want.size(), 40u);
  want.push_back(kReset);
  EXPECT_EQ(Requests(dev_), want);
  // The steps overlap as register ranges: each later write wins.
  const auto& b = dev_.banks(1);
  EXPECT_EQ(b.holdings(5120, 5), (std::vector<uint16_t>{0x6275, 0x7474, 0x6572, 0x666C, 0x7900}));
  EXPECT_EQ(b.holdings(5138, 4), (std::vector<uint16_t>{0xA8C0, 0xFFFF, 0x0000, 0x0000}));
  EXPECT_EQ(b.holding(0x1501), 0x0042);
}

TEST_F(InitTcp, FirstFailureEndsTheSequence) {
  // Exception 2 at the first write to wire 0x1507: eight EEPROM writes,
  // seven non-volatile ones, the failing one; no reset command.
  dev_.AddFault(zvsim::Rule::Make(zvsim::Rule::kException).Fc(16).Address(0x1507).Param(2));
  EXPECT_EQ(ZVIO_Reset(h_), 1002);
  const auto got = Requests(dev_);
  EXPECT_EQ(got.size(), 16u);
  for (const auto& r : got) EXPECT_NE(r, kReset);

  dev_.ClearFaults();

  // Silence at the third request, on a second connection. Its deadline
  // also serves the two answered requests before it in the same call, so
  // it is seconds long too: kQuietMs is what the silence costs.
  constexpr uint32_t kQuietMs = 3000;
  int quiet = 0;
  ASSERT_EQ(Connect(kQuietMs, &quiet), 0);
  dev_.ClearLog();
  dev_.AddFault(zvsim::Rule::Make(zvsim::Rule::kSilence).Fc(16).Address(5127));  // the third request
  EXPECT_EQ(ZVIO_Reset(quiet), 2001);
  EXPECT_EQ(Requests(dev_).size(), 3u);
  EXPECT_EQ(ZVEIO_Disconnect(quiet), 0);
}

// libmodbus as the adapter: it stores every write and refuses diagnostics.
TEST(InitTcpPeer, LibmodbusStoresTheWritesAndRefusesTheReset) {
  zvpeers::Mbpeer::Options opt;
  opt.extra = {"--set", "input", "0x1002", "0x200"};
  zvpeers::Mbpeer peer(opt);
  std::string err;
  ASSERT_TRUE(peer.Start(&err)) << err;
  int h = 0;
  char ip[] = "127.0.0.1";
  ASSERT_EQ(ZVEIO_Connect(ip, peer.port(), kReplyMs, &h), 0);
  EXPECT_EQ(ZVIO_Reset(h), 1001);
  // The connect only reads: the writes and the one diagnostics request are
  // the reset's.
  const auto fc_count = [&](uint8_t fc) {
    size_t n = 0;
    for (const auto& r : peer.requests()) n += r.size() > 7 && r[7] == fc;
    return n;
  };
  constexpr size_t kConnectReads = 6;  // two id probes, four adapter reads
  ASSERT_TRUE(peer.WaitForRequests(kConnectReads + 41, kReplyMs));
  EXPECT_EQ(fc_count(16), 40u);
  EXPECT_EQ(fc_count(8), 1u);

  struct Read {
    uint16_t start;
    std::vector<uint16_t> want;
  };
  const Read reads[] = {
      {5120, {0x6275, 0x7474, 0x6572, 0x666C, 0x7900}},  // "butterfly"
      // 192.168.127.254 as 168, 192, ...; its second register then takes
      // the netmask's first (the steps overlap)
      {5138, {0xA8C0, 0xFFFF}},
      {0x1501, {0x0042}},
      {0x1300, {0x7965, 0, 0}},  // "ye", the rest cleared by the flash blocks
  };
  for (const Read& r : reads) {
    std::vector<uint16_t> got(r.want.size());
    ASSERT_EQ(ZVIO_ReadRegs(h, 3, r.start, uint16_t(got.size()), got.data()), 0);
    EXPECT_EQ(got, r.want) << r.start;
  }
  EXPECT_EQ(ZVEIO_Disconnect(h), 0);
}

}  // namespace
