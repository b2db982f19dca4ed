// The simulator's own checks over raw sockets: function codes, the fault rules
// that the library's tests lean on, relay routing, connection counting and
// connect faults.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cerrno>
#include <sstream>

#include "sim/sim.h"
#include "sim/site.h"
#include "simtests/raw_client.h"

using simtest::Bytes;
using simtest::RawClient;
using simtest::Req;
using zvsim::Rule;

namespace {

// Each test gets a fresh device bound with port 0 and a client connected in SetUp, so the test's
// frames are the first ones the device logs on connection 1.
class Sim : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(dev.Start(&err)) << err;
    ASSERT_TRUE(cli.Connect("127.0.0.71", dev.port()));
  }
  zvsim::TcpDevice dev{"127.0.0.71", 0};
  RawClient cli;
};

using Ms = std::chrono::milliseconds;
// duration_cast truncates, so 149.9 ms counts as 149.
long ElapsedMs(zvsim::Clock::time_point t0) {
  return static_cast<long>(std::chrono::duration_cast<Ms>(zvsim::Clock::now() - t0).count());
}

TEST_F(Sim, ServesTheStandardCodesOnPerUnitBanks) {
  dev.banks(1).set_input(0x1002, 0x3385);
  dev.banks(2).set_input(0x1002, 0x8385);
  dev.banks(1).set_holdings(0x10, {1, 2, 3});
  dev.banks(1).set_coil(3, true);
  dev.banks(1).set_discrete(9, true);

  // MBAP length counts unit, code and data: fc 4 with one register gives 1+1+1+2 = 5. fc 1 reads
  // 10 coils with only coil 3 set: 0x08, then 0x00 for coils 8–9, byte count 2. Exception replies
  // set bit 7 of the code (7 → 0x87, 104 → 0xE8); 0 or 126 registers give exception 3, a read from
  // 0xFFFF exception 2.
  struct Case {
    const char* what;
    Bytes req, reply;
  } cases[] = {
      {"fc 4, tid echoed as sent", Req(0x34, 0x12, 1, 4, {0x10, 0x02, 0, 1}),
       {0x34, 0x12, 0, 0, 0, 5, 1, 4, 2, 0x33, 0x85}},
      {"fc 4 unit 2", Req(1, 0, 2, 4, {0x10, 0x02, 0, 1}), {1, 0, 0, 0, 0, 5, 2, 4, 2, 0x83, 0x85}},
      {"fc 3", Req(2, 0, 1, 3, {0, 0x10, 0, 3}), {2, 0, 0, 0, 0, 9, 1, 3, 6, 0, 1, 0, 2, 0, 3}},
      {"fc 1 packed", Req(3, 0, 1, 1, {0, 0, 0, 10}), {3, 0, 0, 0, 0, 5, 1, 1, 2, 0x08, 0x00}},
      {"fc 2", Req(4, 0, 1, 2, {0, 8, 0, 2}), {4, 0, 0, 0, 0, 4, 1, 2, 1, 0x02}},
      {"fc 6 echo", Req(5, 0, 1, 6, {0, 0x20, 0x12, 0x34}), {5, 0, 0, 0, 0, 6, 1, 6, 0, 0x20, 0x12, 0x34}},
      {"fc 5 echo", Req(6, 0, 1, 5, {0, 0x21, 0xFF, 0}), {6, 0, 0, 0, 0, 6, 1, 5, 0, 0x21, 0xFF, 0}},
      {"fc 16", Req(7, 0, 1, 16, {0, 0x30, 0, 2, 4, 0xAB, 0xCD, 0, 7}), {7, 0, 0, 0, 0, 6, 1, 16, 0, 0x30, 0, 2}},
      {"fc 15", Req(8, 0, 1, 15, {0, 0x40, 0, 10, 2, 0x05, 0x02}), {8, 0, 0, 0, 0, 6, 1, 15, 0, 0x40, 0, 10}},
      {"fc 8 echo", Req(9, 0, 1, 8, {0, 1, 0xFF, 0}), {9, 0, 0, 0, 0, 6, 1, 8, 0, 1, 0xFF, 0}},
      {"unknown fc", Req(10, 0, 1, 7, {0, 0, 0, 1}), {10, 0, 0, 0, 0, 3, 1, 0x87, 1}},
      {"private code without K8K codes", Req(11, 0, 1, 104, {0x10, 2, 0, 1}), {11, 0, 0, 0, 0, 3, 1, 0xE8, 1}},
      {"quantity 0", Req(12, 0, 1, 3, {0, 0, 0, 0}), {12, 0, 0, 0, 0, 3, 1, 0x83, 3}},
      {"126 registers", Req(13, 0, 1, 3, {0, 0, 0, 126}), {13, 0, 0, 0, 0, 3, 1, 0x83, 3}},
      {"past the end", Req(14, 0, 1, 3, {0xFF, 0xFF, 0, 2}), {14, 0, 0, 0, 0, 3, 1, 0x83, 2}},
  };
  // Exchange stops at the length its header gives, so any trailing bytes of one reply would be
  // read as the start of the next case's reply.
  for (const auto& c : cases) EXPECT_EQ(zvsim::Hex(cli.Exchange(c.req)), zvsim::Hex(c.reply)) << c.what;

  // The write cases leave their values in bank 1: fc 6 at 0x20, fc 5 with 0xFF00 at 0x21, fc 16 at
  // 0x30–0x31.
  EXPECT_EQ(dev.banks(1).holding(0x20), 0x1234);
  EXPECT_TRUE(dev.banks(1).coil(0x21));
  EXPECT_EQ(dev.banks(1).holdings(0x30, 2), (std::vector<uint16_t>{0xABCD, 7}));
  // fc 15 wrote 0x05, 0x02 over coils 0x40–0x49: bits 0 and 2 of the first byte and bit 1 of the
  // second set coils 0x40, 0x42 and 0x49.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(dev.banks(1).coil(static_cast<uint16_t>(0x40 + i)), i == 0 || i == 2 || i == 9) << i;

  // Every frame is logged raw, in order, on connection 1.
  auto log = dev.log(1);
  // Rejected requests are logged too, so there is one entry per case, 15 in all.
  ASSERT_EQ(log.size(), std::size(cases));
  EXPECT_EQ(log[0].bytes, cases[0].req);
  // fc 8 sub-function 1 with 0xFF00 is a restart.
  auto ev = dev.events();
  // Only the fc 8 case is expected to raise an event.
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].kind, zvsim::Event::kRestart);
}

// set_k8k_codes turns on the private codes that got exception 1 in the test above, and
// set_zero_quantity_ok lets a read of 0 items succeed.
TEST_F(Sim, K8kCodesAndZeroQuantity) {
  dev.set_k8k_codes(true);
  dev.set_zero_quantity_ok(true);
  dev.banks(1).set_input(0x8002, 0x0222);
  EXPECT_EQ(cli.Exchange(Req(0, 0, 1, 104, {0x80, 2, 0, 1})), (Bytes{0, 0, 0, 0, 0, 5, 1, 104, 2, 2, 0x22}));
  // Code 116 writes 0xC0A8 and 0x7FFE at 0x8000–0x8001 and its reply echoes start and count as fc
  // 16 does.
  EXPECT_EQ(cli.Exchange(Req(0, 0, 1, 116, {0x80, 0, 0, 2, 4, 0xC0, 0xA8, 0x7F, 0xFE})),
            (Bytes{0, 0, 0, 0, 0, 6, 1, 116, 0x80, 0, 0, 2}));
  EXPECT_EQ(dev.banks(1).holdings(0x8000, 2), (std::vector<uint16_t>{0xC0A8, 0x7FFE}));
  // Code 108 echoes its request as fc 8 does and is expected to log a reset, this device's first
  // event.
  EXPECT_EQ(cli.Exchange(Req(0, 0, 1, 108, {0, 1, 0x55, 0xAA})), (Bytes{0, 0, 0, 0, 0, 6, 1, 108, 0, 1, 0x55, 0xAA}));
  EXPECT_EQ(dev.events().at(0).kind, zvsim::Event::kReset);
  // With zero quantity allowed, a read of 0 inputs answers with byte count 0 and MBAP length 3.
  EXPECT_EQ(cli.Exchange(Req(0, 0, 1, 4, {0x10, 0, 0, 0})), (Bytes{0, 0, 0, 0, 0, 3, 1, 4, 0}));

  // Every private code works on the standard banks: code - 100.
  dev.banks(1).set_coil(2, true);
  dev.banks(1).set_discrete(1, true);
  dev.banks(1).set_holding(0x30, 0x1234);
  dev.banks(1).set_input(0x31, 0x5678);
  // 101 reads coils (coil 2 → 0x04), 102 discretes (discrete 1 → 0x02), 115 writes 0x05 over coils
  // 8–10.
  const struct {
    Bytes req, reply;
  } codes[] = {
      {Req(0, 0, 1, 101, {0, 0, 0, 3}), {0, 0, 0, 0, 0, 4, 1, 101, 1, 0x04}},
      {Req(0, 0, 1, 102, {0, 0, 0, 2}), {0, 0, 0, 0, 0, 4, 1, 102, 1, 0x02}},
      {Req(0, 0, 1, 103, {0, 0x30, 0, 1}), {0, 0, 0, 0, 0, 5, 1, 103, 2, 0x12, 0x34}},
      {Req(0, 0, 1, 104, {0, 0x31, 0, 1}), {0, 0, 0, 0, 0, 5, 1, 104, 2, 0x56, 0x78}},
      {Req(0, 0, 1, 105, {0, 5, 0xFF, 0}), {0, 0, 0, 0, 0, 6, 1, 105, 0, 5, 0xFF, 0}},
      {Req(0, 0, 1, 106, {0, 0x32, 0xAB, 0xCD}), {0, 0, 0, 0, 0, 6, 1, 106, 0, 0x32, 0xAB, 0xCD}},
      {Req(0, 0, 1, 115, {0, 8, 0, 3, 1, 0x05}), {0, 0, 0, 0, 0, 6, 1, 115, 0, 8, 0, 3}},
      {Req(0, 0, 1, 116, {0, 0x33, 0, 1, 2, 0x0E, 0x0F}), {0, 0, 0, 0, 0, 6, 1, 116, 0, 0x33, 0, 1}},
  };
  for (const auto& c : codes) EXPECT_EQ(zvsim::Hex(cli.Exchange(c.req)), zvsim::Hex(c.reply)) << int(c.req[7]);
  EXPECT_TRUE(dev.banks(1).coil(5));
  EXPECT_EQ(dev.banks(1).holding(0x32), 0xABCD);
  // Coils 8 and 10 come from bits 0 and 2 of 0x05; bit 1 is clear, so coil 9 stays off.
  EXPECT_TRUE(dev.banks(1).coil(8));
  EXPECT_FALSE(dev.banks(1).coil(9));
  EXPECT_TRUE(dev.banks(1).coil(10));
  EXPECT_EQ(dev.banks(1).holding(0x33), 0x0E0F);
  // The log keeps the code used.
  EXPECT_EQ(dev.log().back().bytes.at(7), 116);
}

// The reply-shaping faults, one request each: what the client receives.
TEST_F(Sim, ReplyFaults) {
  dev.banks(1).set_holdings(0, {0x0102, 0x0304});
  const Bytes read2 = Req(0x11, 0x22, 1, 3, {0, 0, 0, 2});
  // The plain reply: length 7 covers unit, code, byte count 4 and the registers 0x0102 and 0x0304.
  const Bytes good = {0x11, 0x22, 0, 0, 0, 7, 1, 3, 4, 1, 2, 3, 4};
  // kShort cuts the reply to 8 bytes, or to Param bytes; the other kinds each alter one field:
  // unit 0, byte 3 set to 1, length 8, code 4, exception 11, one register with count 2, or an
  // extra 0xBEEF with count 6.
  struct Case {
    Rule rule;
    // kEchoStartHigh turns the echoed fc 6 address 0x0009 into 0x0109; a Raw rule's bytes get the
    // request's tid 0x11 0x22, except with a second argument of 0, where they go out as given.
    Bytes req, reply;
  } cases[] = {
      {Rule::Make(Rule::kShort), read2, Bytes(good.begin(), good.begin() + 8)},
      {Rule::Make(Rule::kShort).Param(5), read2, Bytes(good.begin(), good.begin() + 5)},
      {Rule::Make(Rule::kWrongUnit), read2, {0x11, 0x22, 0, 0, 0, 7, 0, 3, 4, 1, 2, 3, 4}},
      {Rule::Make(Rule::kWrongByte3), read2, {0x11, 0x22, 0, 1, 0, 7, 1, 3, 4, 1, 2, 3, 4}},
      {Rule::Make(Rule::kWrongLength), read2, {0x11, 0x22, 0, 0, 0, 8, 1, 3, 4, 1, 2, 3, 4}},
      {Rule::Make(Rule::kWrongFc), read2, {0x11, 0x22, 0, 0, 0, 7, 1, 4, 4, 1, 2, 3, 4}},
      {Rule::Make(Rule::kException).Param(11), read2, {0x11, 0x22, 0, 0, 0, 3, 1, 0x83, 11}},
      {Rule::Make(Rule::kFewerValues), read2, {0x11, 0x22, 0, 0, 0, 5, 1, 3, 2, 1, 2}},
      {Rule::Make(Rule::kMoreValues), read2, {0x11, 0x22, 0, 0, 0, 9, 1, 3, 6, 1, 2, 3, 4, 0xBE, 0xEF}},
      {Rule::Make(Rule::kEchoStartHigh), Req(1, 0, 1, 6, {0, 9, 0, 1}), {1, 0, 0, 0, 0, 6, 1, 6, 1, 9, 0, 1}},
      {Rule().Raw({0, 0, 0, 0, 0, 3, 1, 0x83, 2}), read2, {0x11, 0x22, 0, 0, 0, 3, 1, 0x83, 2}},
      {Rule().Raw({9, 9, 0, 0, 0, 2}, 0), read2, {9, 9, 0, 0, 0, 2}},
  };
  for (const auto& c : cases) {
    // Each rule is added just before its request and the previous one is already used up, so one
    // rule acts per case.
    dev.AddFault(c.rule);
    ASSERT_TRUE(cli.Send(c.req));
    // Recv reads exactly the expected count, since Exchange trusts the header length, which
    // kWrongLength claims as 8 while 7 bytes follow.
    EXPECT_EQ(zvsim::Hex(cli.Recv(c.reply.size(), 1000)), zvsim::Hex(c.reply)) << c.rule.kind;
    // A silent 30 ms shows the fault sent nothing beyond the expected bytes, which would otherwise
    // run into the next case.
    EXPECT_TRUE(cli.RecvOnce(30).empty()) << c.rule.kind;
  }
  // One-shot rules are used up: a plain reply again.
  EXPECT_EQ(cli.Exchange(read2), good);
}

TEST_F(Sim, RuleMatchingAndRepetition) {
  dev.banks(1).set_input(0x1002, 0x3385);
  // Exception 2 at 0x6002 for fc 4 only, forever; the 3rd request silent.
  dev.AddFault(Rule::Make(Rule::kException).Fc(4).Address(0x6002).Param(2).Times(0));
  // The third request below, the read at 0x1002, is the one silenced, though the exception rule
  // does not match it.
  dev.AddFault(Rule::Make(Rule::kSilence).Nth(3));
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(cli.Exchange(Req(0, 0, 1, 4, {0x60, 2, 0, 1})), (Bytes{0, 0, 0, 0, 0, 3, 1, 0x84, 2}));
  ASSERT_TRUE(cli.Send(Req(0, 0, 1, 4, {0x10, 2, 0, 1})));
  EXPECT_TRUE(cli.RecvOnce(200).empty());
  // The same address under fc 3 is outside the Fc(4) filter and is answered normally with value 0.
  EXPECT_EQ(cli.Exchange(Req(0, 0, 1, 3, {0x60, 2, 0, 1})), (Bytes{0, 0, 0, 0, 0, 5, 1, 3, 2, 0, 0}));
  // Fail the next 2 reads of an address.
  dev.AddFault(Rule::Make(Rule::kException).Address(0x1002).Param(4).Times(2));
  for (int i = 0; i < 2; ++i) EXPECT_EQ(cli.Exchange(Req(0, 0, 1, 4, {0x10, 2, 0, 1})).at(7), 0x84);
  // The third read is past Times(2), so byte 7 is the plain code 4 again.
  EXPECT_EQ(cli.Exchange(Req(0, 0, 1, 4, {0x10, 2, 0, 1})).at(7), 4);
}

TEST_F(Sim, TimedFaults) {
  const Bytes req = Req(0x05, 0x00, 1, 3, {0, 0, 0, 1});
  const Bytes reply = {0x05, 0x00, 0, 0, 0, 5, 1, 3, 2, 0, 0};

  // A foreign tid first, then the right reply 50-100 ms later, in separate receives.
  dev.AddFault(Rule::Make(Rule::kForeignTid));
  auto t0 = zvsim::Clock::now();
  ASSERT_TRUE(cli.Send(req));
  Bytes first = cli.RecvOnce(1000);
  ASSERT_EQ(first.size(), reply.size());
  // The foreign copy has the real reply's size and differs from the request in its tid bytes.
  EXPECT_NE(Bytes(first.begin(), first.begin() + 2), Bytes(req.begin(), req.begin() + 2));
  EXPECT_EQ(cli.RecvOnce(1000), reply);
  EXPECT_GE(ElapsedMs(t0), 50);

  // Split: two receives.
  dev.AddFault(Rule::Make(Rule::kSplit).Param(4));
  ASSERT_TRUE(cli.Send(req));
  // Param(4) is the cut point: 4 bytes in the first receive, the other 7 in the second.
  EXPECT_EQ(cli.RecvOnce(1000), Bytes(reply.begin(), reply.begin() + 4));
  EXPECT_EQ(cli.RecvOnce(1000), Bytes(reply.begin() + 4, reply.end()));

  // Delay, with a "sent" event.
  dev.AddFault(Rule::Make(Rule::kDelay).Ms(150));
  t0 = zvsim::Clock::now();
  ASSERT_TRUE(cli.Send(req));
  EXPECT_EQ(cli.Recv(reply.size(), 2000), reply);
  // 140 sits 10 ms below the 150 ms delay, as ElapsedMs truncates.
  EXPECT_GE(ElapsedMs(t0), 140);
  // The sent event comes after the write, so the test waits for an event before reading the last
  // one.
  EXPECT_TRUE(dev.WaitForEvents(1, 1000));
  EXPECT_EQ(dev.events().back().kind, zvsim::Event::kSent);

  // Late: held until the next request, which is answered in its own write after it.
  dev.AddFault(Rule::Make(Rule::kLate).Ms(60));
  ASSERT_TRUE(cli.Send(req));
  // Nothing arrives in 150 ms though Ms(60), since the held reply waits for the next request.
  EXPECT_TRUE(cli.RecvOnce(150).empty());
  Bytes req2 = Req(0x06, 0x00, 1, 3, {0, 0, 0, 1});
  ASSERT_TRUE(cli.Send(req2));
  // The held reply (tid 5) comes first, then the answer to req2 (tid 6) in a receive of its own.
  EXPECT_EQ(cli.RecvOnce(1000), reply);
  Bytes reply2 = reply;
  reply2[0] = 0x06;
  EXPECT_EQ(cli.RecvOnce(1000), reply2);

  // An endless foreign stream, ended by the next request.
  dev.AddFault(Rule::Make(Rule::kForeignTidStream).Ms(10));
  ASSERT_TRUE(cli.Send(req));
  Bytes stream = cli.Recv(10 * reply.size(), 2000);
  ASSERT_EQ(stream.size(), 10 * reply.size());
  // Each 11-byte copy starts at a multiple of 11, and its tid must differ from the request's {5,
  // 0}.
  for (size_t i = 0; i < 10; ++i) EXPECT_NE(Bytes(stream.begin() + i * 11, stream.begin() + i * 11 + 2), (Bytes{5, 0}));
  ASSERT_TRUE(cli.Send(req2));
  // Whatever stream copies were in flight, then the reply; nothing after it.
  Bytes tail = cli.Recv(1 << 12, 300);
  ASSERT_GE(tail.size(), reply2.size());
  EXPECT_EQ(Bytes(tail.end() - static_cast<long>(reply2.size()), tail.end()), reply2);
}

TEST_F(Sim, CloseAfterRequestAndConnectionCounts) {
  dev.AddFault(Rule::Make(Rule::kCloseAfter));
  ASSERT_TRUE(cli.Send(Req(0, 0, 1, 3, {0, 0, 0, 1})));
  bool eof = false;
  cli.RecvOnce(2000, &eof);
  EXPECT_TRUE(eof);
  // Waits until the simulator has counted one closed connection.
  EXPECT_TRUE(dev.WaitForClosed(1, 2000));

  RawClient second;
  ASSERT_TRUE(second.Connect("127.0.0.71", dev.port()));
  EXPECT_EQ(second.Exchange(Req(0, 0, 1, 3, {0, 0, 0, 1})).size(), 11u);
  // The second connection is number 2, and its log holds only its own frame.
  EXPECT_EQ(dev.accepted(), 2);
  EXPECT_EQ(dev.log(2).size(), 1u);
  second.Close();  // EOF seen by the simulator
  EXPECT_TRUE(dev.WaitForClosed(2, 2000));
}

TEST_F(Sim, StopIsPromptWhileAReplyIsDelayed) {
  dev.AddFault(Rule::Make(Rule::kDelay).Ms(60000));
  ASSERT_TRUE(cli.Send(Req(0, 0, 1, 3, {0, 0, 0, 1})));
  // Waiting for the frame to be logged makes sure the 60 s delay is pending when Stop is called.
  ASSERT_TRUE(dev.WaitForFrames(1, 2000));
  auto t0 = zvsim::Clock::now();
  dev.Stop();
  EXPECT_LT(ElapsedMs(t0), 2000);
}

TEST(SimRelay, RoutesByMacAndAnswersPlainMbap) {
  zvsim::TcpDevice host("127.0.0.72", 0), unit_a, unit_b;
  zvsim::Mac a, b, own, unknown;
  ASSERT_TRUE(zvsim::ParseMac("02-11-22-33-44-55", &a));
  ASSERT_TRUE(zvsim::ParseMac("02:11:22:33:44:66", &b));
  ASSERT_TRUE(zvsim::ParseMac("02:00:00:00:00:01", &own));
  ASSERT_TRUE(zvsim::ParseMac("02:00:00:00:00:09", &unknown));
  // ParseMac takes dash or colon separators but refuses a last group of one digit.
  EXPECT_FALSE(zvsim::ParseMac("02-11-22-33-44-5", &unknown));
  unit_a.banks(1).set_input(0x1002, 0x0A0A);
  unit_b.banks(1).set_input(0x1002, 0x0B0B);
  host.banks(1).set_input(0x1002, 0x0C0C);
  // Frames carrying a target's MAC are answered from that device's banks; the MAC given to set_mac
  // is answered from the host's own banks.
  host.AddRelayTarget(a, &unit_a);
  host.AddRelayTarget(b, &unit_b);
  host.set_mac(own);
  ASSERT_TRUE(host.Start());
  RawClient cli;
  ASSERT_TRUE(cli.Connect("127.0.0.72", host.port()));
  // A targeted frame is the 6 MAC bytes followed by a plain request; the replies expected carry no
  // MAC.
  auto targeted = [](const zvsim::Mac& m, uint8_t tid) {
    Bytes f(m.begin(), m.end());
    Bytes r = Req(tid, 0, 1, 4, {0x10, 2, 0, 1});
    f.insert(f.end(), r.begin(), r.end());
    return f;
  };
  EXPECT_EQ(cli.Exchange(targeted(a, 1)), (Bytes{1, 0, 0, 0, 0, 5, 1, 4, 2, 0x0A, 0x0A}));
  EXPECT_EQ(cli.Exchange(targeted(b, 2)), (Bytes{2, 0, 0, 0, 0, 5, 1, 4, 2, 0x0B, 0x0B}));
  EXPECT_EQ(cli.Exchange(targeted(own, 3)), (Bytes{3, 0, 0, 0, 0, 5, 1, 4, 2, 0x0C, 0x0C}));
  // No device has this MAC, so no reply comes, yet the frame is still logged as the fourth.
  ASSERT_TRUE(cli.Send(targeted(unknown, 4)));
  EXPECT_TRUE(cli.RecvOnce(200).empty());
  auto log = host.log();
  ASSERT_EQ(log.size(), 4u);
  // 18 bytes: 6 of MAC plus 12 of request, 8 header and code bytes and 4 data bytes.
  EXPECT_EQ(log[0].bytes.size(), 18u);
  host.Stop();
}

TEST(SimSockets, ServesAHandedSocket) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  zvsim::TcpDevice dev;
  dev.banks(1).set_holding(0, 77);
  // The device serves one end of a Unix socket pair instead of a TCP accept, and counts it in
  // accepted().
  dev.ServeSocket(sv[1]);
  Bytes req = Req(0, 0, 1, 3, {0, 0, 0, 1});
  ASSERT_EQ(::send(sv[0], req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
  uint8_t buf[64];
  pollfd pf{sv[0], POLLIN, 0};
  ASSERT_EQ(::poll(&pf, 1, 2000), 1);
  // An 11-byte reply; byte 10 is the low byte of holding 0, which is 77.
  ASSERT_EQ(::recv(sv[0], buf, sizeof buf, 0), 11);
  EXPECT_EQ(buf[10], 77);
  EXPECT_EQ(dev.accepted(), 1);
  ::close(sv[0]);
  // Closing the peer end gives the simulator an EOF, counted as one closed connection.
  EXPECT_TRUE(dev.WaitForClosed(1, 2000));
}

TEST(SimSockets, ConnectFaults) {
  {
    zvsim::RefusedPort refused("127.0.0.73");
    ASSERT_NE(refused.port(), 0);
    RawClient c;
    // errno is cleared so a value left by an earlier call cannot pass the check.
    errno = 0;
    EXPECT_FALSE(c.Connect("127.0.0.73", refused.port()));
    EXPECT_EQ(errno, ECONNREFUSED);
  }
  {
    zvsim::DroppedSynPort dropped("127.0.0.73");
    ASSERT_NE(dropped.port(), 0);
    // A non-blocking connect returns at once with EINPROGRESS; the socket must not turn writable
    // within 500 ms.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(dropped.port());
    ::inet_pton(AF_INET, "127.0.0.73", &sa.sin_addr);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), -1);
    EXPECT_EQ(errno, EINPROGRESS);
    pollfd pf{fd, POLLOUT, 0};
    EXPECT_EQ(::poll(&pf, 1, 500), 0) << "the connect completed";
    ::close(fd);
  }
  {
    zvsim::TcpDevice dev("127.0.0.73", 0);
    // Each accepted connection is closed at once, seen by the client as EOF.
    dev.set_close_on_accept(true);
    ASSERT_TRUE(dev.Start());
    RawClient c;
    ASSERT_TRUE(c.Connect("127.0.0.73", dev.port()));
    bool eof = false;
    c.RecvOnce(2000, &eof);
    EXPECT_TRUE(eof);
    EXPECT_TRUE(dev.WaitForClosed(1, 2000));
  }
}

TEST(SimSite, ReadsADescription) {
  std::istringstream in(R"(# two devices and a relay target
device 127.0.0.74 0 host
  mac 02:00:00:00:00:01
  relay 02:00:00:00:00:02 behind
  fault exception fc=4 address=0x6002 param=2 times=0
device 127.0.0.75 0
  k8k-codes on
  unit 3
  input 0x1002 0x3385 7
  coil 5 1 0 1
target behind
  input 0x1002 0x0300
)");
  zvsim::Site site;
  std::string err;
  ASSERT_TRUE(site.Load(in, &err)) << err;
  // Three entries: the two devices and the target named behind.
  ASSERT_EQ(site.entries().size(), 3u);
  zvsim::TcpDevice* second = site.Find("127.0.0.75");
  ASSERT_NE(second, nullptr);
  // "input 0x1002 0x3385 7" fills consecutive registers from 0x1002, and "coil 5 1 0 1" sets coils
  // 5–7 to 1, 0, 1 in unit 3.
  EXPECT_EQ(second->banks(3).inputs(0x1002, 2), (std::vector<uint16_t>{0x3385, 7}));
  EXPECT_TRUE(second->banks(3).coil(7));
  EXPECT_FALSE(second->banks(3).coil(6));
  ASSERT_TRUE(site.Start(&err)) << err;
  RawClient c;
  ASSERT_TRUE(c.Connect("127.0.0.74", site.Find("host")->port()));
  // The 6 leading bytes are the MAC of the relay line, so the request goes to behind, whose input
  // 0x0300 comes back as 3, 0.
  Bytes f = {2, 0, 0, 0, 0, 2};
  Bytes r = Req(1, 0, 1, 4, {0x10, 2, 0, 1});
  f.insert(f.end(), r.begin(), r.end());
  EXPECT_EQ(c.Exchange(f), (Bytes{1, 0, 0, 0, 0, 5, 1, 4, 2, 3, 0}));

  // Each text must be refused; among them a holding line before any device, 70000 above 0xFFFF, an
  // unknown fault name and a relay to a target never defined.
  const char* bad[] = {"holding 0 1\n", "device 10.0.0.1 502\n", "device 127.0.0.76 0\n  holding 0 70000\n",
                       "device 127.0.0.76 0\n  fault nosuch\n", "device 127.0.0.76 0\n  relay 02:00:00:00:00:02 x\n"};
  for (const char* text : bad) {
    std::istringstream b(text);
    zvsim::Site s;
    EXPECT_FALSE(s.Load(b, &err)) << text;
  }
}

}  // namespace
