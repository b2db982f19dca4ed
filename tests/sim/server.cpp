// Sockets and threads: accept loop, one thread per connection, fault plans.
#include "sim/internal.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace zvsim {

namespace {

constexpr int kFloodQueue = 32 << 20;  // bytes a flood keeps queued in its socket

// Sends all bytes in one write where the socket allows; false on failure or
// when woken.
bool SendAll(int fd, int wake, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k > 0) {
      p += k;
      n -= static_cast<size_t>(k);
      continue;
    }
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd pf[2] = {{fd, POLLOUT, 0}, {wake, POLLIN, 0}};
      if (::poll(pf, 2, -1) < 0 && errno != EINTR) return false;
      if (pf[1].revents) return false;
      continue;
    }
    return false;
  }
  return true;
}

bool SendAll(int fd, int wake, const std::vector<uint8_t>& v) { return SendAll(fd, wake, v.data(), v.size()); }

// The last number in a /proc/sys file (0 when it cannot be read).
long LastNumber(const char* path) {
  long v = 0, last = 0;
  std::FILE* f = std::fopen(path, "r");
  if (f == nullptr) return 0;
  while (std::fscanf(f, "%ld", &v) == 1) last = v;
  std::fclose(f);
  return last;
}

void SetFloodBuffer(int fd) {
  int size = kFloodQueue;
  if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) == 0) return;
  // SO_SNDBUF is capped at twice wmem_max and ends the kernel's tuning,
  // which may grow the buffer to the last value of tcp_wmem.
  const long cap = 2 * LastNumber("/proc/sys/net/core/wmem_max");
  if (cap <= LastNumber("/proc/sys/net/ipv4/tcp_wmem")) return;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
}

}  // namespace

Server::Server(std::shared_ptr<DeviceLogic> logic) : logic_(std::move(logic)) {
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

Server::~Server() {
  Stop();
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

bool Server::Start(const std::string& addr, uint16_t port, std::string* err) {
  if (listen_fd_ >= 0) return true;
  auto fail = [&](const std::string& what) {
    if (err) *err = what + ": " + std::strerror(errno);
    if (listen_fd_ >= 0) ::close(listen_fd_);
    listen_fd_ = -1;
    return false;
  };
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if (::inet_pton(AF_INET, addr.c_str(), &sa.sin_addr) != 1) {
    errno = EINVAL;
    return fail("bad address " + addr);
  }
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return fail("socket");
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0)
    return fail("bind " + addr + ":" + std::to_string(port));
  if (::listen(listen_fd_, 16) < 0) return fail("listen");
  socklen_t sl = sizeof sa;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&sa), &sl);
  port_ = ntohs(sa.sin_port);
  accept_thread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void Server::Stop() {
  uint64_t one = 1;
  ssize_t w = ::write(wake_fd_, &one, sizeof one);
  (void)w;
  if (accept_thread_.joinable()) accept_thread_.join();
  std::vector<Worker> workers;
  {
    std::lock_guard<std::mutex> l(threads_mu_);
    workers.swap(workers_);
  }
  for (auto& wk : workers) wk.t.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  listen_fd_ = -1;
  // Ready for another Start().
  uint64_t v;
  ssize_t r = ::read(wake_fd_, &v, sizeof v);
  (void)r;
}

bool Server::WaitWake(int ms) {
  pollfd pf{wake_fd_, POLLIN, 0};
  return ::poll(&pf, 1, ms) > 0;
}

void Server::AcceptLoop() {
  for (;;) {
    pollfd pf[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(pf, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (pf[1].revents) return;
    if (!(pf[0].revents & POLLIN)) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    bool close_now;
    {
      std::lock_guard<std::mutex> l(logic_->mu_);
      close_now = logic_->close_on_accept_;
    }
    if (close_now) {
      logic_->NewConnection();
      ::close(fd);
      logic_->ConnectionClosed();
      continue;
    }
    Serve(fd);
  }
}

void Server::Serve(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  int conn = logic_->NewConnection();
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard<std::mutex> l(threads_mu_);
  // Reap finished connection threads.
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->done->load()) {
      it->t.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
  workers_.push_back({std::thread([this, fd, conn, done] {
                        ConnLoop(fd, conn);
                        done->store(true);
                      }),
                      done});
}

bool Server::Execute(int fd, int conn, Plan& plan, std::vector<uint8_t>* held, int* held_gap) {
  if (plan.hold && !plan.writes.empty()) {
    *held = plan.writes[0].bytes;
    *held_gap = plan.hold_gap_ms;
    return true;
  }
  for (auto& w : plan.writes) {
    if (w.delay_ms > 0 && WaitWake(w.delay_ms)) return false;
    if (!SendAll(fd, wake_fd_, w.bytes)) return false;
  }
  if (plan.sent_event) {
    Event e;
    e.kind = Event::kSent;
    e.conn = conn;
    logic_->AddEvent(e);
  }
  if (plan.close) return false;
  if (plan.lost) {
    // A filter that keeps no byte of any packet: the kernel drops them
    // before TCP sees them, as if the device had gone from the network.
    sock_filter drop[] = {{BPF_RET | BPF_K, 0, 0, 0}};
    sock_fprog prog = {1, drop};
    if (::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &prog, sizeof prog) != 0) return false;
  }
  if (plan.stream) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(plan.stream_for_ms);
    // As fast as the socket takes them: the same 4096 frames again and
    // again, so that the peer always finds the next ones waiting.
    const int batch = plan.stream_ms == 0 ? 4096 : 1;
    // A flood keeps as much queued ahead of the peer as it may, so that the
    // peer finds the next frames waiting even while this thread is not run
    // for a while on a busy machine: 32 MB where the namespace allows a
    // send buffer beyond the system's limit, else the larger of that limit
    // and what the kernel's own tuning reaches.
    if (plan.stream_ms == 0) SetFloodBuffer(fd);
    std::vector<uint8_t> frames;
    for (int k = 1; plan.stream_for_ms <= 0 || std::chrono::steady_clock::now() < end;) {
      if (batch == 1 || frames.empty()) {
        frames.clear();
        for (int i = 0; i < batch; ++i, ++k) {
          const std::vector<uint8_t> f = Foreign(plan.stream_frame, k);
          frames.insert(frames.end(), f.begin(), f.end());
        }
      }
      if (!SendAll(fd, wake_fd_, frames)) return false;
      pollfd pf[2] = {{fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
      int r = ::poll(pf, 2, plan.stream_ms);
      if (r < 0 && errno != EINTR) return false;
      if (pf[1].revents) return false;
      if (pf[0].revents) return true;  // a new request or EOF: back to reading
    }
  }
  return true;
}

void Server::ConnLoop(int fd, int conn) {
  std::vector<uint8_t> buf;
  std::vector<uint8_t> held;
  int held_gap = 0;
  std::map<DeviceLogic*, ConnState> states;
  uint8_t tmp[4096];
  bool open = true;
  while (open) {
    pollfd pf[2] = {{fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(pf, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (pf[1].revents) break;
    ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) break;
    buf.insert(buf.end(), tmp, tmp + n);

    while (open) {
      bool relay;
      {
        std::lock_guard<std::mutex> l(logic_->mu_);
        relay = logic_->relay_;
      }
      const size_t hdr = relay ? 12 : 6;
      if (buf.size() < hdr) break;
      size_t len = Be16(&buf[hdr - 2]);
      if (len < 2 || len > 300) {
        // Not a Modbus/TCP frame: log what came and drop it.
        logic_->LogFrame(conn, buf.data(), buf.size());
        buf.clear();
        break;
      }
      size_t total = hdr + len;
      if (buf.size() < total) break;
      std::vector<uint8_t> frame(buf.begin(), buf.begin() + static_cast<long>(total));
      buf.erase(buf.begin(), buf.begin() + static_cast<long>(total));
      logic_->LogFrame(conn, frame.data(), frame.size());

      std::shared_ptr<DeviceLogic> responder = logic_;
      const uint8_t* mbap = frame.data();
      if (relay) {
        Mac mac;
        std::copy(frame.begin(), frame.begin() + 6, mac.begin());
        mbap += 6;
        std::lock_guard<std::mutex> l(logic_->mu_);
        if (!(logic_->have_mac_ && logic_->mac_ == mac)) {
          auto it = logic_->relay_targets_.find(mac);
          responder = it == logic_->relay_targets_.end() ? nullptr : it->second;
        }
      }
      if (!responder) continue;  // unknown MAC: silence
      ConnState& st = states[responder.get()];
      st.conn = conn;
      Plan plan = logic_->Process(mbap, len + 6, st, *responder);
      if (!held.empty()) {
        if (!SendAll(fd, wake_fd_, held)) {
          open = false;
          break;
        }
        held.clear();
        Event e;
        e.kind = Event::kSent;
        e.conn = conn;
        logic_->AddEvent(e);
        if (!plan.writes.empty()) plan.writes[0].delay_ms += held_gap;
      }
      if (!Execute(fd, conn, plan, &held, &held_gap)) open = false;
    }
  }
  ::close(fd);
  logic_->ConnectionClosed();
}

}  // namespace zvsim
