// Slot modules of the simulated 7K and 73K bus adapters: the simulator's
// own module table, the IO images and settings, the 7K counter registers.
#include "sim/internal.h"

namespace zvsim {

namespace {

// Module ids by family, with their channel counts.
struct ModuleRow {
  uint16_t id;
  SlotFamily family;
  uint8_t channels;
};

// SlotFamilyOf searches this table linearly. The channel count sets how many values each module
// maps into the IO image.
const ModuleRow kModules[] = {
    {0x8755, SlotFamily::kDI, 4},   {0x8758, SlotFamily::kDI, 4},   {0x8785, SlotFamily::kDI, 4},
    {0x8788, SlotFamily::kDI, 4},   {0x8705, SlotFamily::kDI, 4},   {0x8708, SlotFamily::kDI, 4},
    {0x8455, SlotFamily::kDI, 16},  {0x8458, SlotFamily::kDI, 16},  {0x8255, SlotFamily::kDI, 8},
    {0x8258, SlotFamily::kDI, 8},   {0x3305, SlotFamily::kDO, 2},   {0x3307, SlotFamily::kDO, 2},
    {0x3755, SlotFamily::kDO, 4},   {0x3758, SlotFamily::kDO, 4},   {0x3753, SlotFamily::kDO, 4},
    {0x3759, SlotFamily::kDO, 4},   {0x3757, SlotFamily::kDO, 4},   {0x3750, SlotFamily::kDO, 4},
    {0x3705, SlotFamily::kDO, 4},   {0x3455, SlotFamily::kDO, 16},  {0x3458, SlotFamily::kDO, 16},
    {0x3255, SlotFamily::kDO, 8},   {0x3258, SlotFamily::kDO, 8},   {0x3203, SlotFamily::kDO, 8},
    {0x9755, SlotFamily::kAI, 4},   {0x9758, SlotFamily::kAI, 4},   {0x9753, SlotFamily::kAI, 4},
    {0x9759, SlotFamily::kAI, 4},   {0x9785, SlotFamily::kAI, 4},   {0x9788, SlotFamily::kAI, 4},
    {0x9783, SlotFamily::kAI, 4},   {0x9789, SlotFamily::kAI, 4},   {0x9787, SlotFamily::kAI, 4},
    {0x9780, SlotFamily::kAI, 4},   {0x9253, SlotFamily::kAI, 8},   {0x9285, SlotFamily::kAI, 8},
    {0x7358, SlotFamily::kAO, 2},   {0x7353, SlotFamily::kAO, 2},   {0x7385, SlotFamily::kAO, 2},
    {0x7388, SlotFamily::kAO, 2},   {0x7383, SlotFamily::kAO, 2},   {0x7753, SlotFamily::kAO, 4},
    {0x7785, SlotFamily::kAO, 4},   {0x0858, SlotFamily::kCounter, 1}, {0x0853, SlotFamily::kCounter, 1},
    {0x4355, SlotFamily::kRTD, 2},  {0x4358, SlotFamily::kTC, 2},
};

// 7K slot n owns 32 holding registers from 0x2000 + 32 (n - 1), so slot 3 starts at 0x2040.
constexpr uint16_t kBlockBase = 0x2000;
// 73K slot n keeps its configuration words and coils from 0x3000 + 0x200 (n - 1).
constexpr uint16_t kConfigBase = 0x3000;
// Also the spacing of each slot's IO start when the 73K map is in fixed mode (mode 0).
constexpr uint16_t kFixStride = 0x200;
// Offsets inside a counter block: the value is read at +10, the control word sits at +11 and the
// selector at +20.
constexpr uint16_t kWordValue = 10, kWordControl = 11, kWordSelector = 20;
// When this bit is set in the control word, a read of the value word returns the stored count
// instead of the current one.
constexpr uint16_t kStoredBit = 0x0100;

// In the 7K image, inputs go to discrete bits; DO and AO go to coils.
bool IsInput(SlotFamily f) {
  return f == SlotFamily::kDI || f == SlotFamily::kAI || f == SlotFamily::kRTD || f == SlotFamily::kTC;
}
// Digital modules take one bit per channel, and all others take 16.
bool IsDigital(SlotFamily f) { return f == SlotFamily::kDI || f == SlotFamily::kDO; }

// Bits of the 7K image of one module from `start` on.
void PutBits(Banks& b, SlotFamily f, uint16_t start, const SlotModule& m, uint8_t channels) {
  // Channels are laid out back to back, least significant bit first, with missing values taken as
  // 0. For a 4-channel AI module, channel 1 holding 0x0003 sets bits start+16 and start+17, and
  // the module spans 64 bits.
  for (uint8_t c = 0; c < channels; ++c) {
    uint16_t v = c < m.values.size() ? m.values[c] : 0;
    int width = IsDigital(f) ? 1 : 16;
    for (int k = 0; k < width; ++k) {
      uint16_t a = static_cast<uint16_t>(start + c * width + k);
      bool on = ((v >> k) & 1) != 0;
      if (IsInput(f))
        b.set_discrete(a, on);
      else
        b.set_coil(a, on);
    }
  }
}

// Counter slots of either adapter: block of 32 holding registers at
// 0x2000 + 32 (n - 1); word 10 by the control word, the selected values.
class CounterBlocks {
 public:
  // block is the first register of the slot's 32-register block. init and compare hold full 32-bit
  // values.
  struct Counter {
    uint16_t block;
    uint16_t current, stored;
    uint32_t init, compare;
  };
  explicit CounterBlocks(std::vector<Counter> counters) : counters_(std::move(counters)) {}

  // The mutex serialises access from several connections. A read returns false after refreshing
  // the value word, so the standard handler answers with it. A write that starts at a selector
  // returns true with the standard reply. Only the first counter that matches a request acts.
  bool Handle(DeviceLogic& dev, const Request& q, Outcome* out) {
    std::lock_guard<std::mutex> l(mu_);
    for (Counter& c : counters_) {
      Banks& b = dev.banks(q.unit);
      const uint16_t value = static_cast<uint16_t>(c.block + kWordValue);
      const uint16_t sel = static_cast<uint16_t>(c.block + kWordSelector);
      // The sum is computed in int, so a read at 0x2000 with quantity 16 covers the value word
      // 0x200A of the first block.
      if (q.base_fc == 3 && q.addr <= value && value < q.addr + q.qty) {
        b.set_holding(value, (b.holding(c.block + kWordControl) & kStoredBit) ? c.stored : c.current);
        return false;
      }
      // Only a write that starts exactly at the selector counts. Side effects follow only when the
      // standard write succeeded.
      if (q.base_fc == 16 && q.addr == sel) {
        *out = dev.Standard(q);
        if (out->kind != Outcome::kReply) return true;
        const uint16_t which = b.holding(sel);
        // Selector 8 picks init and 10 picks compare; any other selector changes nothing.
        uint32_t* slot = which == 8 ? &c.init : which == 10 ? &c.compare : nullptr;
        // Writing the selector plus two words stores low at sel+1 and high at sel+2: 0x5678 and
        // 0x1234 give 0x12345678.
        if (q.qty >= 3 && slot) *slot = static_cast<uint32_t>(b.holding(sel + 2)) << 16 | b.holding(sel + 1);
        // Writing the selector alone copies the chosen value back into sel+1 (low) and sel+2
        // (high) for a later read. A quantity of 2 does neither.
        if (q.qty == 1 && slot)
          b.set_holdings(static_cast<uint16_t>(sel + 1),
                         {static_cast<uint16_t>(*slot & 0xFFFF), static_cast<uint16_t>(*slot >> 16)});
        return true;
      }
    }
    return false;
  }

 private:
  std::mutex mu_;
  std::vector<Counter> counters_;
};

// The counters of the modules in slot order.
std::vector<CounterBlocks::Counter> CountersOf(const std::vector<uint16_t>& ids,
                                               const std::vector<SlotModule>& modules) {
  std::vector<CounterBlocks::Counter> out;
  for (size_t n = 1; n <= ids.size(); ++n) {
    if (SlotFamilyOf(ids[n - 1], nullptr) != SlotFamily::kCounter) continue;
    static const SlotModule kEmpty;
    const SlotModule& m = n <= modules.size() ? modules[n - 1] : kEmpty;
    // The block follows the slot's position among all slots, so a counter in slot 2 uses 0x2020.
    // The current count is the module's first value, or 0.
    out.push_back({static_cast<uint16_t>(kBlockBase + 32 * (n - 1)), m.values.empty() ? uint16_t(0) : m.values[0],
                   m.stored, m.init, m.compare});
  }
  return out;
}

// 7K: no register 0x6002, counter blocks.
class Adapter7kKind : public DeviceKind {
 public:
  explicit Adapter7kKind(std::vector<CounterBlocks::Counter> counters)
      : base_(MakeNoRegister6002Kind()), counters_(std::move(counters)) {}

  bool Handle(DeviceLogic& dev, const Request& q, ConnState& st, Outcome* out) override {
    // The counters see a request only when the base kind has not already answered it.
    if (base_->Handle(dev, q, st, out)) return true;
    return counters_.Handle(dev, q, out);
  }

 private:
  std::shared_ptr<DeviceKind> base_;
  CounterBlocks counters_;
};

// 73K: status clears, the IO map mode write, the holding-register windows
// with answering neighbours, counter blocks.
class Adapter73kKind : public DeviceKind {
 public:
  // cfg is copied because a later mode write changes io_mode here.
  explicit Adapter73kKind(const Adapter73kConfig& cfg)
      : cfg_(cfg), counters_(CountersOf(cfg.slot_ids, cfg.modules)) {}

  bool Handle(DeviceLogic& dev, const Request& q, ConnState& st, Outcome* out) override {
    Banks& b = dev.banks(q.unit);
    {
      std::lock_guard<std::mutex> l(mu_);
      // A mode written on an earlier connection applies from the next one on.
      if (pending_ && st.conn > pending_conn_) {
        pending_ = false;
        cfg_.io_mode = pending_mode_;
        b.set_input(0x6146, pending_mode_);
        Apply73kSlots(b, cfg_);
      }
    }
    const bool holding = q.base_fc == 3 || q.base_fc == 6 || q.base_fc == 16;
    if (holding) {
      // A quantity of 0 counts as one register. Reading 16 from 0x5FF0 ends at 0x5FFF, a guard, so
      // the request gets exception 2.
      const uint32_t first = q.addr, last = q.base_fc == 6 ? q.addr : q.addr + (q.qty ? q.qty : 1) - 1u;
      for (uint32_t g : kGuards)
        if (first <= g && g <= last) {
          *out = Outcome::Exception(2);
          return true;
        }
    }
    if (q.base_fc == 6 || q.base_fc == 16) {
      *out = dev.Standard(q);
      // Side effects follow only a successful write.
      if (out->kind != Outcome::kReply) return true;
      const uint32_t first = q.addr, last = q.base_fc == 6 ? q.addr : q.addr + q.qty - 1u;
      auto wrote = [&](uint16_t reg) { return first <= reg && reg <= last; };
      // Writing 0 or 2 to 0x611B, or 0 to 0x603B, clears input registers 0x6065 and 0x6068.
      if ((wrote(0x611B) && (b.holding(0x611B) == 0 || b.holding(0x611B) == 2)) ||
          (wrote(0x603B) && b.holding(0x603B) == 0)) {
        b.set_input(0x6065, 0);
        b.set_input(0x6068, 0);
      }
      // The mode is only recorded here; the next connection applies it.
      if (wrote(0x610A)) {
        std::lock_guard<std::mutex> l(mu_);
        pending_ = true;
        pending_mode_ = b.holding(0x610A);
        pending_conn_ = st.conn;
      }
      if (q.base_fc == 16) counters_.Handle(dev, q, out);  // keeps the reply
      return true;
    }
    // Reads go through the counters, which return false so the standard path still answers.
    return counters_.Handle(dev, q, out);
  }

 private:
  // Holding registers next to the net table (0x6000-0x6011), the logic
  // start register (0x8000) and the two windows (0x8675-0x86C4,
  // 0x8880-0x88CF).
  static constexpr uint16_t kGuards[] = {0x5FFF, 0x6012, 0x7FFF, 0x8001, 0x8674, 0x86C5, 0x887F, 0x88D0};
  // Guards cfg_ and the pending fields, which any connection may touch.
  std::mutex mu_;
  Adapter73kConfig cfg_;
  bool pending_ = false;
  uint16_t pending_mode_ = 0;
  int pending_conn_ = 0;
  CounterBlocks counters_;
};
}  // namespace

// Unknown ids give kNone with 0 channels. channels may be null.
SlotFamily SlotFamilyOf(uint16_t id, uint8_t* channels) {
  for (const ModuleRow& r : kModules)
    if (r.id == id) {
      if (channels) *channels = r.channels;
      return r.family;
    }
  if (channels) *channels = 0;
  return SlotFamily::kNone;
}

// Type 5 marks modules without an IO mapping: counters, unknown ids and DO 0x3203. Apply73kSlots
// skips them.
uint8_t SlotModbusType(uint16_t id) {
  switch (SlotFamilyOf(id, nullptr)) {
    case SlotFamily::kDI: return 1;
    case SlotFamily::kDO: return id == 0x3203 ? 5 : 2;
    case SlotFamily::kAO: return 3;
    case SlotFamily::kAI: case SlotFamily::kRTD: case SlotFamily::kTC: return 4;
    default: return 5;
  }
}

// Input and output bit ranges are handed out separately in slot order unless io<n> fixes a start,
// and a fixed start does not advance the running count. DI 4 followed by AI 4 puts the DI at 0 and
// the AI at 4, after which the next input starts at 68. The start is written to block word 6 for
// inputs or word 7 for outputs.
std::shared_ptr<DeviceKind> Apply7kSlots(Banks& b, const Adapter7kConfig& cfg) {
  uint16_t in = 0, out = 0;
  for (size_t n = 1; n <= cfg.slot_ids.size(); ++n) {
    uint8_t ch = 0;
    const SlotFamily f = SlotFamilyOf(cfg.slot_ids[n - 1], &ch);
    static const SlotModule kEmpty;
    const SlotModule& m = n <= cfg.modules.size() ? cfg.modules[n - 1] : kEmpty;
    const uint16_t block = static_cast<uint16_t>(kBlockBase + 32 * (n - 1));
    for (const auto& w : m.words) b.set_holding(static_cast<uint16_t>(block + w.first), w.second);
    // Counter and unknown slots get only their block words.
    if (f == SlotFamily::kNone || f == SlotFamily::kCounter) continue;
    const uint16_t bits = static_cast<uint16_t>(ch * (IsDigital(f) ? 1 : 16));
    uint16_t& next = IsInput(f) ? in : out;
    const uint16_t start = m.io_start >= 0 ? static_cast<uint16_t>(m.io_start) : next;
    if (m.io_start < 0) next = static_cast<uint16_t>(next + bits);
    b.set_holding(static_cast<uint16_t>(block + (IsInput(f) ? 6 : 7)), start);
    PutBits(b, f, start, m, ch);
  }
  // The counters come from the same slot list, so their blocks match the words written above.
  return std::make_shared<Adapter7kKind>(CountersOf(cfg.slot_ids, cfg.modules));
}

std::shared_ptr<DeviceKind> Make73kKind(const Adapter73kConfig& cfg) { return std::make_shared<Adapter73kKind>(cfg); }

// In mode 0 each slot starts at 0x200 (n - 1). Otherwise slots pack per Modbus type at one address
// per channel. In mode 1, DI 4 in slot 1 starts at 0, DI 16 in slot 2 at 4, and AI in slot 3 at
// input 0.
void Apply73kSlots(Banks& b, const Adapter73kConfig& cfg) {
  uint16_t next[5] = {0, 0, 0, 0, 0};  // by Modbus type
  for (size_t n = 1; n <= cfg.slot_ids.size(); ++n) {
    uint8_t ch = 0;
    const SlotFamily f = SlotFamilyOf(cfg.slot_ids[n - 1], &ch);
    const uint8_t type = SlotModbusType(cfg.slot_ids[n - 1]);
    static const SlotModule kEmpty;
    const SlotModule& m = n <= cfg.modules.size() ? cfg.modules[n - 1] : kEmpty;
    const uint16_t config = static_cast<uint16_t>(kConfigBase + kFixStride * (n - 1));
    for (const auto& w : m.words) b.set_holding(static_cast<uint16_t>(config + w.first), w.second);
    for (uint16_t c : m.coils) b.set_coil(static_cast<uint16_t>(config + c), true);
    // Type-5 slots still get their configuration words and coils.
    if (type == 5) continue;
    uint16_t start;
    if (cfg.io_mode == 0) {
      start = static_cast<uint16_t>(kFixStride * (n - 1));
    } else {
      start = next[type];
      next[type] = static_cast<uint16_t>(next[type] + ch);
    }
    for (uint8_t c = 0; c < ch; ++c) {
      const uint16_t v = c < m.values.size() ? m.values[c] : 0;
      const uint16_t a = static_cast<uint16_t>(start + c);
      switch (f) {
        case SlotFamily::kDI: b.set_discrete(a, v != 0); break;
        case SlotFamily::kDO: b.set_coil(a, v != 0); break;
        case SlotFamily::kAO: b.set_holding(a, v); break;
        // AI, RTD and TC values land in input registers.
        default: b.set_input(a, v); break;
      }
    }
  }
}

// Kind-line keys of the modules: values<n>=v,...  words<n>=w,v,w,v,...
// coils<n>=offset,...  io<n>=start  stored<n>= init<n>= compare<n>= (low
// words only through the description file: 0 to 0xFFFF).
bool ParseSlotModuleOptions(KindOptions& o, std::vector<SlotModule>* modules, std::string* err) {
  // Takes every key made of a known prefix followed by digits, fills that slot's module and erases
  // the key. All other keys are left for the kind.
  for (auto it = o.begin(); it != o.end();) {
    static const char* const kKeys[] = {"values", "words", "coils", "io", "stored", "init", "compare"};
    const char* key = nullptr;
    size_t n = 0;
    for (const char* k : kKeys) {
      const std::string p = k;
      // At least one digit must follow the prefix, and nothing else. "values3" means slot 3, while
      // "values" and "values3a" are left in place.
      if (it->first.size() > p.size() && it->first.compare(0, p.size(), p) == 0 &&
          it->first.find_first_not_of("0123456789", p.size()) == std::string::npos) {
        key = k;
        n = std::stoul(it->first.substr(p.size()));
        break;
      }
    }
    if (key == nullptr) {
      ++it;
      continue;
    }
    // Slot numbers run from 1 to 40.
    if (n < 1 || n > 40) {
      if (err) *err = "bad slot number in " + it->first;
      return false;
    }
    // Growing the vector gives lower slots default modules.
    if (modules->size() < n) modules->resize(n);
    SlotModule& m = (*modules)[n - 1];
    // A one-entry map lets OptList and OptNumber parse just this value under the bare key.
    KindOptions one{{key, it->second}};
    std::vector<uint16_t> list;
    uint16_t v = 0;
    const std::string name = key;
    if (name == "values" || name == "words" || name == "coils") {
      if (!OptList(one, key, &list, err)) return false;
      if (name == "values") m.values = list;
      if (name == "coils") m.coils = list;
      if (name == "words") {
        // The list must hold word,value pairs: "words2=4,100" sets block word 4 to 100.
        if (list.size() % 2 != 0) {
          if (err) *err = "words need word,value pairs: " + it->second;
          return false;
        }
        for (size_t i = 0; i < list.size(); i += 2) m.words.push_back({list[i], list[i + 1]});
      }
    } else {
      // Single numbers are parsed as 16-bit values.
      if (!OptNumber(one, key, &v, err)) return false;
      if (name == "io") m.io_start = v;
      if (name == "stored") m.stored = v;
      if (name == "init") m.init = v;
      if (name == "compare") m.compare = v;
    }
    it = o.erase(it);
  }
  return true;
}

}  // namespace zvsim
