// Modbus ASCII framing against the simulator's ASCII units on a pty pair.
#include <gtest/gtest.h>

#include <numeric>

#include "core/ModbusAscii.h"
#include "serial/sim_fixture.h"

namespace {

using serialtest::Code;
using serialtest::MsSince;
using zvsim::SerialRule;

// Each test starts the simulator in ASCII mode on a pty pair; ascii_ talks to unit 1 over port_.
class Ascii : public serialtest::SimLine {
 protected:
  void SetUp() override {
    StartLine(zvsim::SerialMode::kAscii);
    ascii_ = std::make_unique<CModbusAscii>(port_, 1);
  }
  std::unique_ptr<CModbusAscii> ascii_;
};

TEST_F(Ascii, RequestTextsAndRoundTrips) {
  ASSERT_OK(ascii_->WriteReg(1, 1));
  EXPECT_EQ(":010600000001F8\r\n", LastText());
  // Address 1 is stored at index 0 of the simulator's bank, so addresses are one-based.
  EXPECT_EQ(1, sim_->banks(1).holding(0));

  // A second unit on the same port; its read of address 0x6C finds the value stored at index 0x6B.
  CModbusAscii unit11(port_, 0x11);
  sim_->banks(0x11).set_holdings(0x6B, {0xABCD, 2, 3});
  // Room for 125 registers, the most that one read returns.
  u16 w[125] = {};
  ASSERT_OK(unit11.ReadRegs(3, 0x6C, 3, w));
  EXPECT_EQ(":1103006B00037E\r\n", LastText());
  EXPECT_EQ(0xABCD, w[0]);
  EXPECT_EQ(3, w[2]);

  // The longest text: 123 registers, 511 characters with CR LF.
  u16 many[123];
  std::iota(many, many + 123, u16(0xA000));
  // Address 0x2001 writes from index 0x2000, with values 0xA000 to 0xA07A.
  ASSERT_OK(ascii_->WriteRegs(0x2001, 123, many));
  EXPECT_EQ(511u, LastText().size());
  EXPECT_EQ(sim_->banks(1).holdings(0x2000, 123), std::vector<uint16_t>(many, many + 123));
  // And the longest reply: 125 registers.
  ASSERT_OK(ascii_->ReadRegs(3, 0x2001, 125, w));
  // w[122] = 0xA000 + 122 = 0xA07A, and w[123] reads 0 because only 123 registers were written.
  EXPECT_EQ(0xA07A, w[122]);
  EXPECT_EQ(0, w[123]);

  ASSERT_OK(ascii_->WriteCoil(1, 3));
  EXPECT_EQ(":01050000FF00FB\r\n", LastText());
  EXPECT_TRUE(sim_->banks(1).coil(0));
  u8 bits[2] = {0xA5, 0x03};
  // Ten coils: all eight bits of 0xA5 and the low two bits of 0x03.
  ASSERT_OK(ascii_->WriteCoils(0x21, 10, bits));
  u8 back[2] = {};
  ASSERT_OK(ascii_->ReadCoils(1, 0x21, 10, back));
  EXPECT_EQ(0xA5, back[0]);
  EXPECT_EQ(0x03, back[1]);
  sim_->banks(1).set_input(5, 0xFACE);
  ASSERT_OK(ascii_->ReadRegs(4, 6, 1, w));
  EXPECT_EQ(0xFACE, w[0]);
}

// Echoes are compared as text, data and LRC decoded in either case.
TEST_F(Ascii, LetterCase) {
  // The unit answers in lowercase: the write echo is refused with 3011, but the read that follows
  // is decoded normally.
  sim_->AddFault(SerialRule::Make(SerialRule::kLowerCase));
  EXPECT_EQ(3011, Code([&] { ascii_->WriteReg(1, 0xABCD); }));
  sim_->banks(1).set_holdings(0, {0xABCD, 0xEF01});
  sim_->AddFault(SerialRule::Make(SerialRule::kLowerCase));
  u16 w[2] = {};
  EXPECT_EQ(0, Code([&] { ascii_->ReadRegs(3, 1, 2, w); }));
  EXPECT_EQ(0xABCD, w[0]);
  EXPECT_EQ(0xEF01, w[1]);
}

TEST_F(Ascii, RepliesThatFailTheChecks) {
  // Each check starts from 0x77 or 0x7777 and throws if the value was changed, so a rejected reply
  // must leave the caller's buffer untouched.
  auto read1 = [](CModbusAscii& m) { u16 w = 0x7777; m.ReadRegs(3, 1, 1, &w); if (w != 0x7777) throw 0; };
  auto coils = [](CModbusAscii& m) { u8 b[2] = {0x77, 0x77}; m.ReadCoils(1, 1, 10, b); if (b[0] != 0x77) throw 0; };
  auto write1 = [](CModbusAscii& m) { m.WriteReg(1, 5); };
  struct Case {
    const char* what;
    SerialRule rule;
    std::function<void(CModbusAscii&)> call;
  } const cases[] = {
      {"length other than 2b + 11", SerialRule::Make(SerialRule::kByteCount), read1},
      {"read reply with a wrong LRC", SerialRule::Make(SerialRule::kBadCheck), read1},
      {"coil reply with a wrong LRC", SerialRule::Make(SerialRule::kBadCheck), coils},
      {"write echo with a wrong LRC", SerialRule::Make(SerialRule::kBadCheck), write1},
      {"read reply from unit 2", SerialRule::Make(SerialRule::kWrongUnit).Param(2), read1},
      {"register reply under 10 characters", SerialRule().Raw(":010302\r\n"), read1},
      {"coil reply under 10 characters", SerialRule().Raw(":0101\r\n"), coils},
      {"write reply under 5 characters", SerialRule().Raw(":0\r\n"), write1},
      {"write reply of one byte with its LRC", SerialRule().Raw(":01FF\r\n"), write1},
      {"changed write echo", SerialRule::Make(SerialRule::kChangeByte), write1},
      {"exception from another unit", SerialRule().Raw(":02830279\r\n"), read1},
      {"fewer registers", SerialRule::Make(SerialRule::kFewerValues), read1},
      {"fewer coil bytes", SerialRule::Make(SerialRule::kFewerValues), coils},
      {"reply longer than the 512-character buffer", SerialRule().Raw(":" + std::string(600, '0') + "\r\n"), read1},
      {"write reply longer than the buffer", SerialRule().Raw(":" + std::string(600, '0') + "\r\n"), write1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim_->AddFault(c.rule);
    // Each bad reply must give 3011.
    EXPECT_EQ(3011, Code([&] { c.call(*ascii_); }));
  }
  // What was left of a reply is flushed: the line still works.
  EXPECT_EQ(0, Code([&] { ascii_->WriteReg(1, 5); }));
}

TEST_F(Ascii, Exceptions) {
  u16 w = 0x7777;
  sim_->AddFault(SerialRule().Raw(":0183027A\r\n"));
  // A code-2 exception gives 1002; codes 3, 4 and 6 below give 1000 plus the code, but code 5
  // gives 3011.
  EXPECT_EQ(1002, Code([&] { ascii_->ReadRegs(3, 1, 1, &w); }));
  sim_->AddFault(SerialRule::Make(SerialRule::kException).Param(5));
  EXPECT_EQ(3011, Code([&] { ascii_->ReadRegs(3, 1, 1, &w); }));
  sim_->AddFault(SerialRule::Make(SerialRule::kException).Param(4));
  EXPECT_EQ(1004, Code([&] { ascii_->ReadCoils(2, 1, 1, reinterpret_cast<u8*>(&w)); }));
  // After the coil exception, w still holds 0x7777.
  EXPECT_EQ(0x7777, w);
  sim_->AddFault(SerialRule::Make(SerialRule::kException).Param(2));
  EXPECT_EQ(1002, Code([&] { ascii_->WriteReg(1, 1); }));
  sim_->AddFault(SerialRule::Make(SerialRule::kException).Param(3));
  u16 v[2] = {1, 2};
  EXPECT_EQ(1003, Code([&] { ascii_->WriteRegs(1, 2, v); }));
  sim_->AddFault(SerialRule::Make(SerialRule::kException).Param(6));
  EXPECT_EQ(1006, Code([&] { ascii_->WriteCoil(1, 1); }));
}

TEST_F(Ascii, MoreValuesStoreOnlyTheCount) {
  sim_->banks(1).set_holdings(0, {1, 2, 3});
  u16 w[4] = {9, 9, 9, 9};
  // The reply carries more values than asked for; only the two requested registers are stored, and
  // w[2] and w[3] stay 9.
  sim_->AddFault(SerialRule::Make(SerialRule::kMoreValues).Param(2));
  ASSERT_OK(ascii_->ReadRegs(3, 1, 2, w));
  EXPECT_EQ(std::vector<u16>({1, 2, 9, 9}), std::vector<u16>(w, w + 4));
  sim_->banks(1).set_coil(0, true);
  u8 b[2] = {0x55, 0x55};
  sim_->AddFault(SerialRule::Make(SerialRule::kMoreValues));
  ASSERT_OK(ascii_->ReadCoils(1, 1, 8, b));
  EXPECT_EQ(0x01, b[0]);
  // Eight coils fill b[0] only, so b[1] keeps 0x55.
  EXPECT_EQ(0x55, b[1]);
}

TEST_F(Ascii, DiagnosticsNeedsTheExactEcho) {
  ASSERT_OK(ascii_->Diagnostics(1, 0xFF00));
  EXPECT_EQ(":01080001FF00F7\r\n", LastText());
  sim_->AddFault(SerialRule::Make(SerialRule::kLowerCase));
  // A lowercase echo fails Diagnostics, and so does an exception reply; both give 3011.
  EXPECT_EQ(3011, Code([&] { ascii_->Diagnostics(1, 0xFF00); }));
  sim_->AddFault(SerialRule::Make(SerialRule::kException).Param(1));
  EXPECT_EQ(3011, Code([&] { ascii_->Diagnostics(1, 0xFF00); }));
  sim_->AddFault(SerialRule::Make(SerialRule::kSilence));
  CModbusAscii quiet(Quiet(), 1);
  // A silent line gives 3002 on the port from Quiet().
  EXPECT_EQ(3002, Code([&] { quiet.Diagnostics(1, 0xFF00); }));
}

// ReadString waits byte by byte, all against the one deadline.
TEST_F(Ascii, TrickleEndsAtTheOneDeadline) {
  sim_->AddFault(SerialRule::Make(SerialRule::kTrickle).Ms(100));
  CModbusAscii quiet(Quiet(), 1);
  u16 w;
  serialtest::TimeoutWindow window(kTimeoutMs);
  EXPECT_EQ(3002, Code([&] { quiet.ReadRegs(3, 1, 1, &w); }));
  const long ms = window.ElapsedMs();
  // The failure comes at the timeout, no sooner, and within BoundMs(200) of it.
  EXPECT_GE(ms, static_cast<long>(kTimeoutMs));
  EXPECT_LE(ms, window.BoundMs(200));
}

// The simulator logs a request with a bad LRC and does not answer it.
TEST_F(Ascii, SimulatorDropsARequestWithABadLrc) {
  const std::shared_ptr<CCommPort> quiet = Quiet();
  // Written straight to the port, so a request with a wrong LRC goes out unchanged.
  ASSERT_OK(quiet->WriteString(":010300000001FA\r\n"));
  char reply[32];
  // No reply comes, so the read times out with 3002.
  EXPECT_EQ(3002, Code([&] { quiet->ReadString(reply, sizeof reply - 1); }));
  // The simulator still logs the frame it dropped.
  ASSERT_TRUE(sim_->WaitForFrames(1, kReplyMs));
  EXPECT_EQ(":010300000001FA\r\n", LastText());
  u16 w = 0xFFFF;
  // The unit still answers a normal read afterwards.
  EXPECT_EQ(0, Code([&] { ascii_->ReadRegs(3, 1, 1, &w); }));
  EXPECT_EQ(0, w);
}

}  // namespace
