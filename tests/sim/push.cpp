/*
 * Runs two simulated peers of the push services over loopback sockets. RelayDirectory serves from
 * its own thread. Start binds the socket and starts Run. Run accepts one connection at a time and
 * hands it to Serve, which cuts the input into 10-byte requests, records each one and writes Reply
 * unless the scripted fault says otherwise. The setters, the request record and the closed counter
 * share mu_; Stop wakes Run and Serve through the wake_ pipe, then closes every descriptor.
 * PushSender has no thread: it keeps numbered TCP clients and sends single datagrams on the
 * caller's thread.
 */
#include "sim/push.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace zvsim {

namespace {

// Fills sa for IPv4; false when addr is not a dotted IPv4 address, so a name such as localhost is
// refused.
bool MakeAddr(const std::string& addr, uint16_t port, sockaddr_in* sa) {
  std::memset(sa, 0, sizeof *sa);
  sa->sin_family = AF_INET;
  sa->sin_port = htons(port);
  return inet_pton(AF_INET, addr.c_str(), &sa->sin_addr) == 1;
}

// Loops until every byte is sent. An interrupted send is retried, and an error or a zero-byte send
// returns false. MSG_NOSIGNAL turns a closed peer into an error rather than SIGPIPE.
bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// Steady clock, so deadlines do not move when the wall clock is changed.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

RelayDirectory::RelayDirectory(std::string addr, uint16_t port) : addr_(std::move(addr)), want_port_(port) {}

RelayDirectory::~RelayDirectory() { Stop(); }

bool RelayDirectory::Start(std::string* err) {
  // Each failure closes any listening socket already made and reports the failed step with errno's
  // text.
  auto fail = [&](const std::string& what) {
    if (err) *err = what + ": " + std::strerror(errno);
    if (listen_fd_ >= 0) close(listen_fd_);
    listen_fd_ = -1;
    return false;
  };
  sockaddr_in sa;
  // Only addresses beginning with "127." pass; errno is set by hand here because no call has
  // failed.
  if (addr_.rfind("127.", 0) != 0 || !MakeAddr(addr_, want_port_, &sa)) {
    errno = EINVAL;
    return fail("the directory binds a loopback address only");
  }
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return fail("socket");
  const int one = 1;
  // Lets a new run bind a port that an earlier run left in TIME_WAIT.
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return fail("bind " + addr_);
  if (listen(listen_fd_, 16) != 0) return fail("listen");
  socklen_t len = sizeof sa;
  // With port 0 the kernel picks the port; port_ holds the one actually bound, which tests read
  // through port().
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&sa), &len);
  port_ = ntohs(sa.sin_port);
  // The pipe must exist before the thread starts, because Run and Serve poll its read end from the
  // outset.
  if (pipe2(wake_, O_CLOEXEC) != 0) return fail("pipe");
  thread_ = std::thread([this] { Run(); });
  return true;
}

void RelayDirectory::Stop() {
  // Only a started directory is sent the wake byte. It is never read, so every later poll on
  // wake_[0] returns at once, and both Run and Serve leave.
  if (thread_.joinable()) {
    const char c = 0;
    (void)!write(wake_[1], &c, 1);
    thread_.join();
  }
  // Each descriptor is set to -1 once closed, so the destructor's second Stop closes nothing
  // again.
  for (int* fd : {&listen_fd_, &wake_[0], &wake_[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

void RelayDirectory::set_entries(std::vector<Entry> entries) {
  std::lock_guard<std::mutex> l(mu_);
  entries_ = std::move(entries);
}
void RelayDirectory::set_count(uint16_t count) {
  std::lock_guard<std::mutex> l(mu_);
  count_ = count;
}
void RelayDirectory::set_host_name(const std::string& name) {
  std::lock_guard<std::mutex> l(mu_);
  // The array is zeroed first, so a short name leaves zeros after it and a name longer than 32
  // bytes is cut to 32.
  name_.fill(0);
  std::memcpy(name_.data(), name.data(), std::min(name.size(), name_.size()));
}
void RelayDirectory::set_byte3(char c) {
  std::lock_guard<std::mutex> l(mu_);
  byte3_ = c;
}
void RelayDirectory::set_fault(Fault fault, int param) {
  std::lock_guard<std::mutex> l(mu_);
  fault_ = fault;
  param_ = param;
}

std::vector<std::vector<uint8_t>> RelayDirectory::requests() const {
  std::lock_guard<std::mutex> l(mu_);
  return requests_;
}

int RelayDirectory::closed() const {
  std::lock_guard<std::mutex> l(mu_);
  return closed_;
}

bool RelayDirectory::WaitForClosed(int n, int ms) const {
  std::unique_lock<std::mutex> l(mu_);
  return closed_cv_.wait_for(l, std::chrono::milliseconds(ms), [&] { return closed_ >= n; });
}

// One connection at a time: every query of the library opens its own.
void RelayDirectory::Run() {
  for (;;) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0 && errno != EINTR) return;
    // Activity on the wake pipe ends the loop, even when a connection is waiting at the same time.
    if (p[1].revents) return;
    if (!(p[0].revents & POLLIN)) continue;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++accepted_;
    // Serve runs on this thread, so a second client waits in the listen backlog until the first
    // connection ends.
    Serve(fd);
    close(fd);
    // closed_ counts connections this side has closed, whether Serve returned on EOF, an error,
    // kClose or Stop.
    std::lock_guard<std::mutex> l(mu_);
    ++closed_;
    closed_cv_.notify_all();
  }
}

void RelayDirectory::Serve(int fd) {
  std::vector<uint8_t> pending;
  for (;;) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0 && errno != EINTR) return;
    if (p[1].revents) return;
    uint8_t buf[512];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    pending.insert(pending.end(), buf, buf + n);
    // Requests are fixed 10-byte units: a partial request waits for more bytes, and several
    // requests from one read are answered in order.
    while (pending.size() >= 10) {
      std::vector<uint8_t> request(pending.begin(), pending.begin() + 10);
      pending.erase(pending.begin(), pending.begin() + 10);
      // The fault is read under the lock and acted on after it is released, because Reply takes
      // mu_ itself.
      Fault fault;
      {
        std::lock_guard<std::mutex> l(mu_);
        requests_.push_back(request);
        fault = fault_;
      }
      if (fault == kClose) return;
      // A silenced request is still recorded in requests_, and the connection stays open.
      if (fault == kSilence) continue;
      const std::vector<uint8_t> reply = Reply(request);
      if (!WriteAll(fd, reply.data(), reply.size())) return;
    }
  }
}

std::vector<uint8_t> RelayDirectory::Reply(const std::vector<uint8_t>& request) {
  std::lock_guard<std::mutex> l(mu_);
  std::vector<uint8_t> r(request.begin(), request.begin() + 8);
  r[3] = uint8_t(byte3_);
  // An echoed query type of 2 becomes 1, and any other type becomes 2.
  if (fault_ == kOtherType) r[6] = uint8_t(r[6] == 2 ? 1 : 2);
  // kUnder8 and kOnly8 return before the count is added, giving replies of 7 and 8 bytes.
  if (fault_ == kUnder8) return std::vector<uint8_t>(r.begin(), r.begin() + 7);
  if (fault_ == kOnly8) return r;
  // count_ stays -1 until set_count is called, so by default the count follows the entries; after
  // set_count(0), 0 is sent even when entries exist.
  const uint16_t count = count_ >= 0 ? uint16_t(count_) : uint16_t(entries_.size());
  r.push_back(uint8_t(count & 0xFF));
  r.push_back(uint8_t(count >> 8));
  switch (request[6]) {
    case 2: {
      size_t n = entries_.size();
      // The count is left as computed. With 3 entries and param 1, the reply carries count 3 and
      // one 18-byte entry, 28 bytes in all; a negative param sends no entries.
      if (fault_ == kFewerEntries) n = std::min(n, size_t(std::max(param_, 0)));
      for (size_t i = 0; i < n; ++i) r.insert(r.end(), entries_[i].begin(), entries_[i].end());
      break;
    }
    case 3:
      r.insert(r.end(), name_.begin(), name_.end());
      // A full type-3 reply is 42 bytes; kShortName cuts it to 30, which leaves 20 name bytes.
      if (fault_ == kShortName) r.resize(30);
      break;
    // Any other type gets only the echo and the count.
    default:
      break;
  }
  return r;
}

PushSender::~PushSender() {
  for (int fd : clients_)
    if (fd >= 0) close(fd);
}

int PushSender::Connect(uint16_t port) {
  sockaddr_in sa;
  if (!MakeAddr(addr_, port, &sa)) return -1;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  clients_.push_back(fd);
  // The client's index in clients_. Disconnect marks a slot -1 rather than removing it, so earlier
  // numbers stay valid.
  return int(clients_.size()) - 1;
}

bool PushSender::Send(int n, const std::vector<uint8_t>& block) {
  // An unknown or disconnected client fails without writing anything.
  if (n < 0 || size_t(n) >= clients_.size() || clients_[size_t(n)] < 0) return false;
  return WriteAll(clients_[size_t(n)], block.data(), block.size());
}

void PushSender::Disconnect(int n) {
  if (n < 0 || size_t(n) >= clients_.size() || clients_[size_t(n)] < 0) return;
  close(clients_[size_t(n)]);
  clients_[size_t(n)] = -1;
}

bool PushSender::WaitPeerClosed(int n, int ms) {
  if (n < 0 || size_t(n) >= clients_.size() || clients_[size_t(n)] < 0) return false;
  pollfd p = {clients_[size_t(n)], POLLIN, 0};
  const int64_t end = NowMs() + ms;
  for (;;) {
    const int64_t left = end - NowMs();
    if (left <= 0) return false;
    const int r = poll(&p, 1, int(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    uint8_t b;
    // Readable before the deadline: EOF (0 bytes) or an error other than EAGAIN or EINTR, such as
    // a reset, counts as closed. A data byte is read, dropped, and the wait goes on.
    const ssize_t got = recv(p.fd, &b, 1, MSG_DONTWAIT);
    if (got <= 0) return got == 0 || (errno != EAGAIN && errno != EINTR);
  }
}

bool PushSender::SendDatagram(uint16_t port, const std::vector<uint8_t>& block) {
  sockaddr_in sa;
  if (!MakeAddr(addr_, port, &sa)) return false;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // A fresh socket for each datagram; true only when the whole block leaves in one sendto.
  const ssize_t w = sendto(fd, block.data(), block.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  close(fd);
  return w == ssize_t(block.size());
}

}  // namespace zvsim
