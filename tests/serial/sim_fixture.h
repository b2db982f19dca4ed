// A serial line for one test: a socat pty pair, the simulator's units on one
// end and the library's port on the other.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <memory>

#include "core/CommPort.h"
#include "peers/peers.h"
#include "serial/serial_util.h"
#include "sim/serial_sim.h"

namespace serialtest {

// Waits until bytes wait in the input queue of the tty at path (at most ms).
inline bool TtyReadable(const std::string& path, int ms) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  pollfd p = {fd, POLLIN, 0};
  const bool ok = poll(&p, 1, ms) == 1;
  close(fd);
  return ok;
}

class SimLine : public testing::Test {
 protected:
  // Exchanges that the simulator answers get kReplyMs; silence, late
  // replies and time-out windows are checked on Quiet(), whose deadline is
  // kTimeoutMs.
  static constexpr unsigned kReplyMs = serialtest::kReplyMs;
  static constexpr unsigned kTimeoutMs = 300;

  // Starts the pair, the simulator (units 1, 2 and 0x11) and opens the port.
  void StartLine(zvsim::SerialMode mode) {
    std::string err;
    ASSERT_TRUE(pair_.Start(&err)) << err;
    sim_ = std::make_unique<zvsim::SerialDevice>(pair_.path(1), mode, std::vector<uint8_t>{1, 2, 0x11});
    ASSERT_TRUE(sim_->Start(&err)) << err;
    port_ = std::make_shared<CCommPort>();
    ASSERT_OK(port_->OpenCommPort(pair_.name(0).c_str(), 9600, 0x03, kReplyMs));
  }

  // A second port on the library's end, with the deadline kTimeoutMs (opened
  // on first use; port_ stays open beside it).
  std::shared_ptr<CCommPort> Quiet() {
    if (!quiet_) {
      quiet_ = std::make_shared<CCommPort>();
      EXPECT_OK(quiet_->OpenCommPort(pair_.name(0).c_str(), 9600, 0x03, kTimeoutMs));
    }
    return quiet_;
  }

  void TearDown() override {
    if (sim_) sim_->Stop();
  }

  // The requests the simulator received, as bytes.
  std::vector<std::vector<uint8_t>> Requests() const {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& f : sim_->log()) out.push_back(f.bytes);
    return out;
  }
  std::string LastText() const {
    auto log = sim_->log();
    return log.empty() ? std::string() : std::string(log.back().bytes.begin(), log.back().bytes.end());
  }

  zvpeers::PtyPair pair_;
  std::unique_ptr<zvsim::SerialDevice> sim_;
  std::shared_ptr<CCommPort> port_;
  std::shared_ptr<CCommPort> quiet_;
};

}  // namespace serialtest
