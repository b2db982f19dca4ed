// The factory defaults on a serial line: the 7K adapter's id read, its
// identification strings and the non-volatile settings (19 requests), over
// RTU and ASCII against the simulator's units.
#include <gtest/gtest.h>

#include <cstdio>

#include "adapters/Adapter7K.h"
#include "core/ModbusAscii.h"
#include "core/QiraIO.h"
#include "core/ModbusRTU.h"
#include "initdata/golden.h"
#include "serial/sim_fixture.h"

namespace {

using serialtest::Code;
using serialtest::kReplyMs;
using Bytes = std::vector<uint8_t>;

std::string HexOf(const Bytes& b) { return zvsim::Hex(b); }

class InitSerial : public serialtest::SimLine {
 protected:
  void Open(zvsim::SerialMode mode, uint16_t id) {
    StartLine(mode);
    sim_->banks(1).set_input(0x1002, id);
    if (mode == zvsim::SerialMode::kRtu)
      adapter_ = std::make_unique<CAdapter7K>(new CModbusRTU(port_, 1));
    else
      adapter_ = std::make_unique<CAdapter7K>(new CModbusAscii(port_, 1));
  }
  // RTU requests without their CRC, each CRC checked with the simulator's
  // own routine.
  std::vector<std::string> RtuBodies() const {
    std::vector<std::string> out;
    for (Bytes r : Requests()) {
      const uint16_t crc = zvsim::SerialDevice::Crc(r.data(), r.size() - 2);
      EXPECT_EQ(r[r.size() - 2] | r[r.size() - 1] << 8, crc);
      r.resize(r.size() - 2);
      out.push_back(HexOf(r));
    }
    return out;
  }
  // ASCII requests decoded, without the LRC.
  std::vector<std::string> AsciiBodies() const {
    std::vector<std::string> out;
    for (const Bytes& r : Requests()) {
      const std::string text(r.begin(), r.end());
      Bytes b;
      for (size_t i = 1; i + 1 < text.size() && text[i] != '\r'; i += 2)
        b.push_back(uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
      EXPECT_EQ(b.back(), zvsim::SerialDevice::Lrc(b.data(), b.size() - 1));
      b.pop_back();
      out.push_back(HexOf(b));
    }
    return out;
  }
  std::unique_ptr<CAdapter7K> adapter_;
};

TEST_F(InitSerial, RtuWritesTheGoldenSequenceThenResets) {
  Open(zvsim::SerialMode::kRtu, 0x301);
  ASSERT_EQ(Code([&] { adapter_->Reset(); }), 0);
  const auto reqs = Requests();
  ASSERT_EQ(reqs.size(), 20u);
  EXPECT_EQ(HexOf(reqs.front()), "01 04 10 02 00 01 94 CA");
  EXPECT_EQ(HexOf(reqs.back()), "01 08 00 01 55 AA 0E E4");
  auto bodies = RtuBodies();
  bodies.pop_back();
  EXPECT_EQ(bodies, initdata::Golden("initdata_serial_301.txt"));
}

TEST_F(InitSerial, ModelTextFollowsTheId) {
  struct Case {
    uint16_t id;
    const char* frame;  // the third request
  };
  const Case cases[] = {
      // "PB-7538, RS232 (Modbus)"
      {0x300, "01 10 14 06 00 0C 18 50 42 2D 37 35 33 38 2C 20 52 53 32 33 32 20 28 4D 6F 64 62 75 73 29 00"},
      // "Others Module": 7 registers, the last 0x6500
      {0x302, "01 10 14 06 00 07 0E 4F 74 68 65 72 73 20 4D 6F 64 75 6C 65 00"},
  };
  Open(zvsim::SerialMode::kRtu, 0);
  for (const Case& c : cases) {
    sim_->banks(1).set_input(0x1002, c.id);
    sim_->ClearLog();
    ASSERT_EQ(Code([&] { adapter_->Reset(); }), 0) << c.id;
    const auto bodies = RtuBodies();
    ASSERT_EQ(bodies.size(), 20u);
    EXPECT_EQ(bodies[2], c.frame) << c.id;
  }
}

TEST_F(InitSerial, AsciiWritesTheSameSequence) {
  Open(zvsim::SerialMode::kAscii, 0x301);
  ASSERT_EQ(Code([&] { adapter_->Reset(); }), 0);
  auto bodies = AsciiBodies();
  ASSERT_EQ(bodies.size(), 20u);
  EXPECT_EQ(bodies.back(), "01 08 00 01 55 AA");
  bodies.pop_back();
  EXPECT_EQ(bodies, initdata::Golden("initdata_serial_301.txt"));
}

TEST_F(InitSerial, FailedIdReadWritesNothing) {
  Open(zvsim::SerialMode::kRtu, 0x301);
  sim_->AddFault(zvsim::SerialRule::Make(zvsim::SerialRule::kException).Fc(4).Param(2));
  EXPECT_EQ(Code([&] { adapter_->Reset(); }), 1002);
  EXPECT_EQ(Requests().size(), 1u);
}

}  // namespace

namespace {

// Through the exported functions: a port handle, a 7K adapter on it, its
// reset.
TEST(InitSerialHandles, ResetOnAPortHandle) {
  zvpeers::PtyPair pair;
  std::string err;
  ASSERT_TRUE(pair.Start(&err)) << err;
  zvsim::SerialDevice sim(pair.path(1), zvsim::SerialMode::kRtu, {1});
  sim.banks(1).set_input(0x1002, 0x301);
  ASSERT_TRUE(sim.Start(&err)) << err;

  const std::string name = pair.name(0);
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back(0);
  int port = 0, h = 0;
  ASSERT_EQ(ZVSIO_OpenCommport(buf.data(), 9600, 0x03, kReplyMs, &port), 0);
  ASSERT_EQ(ZVSIO_Connect(port, 1, 0, &h), 0);
  EXPECT_EQ(h, 40001);
  sim.ClearLog();
  EXPECT_EQ(ZVIO_Reset(h), 0);
  const auto log = sim.log();
  ASSERT_EQ(log.size(), 20u);
  EXPECT_EQ(zvsim::Hex(log.front().bytes), "01 04 10 02 00 01 94 CA");
  EXPECT_EQ(zvsim::Hex(log.back().bytes), "01 08 00 01 55 AA 0E E4");
  EXPECT_EQ(ZVSIO_Disconnect(h), 0);
  EXPECT_EQ(ZVSIO_CloseCommport(port), 0);
  sim.Stop();
}

}  // namespace

namespace {

// pymodbus as the adapter: it stores the writes, but answers the reset
// command (diagnostics sub-function 1, data 0x55AA) with 0xFF00, which is no
// echo.
TEST(InitSerialPeer, PymodbusStoresTheWritesAndBreaksTheEcho) {
  zvpeers::PtyPair pair;
  std::string err;
  ASSERT_TRUE(pair.Start(&err)) << err;
  const std::string maps = zvpeers::PeerMapsDir();
  zvpeers::Pymodbus peer;
  ASSERT_TRUE(peer.Start({"rtu", pair.path(1), "1", "--map", maps + "/7k.map", "--preset", maps + "/7k.preset"}, &err))
      << err;
  auto port = std::make_shared<CCommPort>();
  ASSERT_OK(port->OpenCommPort(pair.name(0).c_str(), 9600, 0x03, kReplyMs));
  auto* rtu = new CModbusRTU(port, 1);
  CAdapter7K adapter(rtu);
  EXPECT_EQ(Code([&] { adapter.Reset(); }), 3011);

  struct Read {
    uint16_t wire;
    std::vector<uint16_t> want;
  };
  const Read reads[] = {
      {5120, {0x6275, 0x7474, 0x6572, 0x666C, 0x7900}},  // "butterfly"
      // "Qira Technologies Co.,Ltd."
      {5127, {0x5169, 0x7261, 0x2054, 0x6563, 0x686E, 0x6F6C, 0x6F67, 0x6965, 0x7320, 0x436F, 0x2E2C, 0x4C74, 0x642E}},
      {5126, {0x5042}},          // "PB": the rest lies under the next string
      {0x1500, {0x7072, 0x0042}},  // "pr", then the marker
  };
  for (const Read& r : reads) {
    std::vector<uint16_t> got(r.want.size());
    ASSERT_EQ(Code([&] { rtu->ReadRegs(3, uint16_t(r.wire + 1), uint16_t(got.size()), got.data()); }), 0);
    EXPECT_EQ(got, r.want) << r.wire;
  }
}

}  // namespace
