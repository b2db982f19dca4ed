// A raw TCP client for the simulator's own tests: sends bytes, and collects
// each receive separately so that split writes show.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace simtest {

using Bytes = std::vector<uint8_t>;

class RawClient {
 public:
  RawClient() = default;
  ~RawClient() { Close(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool Connect(const std::string& addr, uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    ::inet_pton(AF_INET, addr.c_str(), &sa.sin_addr);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return ::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd() const { return fd_; }
  bool Send(const Bytes& b) { return ::send(fd_, b.data(), b.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(b.size()); }

  // One receive within ms; empty on time-out. *eof is set on a peer close.
  Bytes RecvOnce(int ms, bool* eof = nullptr) {
    if (eof) *eof = false;
    pollfd pf{fd_, POLLIN, 0};
    if (::poll(&pf, 1, ms) <= 0) return {};
    uint8_t buf[2048];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      if (eof) *eof = true;
      return {};
    }
    return Bytes(buf, buf + n);
  }

  // Receives until `want` bytes have come or ms pass (one deadline).
  Bytes Recv(size_t want, int ms) {
    Bytes out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (out.size() < want) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      Bytes b = RecvOnce(static_cast<int>(left));
      if (b.empty()) break;
      out.insert(out.end(), b.begin(), b.end());
    }
    return out;
  }

  // Sends a request and returns the whole reply (length from its header).
  Bytes Exchange(const Bytes& req, int ms = 2000) {
    if (!Send(req)) return {};
    Bytes head = Recv(6, ms);
    if (head.size() < 6) return head;
    size_t total = 6 + static_cast<size_t>((head[4] << 8) | head[5]);
    if (head.size() < total) {
      Bytes rest = Recv(total - head.size(), ms);
      head.insert(head.end(), rest.begin(), rest.end());
    }
    return head;
  }

 private:
  int fd_ = -1;
};

// A Modbus/TCP request: tid (two bytes as given), unit, fc, data.
inline Bytes Req(uint8_t t0, uint8_t t1, uint8_t unit, uint8_t fc, const Bytes& data) {
  Bytes f;
  f.reserve(8 + data.size());
  for (uint8_t b : {t0, t1, uint8_t{0}, uint8_t{0}, uint8_t{0}, static_cast<uint8_t>(2 + data.size()), unit, fc})
    f.push_back(b);
  for (uint8_t b : data) f.push_back(b);
  return f;
}

}  // namespace simtest
