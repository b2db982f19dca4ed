// Independent peers for the tests, run as child processes (fork/execvp, no
// shell) and killed by their pid at teardown.
//
//   zvpeers::Mbpeer peer;                       // libmodbus server, 127.0.0.1:0
//   ASSERT_TRUE(peer.Start());
//   ... connect to peer.addr():peer.port() ...
//   EXPECT_EQ(peer.request_count(), 2u);
//
//   zvpeers::PtyPair pty;                       // socat pty pair
//   ASSERT_TRUE(pty.Start());
//   // pty.name(0) == "pts/N" for the library, pty.path(1) for the peer
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zvpeers {

// Path of the built mbpeer executable.
std::string MbpeerPath();

// A child process whose stdout or stderr is read line by line on a thread.
// The child gets SIGTERM when the thread that started it ends, so start peers
// from the test's own thread.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // argv[0] is looked up on PATH when it has no '/'. `on_line` runs on the
  // reader thread for every line of the captured stream (stdout, or stderr
  // when capture_stderr is set).
  bool Start(const std::vector<std::string>& argv, bool capture_stderr,
             std::function<void(const std::string&)> on_line, std::string* err);
  // SIGTERM, wait for the exit, join the reader. Idempotent.
  void Stop();
  // Waits for the child to end by itself; its exit status (-1 when killed
  // by a signal or not started). Joins the reader.
  int Wait();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::thread reader_;
};

class Mbpeer {
 public:
  struct Options {
    std::string addr = "127.0.0.1";
    uint16_t port = 0;              // 0 = ephemeral
    int response_timeout_ms = 50;
    std::string rtu_path;           // non-empty: RTU mode on this tty path
    int unit = 1;                   // RTU unit id
    int fd = -1;                    // >= 0: serve this inherited connected socket
    std::vector<std::string> extra; // more arguments, e.g. {"--set", "input", "0x1002", "0x200"}
  };

  Mbpeer() : Mbpeer(Options()) {}
  explicit Mbpeer(Options opt) : opt_(std::move(opt)) {}
  ~Mbpeer() { Stop(); }

  // Starts the server and waits (up to 5 s) for its "ready" line.
  bool Start(std::string* err = nullptr);
  void Stop() { proc_.Stop(); }

  const std::string& addr() const { return opt_.addr; }
  uint16_t port() const;
  pid_t pid() const { return proc_.pid(); }

  // Requests the server received (raw ADU bytes), in order.
  std::vector<std::vector<uint8_t>> requests() const;
  size_t request_count() const;
  bool WaitForRequests(size_t n, int timeout_ms) const;
  void ClearRequests();

 private:
  void OnLine(const std::string& line);

  Options opt_;
  ChildProcess proc_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool ready_ = false;
  uint16_t port_ = 0;
  std::vector<std::vector<uint8_t>> requests_;
};

// A pair of connected pseudo-terminals made by socat (raw, no echo).
class PtyPair {
 public:
  PtyPair() = default;
  ~PtyPair() { Stop(); }
  // Where socat is not installed the test program says so and exits 77, the
  // suite's skip code: the tests that make pairs run one case per process
  // (zvio_add_test), so the exit skips the one case that needs the pair.
  bool Start(std::string* err = nullptr);
  void Stop() { proc_.Stop(); }
  const std::string& path(int end) const { return paths_[end]; }  // "/dev/pts/N"
  std::string name(int end) const;                                  // "pts/N"

 private:
  ChildProcess proc_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string paths_[2];
  int found_ = 0;
  bool transferring_ = false;
};

// The pymodbus peer (tests/peers/pymodbus_serial.py under /usr/bin/python3),
// started with its arguments; Start waits (up to 20 s) for its "ready" line
// and keeps the port it names (tcp mode).
class Pymodbus {
 public:
  bool Start(std::vector<std::string> args, std::string* err);
  void Stop() { proc_.Stop(); }
  uint16_t port() const { return port_; }

 private:
  void OnLine(const std::string& line);
  ChildProcess proc_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool ready_ = false;
  uint16_t port_ = 0;
};

// Folder of the peers' map and preset files (tests/peers/maps).
std::string PeerMapsDir();

}  // namespace zvpeers
