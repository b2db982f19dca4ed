// K8K module kind: private codes, module login, IP register pair.
#include "sim/internal.h"

#include "zvio_settings.h"

namespace zvsim {

namespace {

// Simulates a K8K module as a DeviceKind that takes login writes on fc 116, refuses other requests
// until the connection has logged in when login is configured, and copies writes to the IP
// register pair into the input bank. Login unscrambles the salted password registers and compares
// them with the configured password, or with the settings placeholder when none is set, recording
// a kLogin event. ConfigureK8k seeds unit 1 and installs the kind; ParseK8kOptions fills the
// K8kConfig from a kind line.
constexpr uint16_t kLoginLong = 0x8150;   // 9 registers: 16 characters + salt
constexpr uint16_t kLoginShort = 0x8133;  // 5 registers: 8 characters + salt
constexpr uint16_t kIp = 0x8000;

class K8kKind : public DeviceKind {
 public:
  explicit K8kKind(const K8kConfig& cfg) : cfg_(cfg) {}

  // The login check comes before the login gate, so a connection that is not yet logged in can
  // still log in.
  bool Handle(DeviceLogic& dev, const Request& q, ConnState& st, Outcome* out) override {
    const bool login_write = q.fc == 116 && (q.addr == kLoginLong || q.addr == kLoginShort);
    if (login_write) {
      *out = Login(dev, q, st);
      return true;
    }
    if (cfg_.login && !st.logged_in) {
      *out = cfg_.probes_silent ? Outcome::Silent() : Outcome::Exception(2);
      return true;
    }
    // The IP pair is one value in both register banks.
    const bool ip_write = (q.base_fc == 6 || q.base_fc == 16) && q.addr <= kIp + 1 &&
                          q.addr + (q.base_fc == 6 ? 1 : q.qty) > kIp;
    if (!ip_write) return false;
    *out = dev.Standard(q);
    Banks& b = dev.banks(q.unit);
    b.set_inputs(kIp, b.holdings(kIp, 2));
    return true;
  }

 private:
  Outcome Login(DeviceLogic& dev, const Request& q, ConnState& st) {
    const bool is_long = q.addr == kLoginLong;
    if (is_long && !cfg_.long_form_supported) return Outcome::Exception(2);
    const size_t words = is_long ? 9 : 5;
    // The data holds addr (0-1), qty (2-3), a byte count (4) and the registers from byte 5; the
    // long form needs qty 9 and a count of 18.
    if (q.qty != words || q.n < 5 + 2 * words || q.data[4] != 2 * words) return Outcome::Exception(3);
    std::string text;
    UnscramblePassword(std::vector<uint8_t>(q.data + 5, q.data + 5 + 2 * words), &text);
    std::string want = cfg_.password.empty() ? std::string(ZVIO_K8K_PLACEHOLDER) : cfg_.password;
    // The last register carries the salt, so only 16 or 8 characters are compared.
    want = want.substr(0, 2 * (words - 1));
    Event e;
    e.kind = Event::kLogin;
    e.conn = q.conn;
    e.unit = q.unit;
    e.fc = q.fc;
    e.address = q.addr;
    e.text = text;
    e.ok = text == want;
    dev.AddEvent(e);
    if (!e.ok) return Outcome::Exception(1);
    st.logged_in = true;
    Outcome o;
    // The reply echoes the address and quantity.
    o.pdu = {q.fc, q.data[0], q.data[1], q.data[2], q.data[3]};
    return o;
  }

  K8kConfig cfg_;
};

}  // namespace

bool UnscramblePassword(const std::vector<uint8_t>& regs, std::string* text) {
  // At least one character register plus the salt register, in whole registers.
  if (regs.size() < 4 || regs.size() % 2) return false;
  const size_t chars = regs.size() - 2;
  const uint8_t salt = regs[chars];  // salt register: salt byte, then 0
  // For example, salt 0x83 gives shift 3 with subtraction, so byte 0x64 becomes 0x61; low bits of
  // 0 mean a shift of 8.
  const int shift = (salt & 7) ? (salt & 7) : 8;
  const bool raised = (salt & 0x80) != 0;
  text->clear();
  for (size_t i = 0; i < chars; ++i) {
    uint8_t c = static_cast<uint8_t>(raised ? regs[i] - shift : regs[i] + shift);
    // The first zero byte ends the text, so padding is dropped.
    if (c == 0) break;
    text->push_back(static_cast<char>(c));
  }
  return true;
}

void TcpDevice::ConfigureK8k(const K8kConfig& cfg) {
  Banks& b = banks(1);
  b.set_input(0x1002, cfg.id);
  b.set_input(0x8002, cfg.id);
  b.set_holdings(kIp, {cfg.ip[0], cfg.ip[1]});
  b.set_inputs(kIp, {cfg.ip[0], cfg.ip[1]});
  b.set_inputs(0x802B, {cfg.revision[0], cfg.revision[1], cfg.date[0], cfg.date[1]});
  b.set_holding(0x813A, cfg.safe_status);
  // The private function codes are served for this device.
  set_k8k_codes(true);
  SetKind(std::make_shared<K8kKind>(cfg));
}

bool ParseK8kOptions(const KindOptions& o, K8kConfig* cfg, std::string* err) {
  if (!OptKnown(o, {"id", "login", "probes", "long-form", "password", "ip", "revision", "date", "safe-status"}, err))
    return false;
  // Evaluation stops at the first option that fails, and that helper fills err.
  if (!OptNumber(o, "id", &cfg->id, err) || !OptBool(o, "login", &cfg->login, err) ||
      !OptBool(o, "long-form", &cfg->long_form_supported, err) || !OptPair(o, "ip", cfg->ip, err) ||
      !OptPair(o, "revision", cfg->revision, err) || !OptPair(o, "date", cfg->date, err) ||
      !OptNumber(o, "safe-status", &cfg->safe_status, err))
    return false;
  auto p = o.find("probes");
  if (p != o.end()) {
    if (p->second != "exception" && p->second != "silent") {
      if (err) *err = "probes=exception|silent";
      return false;
    }
    cfg->probes_silent = p->second == "silent";
  }
  auto pw = o.find("password");
  if (pw != o.end()) cfg->password = pw->second;
  return true;
}

}  // namespace zvsim
