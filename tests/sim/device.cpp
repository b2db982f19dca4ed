// Banks, the public device object and small helpers.
#include "sim/internal.h"

#include <cstdio>

namespace zvsim {

namespace {
// One entry for every 16-bit address, so any uint16_t index is in range of each bank.
constexpr size_t kSpace = 65536;
}

// Accepts exactly 17 characters: six two-digit hex pairs in either case, separated by '-' or ':'
// (they may be mixed). *out is written only on success.
bool ParseMac(const std::string& text, Mac* out) {
  if (text.size() != 17) return false;
  Mac m{};
  for (size_t i = 0; i < 6; ++i) {
    if (i > 0) {
      // The separator before pair i sits at 3i-1, so positions 2, 5, 8, 11 and 14 are checked.
      char sep = text[i * 3 - 1];
      if (sep != '-' && sep != ':') return false;
    }
    unsigned v = 0;
    for (size_t k = 0; k < 2; ++k) {
      char c = text[i * 3 + k];
      unsigned d;
      if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
      else return false;
      // Two digits accumulate as high then low nibble: "A5" gives 10*16+5 = 165.
      v = v * 16 + d;
    }
    m[i] = static_cast<uint8_t>(v);
  }
  *out = m;
  return true;
}

// Upper-case hex bytes with single spaces between them: {0x0A, 0xFF} gives "0A FF"; an empty
// vector gives an empty string.
std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string s;
  // Room for two hex digits and the terminator.
  char buf[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
    if (i) s += ' ';
    s += buf;
  }
  return s;
}

// ---- Banks ----

Banks::Banks() : coils_(kSpace), discretes_(kSpace), holding_(kSpace), input_(kSpace) {}

// Each single access takes the bank lock for just that read or write.
void Banks::set_coil(uint16_t a, bool on) { auto l = Lock(); coils_[a] = on; }
bool Banks::coil(uint16_t a) const { auto l = Lock(); return coils_[a] != 0; }
void Banks::set_discrete(uint16_t a, bool on) { auto l = Lock(); discretes_[a] = on; }
bool Banks::discrete(uint16_t a) const { auto l = Lock(); return discretes_[a] != 0; }
void Banks::set_holding(uint16_t a, uint16_t v) { auto l = Lock(); holding_[a] = v; }
uint16_t Banks::holding(uint16_t a) const { auto l = Lock(); return holding_[a]; }
void Banks::set_input(uint16_t a, uint16_t v) { auto l = Lock(); input_[a] = v; }
uint16_t Banks::input(uint16_t a) const { auto l = Lock(); return input_[a]; }

namespace {
// Values that would run past address 0xFFFF are dropped: three values at 0xFFFE write only two.
void SetRun(std::vector<uint16_t>& bank, uint16_t addr, const std::vector<uint16_t>& values) {
  size_t a = addr;
  for (size_t i = 0; i < values.size() && a + i < kSpace; ++i) bank[a + i] = values[i];
}
// Returns fewer than count values when the run would pass the end of the bank.
std::vector<uint16_t> GetRun(const std::vector<uint16_t>& bank, uint16_t addr, size_t count) {
  std::vector<uint16_t> out;
  for (size_t a = addr; a < kSpace && out.size() < count; ++a) out.push_back(bank[a]);
  return out;
}
}  // namespace

void Banks::set_holdings(uint16_t a, const std::vector<uint16_t>& v) { auto l = Lock(); SetRun(holding_, a, v); }
void Banks::set_inputs(uint16_t a, const std::vector<uint16_t>& v) { auto l = Lock(); SetRun(input_, a, v); }
std::vector<uint16_t> Banks::holdings(uint16_t a, size_t n) const { auto l = Lock(); return GetRun(holding_, a, n); }
std::vector<uint16_t> Banks::inputs(uint16_t a, size_t n) const { auto l = Lock(); return GetRun(input_, a, n); }

// Zeroes all four banks under one lock, so no locked reader sees them half cleared.
void Banks::Clear() {
  auto l = Lock();
  std::fill(coils_.begin(), coils_.end(), 0);
  std::fill(discretes_.begin(), discretes_.end(), 0);
  std::fill(holding_.begin(), holding_.end(), 0);
  std::fill(input_.begin(), input_.end(), 0);
}

// ---- TcpDevice ----

TcpDevice::TcpDevice(std::string addr, uint16_t port)
    : addr_(std::move(addr)), want_port_(port), logic_(std::make_shared<DeviceLogic>()),
      server_(std::make_unique<Server>(logic_)) {}

TcpDevice::~TcpDevice() { Stop(); }

bool TcpDevice::Start(std::string* err) {
  // Addresses MayBind rejects fail here, before the server is touched.
  if (!MayBind(addr_)) {
    if (err) *err = "the simulator binds loopback addresses only (other ones in a device namespace): " + addr_;
    return false;
  }
  return server_->Start(addr_, want_port_, err);
}

void TcpDevice::Stop() { server_->Stop(); }
uint16_t TcpDevice::port() const { return server_->port(); }
Banks& TcpDevice::banks(uint8_t unit) { return logic_->banks(unit); }

// Every setter takes the logic mutex, since connection threads read these settings.
void TcpDevice::set_k8k_codes(bool on) { std::lock_guard<std::mutex> l(logic_->mu_); logic_->k8k_codes_ = on; }
void TcpDevice::set_zero_quantity_ok(bool on) { std::lock_guard<std::mutex> l(logic_->mu_); logic_->zero_qty_ok_ = on; }
void TcpDevice::set_mac(const Mac& mac) {
  std::lock_guard<std::mutex> l(logic_->mu_);
  logic_->mac_ = mac;
  logic_->have_mac_ = true;
}
void TcpDevice::AddRelayTarget(const Mac& mac, TcpDevice* backend) {
  // A device named as its own relay target keeps no shared pointer to its own logic; it takes the
  // MAC and relays itself.
  if (backend == this) {  // its own MAC: no reference to itself
    set_mac(mac);
    set_relay(true);
    return;
  }
  std::lock_guard<std::mutex> l(logic_->mu_);
  // Holds a shared reference to the backend's logic; a second target for the same MAC replaces the
  // first, and any target turns relaying on.
  logic_->relay_targets_[mac] = backend->logic_;
  logic_->relay_ = true;
}
void TcpDevice::set_relay(bool on) { std::lock_guard<std::mutex> l(logic_->mu_); logic_->relay_ = on; }
void TcpDevice::set_close_on_accept(bool on) { std::lock_guard<std::mutex> l(logic_->mu_); logic_->close_on_accept_ = on; }
void TcpDevice::ServeSocket(int fd) { server_->Serve(fd); }

void TcpDevice::AddFault(const Rule& rule) { std::lock_guard<std::mutex> l(logic_->mu_); logic_->rules_.push_back(rule); }
void TcpDevice::ClearFaults() { std::lock_guard<std::mutex> l(logic_->mu_); logic_->rules_.clear(); }

std::vector<Frame> TcpDevice::log() const { std::lock_guard<std::mutex> l(logic_->mu_); return logic_->log_; }
// Copies, under the lock, only the frames whose connection number is conn.
std::vector<Frame> TcpDevice::log(int conn) const {
  std::lock_guard<std::mutex> l(logic_->mu_);
  std::vector<Frame> out;
  for (const auto& f : logic_->log_)
    if (f.conn == conn) out.push_back(f);
  return out;
}
void TcpDevice::ClearLog() {
  std::lock_guard<std::mutex> l(logic_->mu_);
  // Events are cleared together with the frame log.
  logic_->log_.clear();
  logic_->events_.clear();
}
std::vector<Event> TcpDevice::events() const { std::lock_guard<std::mutex> l(logic_->mu_); return logic_->events_; }

namespace {
// The predicate runs under the logic mutex; the result is false when the timeout passes before it
// holds.
template <typename Pred>
bool WaitFor(const DeviceLogic& d, int timeout_ms, Pred pred) {
  std::unique_lock<std::mutex> l(d.mu_);
  return d.cv_.wait_for(l, std::chrono::milliseconds(timeout_ms), pred);
}
}  // namespace

bool TcpDevice::WaitForFrames(size_t n, int ms) const {
  return WaitFor(*logic_, ms, [&] { return logic_->log_.size() >= n; });
}
bool TcpDevice::WaitForEvents(size_t n, int ms) const {
  return WaitFor(*logic_, ms, [&] { return logic_->events_.size() >= n; });
}
int TcpDevice::accepted() const { std::lock_guard<std::mutex> l(logic_->mu_); return logic_->accepted_; }
int TcpDevice::closed() const { std::lock_guard<std::mutex> l(logic_->mu_); return logic_->closed_; }
bool TcpDevice::WaitForAccepted(int n, int ms) const {
  return WaitFor(*logic_, ms, [&] { return logic_->accepted_ >= n; });
}
bool TcpDevice::WaitForClosed(int n, int ms) const {
  return WaitFor(*logic_, ms, [&] { return logic_->closed_ >= n; });
}

void TcpDevice::set_keep_log(bool on) {
  std::lock_guard<std::mutex> l(logic_->mu_);
  logic_->keep_log_ = on;
}

void TcpDevice::set_frame_sink(std::function<void(const Frame&)> sink) {
  std::lock_guard<std::mutex> l(logic_->mu_);
  logic_->sink_ = std::move(sink);
}

// Replaces the kind under the same mutex that WrapCfgKind holds while reading it.
void TcpDevice::SetKind(std::shared_ptr<DeviceKind> kind) {
  std::lock_guard<std::mutex> l(logic_->mu_);
  logic_->kind_ = std::move(kind);
}

}  // namespace zvsim
