/*
 * Runs one TCP connection with a reader thread. Connect opens the socket through ConnectFrom and
 * starts Run, which polls the socket and a wake pipe and passes each received chunk to OnBytes
 * with mu_ held. When the host closes, Run sets eof_ for WaitEof and eof. StopReading makes Run
 * wait only on the pipe, so data stays unread in the socket. Disconnect writes to the pipe, joins
 * Run, then closes the socket, and the destructor calls it before closing the pipe.
 */
#include "sim/stream_client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "sim/active.h"

namespace zvsim {

StreamClient::StreamClient(std::string addr) : addr_(std::move(addr)) {
  // If pipe2 fails, both ends become -1 and Run polls the socket alone.
  if (pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
}

StreamClient::~StreamClient() {
  Disconnect();
  for (int fd : wake_)
    if (fd >= 0) close(fd);
}

bool StreamClient::Connect(const std::string& host, uint16_t port, std::string* err, int rcvbuf) {
  const int fd = ConnectFrom(addr_, host, port, err, rcvbuf);
  if (fd < 0) return false;
  fd_ = fd;
  thread_ = std::thread([this] { Run(); });
  return true;
}

bool StreamClient::Send(const std::vector<uint8_t>& bytes) {
  if (fd_ < 0) return false;
  return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

void StreamClient::StopReading() {
  std::lock_guard<std::mutex> lock(mu_);
  paused_ = true;
}

void StreamClient::Run() {
  uint8_t buf[4096];
  for (;;) {
    bool paused;
    {
      std::lock_guard<std::mutex> lock(mu_);
      paused = paused_;
    }
    if (paused) {  // only the wake-up is awaited
      pollfd w = {wake_[0], POLLIN, 0};
      // An interrupted poll retries; any other poll result, the wake-up included, ends the thread.
      if (poll(&w, 1, -1) < 0 && errno == EINTR) continue;
      return;
    }
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    const int r = poll(p, wake_[0] >= 0 ? 2 : 1, IdleMs());
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (p[1].revents & POLLIN)) return;
    if (r == 0) {
      OnIdle();
      continue;
    }
    // MSG_DONTWAIT keeps a readiness report with no data from blocking, so the thread goes back to
    // watching the wake pipe.
    const ssize_t got = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    std::lock_guard<std::mutex> lock(mu_);
    // Zero bytes means the host closed; a recv error other than EINTR or EAGAIN is treated the
    // same way.
    if (got <= 0) {
      eof_ = true;
      cv_.notify_all();
      return;
    }
    OnBytes(buf, size_t(got));
    cv_.notify_all();
  }
}

bool StreamClient::WaitEof(int ms) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return eof_; });
}

bool StreamClient::eof() const {
  std::lock_guard<std::mutex> lock(mu_);
  return eof_;
}

void StreamClient::Disconnect() {
  if (wake_[1] >= 0) (void)!write(wake_[1], "x", 1);
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

}  // namespace zvsim
