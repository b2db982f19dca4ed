// The request handler: banks, function codes, fault rules.
#include "sim/internal.h"

#include <algorithm>

namespace zvsim {

namespace {

// Codes 101 to 116 here are the standard codes plus 100; Process maps them back only when k8k
// codes are on.
bool IsPrivate(uint8_t fc) {
  switch (fc) {
    case 101: case 102: case 103: case 104: case 105: case 106: case 108: case 115: case 116:
      return true;
    default:
      return false;
  }
}

// A negative field in a rule is a wildcard. nth is the 1-based count of requests seen by the logic
// whose rules are checked.
bool Matches(const Rule& r, int nth, const Request& q) {
  if (r.nth >= 0 && r.nth != nth) return false;
  if (r.fc >= 0 && r.fc != q.fc) return false;
  if (r.address >= 0 && r.address != q.addr) return false;
  if (r.unit >= 0 && r.unit != q.unit) return false;
  return true;
}

// A negative rule value means unset, so the default is used: Or(-1, 200) is 200, Or(0, 200) is 0.
int Or(int v, int dflt) { return v < 0 ? dflt : v; }

// Writes the MBAP length field as the count of bytes after the first six, big-endian: an 11-byte
// reply to a one-register read gets length 5.
void SetLength(std::vector<uint8_t>& f) {
  uint16_t len = static_cast<uint16_t>(f.size() - 6);
  f[4] = static_cast<uint8_t>(len >> 8);
  f[5] = static_cast<uint8_t>(len & 0xFF);
}

}  // namespace

DeviceLogic::DeviceLogic() = default;
DeviceLogic::~DeviceLogic() = default;

// Creates a unit's banks on first use. Each Banks lives behind a unique_ptr, so the returned
// reference keeps pointing to the same object when banks_ gains other units.
Banks& DeviceLogic::banks(uint8_t unit) {
  std::lock_guard<std::mutex> l(banks_mu_);
  auto& b = banks_[unit];
  if (!b) b = std::make_unique<Banks>();
  return *b;
}

void DeviceLogic::AddEvent(Event e) {
  e.time = Clock::now();
  std::lock_guard<std::mutex> l(mu_);
  events_.push_back(std::move(e));
  // Wakes every thread waiting on cv_ so it can re-check events_.
  cv_.notify_all();
}

void DeviceLogic::LogFrame(int conn, const uint8_t* p, size_t n) {
  Frame f;
  f.conn = conn;
  f.bytes.assign(p, p + n);
  f.time = Clock::now();
  std::lock_guard<std::mutex> l(mu_);
  // The sink is called while mu_ is held.
  if (sink_) sink_(f);
  if (keep_log_) log_.push_back(std::move(f));
  cv_.notify_all();
}

int DeviceLogic::NewConnection() {
  std::lock_guard<std::mutex> l(mu_);
  // Connection ids start at 1 and rise by one for each accepted connection.
  int id = ++accepted_;
  cv_.notify_all();
  return id;
}

void DeviceLogic::ConnectionClosed() {
  std::lock_guard<std::mutex> l(mu_);
  ++closed_;
  cv_.notify_all();
}

Outcome DeviceLogic::Answer(const Request& req, ConnState& st) {
  std::shared_ptr<DeviceKind> kind;
  {
    std::lock_guard<std::mutex> l(mu_);
    // Copying the shared_ptr under the lock keeps the kind alive for this request even if another
    // thread replaces kind_.
    kind = kind_;
  }
  Outcome out;
  if (kind && kind->Handle(*this, req, st, &out)) return out;
  return Standard(req);
}

Outcome DeviceLogic::Standard(const Request& q) {
  bool zero_ok;
  {
    std::lock_guard<std::mutex> l(mu_);
    zero_ok = zero_qty_ok_;
  }
  switch (q.base_fc) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 8: case 15: case 16:
      break;
    default:
      return Outcome::Exception(1);
  }
  // Every supported code needs address and quantity words, so fewer than four data bytes raises
  // exception 3.
  if (q.n < 4) return Outcome::Exception(3);
  Banks& b = banks(q.unit);
  Outcome o;
  o.pdu.push_back(q.fc);
  const size_t a = q.addr;
  switch (q.base_fc) {
    case 1:
    case 2: {
      // With zero quantities allowed, a zero-quantity read answers with byte count 0 and no data.
      if (q.qty == 0 && zero_ok) { o.pdu.push_back(0); return o; }
      if (q.qty < 1 || q.qty > 2000) return Outcome::Exception(3);
      // a + qty is computed in size_t, so addr 65535 with qty 2 gives 65537 and raises exception 2
      // instead of wrapping.
      if (a + q.qty > 65536) return Outcome::Exception(2);
      auto l = b.Lock();
      const auto& bits = q.base_fc == 1 ? b.coils_ : b.discretes_;
      // Bits are packed LSB first, eight per byte: qty 10 needs 2 bytes, and bit 9 goes to byte 1,
      // bit 1.
      size_t nb = (q.qty + 7u) / 8u;
      o.pdu.push_back(static_cast<uint8_t>(nb));
      o.pdu.resize(2 + nb, 0);
      for (size_t i = 0; i < q.qty; ++i)
        if (bits[a + i]) o.pdu[2 + i / 8] = static_cast<uint8_t>(o.pdu[2 + i / 8] | (1u << (i % 8)));
      return o;
    }
    case 3:
    case 4: {
      if (q.qty == 0 && zero_ok) { o.pdu.push_back(0); return o; }
      if (q.qty < 1 || q.qty > 125) return Outcome::Exception(3);
      if (a + q.qty > 65536) return Outcome::Exception(2);
      auto l = b.Lock();
      const auto& regs = q.base_fc == 3 ? b.holding_ : b.input_;
      o.pdu.push_back(static_cast<uint8_t>(2 * q.qty));
      for (size_t i = 0; i < q.qty; ++i) PutBe16(o.pdu, regs[a + i]);
      return o;
    }
    case 5: {
      // A single-coil write takes only 0xFF00 (on) or 0x0000 (off) in the value word; the reply
      // echoes address and value.
      if (q.qty != 0xFF00 && q.qty != 0) return Outcome::Exception(3);
      {
        auto l = b.Lock();
        b.coils_[a] = q.qty == 0xFF00;
      }
      o.pdu.insert(o.pdu.end(), q.data, q.data + 4);
      return o;
    }
    case 6: {
      {
        auto l = b.Lock();
        // For code 6 the second data word, parsed as qty, is the register value.
        b.holding_[a] = q.qty;
      }
      o.pdu.insert(o.pdu.end(), q.data, q.data + 4);
      return o;
    }
    case 8: {
      Event e;
      e.kind = Event::kDiagnostics;
      // Subfunction 1 with data 0xFF00 or 0x55AA is logged as a restart or a reset; any other
      // subfunction is logged as plain diagnostics. The whole request data is echoed.
      if (q.addr == 1 && q.qty == 0xFF00) e.kind = Event::kRestart;
      if (q.addr == 1 && q.qty == 0x55AA) e.kind = Event::kReset;
      e.conn = q.conn;
      e.unit = q.unit;
      e.fc = q.fc;
      e.address = q.addr;
      e.data = q.qty;
      AddEvent(e);
      o.pdu.insert(o.pdu.end(), q.data, q.data + q.n);
      return o;
    }
    case 15:
    case 16: {
      if (q.n < 5) return Outcome::Exception(3);
      size_t bc = q.data[4];
      bool coils = q.base_fc == 15;
      size_t max = coils ? 1968 : 123;
      size_t want = coils ? (q.qty + 7u) / 8u : 2u * q.qty;
      // The byte count must match the quantity exactly, for example 10 coils need 2 bytes and 3
      // registers 6, and the request must carry all of those bytes.
      if (q.qty < 1 || q.qty > max || bc != want || q.n < 5 + bc) return Outcome::Exception(3);
      if (a + q.qty > 65536) return Outcome::Exception(2);
      const uint8_t* d = q.data + 5;
      {
        auto l = b.Lock();
        for (size_t i = 0; i < q.qty; ++i) {
          if (coils) b.coils_[a + i] = (d[i / 8] >> (i % 8)) & 1;
          else b.holding_[a + i] = Be16(d + 2 * i);
        }
      }
      o.pdu.insert(o.pdu.end(), q.data, q.data + 4);
      return o;
    }
    default:
      return Outcome::Exception(1);
  }
}

Plan DeviceLogic::Process(const uint8_t* f, size_t len, ConnState& st, DeviceLogic& responder) {
  Request q;
  q.conn = st.conn;
  // Assumes len >= 8: the seven MBAP header bytes (transaction id, protocol id, length, unit) and
  // the function code.
  q.unit = f[6];
  q.fc = f[7];
  q.data = f + 8;
  q.n = len - 8;
  if (q.n >= 2) q.addr = Be16(f + 8);
  if (q.n >= 4) q.qty = Be16(f + 10);
  bool k8k;
  {
    std::lock_guard<std::mutex> l(responder.mu_);
    // The k8k setting comes from responder, while fault rules come from this object's rules_
    // further down; the two may be different objects.
    k8k = responder.k8k_codes_;
  }
  q.base_fc = q.fc;
  // Without k8k codes a private code maps to base 0, which Standard answers with exception 1.
  if (IsPrivate(q.fc)) q.base_fc = k8k ? static_cast<uint8_t>(q.fc - 100) : 0;

  bool have_rule = false;
  Rule rule;
  {
    std::lock_guard<std::mutex> l(mu_);
    int nth = ++requests_;
    for (auto it = rules_.begin(); it != rules_.end(); ++it) {
      if (!Matches(*it, nth, q)) continue;
      rule = *it;
      have_rule = true;
      // Only the first matching rule applies. A positive times counts down and the rule is erased
      // at zero; zero or negative keeps it forever. The break is needed because erase invalidates
      // it.
      if (it->times > 0 && --it->times == 0) rules_.erase(it);
      break;
    }
  }

  Plan plan;
  if (have_rule) {
    switch (rule.kind) {
      case Rule::kSilence:
        return plan;
      case Rule::kCloseAfter:
        plan.close = true;
        return plan;
      case Rule::kRaw: {
        std::vector<uint8_t> raw = rule.raw;
        // Copies up to raw_echo_prefix leading request bytes over the canned reply, bounded by
        // both lengths; a prefix of 2 copies the transaction id.
        for (size_t i = 0; i < raw.size() && i < len && static_cast<int>(i) < rule.raw_echo_prefix; ++i)
          raw[i] = f[i];
        plan.writes.push_back({0, std::move(raw)});
        return plan;
      }
      default:
        break;
    }
  }

  // An exception rule answers with its code, 1 by default, without asking the responder.
  Outcome o = (have_rule && rule.kind == Rule::kException)
                  ? Outcome::Exception(static_cast<uint8_t>(Or(rule.param, 1)))
                  : responder.Answer(q, st);
  if (o.kind == Outcome::kSilent) return plan;
  if (o.kind == Outcome::kClose) {
    plan.close = true;
    return plan;
  }
  // Exception replies set the high bit of the request's code: code 3 with code 2 gives PDU {0x83,
  // 0x02}.
  if (o.kind == Outcome::kException) o.pdu = {static_cast<uint8_t>(q.fc | 0x80), o.code};

  // The reply reuses the request's transaction and protocol ids; the length bytes are placeholders
  // until SetLength.
  std::vector<uint8_t> rep(f, f + 4);
  rep.push_back(0);
  rep.push_back(0);
  rep.push_back(q.unit);
  rep.insert(rep.end(), o.pdu.begin(), o.pdu.end());
  SetLength(rep);

  if (!have_rule) {
    plan.writes.push_back({0, std::move(rep)});
    return plan;
  }
  // Only a normal read reply that contains its byte count (rep[8]) may have its values changed.
  const bool read_reply = o.kind == Outcome::kReply && q.base_fc >= 1 && q.base_fc <= 4 && rep.size() >= 9;
  switch (rule.kind) {
    case Rule::kDelay:
      plan.writes.push_back({Or(rule.ms, 200), std::move(rep)});
      plan.sent_event = true;
      break;
    case Rule::kLate:
      plan.hold = true;
      plan.hold_gap_ms = Or(rule.ms, 50);
      plan.writes.push_back({0, std::move(rep)});
      break;
    case Rule::kForeignTid:
      plan.writes.push_back({0, Foreign(rep, 0)});
      // The Foreign frame goes out at once, and the real reply follows after rule.ms, 75 ms by
      // default.
      plan.writes.push_back({Or(rule.ms, 75), std::move(rep)});
      break;
    case Rule::kForeignTidStream:
      plan.stream = true;
      plan.stream_ms = Or(rule.ms, 20);
      plan.stream_for_ms = rule.param;
      plan.stream_frame = std::move(rep);
      break;
    case Rule::kSplit: {
      std::vector<int> sizes = rule.pieces;
      // With no pieces and no param there is one piece of half the reply: a 12-byte reply goes out
      // as bytes 0 to 5 at once, then bytes 6 to 11 after the gap.
      if (sizes.empty()) sizes.push_back(Or(rule.param, static_cast<int>(rep.size() / 2)));
      const int gap = Or(rule.ms, 50);
      size_t at = 0;
      for (int n : sizes) {
        // Negative sizes count as 0, and a piece never runs past the reply's end.
        const size_t end = std::min(rep.size(), at + static_cast<size_t>(std::max(n, 0)));
        plan.writes.push_back({plan.writes.empty() ? 0 : gap,
                               std::vector<uint8_t>(rep.begin() + static_cast<long>(at), rep.begin() + static_cast<long>(end))});
        at = end;
      }
      // Any bytes left after the listed pieces go out in one last write.
      if (at < rep.size())
        plan.writes.push_back({gap, std::vector<uint8_t>(rep.begin() + static_cast<long>(at), rep.end())});
      break;
    }
    case Rule::kShort:
      rep.resize(std::min(rep.size(), static_cast<size_t>(Or(rule.param, 8))));
      plan.writes.push_back({0, std::move(rep)});
      break;
    case Rule::kShortThenLost:
      rep.resize(std::min(rep.size(), static_cast<size_t>(Or(rule.param, 5))));
      plan.writes.push_back({0, std::move(rep)});
      plan.lost = true;
      break;
    case Rule::kWrongUnit:
      rep[6] = static_cast<uint8_t>(rule.param >= 0 ? rule.param : rep[6] ^ 1);
      plan.writes.push_back({0, std::move(rep)});
      break;
    case Rule::kWrongByte3:
      rep[3] = static_cast<uint8_t>(rule.param >= 0 ? rule.param : rep[3] ^ 1);
      plan.writes.push_back({0, std::move(rep)});
      break;
    case Rule::kWrongLength: {
      // Only -1 means unset here, so other negative params shrink the length; the sum wraps modulo
      // 65536.
      int d = rule.param != -1 ? rule.param : 1;
      uint16_t l = static_cast<uint16_t>(Be16(&rep[4]) + d);
      rep[4] = static_cast<uint8_t>(l >> 8);
      rep[5] = static_cast<uint8_t>(l & 0xFF);
      plan.writes.push_back({0, std::move(rep)});
      break;
    }
    case Rule::kWrongFc:
      rep[7] = static_cast<uint8_t>(rule.param >= 0 ? rule.param : rep[7] + 1);
      plan.writes.push_back({0, std::move(rep)});
      break;
    case Rule::kEchoStartHigh:
      // rep[8] is the first byte after the function code: the address high byte in a write echo,
      // the byte count in a read reply.
      if (rep.size() >= 9) rep[8] = static_cast<uint8_t>(rep[8] ^ Or(rule.param, 1));
      plan.writes.push_back({0, std::move(rep)});
      break;
    case Rule::kFewerValues:
    case Rule::kMoreValues:
      if (read_reply) {
        // k counts bytes: whole registers for codes 3 and 4, whole bit bytes for 1 and 2. Reading
        // 3 registers with param 1 removes 2 bytes, so the byte count goes from 6 to 4.
        size_t unit_bytes = (q.base_fc >= 3) ? 2 : 1;
        size_t k = static_cast<size_t>(Or(rule.param, 1)) * unit_bytes;
        size_t have = rep.size() - 9;
        if (rule.kind == Rule::kFewerValues) {
          k = std::min(k, have);
          rep.resize(rep.size() - k);
          rep[8] = static_cast<uint8_t>(have - k);
        } else {
          for (size_t i = 0; i < k; ++i) rep.push_back(i % 2 ? 0xEF : 0xBE);
          rep[8] = static_cast<uint8_t>(have + k);
        }
        // The byte count and the MBAP length both follow the new size.
        SetLength(rep);
      }
      plan.writes.push_back({0, std::move(rep)});
      break;
    case Rule::kPaddingBits:
      if (read_reply && q.base_fc <= 2 && q.qty % 8 != 0)
        rep.back() = static_cast<uint8_t>(rep.back() | (0xFF << (q.qty % 8)));
      plan.writes.push_back({0, std::move(rep)});
      break;
    default:  // kException (already applied)
      plan.writes.push_back({0, std::move(rep)});
      break;
  }
  return plan;
}

}  // namespace zvsim
