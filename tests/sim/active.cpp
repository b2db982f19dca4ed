/*
 * Implements the simulated active-tag device. Connect opens a TCP connection from the device's own
 * address, sends the hello (spoiled as the chosen fault says) and starts a thread running Run. Run
 * reads exactly the 7-byte answer. If the answer is "trevlan", Run hands the socket to the
 * TcpDevice's ServeSocket on that same thread; otherwise it marks the answer stray and shuts the
 * socket down. The thread and the waiters share answer_, the flags and fd_ under mu_, and cv_
 * wakes WaitAnswer and WaitEof. Disconnect writes to the wake pipe, joins the thread, stops the
 * device and closes a socket that was never handed over.
 */
#include "sim/active.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zvsim {

namespace {

// The acknowledgement is compared by kAckSize bytes, so the array's terminating NUL is never part
// of it.
const char kAck[] = "trevlan";
constexpr size_t kAckSize = 7;

// Only a dotted IPv4 address is accepted (inet_pton returns 1). ConnectFrom passes port 0 for the
// local side, so the kernel picks that port.
bool FillAddr(const std::string& addr, uint16_t port, sockaddr_in* sa) {
  std::memset(sa, 0, sizeof *sa);
  sa->sin_family = AF_INET;
  sa->sin_port = htons(port);
  return inet_pton(AF_INET, addr.c_str(), &sa->sin_addr) == 1;
}

// The check byte that makes the sum of the bytes 0.
void SetCheck(std::vector<uint8_t>& frame) {
  // The frame must hold at least the check byte. For example, if the other bytes sum to 0x35
  // modulo 256, the check byte becomes 0xCB, and 0x35 + 0xCB = 0x100 wraps to 0.
  uint8_t sum = 0;
  for (size_t i = 0; i + 1 < frame.size(); ++i) sum = uint8_t(sum + frame[i]);
  frame.back() = uint8_t(0 - sum);
}

}  // namespace

// addr_ is declared before own_, so it is already set when the owned TcpDevice is built from it.
// dev_ comes after own_, so own_.get() is valid.
ActiveDevice::ActiveDevice(std::string addr, uint16_t id, const Mac& mac)
    : addr_(std::move(addr)), id_(id), mac_(mac), own_(std::make_unique<TcpDevice>(addr_)), dev_(own_.get()) {
  // If the pipe fails, both ends are -1: Run then polls the socket alone, and Disconnect skips the
  // wake write.
  if (pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
}

// own_ stays empty here and dev_ is borrowed, so dev must outlive this object.
ActiveDevice::ActiveDevice(TcpDevice& dev, uint16_t id, const Mac& mac)
    : addr_(dev.addr()), id_(id), mac_(mac), dev_(&dev) {
  if (pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
}

ActiveDevice::~ActiveDevice() {
  Disconnect();
  for (int fd : wake_)
    if (fd >= 0) close(fd);
}

// Version and id go low byte first, so 0x0100 becomes 00 01. The result is 4 + 2 + 2 + 6 MAC bytes
// + 5 = 19 bytes.
std::vector<uint8_t> ActiveDevice::Hello(uint16_t id, const Mac& mac, uint16_t version) {
  std::vector<uint8_t> h = {'D', 'A', 'C', '?', uint8_t(version & 0xFF), uint8_t(version >> 8),
                            uint8_t(id & 0xFF), uint8_t(id >> 8)};
  h.insert(h.end(), mac.begin(), mac.end());
  h.insert(h.end(), {0, 0, 0, 0, 0});  // the unused word and the check byte
  SetCheck(h);
  return h;
}

// Binding to addr with port 0 before connecting makes the host see the connection come from that
// loopback address.
int ConnectFrom(const std::string& addr, const std::string& host, uint16_t port, std::string* err, int rcvbuf) {
  auto fail = [&](const std::string& what) {
    if (err) *err = what + ": " + std::strerror(errno);
    return -1;
  };
  sockaddr_in local, peer;
  if (!FillAddr(addr, 0, &local) || !FillAddr(host, port, &peer)) return fail("address");
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail("socket");
  if (rcvbuf > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
    // errno is saved across close, so fail reports the error from bind or connect rather than any
    // from close.
    const int e = errno;
    close(fd);
    errno = e;
    return fail("connect");
  }
  return fd;
}

bool ActiveDevice::Connect(const std::string& host, uint16_t port, std::string* err) {
  auto fail = [&](const std::string& what) {
    if (err) *err = what + ": " + std::strerror(errno);
    return false;
  };
  const int fd = ConnectFrom(addr_, host, port, err);
  if (fd < 0) return false;
  // Only kVersion0102 changes the version word; every other fault keeps 0x0100.
  std::vector<uint8_t> hello = Hello(id_, mac_, fault_ == kVersion0102 ? 0x0102 : 0x0100);
  switch (fault_) {
    case kSumOne: hello.back() = uint8_t(hello.back() + 1); break;
    // SetCheck runs again so that only the first byte is wrong while the sum stays 0; kBang does
    // the same for the magic.
    case kFirstX: hello[0] = 'X'; SetCheck(hello); break;
    case kBang: hello[3] = '!'; SetCheck(hello); break;
    case kLength7: hello.resize(7); break;
    case kLength13: hello.resize(13); break;
    // With no hello the connection is still opened and the reader thread still starts.
    case kNoHello: hello.clear(); break;
    default: break;
  }
  // A short send counts as a failure just like an error.
  if (!hello.empty() && send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) != ssize_t(hello.size())) {
    close(fd);
    return fail("send");
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    // fd_ is published so Disconnect closes the socket if Run never hands it over.
    fd_ = fd;
  }
  thread_ = std::thread([this, fd] { Run(fd); });
  return true;
}

void ActiveDevice::Run(int fd) {
  uint8_t buf[64];
  for (;;) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    const int r = poll(p, wake_[0] >= 0 ? 2 : 1, -1);
    if (r < 0 && errno == EINTR) continue;
    // When the wake pipe is readable Run returns and leaves the descriptor for Disconnect to
    // close.
    if (r < 0 || (p[1].revents & POLLIN)) return;
    std::unique_lock<std::mutex> lock(mu_);
    // Until the answer is whole, no byte beyond it is taken: what follows
    // is the first request, for the TcpDevice.
    const size_t want = answered_ ? sizeof buf : kAckSize - answer_.size();
    // recv runs with mu_ held, so it must not block. MSG_DONTWAIT turns a would-block into EAGAIN,
    // which is retried. Example: with 3 answer bytes in, want is 4.
    const ssize_t got = recv(fd, buf, want, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // EOF or error sets answered_ and eof_, so WaitAnswer returns what came and WaitEof sees the
    // close.
    if (got <= 0) {
      answered_ = true;
      eof_ = true;
      cv_.notify_all();
      return;
    }
    if (!answered_) {
      answer_.insert(answer_.end(), buf, buf + got);
      if (answer_.size() == kAckSize) {
        answered_ = true;
        if (std::memcmp(answer_.data(), kAck, kAckSize) == 0) {
          acked_ = true;
          // The socket now belongs to ServeSocket, so Disconnect must not close it.
          fd_ = -1;
          cv_.notify_all();
          // The lock is released because ServeSocket runs for the life of the connection and the
          // waiters need mu_.
          lock.unlock();
          dev_->ServeSocket(fd);
          return;
        }
        // Anything else first (a request of the host, say) is not an
        // acknowledgement: the device drops the connection, as a device
        // that takes its first 7 bytes for the answer does.
        stray_ = true;
        // shutdown rather than close: fd_ still names the socket, and the next recv returns 0,
        // which sets eof_.
        shutdown(fd, SHUT_RDWR);
        cv_.notify_all();
      }
    }
  }
}

// Returns a copy of whatever arrived by the deadline, which may be fewer than 7 bytes.
std::vector<uint8_t> ActiveDevice::WaitAnswer(int ms) {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return answered_; });
  return answer_;
}

// Before the hand-over, EOF is seen here; a stray answer leads to shutdown and then eof_, so
// WaitEof returns true. After an ack, the close is the TcpDevice's to report, and a second wait of
// up to ms may follow.
bool ActiveDevice::WaitEof(int ms) {
  {
    std::unique_lock<std::mutex> lock(mu_);
    if (!acked_) {
      if (cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return eof_ || acked_; }) && eof_)
        return true;
      if (!acked_) return false;
    }
  }
  return dev_->WaitForClosed(1, ms);
}

bool ActiveDevice::acked() const {
  std::lock_guard<std::mutex> lock(mu_);
  return acked_;
}

bool ActiveDevice::stray() const {
  std::lock_guard<std::mutex> lock(mu_);
  return stray_;
}

void ActiveDevice::Disconnect() {
  // The (void)! discards write's result.
  if (wake_[1] >= 0) (void)!write(wake_[1], "x", 1);
  if (thread_.joinable()) thread_.join();
  dev_->Stop();
  std::lock_guard<std::mutex> lock(mu_);
  // fd_ is -1 once handed over, so only a socket Run never passed on is closed here.
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

}  // namespace zvsim
