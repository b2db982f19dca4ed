// Connect faults: a refused port and a port whose SYNs are dropped.
#include "sim/sim.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace zvsim {

namespace {

// A socket bound to addr:*port (0: an ephemeral one); returns the
// descriptor and stores the port.
int BindLoopback(const std::string& addr, uint16_t* port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(*port);
  if (addr.rfind("127.", 0) != 0 || ::inet_pton(AF_INET, addr.c_str(), &sa.sin_addr) != 1) return -1;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int on = 1;
  if (*port != 0) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0) {
    ::close(fd);
    return -1;
  }
  socklen_t sl = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &sl);
  *port = ntohs(sa.sin_port);
  return fd;
}

// Connects without blocking; true when the connection completes within ms.
bool ConnectWithin(int fd, const std::string& addr, uint16_t port, int ms) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  ::inet_pton(AF_INET, addr.c_str(), &sa.sin_addr);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return true;
  if (errno != EINPROGRESS) return false;
  pollfd pf{fd, POLLOUT, 0};
  if (::poll(&pf, 1, ms) <= 0) return false;
  int err = 0;
  socklen_t el = sizeof err;
  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &el);
  return err == 0;
}

}  // namespace

RefusedPort::RefusedPort(const std::string& addr) { fd_ = BindLoopback(addr, &port_); }

RefusedPort::~RefusedPort() {
  if (fd_ >= 0) ::close(fd_);
}

DroppedSynPort::DroppedSynPort(const std::string& addr) : DroppedSynPort(addr, 0) {}

DroppedSynPort::DroppedSynPort(const std::string& addr, uint16_t port) : port_(port) {
  listen_fd_ = BindLoopback(addr, &port_);
  if (listen_fd_ < 0 || ::listen(listen_fd_, 0) < 0) return;
  // Fill the accept queue with own connections until a connect no longer
  // completes; from then on the kernel drops new SYNs.
  for (int i = 0; i < 8; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    if (!ConnectWithin(fd, addr, port_, 200)) {
      ::close(fd);
      break;
    }
    own_.push_back(fd);
  }
}

DroppedSynPort::~DroppedSynPort() {
  for (int fd : own_) ::close(fd);
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

}  // namespace zvsim
