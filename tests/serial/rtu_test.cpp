// Modbus RTU framing against the simulator's RTU units on a pty pair.
#include <gtest/gtest.h>

#include <numeric>

#include "core/ModbusRTU.h"
#include "serial/sim_fixture.h"

namespace {

using serialtest::Code;
using serialtest::MsSince;
using zvsim::SerialRule;
using Bytes = std::vector<uint8_t>;

class Rtu : public serialtest::SimLine {
 protected:
  void SetUp() override {
    StartLine(zvsim::SerialMode::kRtu);
    rtu_ = std::make_unique<CModbusRTU>(port_, 1);
  }
  Bytes LastWithoutCrc() const {
    Bytes last = Requests().back();
    last.resize(last.size() - 2);
    return last;
  }
  std::unique_ptr<CModbusRTU> rtu_;
};

TEST_F(Rtu, RequestFramesAndRoundTrips) {
  sim_->banks(1).set_holding(0, 0x1234);
  u16 words[125] = {};
  ASSERT_OK(rtu_->ReadRegs(3, 1, 1, words));
  EXPECT_EQ(0x1234, words[0]);
  EXPECT_EQ(Bytes({0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}), Requests().back());

  // Single coil: bit 0 of `on` counts, the wire carries FF 00.
  ASSERT_OK(rtu_->WriteCoil(6, 3));
  EXPECT_EQ(Bytes({0x01, 0x05, 0x00, 0x05, 0xFF, 0x00}), LastWithoutCrc());
  EXPECT_TRUE(sim_->banks(1).coil(5));
  ASSERT_OK(rtu_->WriteCoil(6, 2));
  EXPECT_FALSE(sim_->banks(1).coil(5));

  ASSERT_OK(rtu_->WriteReg(0x1001, 0xBEEF));
  EXPECT_EQ(0xBEEF, sim_->banks(1).holding(0x1000));

  // The longest block write: 123 registers in a 255-byte frame.
  u16 many[123];
  std::iota(many, many + 123, u16(0x4000));
  ASSERT_OK(rtu_->WriteRegs(0x2001, 123, many));
  EXPECT_EQ(255u, Requests().back().size());
  EXPECT_EQ(sim_->banks(1).holdings(0x2000, 123), std::vector<uint16_t>(many, many + 123));

  u8 bits[2] = {0x35, 0x02};
  ASSERT_OK(rtu_->WriteCoils(0x101, 10, bits));
  EXPECT_EQ(11u, Requests().back().size());
  u8 back[2] = {};
  ASSERT_OK(rtu_->ReadCoils(1, 0x101, 10, back));
  EXPECT_EQ(0x35, back[0]);
  EXPECT_EQ(0x02, back[1]);

  // The longest read: 125 registers in a 255-byte reply.
  sim_->banks(1).set_inputs(0x3000, std::vector<uint16_t>(many, many + 123));
  ASSERT_OK(rtu_->ReadRegs(4, 0x3001, 125, words));
  EXPECT_EQ(0x4000, words[0]);
  EXPECT_EQ(0x407A, words[122]);
  EXPECT_EQ(0, words[124]);

  // The highest address reaches wire address 0xFFFE.
  sim_->banks(1).set_holding(0xFFFE, 0x0FFE);
  ASSERT_OK(rtu_->ReadRegs(3, 0xFFFF, 1, words));
  EXPECT_EQ(0x0FFE, words[0]);
  EXPECT_EQ(Bytes({0x01, 0x03, 0xFF, 0xFE, 0x00, 0x01}), LastWithoutCrc());

  sim_->banks(1).set_discrete(7, true);
  u8 d = 0;
  ASSERT_OK(rtu_->ReadCoils(2, 1, 8, &d));
  EXPECT_EQ(0x80, d);
}

// Coil replies are taken by the size asked for, whatever count they report.
TEST_F(Rtu, CoilReadIgnoresTheReportedByteCount) {
  sim_->banks(1).set_coil(0, true);
  sim_->banks(1).set_coil(9, true);
  for (int delta : {-1, 3}) {
    sim_->AddFault(SerialRule::Make(SerialRule::kByteCount).Param(delta));
    u8 bits[2] = {};
    EXPECT_EQ(0, Code([&] { rtu_->ReadCoils(1, 1, 10, bits); })) << delta;
    EXPECT_EQ(0x01, bits[0]);
    EXPECT_EQ(0x02, bits[1]);
  }
}

TEST_F(Rtu, ExceptionReplies) {
  struct Case {
    const char* what;
    SerialRule rule;
    int want;
  } const cases[] = {
      {"code 2, arbitrary CRC", SerialRule::Make(SerialRule::kException).Param(2).Check({0xDE, 0xAD}), 1002},
      {"code 2, raw without CRC", SerialRule().Raw(Bytes{0x01, 0x83, 0x02}), 1002},
      {"code 5", SerialRule::Make(SerialRule::kException).Param(5), 3011},
      {"code 11", SerialRule::Make(SerialRule::kException).Param(11), 3011},
      {"code 1", SerialRule::Make(SerialRule::kException).Param(1), 1001},
      {"code 3", SerialRule::Make(SerialRule::kException).Param(3), 1003},
      {"code 4", SerialRule::Make(SerialRule::kException).Param(4), 1004},
      {"code 6", SerialRule::Make(SerialRule::kException).Param(6), 1006},
  };
  sim_->banks(1).set_holding(0, 77);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim_->AddFault(c.rule);
    u16 w = 0xAAAA;
    EXPECT_EQ(c.want, Code([&] { rtu_->ReadRegs(3, 1, 1, &w); }));
    EXPECT_EQ(0xAAAA, w);
    // The exception's unread CRC is flushed: the next request succeeds.
    EXPECT_EQ(0, Code([&] { rtu_->ReadRegs(3, 1, 1, &w); }));
    EXPECT_EQ(77, w);
  }
  // Exceptions to writes, too.
  sim_->AddFault(SerialRule::Make(SerialRule::kException).Param(2).Fc(16));
  u16 v[2] = {1, 2};
  EXPECT_EQ(1002, Code([&] { rtu_->WriteRegs(1, 2, v); }));
}

TEST_F(Rtu, RepliesThatFailTheChecks) {
  struct Case {
    const char* what;
    SerialRule rule;
    std::function<void(CModbusRTU&)> call;
  } const cases[] = {
      {"read reply from unit 2", SerialRule::Make(SerialRule::kWrongUnit).Param(2),
       [](CModbusRTU& m) { u16 w; m.ReadRegs(3, 1, 1, &w); }},
      {"read reply with a bad CRC", SerialRule::Make(SerialRule::kBadCheck),
       [](CModbusRTU& m) { u16 w; m.ReadRegs(3, 1, 1, &w); }},
      {"coil reply with a bad CRC", SerialRule::Make(SerialRule::kBadCheck),
       [](CModbusRTU& m) { u8 b[2]; m.ReadCoils(1, 1, 10, b); }},
      {"changed single register echo", SerialRule::Make(SerialRule::kChangeByte),
       [](CModbusRTU& m) { m.WriteReg(1, 0x10); }},
      {"single coil echo with a bad CRC", SerialRule::Make(SerialRule::kBadCheck),
       [](CModbusRTU& m) { m.WriteCoil(1, 1); }},
      {"block write reply with a bad CRC", SerialRule::Make(SerialRule::kBadCheck),
       [](CModbusRTU& m) { u16 v[2] = {1, 2}; m.WriteRegs(1, 2, v); }},
      {"block write echo with another count", SerialRule::Make(SerialRule::kChangeByte).Param(5),
       [](CModbusRTU& m) { u8 b = 1; m.WriteCoils(1, 3, &b); }},
      {"wrong function code", SerialRule::Make(SerialRule::kChangeByte).Param(1),
       [](CModbusRTU& m) { u16 w; m.ReadRegs(4, 1, 1, &w); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim_->AddFault(c.rule);
    EXPECT_EQ(3011, Code([&] { c.call(*rtu_); }));
  }
}

TEST_F(Rtu, FewerAndMoreValues) {
  sim_->banks(1).set_holdings(0, {1, 2, 3, 4});
  u16 w[5] = {9, 9, 9, 9, 9};
  sim_->AddFault(SerialRule::Make(SerialRule::kFewerValues));
  EXPECT_EQ(3011, Code([&] { rtu_->ReadRegs(3, 1, 4, w); }));
  EXPECT_EQ(std::vector<u16>(5, 9), std::vector<u16>(w, w + 5));

  sim_->AddFault(SerialRule::Make(SerialRule::kMoreValues).Param(2));
  ASSERT_OK(rtu_->ReadRegs(3, 1, 3, w));
  EXPECT_EQ(std::vector<u16>({1, 2, 3, 9, 9}), std::vector<u16>(w, w + 5));

  // The largest byte count a device can report, 255, for 125 registers:
  // the whole reply is read and checked, 125 values are stored.
  Bytes big = {0x01, 0x03, 0xFF};
  for (int i = 0; i < 255; ++i) big.push_back(static_cast<uint8_t>(i));
  const uint16_t crc = zvsim::SerialDevice::Crc(big.data(), big.size());
  big.push_back(static_cast<uint8_t>(crc & 0xFF));
  big.push_back(static_cast<uint8_t>(crc >> 8));
  sim_->AddFault(SerialRule().Raw(big));
  u16 many[126];
  many[125] = 0x9999;
  ASSERT_OK(rtu_->ReadRegs(3, 1, 125, many));
  EXPECT_EQ(0x0001, many[0]);
  EXPECT_EQ(0xF8F9, many[124]);
  EXPECT_EQ(0x9999, many[125]);
}

TEST_F(Rtu, Diagnostics) {
  ASSERT_OK(rtu_->Diagnostics(1, 0xFF00));
  ASSERT_TRUE(sim_->WaitForEvents(1, kReplyMs));
  EXPECT_EQ(zvsim::Event::kRestart, sim_->events()[0].kind);
  EXPECT_EQ(Bytes({0x01, 0x08, 0x00, 0x01, 0xFF, 0x00}), LastWithoutCrc());
  sim_->AddFault(SerialRule::Make(SerialRule::kChangeByte).Fc(8));
  EXPECT_EQ(3011, Code([&] { rtu_->Diagnostics(0, 0x1234); }));

  // An exception reply is shorter than the echo: it ends in the time-out
  // (the last exchange: the reply may still be under way).
  CModbusRTU quiet(Quiet(), 1);
  sim_->AddFault(SerialRule::Make(SerialRule::kException).Fc(8).Param(1));
  auto start = serialtest::Clock::now();
  EXPECT_EQ(3002, Code([&] { quiet.Diagnostics(0, 0x1234); }));
  EXPECT_GE(MsSince(start), static_cast<long>(kTimeoutMs));
}

TEST_F(Rtu, AddressZeroSendsNothing) {
  u16 w = 0;
  EXPECT_EQ(1002, Code([&] { rtu_->ReadRegs(3, 0, 1, &w); }));
  EXPECT_EQ(1002, Code([&] { rtu_->ReadRegs(1, 0, 1, &w); }));
  EXPECT_EQ(1002, Code([&] { rtu_->WriteReg(0, 1); }));
  EXPECT_EQ(4006, Code([&] { rtu_->ReadRegs(1, 1, 1, &w); }));
  u8 b = 0;
  EXPECT_EQ(4005, Code([&] { rtu_->ReadCoils(3, 1, 1, &b); }));
  // The K8K forms and the target forms write nothing either.
  ASSERT_OK(rtu_->WriteReg_K8K(100, 1, 1));
  u8 target[6] = {};
  ASSERT_OK(rtu_->WriteReg(1, 1, target));
  EXPECT_EQ(4007, Code([&] { rtu_->CheckConnection(100); }));
  EXPECT_FALSE(sim_->WaitForFrames(1, 200));
}

TEST_F(Rtu, TwoUnitsOnOneLine) {
  CModbusRTU second(port_, 2);
  CModbusRTU absent(Quiet(), 3);  // not on the line
  sim_->banks(1).set_holding(0, 0x1111);
  sim_->banks(2).set_holding(0, 0x2222);
  u16 a = 0, b = 0, c = 0x5555;
  ASSERT_OK(rtu_->ReadRegs(3, 1, 1, &a));
  ASSERT_OK(second.ReadRegs(3, 1, 1, &b));
  EXPECT_EQ(0x1111, a);
  EXPECT_EQ(0x2222, b);
  ASSERT_OK(second.WriteReg(2, 0x0202));
  EXPECT_EQ(0x0202, sim_->banks(2).holding(1));
  EXPECT_EQ(0, sim_->banks(1).holding(1));
  // A unit that is not on the line stays silent.
  EXPECT_EQ(3002, Code([&] { absent.ReadRegs(3, 1, 1, &c); }));
  EXPECT_EQ(0x5555, c);
  // Every request on the line is logged in order, the absent unit's too.
  ASSERT_TRUE(sim_->WaitForFrames(4, kReplyMs));
  std::vector<uint8_t> units;
  for (const Bytes& r : Requests()) units.push_back(r[0]);
  EXPECT_EQ(Bytes({1, 2, 2, 3}), units);
}

TEST_F(Rtu, TimingFaults) {
  sim_->banks(1).set_holding(0, 42);
  u16 w = 0;
  // A reply delayed past the short deadline comes within the port's own.
  sim_->AddFault(SerialRule::Make(SerialRule::kDelay).Ms(kTimeoutMs + 200));
  EXPECT_EQ(0, Code([&] { rtu_->ReadRegs(3, 1, 1, &w); }));
  EXPECT_EQ(42, w);
  ASSERT_TRUE(sim_->WaitForEvents(1, kReplyMs));  // its kSent

  // A late reply: it comes after the time-out and must not be taken for
  // the next one.
  CModbusRTU quiet(Quiet(), 1);
  sim_->ClearLog();
  sim_->banks(1).set_holding(1, 43);
  sim_->AddFault(SerialRule::Make(SerialRule::kLate).Ms(kTimeoutMs + 100));
  EXPECT_EQ(3002, Code([&] { quiet.ReadRegs(3, 1, 1, &w); }));
  ASSERT_TRUE(sim_->WaitForEvents(1, kReplyMs));
  ASSERT_TRUE(serialtest::TtyReadable(pair_.path(0), kReplyMs));
  EXPECT_EQ(0, Code([&] { rtu_->ReadRegs(3, 2, 1, &w); }));
  EXPECT_EQ(43, w);

  // Part of the reply (3 of 7 bytes): the deadline counts from the write.
  sim_->AddFault(SerialRule::Make(SerialRule::kPartial).Param(3));
  serialtest::TimeoutWindow window(kTimeoutMs);
  EXPECT_EQ(3002, Code([&] { quiet.ReadRegs(3, 1, 1, &w); }));
  const long ms = window.ElapsedMs();
  EXPECT_GE(ms, static_cast<long>(kTimeoutMs));
  EXPECT_LE(ms, window.BoundMs(200));
}

TEST_F(Rtu, TrickleEndsAtTheOneDeadline) {
  sim_->AddFault(SerialRule::Make(SerialRule::kTrickle).Ms(100));
  CModbusRTU quiet(Quiet(), 1);
  u16 w[4];
  serialtest::TimeoutWindow window(kTimeoutMs);
  // 13 bytes at one per 100 ms would need 1.3 s.
  EXPECT_EQ(3002, Code([&] { quiet.ReadRegs(3, 1, 4, w); }));
  const long ms = window.ElapsedMs();
  EXPECT_GE(ms, static_cast<long>(kTimeoutMs));
  EXPECT_LE(ms, window.BoundMs(200));
}

TEST_F(Rtu, ClosedPortFailsAtOnce) {
  u16 w = 0;
  ASSERT_OK(rtu_->ReadRegs(3, 1, 1, &w));
  ASSERT_OK(port_->CloseCommPort());
  sim_->ClearLog();
  auto start = serialtest::Clock::now();
  EXPECT_EQ(3002, Code([&] { rtu_->ReadRegs(3, 1, 1, &w); }));
  EXPECT_EQ(3002, Code([&] { rtu_->WriteReg(1, 1); }));
  EXPECT_EQ(3002, Code([&] { rtu_->Diagnostics(1, 0); }));
  EXPECT_LT(MsSince(start), 100);
  EXPECT_FALSE(sim_->WaitForFrames(1, 200));
}

// The simulator logs a request with a bad CRC and does not answer it.
TEST_F(Rtu, SimulatorDropsARequestWithABadCrc) {
  const unsigned char bad[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0B};
  const std::shared_ptr<CCommPort> quiet = Quiet();
  ASSERT_OK(quiet->WriteBuffer(bad, sizeof bad));
  unsigned char reply[7];
  EXPECT_EQ(3002, Code([&] { quiet->ReadBytes(reply, sizeof reply); }));
  ASSERT_TRUE(sim_->WaitForFrames(1, kReplyMs));
  EXPECT_EQ(Bytes(bad, bad + 8), Requests()[0]);
  u16 w = 0xFFFF;
  EXPECT_EQ(0, Code([&] { rtu_->ReadRegs(3, 1, 1, &w); }));
  EXPECT_EQ(0, w);
}

}  // namespace
