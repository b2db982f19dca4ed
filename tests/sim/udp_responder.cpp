/*
 * Builds byte-exact search reply records and runs a UDP responder that answers probes with them.
 * Each record builder zero-fills a buffer of fixed size, then writes little-endian words, IPv4
 * bytes, MACs and names at fixed offsets. Start binds one socket per address and port, and Run
 * polls them together with an eventfd, logging each datagram under mu_ before calling Answer.
 * Answer reads the answers, delay, reply address and silence window under the same lock, then
 * sends outside it. Stop signals the eventfd, joins the thread and closes every socket, and
 * StartOnLoopback walks loopback addresses until one binds.
 */
#include "sim/udp_responder.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zvsim {

namespace {

void put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}

void put_ip(Bytes& b, size_t at, const std::string& ip) {
  in_addr a{};
  inet_pton(AF_INET, ip.c_str(), &a);
  std::memcpy(&b[at], &a, 4);
}

void put_mac(Bytes& b, size_t at, const Mac& m) { std::copy(m.begin(), m.end(), b.begin() + long(at)); }

void put_name(Bytes& b, size_t at, const std::string& name) {
  // Names longer than 60 bytes are cut; shorter ones leave the rest of the field at the buffer's
  // zero fill.
  std::memcpy(&b[at], name.data(), std::min<size_t>(name.size(), 60));
}

// The fields that 116- and 121-byte port-4800 records share.
Bytes Record4800(size_t size, uint16_t id, const Mac& mac, const std::string& ip, uint16_t firmware,
                 const std::string& name) {
  // Record121 reuses this layout, so its first MAC and IP sit at the same offsets as in the
  // 116-byte record.
  Bytes b(size, 0);
  put16(b, 12, id);
  put_mac(b, 14, mac);
  put_ip(b, 20, ip);
  put16(b, 32, firmware);
  put_name(b, 56, name);
  return b;
}

}  // namespace

Bytes Record116(const Rec116& r) {
  Bytes b = Record4800(116, r.id, r.mac, r.ip, r.firmware, r.name);
  b[34] = r.flags;
  return b;
}

Bytes Record121(const Rec121& r) {
  Bytes b = Record4800(121, r.id, r.mac[0], r.ip[0], r.firmware, r.name);
  put_mac(b, 35, r.mac[1]);
  put_ip(b, 41, r.ip[1]);
  put_mac(b, 45, r.mac[2]);
  put_ip(b, 51, r.ip[2]);
  // Bytes 116 to 120 hold the slot count, then the presence mask, low byte first.
  b[116] = r.slots;
  b[117] = uint8_t(r.presence);
  b[118] = uint8_t(r.presence >> 8);
  b[119] = uint8_t(r.presence >> 16);
  b[120] = uint8_t(r.presence >> 24);
  // slot_records may differ from slots, so a record can claim more or fewer slots than it carries;
  // slots 3 with slot_records 1 appends one slot record, 121 + 116 = 237 bytes in all.
  int records = r.slot_records < 0 ? r.slots : r.slot_records;
  for (int i = 0; i < records; ++i) {
    Bytes slot(116, 0);
    // Each slot record is blank except for its id; indexes past slot_ids give 0.
    put16(slot, 12, size_t(i) < r.slot_ids.size() ? r.slot_ids[size_t(i)] : 0);
    b.insert(b.end(), slot.begin(), slot.end());
  }
  return b;
}

Bytes Record34(uint16_t id, const Mac& mac, const std::string& ip) {
  Bytes b(34, 0);
  put16(b, 12, id);
  put_mac(b, 14, mac);
  put_ip(b, 20, ip);
  return b;
}

Bytes Record4801(const Rec4801& r) {
  Bytes b(35, 0);
  b[0] = 0x81;
  b[1] = 0;
  // The length defaults to 35 but can be set to misstate the record's size.
  put16(b, 2, r.length);
  put16(b, 12, r.id);
  put_mac(b, 14, r.mac[0]);
  put_mac(b, 20, r.mac[1]);
  put_ip(b, 26, r.ip[0]);
  put_ip(b, 30, r.ip[1]);
  b[34] = r.last;
  return b;
}

Bytes Record8000(const Rec8000& r) {
  Bytes b(40, 0);
  // Words are written little-endian, so the default w2 0x800E goes out as 0E 80.
  put16(b, 0, r.w0);
  put16(b, 2, r.w1);
  put16(b, 4, r.w2);
  put16(b, 6, r.length);
  put_ip(b, 8, r.ip);
  put_mac(b, 20, r.mac);
  return b;
}

Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

UdpResponder::UdpResponder(std::string addr, std::vector<uint16_t> ports)
    : addr_(std::move(addr)), ports_(std::move(ports)) {}

UdpResponder::~UdpResponder() { Stop(); }

static int BoundSocket(const std::string& addr, uint16_t port, std::string* err, int* bind_errno = nullptr) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (fd < 0 || inet_pton(AF_INET, addr.c_str(), &a.sin_addr) != 1 ||
      bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    // errno is saved before close can change it.
    int e = errno;
    if (err) *err = "cannot bind " + addr + ":" + std::to_string(port) + ": " + std::strerror(e);
    if (bind_errno) *bind_errno = e;
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

static std::string NetnsOf(const char* path) {
  char buf[64] = {};
  // The size limit leaves the last byte of buf zero.
  ssize_t n = readlink(path, buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

bool InDeviceNamespace() {
  const std::string own = NetnsOf("/proc/thread-self/ns/net");
  // A thread placed in another network namespace sees a link different from the process's; an
  // unreadable link counts as not being in one.
  return !own.empty() && own != NetnsOf("/proc/self/ns/net");
}

// Any address starting with "127." passes; other addresses pass only when InDeviceNamespace holds.
bool MayBind(const std::string& addr) { return addr.rfind("127.", 0) == 0 || InDeviceNamespace(); }

bool UdpResponder::Start(std::string* err) {
  bind_errno_ = 0;
  std::vector<std::string> addrs = {addr_};
  if (broadcast_) addrs.push_back("255.255.255.255");
  for (const std::string& a : addrs) {
    for (uint16_t p : ports_) {
      int fd = BoundSocket(a, p, err, &bind_errno_);
      if (fd < 0) {
        // A failed bind closes the sockets bound so far, and err keeps the failing bind's message.
        Stop();
        return false;
      }
      fds_.push_back(fd);
      fd_ports_.push_back(p);
    }
  }
  // Answers to broadcast probes go out from the device's own address.
  if (broadcast_ && reply_from_.empty()) reply_from_ = addr_;
  wake_ = eventfd(0, EFD_CLOEXEC);
  thread_ = std::thread([this] { Run(); });
  return true;
}

void UdpResponder::Stop() {
  if (thread_.joinable()) {
    uint64_t one = 1;
    if (write(wake_, &one, sizeof one) < 0) {
    }
    // The join comes before the sockets are closed, because Run polls and reads them.
    thread_.join();
  }
  for (int fd : fds_) close(fd);
  fds_.clear();
  fd_ports_.clear();
  if (wake_ >= 0) close(wake_);
  if (from_fd_ >= 0) close(from_fd_);
  wake_ = from_fd_ = -1;
}

void UdpResponder::SetAnswer(uint16_t port, std::vector<Bytes> datagrams) {
  std::lock_guard<std::mutex> l(mu_);
  // A later call for the same port replaces the earlier list; an empty list makes the port silent.
  for (auto& a : answers_)
    if (a.first == port) {
      a.second = std::move(datagrams);
      return;
    }
  answers_.emplace_back(port, std::move(datagrams));
}

void UdpResponder::SetDelayMs(int ms) {
  std::lock_guard<std::mutex> l(mu_);
  delay_ms_ = ms;
}

void UdpResponder::SetReplyFrom(const std::string& addr) {
  std::lock_guard<std::mutex> l(mu_);
  reply_from_ = addr;
}

void UdpResponder::SilentForMs(int ms) {
  std::lock_guard<std::mutex> l(mu_);
  // Answer checks this against each probe's arrival; probes are still logged during the silence.
  silent_until_ = Clock::now() + std::chrono::milliseconds(ms);
}

std::vector<UdpLogEntry> UdpResponder::Log() const {
  std::lock_guard<std::mutex> l(mu_);
  return log_;
}

size_t UdpResponder::Received(uint16_t port) const {
  std::lock_guard<std::mutex> l(mu_);
  return size_t(std::count_if(log_.begin(), log_.end(), [&](const UdpLogEntry& e) { return e.port == port; }));
}

bool UdpResponder::WaitReceived(uint16_t port, size_t n, int timeout_ms) const {
  std::unique_lock<std::mutex> l(mu_);
  // Run notifies after every logged datagram, and the predicate recounts this port's entries each
  // time.
  return logged_.wait_for(l, std::chrono::milliseconds(timeout_ms), [&] {
    return size_t(std::count_if(log_.begin(), log_.end(), [&](const UdpLogEntry& e) { return e.port == port; })) >= n;
  });
}

void UdpResponder::ClearLog() {
  std::lock_guard<std::mutex> l(mu_);
  log_.clear();
}

void UdpResponder::Run() {
  std::vector<pollfd> p;
  for (int fd : fds_) p.push_back({fd, POLLIN, 0});
  p.push_back({wake_, POLLIN, 0});
  for (;;) {
    if (poll(p.data(), p.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Any event on the eventfd, the last poll entry, ends the thread before pending datagrams are
    // read.
    if (p.back().revents) return;
    // Index i lines up with both fds_ and fd_ports_, because p was built in fds_ order with the
    // eventfd last.
    for (size_t i = 0; i + 1 < p.size(); ++i) {
      if (!(p[i].revents & POLLIN)) continue;
      uint8_t buf[2048];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n = recvfrom(p[i].fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) continue;
      char text[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
      {
        std::lock_guard<std::mutex> l(mu_);
        // The probe is logged before answering, so it appears even when the answer is silenced or
        // delayed.
        log_.push_back({fd_ports_[i], text, ntohs(from.sin_port), Bytes(buf, buf + n), Clock::now()});
      }
      logged_.notify_all();
      Answer(fd_ports_[i], from);
    }
  }
}

void UdpResponder::Answer(uint16_t port, const sockaddr_in& to) {
  std::vector<Bytes> datagrams;
  int delay = 0;
  std::string from;
  {
    std::lock_guard<std::mutex> l(mu_);
    // During the silence window a probe gets no answer at all, not a late one.
    if (Clock::now() < silent_until_) return;
    for (auto& a : answers_)
      if (a.first == port) datagrams = a.second;
    delay = delay_ms_;
    from = reply_from_;
  }
  if (datagrams.empty()) return;
  if (delay > 0) {
    // The delay is a wait on the stop event, so that Stop stays prompt.
    pollfd w{wake_, POLLIN, 0};
    // A wake-up or poll error during the delay drops the answer; only a plain timeout goes on to
    // send.
    if (poll(&w, 1, delay) != 0) return;
  }
  // The socket is found by the port's position in ports_, which is the own-address socket, also
  // for probes that came in on a broadcast socket.
  int fd = fds_[size_t(std::find(ports_.begin(), ports_.end(), port) - ports_.begin())];
  if (!from.empty()) {
    // The reply-from socket is bound once, on an ephemeral port, and kept until Stop closes it.
    if (from_fd_ < 0) from_fd_ = BoundSocket(from, 0, nullptr);
    fd = from_fd_;
    if (fd < 0) return;
  }
  for (const Bytes& d : datagrams)
    sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

std::unique_ptr<UdpResponder> StartOnLoopback(int net, int block, int host, std::vector<uint16_t> ports,
                                              std::string* err) {
  constexpr int kFirst = 20, kCount = 200;
  // Maps any net into 0 to 199: net 25 starts at 127.25, net 230 at 127.30 and net 5 at 127.205.
  int start = ((net - kFirst) % kCount + kCount) % kCount;
  std::string why;
  for (int i = 0; i < kCount; ++i) {
    std::string addr = "127." + std::to_string(kFirst + (start + i) % kCount) + "." + std::to_string(block) + "." +
                       std::to_string(host);
    auto d = std::make_unique<UdpResponder>(addr, ports);
    if (d->Start(&why)) return d;
    if (d->bind_errno() != EADDRINUSE) break;  // not a taken address: no other will do better
  }
  // why holds the message from the last attempt.
  if (err) *err = why;
  return nullptr;
}

}  // namespace zvsim
