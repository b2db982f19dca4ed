// Serial mode: framing of RTU and ASCII requests on a tty, faults, replies.
#include "sim/serial_sim.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "sim/internal.h"

namespace zvsim {

namespace {

// A request whose rest does not come within this gap is dropped.
constexpr int kGapMs = 100;

// Negative rule fields mean "not set" and give way to the default. For example, Or(-1, 200) is 200
// and Or(0, 200) is 0.
int Or(int v, int dflt) { return v < 0 ? dflt : v; }

// Upper- and lower-case hex digits are both accepted. A result of -1 makes TakeAscii reject the
// whole frame.
int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Function codes 1 to 4 are the reads, whose reply carries a byte count at rep[2]. The byte-count
// and value-count faults only touch these replies.
bool IsRead(uint8_t fc) { return fc >= 1 && fc <= 4; }

}  // namespace

// The Modbus CRC-16 uses the reflected polynomial 0xA001 and starts from 0xFFFF. On the wire the
// low byte goes first, as TakeRtu checks and Encode writes.
uint16_t SerialDevice::Crc(const uint8_t* p, size_t n) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

// The LRC is the two's complement of the byte sum, so the bytes plus the LRC add to 0 mod 256. For
// example, bytes 01 03 sum to 4, giving an LRC of 0xFC.
uint8_t SerialDevice::Lrc(const uint8_t* p, size_t n) {
  unsigned sum = 0;
  for (size_t i = 0; i < n; ++i) sum += p[i];
  return static_cast<uint8_t>((0x100 - (sum & 0xFF)) & 0xFF);
}

// The serial line owns the tty descriptor and one reader thread. rules_ and nth_ are public so
// that SerialDevice can edit them under mu_; every other member is touched only by the reader
// thread after Start.
class SerialLine {
 public:
  SerialLine(std::string tty, SerialMode mode, std::vector<uint8_t> units, DeviceLogic& logic)
      : tty_(std::move(tty)), mode_(mode), units_(units.begin(), units.end()), logic_(logic) {}
  ~SerialLine() { Stop(); }

  bool Start(std::string* err);
  void Stop();

  std::mutex mu_;  // rules_, nth_
  std::vector<SerialRule> rules_;
  // nth_ is the 1-based count of requests addressed to a served unit. It is taken before any rule
  // acts, so silenced requests count too. ClearFaults does not reset it.
  int nth_ = 0;

 private:
  void Loop();
  // Takes complete requests off the front of in_; false when one is missing bytes.
  bool TakeRtu();
  bool TakeAscii();
  void Handle(const std::vector<uint8_t>& raw, const std::vector<uint8_t>& adu);
  std::vector<uint8_t> Encode(const std::vector<uint8_t>& adu, const SerialRule* rule) const;
  // Waits ms unless stopped; false when stopping.
  bool Pause(int ms);
  bool WriteAll(const uint8_t* p, size_t n);
  void Sent(const std::vector<uint8_t>& adu);

  std::string tty_;
  SerialMode mode_;
  std::set<uint8_t> units_;
  DeviceLogic& logic_;
  // state_ is handed to logic_.Answer as the state of a single connection, numbered 1 like the
  // logged frames and events.
  ConnState state_;
  int fd_ = -1;
  // Stop writes to this eventfd to break the polls in Loop, Pause and WriteAll. It is never read
  // back, so once it is signalled every later poll returns at once.
  int wake_ = -1;
  std::thread thread_;
  // in_ holds bytes that have been read but not yet taken as a request.
  std::vector<uint8_t> in_;
};

bool SerialLine::Start(std::string* err) {
  fd_ = open(tty_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    if (err) *err = tty_ + ": " + strerror(errno);
    return false;
  }
  termios t{};
  // If the descriptor is not a terminal, tcgetattr fails and its settings are left as they are.
  // Otherwise the line is made raw at 9600 baud, and a failing tcsetattr is ignored.
  if (tcgetattr(fd_, &t) == 0) {
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    tcsetattr(fd_, TCSANOW, &t);
  }
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) {
    if (err) *err = std::string("eventfd: ") + strerror(errno);
    close(fd_);
    fd_ = -1;
    return false;
  }
  state_.conn = 1;
  thread_ = std::thread([this] { Loop(); });
  return true;
}

// The thread is joined before the descriptors are closed, so it never polls a closed fd. A second
// call finds nothing joinable and both fds at -1.
void SerialLine::Stop() {
  if (thread_.joinable()) {
    uint64_t one = 1;
    if (write(wake_, &one, sizeof one) < 0) {
      // The counter cannot overflow here; the thread wakes either way.
    }
    thread_.join();
  }
  if (fd_ >= 0) close(fd_);
  if (wake_ >= 0) close(wake_);
  fd_ = wake_ = -1;
}

// Pause returns true only when the full wait times out. A stop signal or a poll failure gives
// false.
bool SerialLine::Pause(int ms) {
  if (ms <= 0) return true;
  pollfd p = {wake_, POLLIN, 0};
  return poll(&p, 1, ms) == 0;
}

// On EAGAIN it waits up to 1 s for the tty to take more bytes. A timeout, a stop or a real write
// error abandons the write, and any bytes already written stay sent.
bool SerialLine::WriteAll(const uint8_t* p, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t w = write(fd_, p + done, n - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd ps[2] = {{fd_, POLLOUT, 0}, {wake_, POLLIN, 0}};
    if (poll(ps, 2, 1000) <= 0 || (ps[1].revents & POLLIN)) return false;
  }
  return true;
}

void SerialLine::Loop() {
  for (;;) {
    pollfd ps[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    // The poll blocks forever while in_ is empty. With bytes pending it waits kGapMs, and every
    // read restarts that gap. For example, 5 of 8 RTU bytes followed by 100 ms of quiet are
    // discarded.
    int r = poll(ps, 2, in_.empty() ? -1 : kGapMs);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (ps[1].revents & POLLIN)) return;
    if (r == 0) {  // the rest of a request never came
      in_.clear();
      continue;
    }
    if (ps[0].revents & POLLIN) {
      uint8_t buf[1024];
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n > 0) in_.insert(in_.end(), buf, buf + n);
    } else if (ps[0].revents & (POLLHUP | POLLERR)) {
      // No one holds the other end at the moment: wait for it to come back.
      if (!Pause(kGapMs)) return;
    }
    // This takes as many complete requests as in_ holds. A false return means the front request is
    // still short of bytes, or RTU framing was lost.
    while (mode_ == SerialMode::kRtu ? TakeRtu() : TakeAscii()) {
    }
  }
}

// The RTU length comes from the function code. By default it is 8 bytes: unit, fc, two 16-bit
// fields and the CRC. For fc 15 and 16 the byte count at in_[6] adds to it, so writing 2 registers
// with count 4 gives 9 + 4 = 13.
bool SerialLine::TakeRtu() {
  if (in_.size() < 2) return false;
  size_t need = 8;
  if (in_[1] == 15 || in_[1] == 16) {
    if (in_.size() < 7) return false;
    need = 9 + in_[6];
  }
  if (in_.size() < need) return false;
  std::vector<uint8_t> raw(in_.begin(), in_.begin() + static_cast<long>(need));
  in_.erase(in_.begin(), in_.begin() + static_cast<long>(need));
  uint16_t crc = SerialDevice::Crc(raw.data(), need - 2);
  // On a CRC mismatch the frame is still logged, but the whole buffer is dropped, since the next
  // request boundary is unknown.
  if (raw[need - 2] != (crc & 0xFF) || raw[need - 1] != (crc >> 8)) {
    logic_.LogFrame(1, raw.data(), raw.size());
    in_.clear();  // out of step: start again with the next request
    return false;
  }
  Handle(raw, std::vector<uint8_t>(raw.begin(), raw.end() - 2));
  return true;
}

// Anything before ':' is discarded, and a frame ends at the first CR LF after it. Bad frames are
// logged and return true, so the loop goes on with the bytes behind them, resynchronising on the
// next ':'.
bool SerialLine::TakeAscii() {
  auto colon = std::find(in_.begin(), in_.end(), ':');
  in_.erase(in_.begin(), colon);
  if (in_.empty()) return false;
  size_t end = 0;
  for (size_t i = 1; i + 1 < in_.size(); ++i) {
    if (in_[i] == '\r' && in_[i + 1] == '\n') {
      end = i + 2;
      break;
    }
  }
  if (end == 0) return false;
  std::vector<uint8_t> raw(in_.begin(), in_.begin() + static_cast<long>(end));
  in_.erase(in_.begin(), in_.begin() + static_cast<long>(end));
  // ':' + pairs + LRC pair + CR LF
  const size_t digits = raw.size() - 3;
  // The digit count excludes ':' and CR LF. It must be even and at least 6, for unit, function
  // code and LRC.
  bool ok = digits % 2 == 0 && digits >= 6;
  std::vector<uint8_t> bytes;
  for (size_t i = 1; ok && i + 1 < raw.size() - 2; i += 2) {
    int hi = HexValue(raw[i]), lo = HexValue(raw[i + 1]);
    if (hi < 0 || lo < 0) ok = false;
    else bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  if (ok) {
    uint8_t lrc = bytes.back();
    bytes.pop_back();
    ok = lrc == SerialDevice::Lrc(bytes.data(), bytes.size());
  }
  if (!ok) {
    logic_.LogFrame(1, raw.data(), raw.size());
    return true;
  }
  Handle(raw, bytes);
  return true;
}

// With kBadCheck, the flip (param, default 1) is XORed into the CRC low byte or the LRC. A
// two-byte rule->check from any rule replaces the check field. In RTU that means the two CRC
// bytes; in ASCII it means two raw characters in place of the LRC digits.
std::vector<uint8_t> SerialLine::Encode(const std::vector<uint8_t>& adu, const SerialRule* rule) const {
  const bool bad = rule && rule->kind == SerialRule::kBadCheck;
  const uint8_t flip = static_cast<uint8_t>(bad ? Or(rule->param, 1) : 0);
  std::vector<uint8_t> out;
  if (mode_ == SerialMode::kRtu) {
    out = adu;
    uint16_t crc = SerialDevice::Crc(adu.data(), adu.size());
    out.push_back(static_cast<uint8_t>((crc & 0xFF) ^ flip));
    out.push_back(static_cast<uint8_t>(crc >> 8));
    if (rule && rule->check.size() == 2) {
      out[out.size() - 2] = rule->check[0];
      out[out.size() - 1] = rule->check[1];
    }
    return out;
  }
  const char* digits = (rule && rule->kind == SerialRule::kLowerCase) ? "0123456789abcdef" : "0123456789ABCDEF";
  auto put = [&](uint8_t b) {
    out.push_back(static_cast<uint8_t>(digits[b >> 4]));
    out.push_back(static_cast<uint8_t>(digits[b & 15]));
  };
  out.push_back(':');
  for (uint8_t b : adu) put(b);
  if (rule && rule->check.size() == 2) out.insert(out.end(), rule->check.begin(), rule->check.end());
  else put(static_cast<uint8_t>(SerialDevice::Lrc(adu.data(), adu.size()) ^ flip));
  out.push_back('\r');
  out.push_back('\n');
  return out;
}

void SerialLine::Sent(const std::vector<uint8_t>& adu) {
  Event e;
  e.kind = Event::kSent;
  e.conn = 1;
  e.unit = adu.empty() ? 0 : adu[0];
  e.fc = adu.size() > 1 ? adu[1] : 0;
  logic_.AddEvent(e);
}

// Every framed request is logged before the unit filter, so requests for other units show in the
// log but get no reply.
void SerialLine::Handle(const std::vector<uint8_t>& raw, const std::vector<uint8_t>& adu) {
  logic_.LogFrame(1, raw.data(), raw.size());
  if (adu.size() < 2 || !units_.count(adu[0])) return;  // another unit's request

  Request q;
  q.conn = 1;
  q.unit = adu[0];
  q.fc = q.base_fc = adu[1];
  q.data = adu.data() + 2;
  q.n = adu.size() - 2;
  if (q.n >= 2) q.addr = Be16(q.data);
  if (q.n >= 4) q.qty = Be16(q.data + 2);

  bool have_rule = false;
  SerialRule rule;
  {
    std::lock_guard<std::mutex> l(mu_);
    const int nth = ++nth_;
    // The first rule whose set fields (nth, fc, address, unit) all match is used. Its times count
    // is decremented and the rule removed at 0, while times <= 0 keeps it forever.
    for (auto it = rules_.begin(); it != rules_.end(); ++it) {
      const SerialRule& r = *it;
      if ((r.nth >= 0 && r.nth != nth) || (r.fc >= 0 && r.fc != q.fc) ||
          (r.address >= 0 && r.address != q.addr) || (r.unit >= 0 && r.unit != q.unit))
        continue;
      // The rule is copied because the erase below invalidates the iterator's element.
      rule = r;
      have_rule = true;
      if (it->times > 0 && --it->times == 0) rules_.erase(it);
      break;
    }
  }
  const SerialRule* fault = have_rule ? &rule : nullptr;
  if (fault && fault->kind == SerialRule::kSilence) return;
  if (fault && fault->kind == SerialRule::kRaw) {
    WriteAll(fault->raw.data(), fault->raw.size());
    return;
  }

  // kException answers without calling logic_.Answer, so the logic's state is left unchanged. The
  // code is param, default 1.
  Outcome o = (fault && fault->kind == SerialRule::kException)
                  ? Outcome::Exception(static_cast<uint8_t>(Or(fault->param, 1)))
                  : logic_.Answer(q, state_);
  if (o.kind == Outcome::kSilent || o.kind == Outcome::kClose) return;
  // For example, fc 3 with code 2 becomes PDU 83 02.
  if (o.kind == Outcome::kException) o.pdu = {static_cast<uint8_t>(q.fc | 0x80), o.code};

  std::vector<uint8_t> rep(1 + o.pdu.size());
  rep[0] = q.unit;
  std::copy(o.pdu.begin(), o.pdu.end(), rep.begin() + 1);
  const bool read_reply = o.kind == Outcome::kReply && IsRead(q.fc) && rep.size() >= 3;
  if (fault) {
    switch (fault->kind) {
      case SerialRule::kWrongUnit:
        // Without a param the unit is incremented, and the cast wraps 255 to 0.
        rep[0] = static_cast<uint8_t>(fault->param >= 0 ? fault->param : rep[0] + 1);
        break;
      case SerialRule::kByteCount:
        // Any param other than -1 is added, so negatives lower the count. For example, a count of
        // 4 with param -2 becomes 2.
        if (read_reply) rep[2] = static_cast<uint8_t>(rep[2] + (fault->param != -1 ? fault->param : 1));
        break;
      case SerialRule::kFewerValues:
      case SerialRule::kMoreValues:
        if (read_reply) {
          const size_t unit_bytes = q.fc >= 3 ? 2 : 1;
          size_t k = static_cast<size_t>(Or(fault->param, 1)) * unit_bytes;
          const size_t have = rep.size() - 3;
          if (fault->kind == SerialRule::kFewerValues) {
            // Suppose fc 3 returns 4 registers (8 bytes) and param is 1. Then 2 bytes are removed
            // and the count becomes 6; the cut never exceeds the data present.
            k = std::min(k, have);
            rep.resize(rep.size() - k);
            rep[2] = static_cast<uint8_t>(have - k);
          } else {
            for (size_t i = 0; i < k; ++i) rep.push_back(i % 2 ? 0xEF : 0xBE);
            rep[2] = static_cast<uint8_t>(have + k);
          }
        }
        break;
      case SerialRule::kChangeByte: {
        // kChangeByte flips bit 0 of byte param, or of the last byte when no param is set. The
        // check is computed afterwards, so it still matches the altered content.
        size_t at = fault->param >= 0 ? static_cast<size_t>(fault->param) : rep.size() - 1;
        if (at < rep.size()) rep[at] ^= 0x01;
        break;
      }
      default:
        break;
    }
  }

  const std::vector<uint8_t> wire = Encode(rep, fault);
  // Without a rule the switch sees kRaw, which falls to the default plain write.
  switch (fault ? fault->kind : SerialRule::kRaw) {
    case SerialRule::kDelay:
    case SerialRule::kLate:
      // If a stop comes during the wait, nothing is written.
      if (!Pause(Or(fault->ms, 200))) return;
      if (WriteAll(wire.data(), wire.size())) Sent(rep);
      return;
    case SerialRule::kPartial: {
      // By default half of the encoded bytes are sent and the rest never are.
      size_t k = std::min(wire.size(), static_cast<size_t>(Or(fault->param, static_cast<int>(wire.size() / 2))));
      WriteAll(wire.data(), k);
      return;
    }
    case SerialRule::kTrickle:
      for (uint8_t b : wire) {
        if (!Pause(Or(fault->ms, 100)) || !WriteAll(&b, 1)) return;
      }
      Sent(rep);
      return;
    default:  // no fault (kRaw was written above), or one applied to the content
      WriteAll(wire.data(), wire.size());
      return;
  }
}

// With no logic given, the device creates and owns a DeviceLogic. The line holds a reference to
// whichever logic is in use.
SerialDevice::SerialDevice(std::string tty, SerialMode mode, std::vector<uint8_t> units, DeviceLogic* logic)
    : own_logic_(logic ? nullptr : new DeviceLogic()),
      logic_(logic ? logic : own_logic_.get()),
      line_(new SerialLine(std::move(tty), mode, std::move(units), *logic_)) {}

SerialDevice::~SerialDevice() { Stop(); }

bool SerialDevice::Start(std::string* err) { return line_->Start(err); }
void SerialDevice::Stop() { line_->Stop(); }

Banks& SerialDevice::banks(uint8_t unit) { return logic_->banks(unit); }

// Rules are appended, and Handle uses the first match. Rules added earlier therefore win over
// later ones with the same filters.
void SerialDevice::AddFault(const SerialRule& rule) {
  std::lock_guard<std::mutex> l(line_->mu_);
  line_->rules_.push_back(rule);
}

void SerialDevice::ClearFaults() {
  std::lock_guard<std::mutex> l(line_->mu_);
  line_->rules_.clear();
}

std::vector<Frame> SerialDevice::log() const {
  std::lock_guard<std::mutex> l(logic_->mu_);
  return logic_->log_;
}

std::vector<Event> SerialDevice::events() const {
  std::lock_guard<std::mutex> l(logic_->mu_);
  return logic_->events_;
}

// This clears frames and events only; rules and the request counter nth_ stay as they are.
void SerialDevice::ClearLog() {
  std::lock_guard<std::mutex> l(logic_->mu_);
  logic_->log_.clear();
  logic_->events_.clear();
}

// It waits up to timeout_ms for the log to reach n frames and returns false if that never happens.
bool SerialDevice::WaitForFrames(size_t n, int timeout_ms) const {
  std::unique_lock<std::mutex> l(logic_->mu_);
  return logic_->cv_.wait_for(l, std::chrono::milliseconds(timeout_ms), [&] { return logic_->log_.size() >= n; });
}

bool SerialDevice::WaitForEvents(size_t n, int timeout_ms) const {
  std::unique_lock<std::mutex> l(logic_->mu_);
  return logic_->cv_.wait_for(l, std::chrono::milliseconds(timeout_ms), [&] { return logic_->events_.size() >= n; });
}

}  // namespace zvsim
