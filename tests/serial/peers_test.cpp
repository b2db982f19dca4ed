// The serial framings against independent servers on a pty pair: libmodbus
// (mbpeer --rtu) and pymodbus (RTU and ASCII); and mbpoll against the
// simulator's RTU mode.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <numeric>
#include <sstream>

#include "core/CommPort.h"
#include "core/ModbusAscii.h"
#include "core/ModbusRTU.h"
#include "peers/peers.h"
#include "serial/serial_util.h"

namespace {

using serialtest::Code;

using serialtest::kReplyMs;
// The deadline of requests that are never answered.
constexpr unsigned kSilenceMs = 500;

// A child process whose output lines are kept and can be awaited.
class LineChild {
 public:
  bool Start(const std::vector<std::string>& argv, std::string* err) {
    return proc_.Start(argv, false, [this](const std::string& line) {
      std::lock_guard<std::mutex> l(mu_);
      lines_.push_back(line);
      cv_.notify_all();
    }, err);
  }
  bool WaitFor(const std::string& text, int ms) {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, std::chrono::milliseconds(ms), [&] {
      for (const auto& line : lines_)
        if (line.find(text) != std::string::npos) return true;
      return false;
    });
  }
  int Wait() { return proc_.Wait(); }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> l(mu_);
    return lines_;
  }

 private:
  zvpeers::ChildProcess proc_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

class SerialPeers : public testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(pair_.Start(&err)) << err;
    port_ = std::make_shared<CCommPort>();
  }
  void Open() { ASSERT_OK(port_->OpenCommPort(pair_.name(0).c_str(), 9600, 0x03, kReplyMs)); }
  // A second port on the same end, with a short deadline, for requests
  // that are never answered (the first stays open: closing the last one
  // would hang up the pair).
  std::shared_ptr<CCommPort> Quiet(unsigned ms = kSilenceMs) {
    auto port = std::make_shared<CCommPort>();
    EXPECT_OK(port->OpenCommPort(pair_.name(0).c_str(), 9600, 0x03, ms));
    return port;
  }

  void StartPymodbus(const char* mode) {
    std::string err;
    ASSERT_TRUE(peer_.Start({"/usr/bin/python3", ZVIO_PYMODBUS_SERIAL, mode, pair_.path(1), "1"}, &err)) << err;
    ASSERT_TRUE(peer_.WaitFor("ready", 10000)) << "pymodbus server did not start";
    Open();
  }

  template <class Framing>
  void PymodbusExchanges();

  zvpeers::PtyPair pair_;
  std::shared_ptr<CCommPort> port_;
  LineChild peer_;
};

// Writes and reads back registers and coils from 1-based reg and coil on.
void RoundTrips(CModbus& m, u16 reg, u16 coil) {
  SCOPED_TRACE("round trips");
  u16 w[125] = {};
  ASSERT_OK(m.WriteReg(reg, 0x1234));
  ASSERT_OK(m.ReadRegs(3, reg, 1, w));
  EXPECT_EQ(0x1234, w[0]);

  u16 many[123];
  std::iota(many, many + 123, u16(0x7000));
  ASSERT_OK(m.WriteRegs(reg, 123, many));
  ASSERT_OK(m.ReadRegs(3, reg, 125, w));
  EXPECT_EQ(std::vector<u16>(many, many + 123), std::vector<u16>(w, w + 123));

  ASSERT_OK(m.WriteCoil(coil, 1));
  u8 bits[2] = {};
  ASSERT_OK(m.ReadCoils(1, coil, 1, bits));
  EXPECT_EQ(1, bits[0] & 1);
  ASSERT_OK(m.WriteCoil(coil, 0));
  ASSERT_OK(m.ReadCoils(1, coil, 1, bits));
  EXPECT_EQ(0, bits[0] & 1);

  u8 pattern[2] = {0xA5, 0x02};
  ASSERT_OK(m.WriteCoils(coil, 10, pattern));
  bits[0] = bits[1] = 0;
  ASSERT_OK(m.ReadCoils(1, coil, 10, bits));
  EXPECT_EQ(0xA5, bits[0]);
  EXPECT_EQ(0x02, bits[1] & 0x03);
}

TEST_F(SerialPeers, LibmodbusRtu) {
  zvpeers::Mbpeer::Options opt;
  opt.rtu_path = pair_.path(1);
  opt.unit = 1;
  zvpeers::Mbpeer peer(opt);
  std::string err;
  ASSERT_TRUE(peer.Start(&err)) << err;
  Open();
  CModbusRTU rtu(port_, 1);

  // 125 holding registers: a 255-byte reply.
  u16 w[125] = {};
  ASSERT_OK(rtu.ReadRegs(3, 0x1001, 125, w));
  EXPECT_EQ(0x3385, w[2]);
  w[0] = 0;
  ASSERT_OK(rtu.ReadRegs(4, 0x1003, 1, w));
  EXPECT_EQ(0x3385, w[0]);

  ASSERT_NO_FATAL_FAILURE(RoundTrips(rtu, 0x1101, 0x101));

  EXPECT_EQ(1002, Code([&] { rtu.ReadRegs(3, 1, 1, w); }));
  const std::shared_ptr<CCommPort> quiet = Quiet();
  // fc 8 is answered with an exception: shorter than the echo.
  CModbusRTU short_wait(quiet, 1);
  EXPECT_EQ(3002, Code([&] { short_wait.Diagnostics(0, 0x1234); }));
  // Another unit's request is not answered.
  CModbusRTU other(Quiet(serialtest::kBusGapMs), 2);
  EXPECT_EQ(3002, Code([&] { other.ReadRegs(3, 0x1001, 1, w); }));
  // And the line still works.
  EXPECT_EQ(0, Code([&] { rtu.ReadRegs(4, 0x1003, 1, w); }));
}

// The pymodbus server: wire address = index, 130 registers, 2000 coils.
template <class Framing>
void SerialPeers::PymodbusExchanges() {
  Framing m(port_, 1);
  u16 w[2] = {};
  ASSERT_OK(m.ReadRegs(4, 11, 2, w));
  EXPECT_EQ(0x100A, w[0]);
  ASSERT_NO_FATAL_FAILURE(RoundTrips(m, 1, 1));
  EXPECT_EQ(0, Code([&] { m.Diagnostics(1, 0xFF00); }));
  EXPECT_EQ(1002, Code([&] { m.ReadRegs(3, 200, 1, w); }));
  u8 b[1];
  EXPECT_EQ(1002, Code([&] { m.ReadCoils(1, 2001, 1, b); }));
  EXPECT_EQ(1002, Code([&] { m.WriteReg(200, 1); }));
  Framing other(Quiet(), 2);
  EXPECT_EQ(3002, Code([&] { other.ReadRegs(3, 1, 1, w); }));
}

TEST_F(SerialPeers, PymodbusRtu) {
  ASSERT_NO_FATAL_FAILURE(StartPymodbus("rtu"));
  PymodbusExchanges<CModbusRTU>();
}

TEST_F(SerialPeers, PymodbusAscii) {
  ASSERT_NO_FATAL_FAILURE(StartPymodbus("ascii"));
  PymodbusExchanges<CModbusAscii>();
}

// A description file for zvsim --serial, removed at the end of the test.
class SerialSiteFile {
 public:
  SerialSiteFile() {
    int fd = mkstemp(path_);
    if (fd >= 0) close(fd);
    std::ofstream f(path_);
    f << "target line\n  unit 1\n  holding 0 0x1234 0xABCD\n  unit 2\n  holding 0 0x2222\n";
  }
  ~SerialSiteFile() { unlink(path_); }
  const char* path() const { return path_; }

 private:
  char path_[32] = "/tmp/zvsim_serial_XXXXXX";
};

// zvsim --serial serving the file's units 1 and 2 on one end of a pty pair.
class ZvsimSerial : public testing::Test {
 protected:
  void Start(const char* mode) {
    std::string err;
    ASSERT_TRUE(pair_.Start(&err)) << err;
    ASSERT_TRUE(sim_.Start({ZVIO_ZVSIM_SERIAL, "--serial", pair_.path(1), "--mode", mode, "--unit", "1", "--unit", "2",
                            "--log-requests", file_.path()},
                           &err))
        << err;
    ASSERT_TRUE(sim_.WaitFor("ready", 5000));
  }
  zvpeers::PtyPair pair_;
  SerialSiteFile file_;
  LineChild sim_;
};

// mbpoll reads the simulator's RTU banks.
class SimulatorVsMbpollRtu : public ZvsimSerial {};

TEST_F(SimulatorVsMbpollRtu, ReadsTheRtuBanks) {
  ASSERT_NO_FATAL_FAILURE(Start("rtu"));
  LineChild mbpoll;
  std::string err;
  ASSERT_TRUE(mbpoll.Start({"mbpoll", "-m", "rtu", "-a", "1", "-b", "9600", "-P", "none", "-t", "4:hex", "-r", "1",
                            "-c", "2", "-1", "-o", "10", pair_.path(0)},
                           &err))
      << err;
  EXPECT_EQ(0, mbpoll.Wait());
  std::string all;
  for (const auto& l : mbpoll.lines()) all += l + "\n";
  EXPECT_NE(std::string::npos, all.find("[1]: \t0x1234")) << all;
  EXPECT_NE(std::string::npos, all.find("[2]: \t0xABCD")) << all;
  EXPECT_TRUE(sim_.WaitFor("req 01 03 00 00 00 02 C4 0B", 10000));
}

TEST_F(ZvsimSerial, AsciiServesTheFileUnits) {
  ASSERT_NO_FATAL_FAILURE(Start("ascii"));
  auto port = std::make_shared<CCommPort>();
  ASSERT_OK(port->OpenCommPort(pair_.name(0).c_str(), 9600, 0x03, kReplyMs));
  CModbusAscii one(port, 1), two(port, 2);
  u16 w[2] = {};
  ASSERT_OK(one.ReadRegs(3, 1, 2, w));
  EXPECT_EQ(0x1234, w[0]);
  EXPECT_EQ(0xABCD, w[1]);
  ASSERT_OK(two.ReadRegs(3, 1, 1, w));
  EXPECT_EQ(0x2222, w[0]);
  auto quiet = std::make_shared<CCommPort>();
  ASSERT_OK(quiet->OpenCommPort(pair_.name(0).c_str(), 9600, 0x03, kSilenceMs));
  CModbusAscii unanswered(quiet, 3);
  EXPECT_EQ(3002, Code([&] { unanswered.ReadRegs(3, 1, 1, w); }));
  EXPECT_TRUE(sim_.WaitFor("req :010300000002FA", 10000));
}

}  // namespace
