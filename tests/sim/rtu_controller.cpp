/*
 * Simulates a controller that speaks the DAC? framed TCP protocol, version 0x0001. An acceptor
 * thread starts one Serve thread per connection. Serve splits the stream into frames, checks the
 * CRC, logs each frame and answers through Answer, ReplyData and the file and account handlers,
 * then sends the reply through Write, which applies any scripted fault. Scripted and recorded
 * state sits under mu_, and cv_ wakes the Wait methods. A byte on wake_ stops every thread, while
 * a byte on ctl_ only makes the acceptor re-read its listener and timer; GoDown and BringUp model
 * a 7085 reboot.
 */
#include "sim/rtu_controller.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sim/serial_sim.h"
#include "zvio_settings.h"

namespace zvsim {

namespace {

// Bytes before the data: magic 4, version 2, length 2, sequence 2, function code 2.
constexpr size_t kHeader = 12;
// The largest frame taken; Serve drops its buffer when a length announces more, and kLengthOver
// announces exactly one byte more.
constexpr size_t kMaxFrame = 4400;
constexpr uint16_t kGatewayFc = 30700;
constexpr uint16_t kRestartFc = 30002;
// File-request flags that StoreName maps to the 7085 device's stored files.
constexpr uint8_t kFlagFirmware = 0, kFlagExport = 1, kFlagImport = 5, kFlagImportKeepNet = 10;
// Store name for requests the 7085 device does not take; uploads to it are refused.
const char kNoFile[] = "<no 7085 file>";

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x & 0xFF));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// XOR with a byte from the build settings; applying it twice gives back the text, so this one
// function both masks and unmasks.
void Mask(std::string& s) {
  for (char& c : s) c = static_cast<char>(static_cast<uint8_t>(c) ^ uint8_t(ZVIO_RTU_ACCOUNT_MASK));
}

// MD5 of size bytes through OpenSSL's one-shot digest; out always holds 16 bytes.
std::vector<uint8_t> Md5(const uint8_t* p, size_t size) {
  std::vector<uint8_t> out(16);
  unsigned int n = 0;
  EVP_Digest(p, size, out.data(), &n, EVP_md5(), nullptr);
  return out;
}

// AES-256-CBC with PKCS#7 padding; false when the data do not decipher.
bool Cbc(bool encrypt, const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv, const uint8_t* in, size_t n,
         std::vector<uint8_t>* out) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return false;
  // Room for the input plus the growth from padding; afterwards out is trimmed to the bytes
  // written, or emptied when any step fails, such as the padding check in Final.
  out->assign(n + 32, 0);
  int a = 0, b = 0;
  const bool ok = EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0) == 1 &&
                  EVP_CipherUpdate(ctx, out->data(), &a, in, int(n)) == 1 &&
                  EVP_CipherFinal_ex(ctx, out->data() + a, &b) == 1;
  EVP_CIPHER_CTX_free(ctx);
  out->resize(ok ? size_t(a + b) : 0);
  return ok;
}

// The simulator's own reader of {"username":"..","password":".."} with
// JSON string escapes (\uXXXX below 0x80 only).
bool ReadAccountJson(const std::string& t, std::string* user, std::string* password) {
  size_t i = 0;
  // The t[i] != 0 test is needed because strchr finds the string's terminator when asked for 0,
  // which would count a NUL as blank.
  auto blank = [&] { while (i < t.size() && t[i] != 0 && std::strchr(" \t\r\n", t[i])) ++i; };
  auto string = [&](std::string* out) {
    blank();
    if (i >= t.size() || t[i] != '"') return false;
    ++i;
    out->clear();
    while (i < t.size() && t[i] != '"') {
      char c = t[i++];
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c == '\\') {
        if (i >= t.size()) return false;
        const char e = t[i++];
        switch (e) {
          case '"': case '\\': case '/': c = e; break;
          case 'b': c = '\b'; break;
          case 'f': c = '\f'; break;
          case 'n': c = '\n'; break;
          case 'r': c = '\r'; break;
          case 't': c = '\t'; break;
          case 'u': {
            if (i + 4 > t.size()) return false;
            // Exactly four hex digits are taken; values of 0x80 and up are refused rather than
            // encoded.
            const unsigned long v = std::strtoul(t.substr(i, 4).c_str(), nullptr, 16);
            if (v >= 0x80) return false;
            c = static_cast<char>(v);
            i += 4;
            break;
          }
          default: return false;
        }
      }
      out->push_back(c);
    }
    if (i >= t.size()) return false;
    ++i;
    return true;
  };
  // Members go into a map, so a repeated name keeps its last value.
  std::map<std::string, std::string> members;
  blank();
  if (i >= t.size() || t[i++] != '{') return false;
  for (;;) {
    std::string name, value;
    if (!string(&name)) return false;
    blank();
    if (i >= t.size() || t[i++] != ':') return false;
    // Only string values pass; a number, literal, array or object fails the read.
    if (!string(&value)) return false;
    members[name] = value;
    blank();
    if (i < t.size() && t[i] == ',') { ++i; continue; }
    if (i < t.size() && t[i] == '}') { ++i; break; }
    return false;
  }
  blank();
  // Only blanks may follow the closing brace, and both members must be present; other members are
  // allowed.
  if (i != t.size() || !members.count("username") || !members.count("password")) return false;
  *user = members["username"];
  *password = members["password"];
  return true;
}

// Re-seals a frame after a header change.
void Reseal(std::vector<uint8_t>& f) {
  // The CRC covers every byte before its own two, so every header edit must be followed by this,
  // or the frame would also fail its CRC.
  const uint16_t crc = RtuController::Crc(f.data(), f.size() - 2);
  f[f.size() - 2] = static_cast<uint8_t>(crc & 0xFF);
  f[f.size() - 1] = static_cast<uint8_t>(crc >> 8);
}

}  // namespace

// The simulator's one bitwise CRC-16 (the serial units' own).
uint16_t RtuController::Crc(const uint8_t* p, size_t n) { return SerialDevice::Crc(p, n); }

// Version 0x0001, with length = data + 6 (frame size − 8): 2 data bytes give length 8 and a
// 16-byte frame.
std::vector<uint8_t> RtuController::BuildFrame(uint16_t seq, uint16_t fc, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> f = {'D', 'A', 'C', '?', 0x00, 0x01};
  Put16(f, static_cast<uint16_t>(data.size() + 6));
  Put16(f, seq);
  Put16(f, fc);
  f.insert(f.end(), data.begin(), data.end());
  Put16(f, Crc(f.data(), f.size()));
  return f;
}

RtuController::RtuController(std::string addr, uint16_t port) : addr_(std::move(addr)), port_(port) {}

RtuController::~RtuController() { Stop(); }

// port_ is overwritten with the port actually bound, so a requested port of 0 becomes a real one,
// and BringUp later listens again on that same port.
bool RtuController::Listen() {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return false;
  int on = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port_);
  bool ok = inet_pton(AF_INET, addr_.c_str(), &sa.sin_addr) == 1 &&
            bind(listen_fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && listen(listen_fd_, 64) == 0;
  socklen_t len = sizeof sa;
  ok = ok && getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&sa), &len) == 0;
  if (!ok) {
    close(listen_fd_);
    listen_fd_ = -1;
    return false;
  }
  port_ = ntohs(sa.sin_port);
  return true;
}

// ctl_ is non-blocking because AcceptLoop reads it until it is empty. A failure here leaves any
// pipe already opened for Stop to close.
bool RtuController::Start() {
  if (pipe2(wake_, O_CLOEXEC) != 0) return false;
  if (pipe2(ctl_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  if (!Listen()) return false;
  acceptor_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void RtuController::Stop() {
  // stop_ turns a second call, such as the destructor's after an explicit Stop, into a no-op.
  if (stop_.exchange(true)) return;
  if (wake_[1] >= 0) {
    const char c = 1;
    (void)!write(wake_[1], &c, 1);
  }
  // The acceptor is joined before the workers are taken, so no worker can be added after the swap.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> g(mu_);
    // Workers are joined without mu_ held, because Serve takes mu_ on its way out.
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
  std::lock_guard<std::mutex> g(mu_);
  no_accept_.reset();
  // Listening sockets that GoDown retired and the acceptor has not closed yet.
  for (int fd : retired_) close(fd);
  retired_.clear();
  if (listen_fd_ >= 0) close(listen_fd_);
  for (int* pipe : {wake_, ctl_})
    for (int i = 0; i < 2; ++i)
      if (pipe[i] >= 0) close(pipe[i]);
  listen_fd_ = wake_[0] = wake_[1] = ctl_[0] = ctl_[1] = -1;
}

void RtuController::Signal() {
  const char c = 1;
  // Wakes AcceptLoop so that it re-reads listen_fd_ and the bring-up timer.
  if (ctl_[1] >= 0) (void)!write(ctl_[1], &c, 1);
}

// search is kept as a raw pointer and silenced during reboots, so it must stay alive while this
// controller can go down.
void RtuController::Set7085Device(Rtu7085Device d, UdpResponder* search) {
  std::lock_guard<std::mutex> g(mu_);
  device7085_ = true;
  dev7085_ = std::move(d);
  search_ = search;
}

// Models a reboot; down_ makes repeats do nothing until BringUp. It counts a reboot, restarts the
// status script, stops the listener and drops connections. except_conn, the requesting connection,
// stays open so that its reply can still be written.
void RtuController::GoDown(int except_conn) {
  std::lock_guard<std::mutex> g(mu_);
  if (down_) return;
  down_ = true;
  ++reboots_;
  polls_ = 0;
  if (listen_fd_ >= 0) {
    shutdown(listen_fd_, SHUT_RDWR);  // refuses from now on; the acceptor closes it
    // The socket goes to retired_ rather than being closed here, because the acceptor may be
    // polling it.
    retired_.push_back(listen_fd_);
    listen_fd_ = -1;
  }
  // DroppedSynPort is made on the same addr:port while the device is down; if it fails, only a
  // warning is printed and the device still goes down.
  if (dev7085_.how == Rtu7085Device::kNoAccept) {
    no_accept_ = std::make_unique<DroppedSynPort>(addr_, port_);
    if (!no_accept_->ok()) std::fprintf(stderr, "zvsim: %s:%u cannot stop accepting\n", addr_.c_str(), unsigned(port_));
  }
  for (const auto& c : fds_)
    if (c.first != except_conn) shutdown(c.second, SHUT_RDWR);
  constexpr int kForEver = 1 << 30;
  // A negative down_ms means the device stays down until Up(): the search responder is then
  // silenced for kForEver ms and no bring-up time is set.
  if (search_) search_->SilentForMs(dev7085_.down_ms < 0 ? kForEver : dev7085_.down_ms);
  up_at_set_ = dev7085_.down_ms >= 0;
  up_at_ = Clock::now() + std::chrono::milliseconds(dev7085_.down_ms < 0 ? 0 : dev7085_.down_ms);
  cv_.notify_all();
  Signal();
}

bool RtuController::RebootsOnRestart() const {
  std::lock_guard<std::mutex> g(mu_);
  // A scripted reply or word for the restart code turns a restart into an ordinary reply.
  return device7085_ && words_.count(kRestartFc) == 0 && replies_.count(kRestartFc) == 0;
}

// Called with mu_ held.
void RtuController::BringUp() {
  // Does nothing unless down. A failed Listen is only reported, and down_ is cleared anyway.
  if (!down_) return;
  no_accept_.reset();
  if (!Listen()) std::fprintf(stderr, "zvsim: %s:%u cannot listen again\n", addr_.c_str(), unsigned(port_));
  down_ = false;
  up_at_set_ = false;
  if (search_) search_->SilentForMs(0);
  cv_.notify_all();
}

void RtuController::Up() {
  std::lock_guard<std::mutex> g(mu_);
  BringUp();
  Signal();
}

int RtuController::reboots() const {
  std::lock_guard<std::mutex> g(mu_);
  return reboots_;
}

bool RtuController::WaitReboots(int n, int ms) const {
  std::unique_lock<std::mutex> l(mu_);
  return cv_.wait_for(l, std::chrono::milliseconds(ms), [&] { return reboots_ >= n; });
}

bool RtuController::is_down() const {
  std::lock_guard<std::mutex> g(mu_);
  return down_;
}

int RtuController::import_flag7085() const {
  std::lock_guard<std::mutex> g(mu_);
  return import_flag_;
}

std::vector<RtuConnEvent> RtuController::conn_events() const {
  std::lock_guard<std::mutex> g(mu_);
  return events_;
}

bool RtuController::WaitIdle(int ms) const {
  std::unique_lock<std::mutex> l(mu_);
  return cv_.wait_for(l, std::chrono::milliseconds(ms), [&] { return fds_.empty(); });
}

int RtuController::open_connections() const {
  std::lock_guard<std::mutex> g(mu_);
  return int(fds_.size());
}

// True when ms passed with no wake byte; false means Stop was called, and callers then drop the
// rest of their reply.
bool RtuController::Pause(int ms) const {
  pollfd p = {wake_[0], POLLIN, 0};
  return poll(&p, 1, ms) == 0;
}

void RtuController::AcceptLoop() {
  for (;;) {
    int lfd = -1, timeout = -1;
    {
      std::lock_guard<std::mutex> g(mu_);
      for (int fd : retired_) close(fd);
      retired_.clear();
      // Timed bring-up happens only here, so this loop must wake in time, which is why the poll
      // timeout below is the time left.
      if (down_ && up_at_set_ && Clock::now() >= up_at_) BringUp();
      if (down_ && up_at_set_)
        timeout = int(std::chrono::duration_cast<std::chrono::milliseconds>(up_at_ - Clock::now()).count()) + 1;
      lfd = listen_fd_;
    }
    // While the device is down, lfd is -1, and poll ignores entries with a negative descriptor, so
    // only wake_ or ctl_ can end the wait.
    pollfd p[3] = {{lfd, POLLIN, 0}, {wake_[0], POLLIN, 0}, {ctl_[0], POLLIN, 0}};
    if (poll(p, 3, timeout) < 0 && errno != EINTR) return;
    if (p[1].revents) return;
    if (p[2].revents) {
      char drain[64];
      // Draining ctl_ lets Signal be called any number of times; its only effect is to restart the
      // loop.
      while (read(ctl_[0], drain, sizeof drain) > 0) {
      }
    }
    if (lfd < 0 || !(p[0].revents & POLLIN)) continue;
    sockaddr_in from{};
    socklen_t from_len = sizeof from;
    const int fd = accept4(lfd, reinterpret_cast<sockaddr*>(&from), &from_len, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> g(mu_);
    if (down_) {  // went down while this connection was in the queue
      close(fd);
      continue;
    }
    // Connection numbers start at 1 and are never reused; SendUnsolicited uses 0 to mean any
    // connection.
    const int conn = ++accepted_;
    events_.push_back(RtuConnEvent{conn, true, Clock::now()});
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    peers_[conn] = text;
    cv_.notify_all();
    // With close_on_accept_, the connection is counted and logged as opened and closed, but never
    // enters fds_ or gets a worker.
    if (close_on_accept_) {
      close(fd);
      events_.push_back(RtuConnEvent{conn, false, Clock::now()});
      continue;
    }
    int on = 1;
    // Each send, such as one piece of a split reply, goes out without waiting to be merged with
    // the next.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    fds_[conn] = fd;
    cv_.notify_all();
    workers_.emplace_back([this, fd, conn] { Serve(fd, conn); });
  }
}

void RtuController::Serve(int fd, int conn) {
  std::vector<uint8_t> in;
  bool closed = false;
  while (!closed) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0 && errno != EINTR) break;
    if (p[1].revents) break;
    if (!p[0].revents) continue;
    uint8_t buf[8192];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    {
      std::lock_guard<std::mutex> g(mu_);
      // raw_ keeps every byte received on each connection, including bytes that are later dropped
      // as bad frames.
      auto& r = raw_[conn];
      r.insert(r.end(), buf, buf + n);
    }
    in.insert(in.end(), buf, buf + n);
    while (in.size() >= kHeader && !closed) {
      // A wrong magic or version, or a length out of range: drop what came.
      if (std::memcmp(in.data(), "DAC?", 4) != 0 || in[4] != 0x00 || in[5] != 0x01) {
        // The whole buffer goes, including any good frames that follow the bad bytes in it.
        in.clear();
        break;
      }
      const size_t total = size_t(Le16(in.data() + 6)) + 8;
      // total must lie between 14 (header and CRC with no data) and kMaxFrame.
      if (total < kHeader + 2 || total > kMaxFrame) {
        in.clear();
        break;
      }
      if (in.size() < total) break;
      std::vector<uint8_t> frame(in.begin(), in.begin() + long(total));
      in.erase(in.begin(), in.begin() + long(total));
      if (Crc(frame.data(), total - 2) != Le16(frame.data() + total - 2)) continue;  // dropped
      {
        std::lock_guard<std::mutex> g(mu_);
        log_.push_back(Frame{conn, frame, Clock::now()});
        cv_.notify_all();
      }
      const uint16_t fc = Le16(frame.data() + 10);
      // The fault is taken after Answer, so faults count only requests that passed the CRC check.
      std::vector<uint8_t> reply = Answer(frame, conn);
      RtuFault fault;
      const bool faulted = TakeFault(fc, &fault);
      // kSilence skips both the write and the written_ count, but keeps the connection open.
      if (reply.empty() || (faulted && fault.kind == RtuFault::kSilence)) continue;
      // A restart: the device stops accepting before its reply goes out,
      // and drops the requesting connection after it.
      const bool reboot = fc == kRestartFc && RebootsOnRestart();
      // GoDown comes first so that the listener already refuses when the client sees the reply;
      // the requesting connection is spared until the reply is written.
      if (reboot) GoDown(conn);
      Write(fd, reply, faulted ? &fault : nullptr, &closed);
      {
        std::lock_guard<std::mutex> g(mu_);
        // written_ counts every reply passed to Write, including faulted, partial or failed ones.
        ++written_;
        cv_.notify_all();
      }
      if (reboot) shutdown(fd, SHUT_RDWR);
    }
  }
  // Every exit path ends here: the close event is logged, the entry leaves fds_, then the socket
  // is shut down and closed.
  std::lock_guard<std::mutex> g(mu_);
  events_.push_back(RtuConnEvent{conn, false, Clock::now()});
  cv_.notify_all();
  fds_.erase(conn);
  shutdown(fd, SHUT_RDWR);
  close(fd);
}

// Faults are tried in order, and fc -1 matches any code. Only the first match counts: while its
// after is positive, the request passes unfaulted and after drops by one. A positive times is the
// number of uses left before removal; times <= 0 keeps the fault for good. With after 2 and times
// 1, only the third matching request is faulted.
bool RtuController::TakeFault(uint16_t fc, RtuFault* out) {
  std::lock_guard<std::mutex> g(mu_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->fc != -1 && it->fc != fc) continue;
    if (it->after > 0) {
      --it->after;
      return false;
    }
    *out = *it;
    if (it->times > 0 && --it->times == 0) faults_.erase(it);
    return true;
  }
  return false;
}

void RtuController::Write(int fd, const std::vector<uint8_t>& reply, const RtuFault* fault, bool* close_conn) {
  std::vector<uint8_t> f = reply;
  auto send_all = [&](const uint8_t* p, size_t n) {
    // Sends hold mu_, so a reply and a SendUnsolicited frame never interleave on the socket; a
    // failed send ends the write silently.
    std::lock_guard<std::mutex> g(mu_);
    while (n > 0) {
      const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
      if (w <= 0) return;
      p += w;
      n -= size_t(w);
    }
  };
  if (fault == nullptr) {
    send_all(f.data(), f.size());
    return;
  }
  switch (fault->kind) {
    case RtuFault::kWrongSequence:
      // These cases change the low byte of the sequence (byte 8) or of the function code (byte
      // 10), the last magic byte or the version's low byte, then reseal the frame so that only
      // that one field is wrong.
      f[8] = static_cast<uint8_t>(f[8] + 1);
      Reseal(f);
      break;
    case RtuFault::kWrongFunction:
      f[10] = static_cast<uint8_t>(f[10] + 1);
      Reseal(f);
      break;
    case RtuFault::kWrongMagic:
      f[3] = '!';
      Reseal(f);
      break;
    case RtuFault::kWrongVersion:
      f[5] = 0x02;
      Reseal(f);
      break;
    case RtuFault::kBadCrc:
      // Inverts the CRC's high byte, with no reseal.
      f.back() = static_cast<uint8_t>(~f.back());
      break;
    case RtuFault::kTrailing:
      // A valid frame followed by two extra zero bytes.
      f.push_back(0);
      f.push_back(0);
      break;
    case RtuFault::kLengthOver: {
      // A length of 4393 gives a total of 4401, one more than kMaxFrame.
      const uint16_t length = static_cast<uint16_t>(kMaxFrame - 8 + 1);
      f[6] = static_cast<uint8_t>(length & 0xFF);
      f[7] = static_cast<uint8_t>(length >> 8);
      Reseal(f);
      break;
    }
    case RtuFault::kDelay:
      // 200 ms by default; a Stop during the pause drops the reply.
      if (!Pause(fault->ms < 0 ? 200 : fault->ms)) return;
      break;
    case RtuFault::kThreeWrites: {
      // Thirds by integer division: a 14-byte frame goes out as 4, 5 and 5 bytes, with 20 ms
      // between the pieces.
      const size_t a = f.size() / 3, b = 2 * f.size() / 3;
      send_all(f.data(), a);
      if (!Pause(20)) return;
      send_all(f.data() + a, b - a);
      if (!Pause(20)) return;
      send_all(f.data() + b, f.size() - b);
      return;
    }
    case RtuFault::kTrickle:
      for (size_t i = 0; i < f.size(); ++i) {
        send_all(&f[i], 1);
        // 100 ms between bytes by default, and no pause after the last byte.
        if (i + 1 < f.size() && !Pause(fault->ms < 0 ? 100 : fault->ms)) return;
      }
      return;
    case RtuFault::kCloseMidReply:
      send_all(f.data(), f.size() / 2);
      *close_conn = true;
      return;
    case RtuFault::kSilence:
      return;
    case RtuFault::kStream:
    case RtuFault::kFlood:
      Stream(fd, f, *fault);
      return;
    case RtuFault::kStaleBadCrc: {
      // A copy with the next sequence number and a broken CRC goes first, in the same write as the
      // real reply.
      std::vector<uint8_t> stale = f;
      stale[8] = static_cast<uint8_t>(stale[8] + 1);
      Reseal(stale);
      stale.back() = static_cast<uint8_t>(~stale.back());
      f.insert(f.begin(), stale.begin(), stale.end());
      break;
    }
  }
  send_all(f.data(), f.size());
}

// Copies of the reply with sequence numbers other than its own, whole
// frames only; ends early on a new request, the end of the connection or
// Stop(). The socket is written without blocking, so that a client that
// stops reading holds nothing.
void RtuController::Stream(int fd, const std::vector<uint8_t>& reply, const RtuFault& fault) {
  // Gap 0 means a flood; otherwise one copy is sent per gap, 200 ms by default, until span_ms has
  // passed.
  const int gap = fault.kind == RtuFault::kFlood ? 0 : (fault.ms < 0 ? 200 : fault.ms);
  const auto end = Clock::now() + std::chrono::milliseconds(fault.span_ms);
  const uint16_t seq = Le16(reply.data() + 8);
  auto left_ms = [&] {
    return int(std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count()));
  };
  // A flood writes the same 4096 frames again and again, so that the client
  // always finds the next ones waiting.
  const int batch = gap == 0 ? 4096 : 1;
  std::vector<uint8_t> f;
  for (uint16_t k = 1; Clock::now() < end;) {
    // A single copy is rebuilt each round. A flood builds its 4096 copies only once, because f is
    // never cleared and the fill loop then finds it full.
    if (batch == 1) f.clear();
    // k runs from 1 to 0xFFFF and skips 0, so seq + k never equals the reply's own sequence.
    for (; f.size() < batch * reply.size(); k = static_cast<uint16_t>(k == 0xFFFF ? 1 : k + 1)) {
      std::vector<uint8_t> one = reply;
      const uint16_t other = static_cast<uint16_t>(seq + k);
      one[8] = static_cast<uint8_t>(other & 0xFF);
      one[9] = static_cast<uint8_t>(other >> 8);
      Reseal(one);
      f.insert(f.end(), one.begin(), one.end());
    }
    for (size_t at = 0; at < f.size();) {
      // Non-blocking sends: on EAGAIN the loop waits for room only until the span ends, and stops
      // on timeout, Stop or an error.
      const ssize_t w = send(fd, f.data() + at, f.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (w > 0) {
        at += size_t(w);
        continue;
      }
      if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
      pollfd p[2] = {{fd, POLLOUT, 0}, {wake_[0], POLLIN, 0}};
      if (poll(p, 2, left_ms()) <= 0 || p[1].revents || !(p[0].revents & POLLOUT)) return;
    }
    pollfd p[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // Between rounds, any input (a new request or EOF) or the wake byte ends the stream and leaves
    // the request unread for Serve; with gap 0 this is only a check.
    if (poll(p, 2, std::min(gap, left_ms())) != 0) return;
  }
}

std::vector<uint8_t> RtuController::Answer(const std::vector<uint8_t>& request, int conn) {
  const uint16_t seq = Le16(request.data() + 8);
  const uint16_t fc = Le16(request.data() + 10);
  const uint8_t* data = request.data() + kHeader;
  // The data length excludes the header and CRC; Serve has already checked that total is at least
  // 14.
  const size_t n = request.size() - kHeader - 2;
  if (fc == kGatewayFc) {
    std::vector<uint8_t> out = Gateway(data, n, conn, seq);
    return out;
  }
  return BuildFrame(seq, fc, ReplyData(fc, data, n));
}

// Gateway data holds the 6-byte MAC of an inner controller, then a whole inner frame. The reply
// data is the MAC, a word (1 when no such unit is known) and the inner reply.
std::vector<uint8_t> RtuController::Gateway(const uint8_t* data, size_t n, int conn, uint16_t seq) {
  // Too short to hold a MAC: the reply is six zero bytes, then word 1.
  if (n < 6) return BuildFrame(seq, kGatewayFc, {0, 0, 0, 0, 0, 0, 1, 0});
  Mac mac;
  std::copy(data, data + 6, mac.begin());
  RtuController* inner = nullptr;
  RtuGatewayFault fault;
  {
    std::lock_guard<std::mutex> g(mu_);
    auto it = inner_.find(mac);
    if (it != inner_.end()) inner = it->second;
    fault = gateway_fault_;
  }
  std::vector<uint8_t> head(data, data + 6);
  if (inner == nullptr || fault == RtuGatewayFault::kWord) {
    head.push_back(1);
    head.push_back(0);
    return BuildFrame(seq, kGatewayFc, head);
  }
  std::vector<uint8_t> inner_request(data + 6, data + n);
  std::vector<uint8_t> inner_reply;
  if (inner_request.size() >= kHeader + 2) {
    {
      // The inner log is written under the inner controller's mutex after this one's lock is
      // released, so the two locks are never held together.
      std::lock_guard<std::mutex> g(inner->mu_);
      inner->log_.push_back(Frame{conn, inner_request, Clock::now()});
      inner->cv_.notify_all();
    }
    // Answer is called directly, so the inner controller's scripted faults, raw_ record and
    // written_ count do not apply; an inner request under 14 bytes gets no inner reply.
    inner_reply = inner->Answer(inner_request, conn);
  }
  head.push_back(0);
  head.push_back(0);
  std::vector<uint8_t> body = head;
  switch (fault) {
    case RtuGatewayFault::kForeignAddress:
      // Flips the low bit of the first MAC byte, so that the reply names another unit.
      body[0] ^= 0x01;
      body.insert(body.end(), inner_reply.begin(), inner_reply.end());
      break;
    case RtuGatewayFault::kBare:
      break;
    case RtuGatewayFault::kUnder22:
      // Keeps 13 bytes of the inner reply: 6 + 2 + 13 gives 21 bytes of data.
      body.insert(body.end(), inner_reply.begin(), inner_reply.begin() + std::min<long>(13, long(inner_reply.size())));
      break;
    // Two gateway frames with the same sequence, back to back in one reply.
    case RtuGatewayFault::kTwoFrames: {
      body.insert(body.end(), inner_reply.begin(), inner_reply.end());
      std::vector<uint8_t> second = head;
      second.insert(second.end(), inner_reply.begin(), inner_reply.end());
      std::vector<uint8_t> both = BuildFrame(seq, kGatewayFc, body);
      std::vector<uint8_t> f2 = BuildFrame(seq, kGatewayFc, second);
      both.insert(both.end(), f2.begin(), f2.end());
      return both;
    }
    default:
      body.insert(body.end(), inner_reply.begin(), inner_reply.end());
  }
  return BuildFrame(seq, kGatewayFc, body);
}

std::vector<uint8_t> RtuController::ReplyData(uint16_t fc, const uint8_t* d, size_t n) {
  std::lock_guard<std::mutex> g(mu_);
  auto scripted = replies_.find(fc);
  // A scripted reply is returned as given, before any state change or words_ override; a scripted
  // 30001, for example, does not store the time.
  if (scripted != replies_.end()) return scripted->second;
  // Default data start with a zero status word, which words_ may replace below.
  std::vector<uint8_t> out = {0, 0};
  auto name_at = [&](size_t at) {
    if (at >= n) return std::string();
    // A length byte, then the text, clipped to the bytes left: with n of 5 and d[0] of 10, the
    // name is 4 characters.
    const size_t len = std::min<size_t>(d[at], n - at - 1);
    return std::string(reinterpret_cast<const char*>(d + at + 1), len);
  };
  switch (fc) {
    case 30001:
      time_.assign(d, d + n);
      break;
    case 30004: {
      const uint8_t kind = n > 0 ? d[0] : 0;
      out.push_back(kind);
      uint8_t status = status_.count(kind) ? status_[kind] : 0;
      if (device7085_ && kind == 1 && !status_.count(kind)) {
        const std::vector<uint8_t>& script = dev7085_.statuses;
        // The 7085 script gives one status per poll and then repeats its last: {a, b} over three
        // polls gives a, b, b. An empty script gives 0x32, and each GoDown restarts polls_.
        status = script.empty() ? 0x32 : script[std::min(polls_, script.size() - 1)];
        ++polls_;
      }
      out.push_back(status);
      break;
    }
    case 30005: {
      const auto it = attributes_.find(name_at(0));
      // An unknown name reads as three zero bytes.
      const std::array<uint8_t, 3> a = it == attributes_.end() ? std::array<uint8_t, 3>{} : it->second;
      out.insert(out.end(), a.begin(), a.end());
      break;
    }
    case 30006:
      // Three attribute bytes come first, then the name at 3; with n of 3, they are stored under
      // the empty name.
      if (n >= 3) attributes_[name_at(3)] = {d[0], d[1], d[2]};
      break;
    case 30011:
    case 30015:
      Put16(out, 0);
      break;
    case 30012:
      Put32(out, 0);
      break;
    case 30013: {
      const uint16_t count = n >= 2 ? Le16(d) : 0;
      Put16(out, 0);
      Put16(out, count);
      // count records of 4 zero bytes each.
      out.resize(out.size() + 4 * size_t(count));
      break;
    }
    case 30014:
      out = {0, 0};  // no error word: a count of 0
      break;
    case 30016: {
      const uint16_t count = n >= 2 ? Le16(d) : 0;
      Put16(out, count);
      for (uint16_t i = 0; i < count; ++i) Put32(out, i + 1u);
      break;
    }
    case 30017:
      for (int i = 0; i < 50; ++i) out.push_back(static_cast<uint8_t>(i + 1));
      break;
    case 30100:
      // 13 zero bytes in all, the status word included.
      out.resize(13);
      break;
    case 30101: {
      // The count is at d+1. The data become 2 * count zero bytes with no status word, so a count
      // of 0 sends no data and words_ is not applied.
      const uint16_t count = n >= 3 ? Le16(d + 1) : 0;
      out.assign(2 * size_t(count), 0);
      break;
    }
    case 30202:
    case 30203:
    case 30204:
      // File and 7085 account requests return their own data, so words_ never applies to them.
      return FileReply(fc, d, n);
    case 30405:
      return Account7085(d, n);
    case 30400:
    case 30402:
    case 30403: {
      // d[0] is the format, d[1] and d[2] the name and password lengths, then both texts follow; a
      // shorter request is refused with word 1.
      if (n < 3 || n < 3u + d[1] + d[2]) {
        out = {1, 0};
        break;
      }
      RtuAccount a{std::string(reinterpret_cast<const char*>(d + 3), d[1]),
                   std::string(reinterpret_cast<const char*>(d + 3 + d[1]), d[2])};
      // Texts in format 2 are masked on the wire and kept plain here.
      if (d[0] == 2) {
        Mask(a.name);
        Mask(a.password);
      }
      // Recorded before the check, so refused requests show up too.
      last_account_ = a;
      auto it = std::find_if(accounts_.begin(), accounts_.end(), [&](const RtuAccount& x) { return x.name == a.name; });
      // 30400 checks the login; 30402 and 30403 both add an unknown name or set the password of a
      // known one.
      if (fc == 30400) {
        if (it == accounts_.end() || it->password != a.password) out = {1, 0};
      } else if (it == accounts_.end()) {
        accounts_.push_back(a);
      } else {
        it->password = a.password;
      }
      break;
    }
    case 30401: {
      out.push_back(account_format_);
      out.push_back(static_cast<uint8_t>(accounts_.size()));
      for (size_t i = 0; i < accounts_.size(); ++i) {
        RtuAccount a = accounts_[i];
        if (account_format_ == 2) {
          Mask(a.name);
          Mask(a.password);
        }
        uint8_t name_length = static_cast<uint8_t>(a.name.size());
        // The last account's name is padded with 'x' or cut to 66 bytes, and its length byte says
        // 66.
        if (account_fault_ == RtuAccountFault::kOverLong && i + 1 == accounts_.size()) {
          name_length = 66;
          a.name.resize(66, 'x');
        }
        out.push_back(name_length);
        out.push_back(static_cast<uint8_t>(a.password.size()));
        out.insert(out.end(), a.name.begin(), a.name.end());
        out.insert(out.end(), a.password.begin(), a.password.end());
      }
      // Drops the final byte, so the last entry comes up short.
      if (account_fault_ == RtuAccountFault::kCut && !accounts_.empty()) out.resize(out.size() - 1);
      break;
    }
    case 30602: {
      const size_t count = n >= 1 ? d[0] : 0;
      // count comes from d[0]; the data become 2 * count zero bytes with no status word.
      out.assign(2 * count, 0);
      break;
    }
    case 30604:
      // -1 when the request carries no data.
      client_type_ = n > 0 ? d[0] : -1;
      break;
    default:
      break;
  }
  // A scripted word replaces the status word of any default reply that is at least 2 bytes long.
  auto word = words_.find(fc);
  if (word != words_.end() && out.size() >= 2) {
    out[0] = static_cast<uint8_t>(word->second & 0xFF);
    out[1] = static_cast<uint8_t>(word->second >> 8);
  }
  return out;
}

std::vector<Frame> RtuController::log() const {
  std::lock_guard<std::mutex> g(mu_);
  return log_;
}

bool RtuController::WaitForFrames(size_t n, int ms) const {
  std::unique_lock<std::mutex> l(mu_);
  return cv_.wait_for(l, std::chrono::milliseconds(ms), [&] { return log_.size() >= n; });
}

size_t RtuController::written() const {
  std::lock_guard<std::mutex> g(mu_);
  return written_;
}

bool RtuController::WaitWritten(size_t n, int ms) const {
  std::unique_lock<std::mutex> l(mu_);
  return cv_.wait_for(l, std::chrono::milliseconds(ms), [&] { return written_ >= n; });
}

void RtuController::ClearLog() {
  std::lock_guard<std::mutex> g(mu_);
  log_.clear();
  raw_.clear();
}

std::vector<uint8_t> RtuController::raw(int conn) const {
  std::lock_guard<std::mutex> g(mu_);
  auto it = raw_.find(conn);
  return it == raw_.end() ? std::vector<uint8_t>() : it->second;
}

int RtuController::accepted() const {
  std::lock_guard<std::mutex> g(mu_);
  return accepted_;
}

std::string RtuController::peer(int conn) const {
  std::lock_guard<std::mutex> g(mu_);
  auto it = peers_.find(conn);
  return it == peers_.end() ? std::string() : it->second;
}

void RtuController::set_close_on_accept(bool on) {
  std::lock_guard<std::mutex> g(mu_);
  close_on_accept_ = on;
}

void RtuController::SetReply(uint16_t fc, std::vector<uint8_t> data) {
  std::lock_guard<std::mutex> g(mu_);
  replies_[fc] = std::move(data);
}

void RtuController::SetWord(uint16_t fc, uint16_t word) {
  std::lock_guard<std::mutex> g(mu_);
  words_[fc] = word;
}

void RtuController::ClearScripts() {
  std::lock_guard<std::mutex> g(mu_);
  replies_.clear();
  words_.clear();
  faults_.clear();
}

void RtuController::AddFault(RtuFault f) {
  std::lock_guard<std::mutex> g(mu_);
  faults_.push_back(f);
}

void RtuController::SetStatus(uint8_t kind, uint8_t status) {
  std::lock_guard<std::mutex> g(mu_);
  status_[kind] = status;
}

void RtuController::SetAttributes(const std::string& name, std::array<uint8_t, 3> a) {
  std::lock_guard<std::mutex> g(mu_);
  attributes_[name] = a;
}

std::array<uint8_t, 3> RtuController::attributes(const std::string& name) const {
  std::lock_guard<std::mutex> g(mu_);
  auto it = attributes_.find(name);
  return it == attributes_.end() ? std::array<uint8_t, 3>{} : it->second;
}

std::vector<uint8_t> RtuController::time() const {
  std::lock_guard<std::mutex> g(mu_);
  return time_;
}

int RtuController::client_type() const {
  std::lock_guard<std::mutex> g(mu_);
  return client_type_;
}

void RtuController::SetFile(const std::string& name, std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> g(mu_);
  files_[name] = std::move(bytes);
}

std::vector<uint8_t> RtuController::file(const std::string& name) const {
  std::lock_guard<std::mutex> g(mu_);
  auto it = files_.find(name);
  return it == files_.end() ? std::vector<uint8_t>() : it->second;
}

void RtuController::SetAccounts(uint8_t format, std::vector<RtuAccount> accounts, RtuAccountFault fault) {
  std::lock_guard<std::mutex> g(mu_);
  account_format_ = format;
  accounts_ = std::move(accounts);
  account_fault_ = fault;
}

std::vector<RtuAccount> RtuController::accounts() const {
  std::lock_guard<std::mutex> g(mu_);
  return accounts_;
}

RtuAccount RtuController::last_account_request() const {
  std::lock_guard<std::mutex> g(mu_);
  return last_account_;
}

bool RtuController::SendUnsolicited(uint16_t seq, std::vector<uint8_t> data, int conn, uint16_t fc) {
  const std::vector<uint8_t> f = BuildFrame(seq, fc, data);
  std::unique_lock<std::mutex> g(mu_);
  // A connect may complete before the accept thread has taken it.
  cv_.wait_for(g, std::chrono::seconds(2), [&] { return conn == 0 ? !fds_.empty() : fds_.count(conn) > 0; });
  if (fds_.empty()) return false;
  // conn 0 picks the entry at fds_.rbegin(); a named connection that is not open fails.
  const int fd = conn == 0 ? fds_.rbegin()->second : (fds_.count(conn) ? fds_[conn] : -1);
  if (fd < 0) return false;
  // One send under mu_, so it cannot interleave with a reply; true only when the whole frame goes
  // out in that call.
  return send(fd, f.data(), f.size(), MSG_NOSIGNAL) == ssize_t(f.size());
}

// Stores a raw pointer, which this controller's workers then use, so the inner controller must
// stay alive while gateway requests can arrive.
void RtuController::AddInner(const Mac& mac, RtuController* inner) {
  std::lock_guard<std::mutex> g(mu_);
  inner_[mac] = inner;
}

void RtuController::SetGatewayFault(RtuGatewayFault f) {
  std::lock_guard<std::mutex> g(mu_);
  gateway_fault_ = f;
}

// Called with mu_ held.
std::vector<uint8_t> RtuController::FileReply(uint16_t fc, const uint8_t* d, size_t n) {
  const RtuFileFault& ff = file_fault_;
  auto name_at = [&](size_t at) {
    if (at >= n) return std::string();
    const size_t len = std::min<size_t>(d[at], n - at - 1);
    return std::string(reinterpret_cast<const char*>(d + at + 1), len);
  };
  std::vector<uint8_t> out;
  if (fc == 30202) {
    // Info request: d[1] is the flag, d[2..5] the size asked, and the name is at 6.
    if (n < 7) return {1, 0};
    const uint32_t asked = Le32(d + 2);
    const auto it = files_.find(StoreName(name_at(6), d[1]));
    if (it == files_.end()) {
      // Unknown file: word 1 followed by 21 zero bytes, 23 in all, the same size as a found reply.
      out = {1, 0, 0};
      out.resize(23);
    } else {
      const std::vector<uint8_t>& f = it->second;
      uint32_t size = uint32_t(f.size());
      // MD5 of the first asked bytes when 1 <= asked <= size, otherwise of the whole file: a
      // 100-byte file asked for 40 hashes the first 40 but reports size 100.
      const size_t digested = asked >= 1 && asked <= f.size() ? asked : f.size();
      // kBeyondSize reports one byte fewer than is held, kHugeSize the largest 32-bit value.
      if (ff.kind == RtuFileFault::kBeyondSize && size > 0) --size;
      if (ff.kind == RtuFileFault::kHugeSize) size = 0xFFFFFFFFu;
      out = {0, 0, 0};
      Put32(out, size);
      const std::vector<uint8_t> md5 = Md5(f.data(), digested);
      out.insert(out.end(), md5.begin(), md5.end());
    }
    if (ff.kind == RtuFileFault::kInfoStatus) {
      out[0] = uint8_t(ff.value);
      out[1] = uint8_t(ff.value >> 8);
    }
    // One byte short of the 23-byte reply.
    if (ff.kind == RtuFileFault::kInfoShort) out.resize(22);
    return out;
  }
  if (n < 9) return {1, 0};
  // Uploads and downloads: offset at 2, chunk length at 6, name at 8, and upload data right after
  // the name.
  const uint32_t offset = Le32(d + 2);
  const uint16_t chunk = Le16(d + 6);
  const std::string wire_name = name_at(8);
  const std::string name = StoreName(wire_name, d[1]);
  if (fc == 30203) {
    // Every upload counts toward nth, even one refused below; SetFileFault restarts the count.
    const int nth = ++uploads_seen_;
    if (ff.kind == RtuFileFault::kChunkWord && nth == ff.nth) return {uint8_t(ff.value), uint8_t(ff.value >> 8)};
    const size_t at = 9 + wire_name.size();
    // The chunk must fit inside the request, and the 7085 sentinel name is refused.
    if (at + chunk > n || name == kNoFile) return {1, 0};
    if (device7085_ && (d[1] == kFlagImport || d[1] == kFlagImportKeepNet)) import_flag_ = d[1];
    std::vector<uint8_t>& f = files_[name];
    // The file is cut or zero-extended to offset before the chunk is added: a 100-byte file with
    // offset 50 and a 10-byte chunk ends at 60 bytes, and offset 0 starts the file over.
    f.resize(offset);
    f.insert(f.end(), d + at, d + at + chunk);
    return {0, 0};
  }
  // 30204
  const int nth = ++downloads_seen_;
  if (ff.kind == RtuFileFault::kDownloadStatus && nth == ff.nth) return {uint8_t(ff.value), uint8_t(ff.value >> 8), 0, 0, 0};
  // Busy replies start at the nth download and last for times downloads, or for good when times <=
  // 0: word 0, busy byte 1, count 0.
  if (ff.kind == RtuFileFault::kBusy && nth >= ff.nth && (ff.times <= 0 || nth < ff.nth + ff.times))
    return {0, 0, 1, 0, 0};
  const auto it = files_.find(name);
  if (it == files_.end()) return {1, 0, 0, 0, 0};
  const std::vector<uint8_t>& f = it->second;
  // Up to chunk bytes from offset, and 0 bytes at or past the end.
  size_t count = offset < f.size() ? std::min<size_t>(chunk, f.size() - offset) : 0;
  if (ff.kind == RtuFileFault::kEarlyEmpty && nth == ff.nth) count = 0;
  out = {0, 0, 0};
  // kChunkOverReply announces 10 bytes more than are sent.
  Put16(out, uint16_t(count + (ff.kind == RtuFileFault::kChunkOverReply ? 10 : 0)));
  out.insert(out.end(), f.begin() + long(std::min<size_t>(offset, f.size())),
             f.begin() + long(std::min<size_t>(offset, f.size()) + count));
  return out;
}

// Called with mu_ held. The 7085 device keeps its files by flag.
std::string RtuController::StoreName(const std::string& name, uint8_t flag) const {
  // Other controllers use the wire name as it is. The 7085 takes only an empty name and picks the
  // file by flag: 0 is the firmware, 1, 5 or 10 the configuration, anything else kNoFile.
  if (!device7085_) return name;
  if (!name.empty()) return kNoFile;
  if (flag == kFlagFirmware) return k7085Firmware;
  if (flag == kFlagExport || flag == kFlagImport || flag == kFlagImportKeepNet) return k7085Config;
  return kNoFile;
}

bool RtuController::has_file(const std::string& name) const {
  std::lock_guard<std::mutex> g(mu_);
  return files_.count(name) != 0;
}

void RtuController::SetFileFault(RtuFileFault f) {
  std::lock_guard<std::mutex> g(mu_);
  file_fault_ = f;
  // Resets both counters, so the fault's nth counts from this call.
  uploads_seen_ = downloads_seen_ = 0;
}

std::vector<RtuFileRequest> RtuController::file_requests() const {
  std::vector<RtuFileRequest> out;
  // Works on the copy returned by log(), so mu_ is not held while parsing.
  for (const Frame& f : log()) {
    const uint8_t* p = f.bytes.data();
    if (f.bytes.size() < kHeader + 2) continue;
    const uint16_t fc = Le16(p + 10);
    const uint8_t* d = p + kHeader;
    const size_t n = f.bytes.size() - kHeader - 2;
    if (fc < 30202 || fc > 30204 || n < 7) continue;
    RtuFileRequest r{fc, d[0], d[1], Le32(d + 2), 0, {}};
    size_t at = 6;
    // 30202 has no chunk field and its name at 6; uploads and downloads have the chunk at 6 and
    // the name at 8.
    if (fc != 30202) {
      if (n < 9) continue;
      r.chunk = Le16(d + 6);
      at = 8;
    }
    const size_t len = std::min<size_t>(d[at], n - at - 1);
    r.name.assign(reinterpret_cast<const char*>(d + at + 1), len);
    out.push_back(r);
  }
  return out;
}

// Called with mu_ held.
std::vector<uint8_t> RtuController::Account7085(const uint8_t* d, size_t n) {
  // A key or IV of the wrong size falls back to the build-time defaults.
  const std::vector<uint8_t> key = key7085_.size() == 32 ? key7085_ : std::vector<uint8_t>(ZVIO_RTU_ACCOUNT_KEY);
  const std::vector<uint8_t> iv = iv7085_.size() == 16 ? iv7085_ : std::vector<uint8_t>(ZVIO_RTU_ACCOUNT_IV);
  const std::vector<uint8_t> refused = {1, 0};
  std::vector<uint8_t> header, payload;
  // The first 16 bytes are the sealed header on its own, one block holding at most 15 plain bytes;
  // the rest is the sealed JSON payload. Both parts must decipher.
  if (n < 32 || !Cbc(false, key, iv, d, 16, &header) || header.size() < 6) return refused;
  if (!Cbc(false, key, iv, d + 16, n - 16, &payload)) return refused;
  Rtu7085Request q;
  q.kind = header[0];
  q.length = Le32(header.data() + 2);
  // The announced length may be shorter than the payload; the rest is ignored.
  if (q.length > payload.size()) return refused;
  q.json.assign(payload.begin(), payload.begin() + long(q.length));
  q.parsed = ReadAccountJson(q.json, &q.user, &q.password);
  // Every request that deciphers is recorded, even one refused on the next line.
  requests7085_.push_back(q);
  // Only kinds 1 and 5 from the user admin are answered; anything else gets word 1 alone.
  if ((q.kind != 1 && q.kind != 5) || !q.parsed || q.user != "admin") return refused;

  // A scripted reply applies to every kind when only_kind is 0, and otherwise only to that kind.
  const Rtu7085Reply f = reply7085_.only_kind == 0 || reply7085_.only_kind == q.kind ? reply7085_ : Rtu7085Reply{};
  int result = 0;
  // Kind 1 checks the password and answers result 0 or 1; kind 5 sets the password unless a
  // nonzero status word is scripted.
  if (q.kind == 1) result = q.password == password7085_ ? 0 : 1;
  else if (f.kind != Rtu7085Reply::kWord || f.word == 0) password7085_ = q.password;  // a status word refuses it

  std::string json = "{\"result\":" + std::to_string(result) + "}";
  std::string filler;
  if (f.kind == Rtu7085Reply::kPayload) {
    json = f.payload;
    filler = f.filler;
  }
  // This JSON is 1038 bytes; padded to 1039 and sealed, it makes a 1040-byte body.
  if (f.kind == Rtu7085Reply::kOversize) json = "{\"result\":0,\"pad\":\"" + std::string(1040 - 23, 'x') + "\"}";
  uint32_t announced = uint32_t(json.size());
  if (f.kind == Rtu7085Reply::kHeaderLengthOver) announced += 100;
  std::vector<uint8_t> head = {uint8_t(q.kind + 1), 0};
  if (f.kind == Rtu7085Reply::kWrongKind) head[0] = 3;
  Put32(head, announced);
  // A 15-byte header seals to exactly one 16-byte block, because PKCS#7 then adds a single byte.
  head.resize(15, 0xA5);  // filler
  std::vector<uint8_t> body(json.begin(), json.end());
  // The body is then padded with 0x5A to 15 modulo 16, so it also gets one padding byte: the
  // 12-byte {"result":0} grows to 15 and seals to 16.
  body.insert(body.end(), filler.begin(), filler.end());
  while (body.size() % 16 != 15) body.push_back(0x5A);
  std::vector<uint8_t> sealed_head, sealed_body;
  Cbc(true, key, iv, head.data(), head.size(), &sealed_head);
  Cbc(true, key, iv, body.data(), body.size(), &sealed_body);

  std::vector<uint8_t> out;
  // The word leads every reply except kOneByte, and only kWord makes it nonzero.
  Put16(out, f.kind == Rtu7085Reply::kWord ? f.word : 0);
  switch (f.kind) {
    case Rtu7085Reply::kOneByte:
      return {0};
    case Rtu7085Reply::kUndecipherable:
      // 32 generated bytes in place of the sealed blocks.
      for (int i = 0; i < 32; ++i) out.push_back(uint8_t(i * 37 + 11));
      return out;
    case Rtu7085Reply::kHeaderOnly:
      out.insert(out.end(), sealed_head.begin(), sealed_head.end());
      return out;
    default:
      out.insert(out.end(), sealed_head.begin(), sealed_head.end());
      out.insert(out.end(), sealed_body.begin(), sealed_body.end());
      return out;
  }
}

void RtuController::Set7085Password(std::string password) {
  std::lock_guard<std::mutex> g(mu_);
  password7085_ = std::move(password);
}

std::string RtuController::password7085() const {
  std::lock_guard<std::mutex> g(mu_);
  return password7085_;
}

void RtuController::Set7085Cipher(std::vector<uint8_t> key, std::vector<uint8_t> iv) {
  std::lock_guard<std::mutex> g(mu_);
  key7085_ = std::move(key);
  iv7085_ = std::move(iv);
}

void RtuController::Set7085Reply(Rtu7085Reply reply) {
  std::lock_guard<std::mutex> g(mu_);
  reply7085_ = std::move(reply);
}

std::vector<Rtu7085Request> RtuController::requests7085() const {
  std::lock_guard<std::mutex> g(mu_);
  return requests7085_;
}

}  // namespace zvsim
