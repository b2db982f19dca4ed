// 3K module kind: ids, firmware registers per model, no 0x6002 register, and
// the model map (typed blocks, defaults, strict serving).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "sim/internal.h"
#include "sim/m3k_map.h"
#include "sim/m3k_table.h"

namespace zvsim {

namespace {

// Register missing on plain 3K devices and answered by both kinds below.
constexpr uint16_t kNotHere = 0x6002;
constexpr uint16_t kIdRegister = 0x1002;     // input
constexpr uint16_t kProbeRegister = 0x1000;  // holding
// The model table has nine model columns, and column 4 is the K3373.
constexpr int kColumns = 9;
constexpr int kK3373 = 4;

// Devices without the register at 0x6002: reads there raise exception 2.
class NoRegister6002Kind : public DeviceKind {
 public:
  bool Handle(DeviceLogic&, const Request& q, ConnState&, Outcome* out) override {
    // Other requests return false and get the standard handling.
    if (!IsReadAt(q, kNotHere)) return false;
    *out = Outcome::Exception(2);
    return true;
  }
};

// Input bases of the firmware revision and date (wire addresses).
void FirmwareBases(uint16_t id, uint16_t* revision, uint16_t* date) {
  // On the first three models' ids the date base is the revision base plus one, so the revision's
  // second word and the date's first word share register 4103.
  switch (id) {
    case 0x3373: case 0x154:  // K3373
    case 0x3345: case 0x155:  // K3345
    case 0x3343: case 0x156:  // K3343
      *revision = 4102;
      *date = 4103;
      return;
    default:
      *revision = 4141;
      *date = 4143;
      return;
  }
}

using Rows = std::map<std::string, std::vector<std::string>>;

}  // namespace

const Rows& M3kTableRows() {
  // Built once, the first time it is called. Lines are split on '|' with the first character
  // skipped; cells are trimmed and all-blank cells dropped. Only rows with a label plus nine cells
  // are kept, and a repeated label replaces the earlier row.
  static const Rows rows = [] {
    Rows out;
    std::istringstream lines(kM3kModelTable);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.empty()) continue;
      std::vector<std::string> cells;
      std::istringstream cellStream(line.substr(1));
      std::string cell;
      while (std::getline(cellStream, cell, '|')) {
        const size_t a = cell.find_first_not_of(' '), b = cell.find_last_not_of(' ');
        if (a != std::string::npos) cells.push_back(cell.substr(a, b - a + 1));
      }
      if (cells.size() != kColumns + 1) continue;
      std::string label = cells[0];
      cells.erase(cells.begin());
      out[label] = cells;
    }
    return out;
  }();
  return rows;
}

namespace {

int Cell(const std::string& label, int col) {
  const std::string& v = M3kTableRows().at(label).at(static_cast<size_t>(col));
  // A dash cell gives -1. std::stoi throws on any other non-numeric text, and at() throws for an
  // unknown label or column.
  return v == "—" ? -1 : std::stoi(v);
}

int Count(const std::string& label, int col) {
  const int v = Cell(label, col);
  // A dash counts as no channels.
  return v < 0 ? 0 : v;
}

bool StartsWith(const std::string& s, const char* p) { return s.compare(0, std::string(p).size(), p) == 0; }

// Channels of a block: its function's count, widened by the virtual count
// for the TC and RTD value, minimum, maximum, reset, unit and sensor blocks;
// the math blocks hold the virtual channels only.
int Channels(const std::string& name, int col) {
  // The order of the tests matters: "counter power-fail" must match before the "counter" prefix
  // and "DIO" before "DI". A block name that no rule matches throws, so every base row needs one.
  if (name == "revision" || name == "date" || name == "safe-status" || name == "logic") return 1;
  if (name == "internal-register" || name == "work-register") return Count("internal-register count", col);
  if (name == "counter power-fail") return Count("DI count", col);
  if (StartsWith(name, "counter")) return Count("counter count", col);
  if (StartsWith(name, "DIO")) return Count("DIO count", col);
  if (StartsWith(name, "DI")) return Count("DI count", col);
  if (StartsWith(name, "DO") || StartsWith(name, "relay")) return Count("DO count", col);
  if (StartsWith(name, "pulse")) return Count("pulse count", col);
  if (StartsWith(name, "AI") || StartsWith(name, "scaling")) return Count("AI count", col);
  if (StartsWith(name, "AO")) return Count("AO count", col);
  // For "TC value" with 4 physical and 2 virtual channels this returns 6; "TC math" gets 2 and "TC
  // status" 4.
  for (const char* fam : {"RTD", "TC"}) {
    if (!StartsWith(name, fam)) continue;
    const int physical = Count(std::string(fam) + " count", col);
    const int virt = Count(std::string(fam) + " virtual count", col);
    if (name == std::string(fam) + " math") return virt;
    if (name == std::string(fam) + " status") return physical;
    return physical + virt;
  }
  throw std::logic_error("3K block without a channel rule: " + name);
}

int Width(const std::string& name, int col) {
  // The six-word relay reset time is tested before the "relay" prefix, which would give 2, and
  // "scaling mode" before the "scaling" prefix.
  if (name == "relay reset-time") return 6;
  if (name == "pulse width-1" || name == "pulse width-2") return Count("32-bit pulse-width flag", col) ? 2 : 1;
  if (name == "scaling mode") return 1;
  if (name == "counter value" || name == "pulse count" || StartsWith(name, "relay") || name == "TC value" ||
      name == "TC minimum" || name == "TC maximum" || name == "AI float" || StartsWith(name, "scaling") ||
      name == "revision" || name == "date")
    return 2;
  return 1;
}

// Only rows labelled "<name> base (<space>...)" with a number in this model's column become
// blocks, in the map's sorted label order; the text after " base (" picks HR, IR, coil, or
// discrete for anything else.
std::vector<M3kBlock> BuildBlocks(int col) {
  std::vector<M3kBlock> out;
  for (const auto& row : M3kTableRows()) {
    const std::string& label = row.first;
    const size_t at = label.find(" base (");
    if (at == std::string::npos) continue;
    const int base = Cell(label, col);
    if (base < 0) continue;
    M3kBlock b;
    b.name = label.substr(0, at);
    const std::string space = label.substr(at + 7);
    if (StartsWith(space, "HR")) b.space = Space::kHolding;
    else if (StartsWith(space, "IR")) b.space = Space::kInput;
    else if (StartsWith(space, "coil")) b.space = Space::kCoil;
    else b.space = Space::kDiscrete;
    // On the K3373 the float inputs sit in holding registers whatever the table's space says.
    if (b.name == "AI float" && col == kK3373) b.space = Space::kHolding;
    b.base = static_cast<uint16_t>(base);
    b.width = Width(b.name, col);
    b.channels = Channels(b.name, col);
    // AI floats and scaling parameters other than the mode store 32-bit values low word first;
    // every other two-word block is high word first.
    b.low_first = b.name == "AI float" || (StartsWith(b.name, "scaling") && b.name != "scaling mode");
    out.push_back(b);
  }
  if (col == kK3373) {  // from firmware 3 on, the K3373's inputs are read from 0
    // Copies the K3373's "DI" block to a second block at base 0, so the inputs answer at both
    // places; a "DI" block must exist in that column.
    M3kBlock b = *std::find_if(out.begin(), out.end(), [](const M3kBlock& x) { return x.name == "DI"; });
    b.name = "DI firmware-3";
    b.base = 0;
    out.push_back(b);
  }
  return out;
}

// Codes 3, 6, 16 and any other code map to holding registers.
Space SpaceOf(uint8_t fc) {
  switch (fc) {
    case 1: case 5: case 15: return Space::kCoil;
    case 2: return Space::kDiscrete;
    case 4: return Space::kInput;
    default: return Space::kHolding;
  }
}

// Strict 3K device: only the model's blocks, the id and the probe register.
class Strict3kKind : public DeviceKind {
 public:
  explicit Strict3kKind(uint16_t id) : id_(id) {}
  bool Handle(DeviceLogic&, const Request& q, ConnState&, Outcome* out) override {
    switch (q.base_fc) {
      // Diagnostics and unknown codes return false and go to the standard handling.
      case 1: case 2: case 3: case 4: case 5: case 6: case 15: case 16: break;
      default: return false;  // diagnostics and unknown codes as usual
    }
    if (IsReadAt(q, kNotHere)) {
      *out = Outcome::Exception(2);
      return true;
    }
    // Single writes cover one item, since their qty field holds the value.
    const uint32_t qty = (q.base_fc == 5 || q.base_fc == 6) ? 1 : q.qty;
    // Single reads of the id or probe register are let through even though they lie in no block;
    // qty 0 also passes.
    if (q.base_fc == 4 && q.addr == kIdRegister && qty <= 1) return false;
    if (q.base_fc == 3 && q.addr == kProbeRegister && qty <= 1) return false;
    // A request is served only if its whole range lies inside one block, otherwise it raises
    // exception 2: a holding read at 0x1000 with qty 2 fails unless a block covers it.
    if (M3kInBlock(id_, SpaceOf(q.base_fc), q.addr, qty)) return false;
    *out = Outcome::Exception(2);
    return true;
  }

 private:
  uint16_t id_;
};

}  // namespace

int M3kModelColumn(uint16_t id) {
  switch (id) {
    // Several ids lead to one column, so every id listed on a row gets the same block layout.
    case 0x3385: case 0x3388: case 0x150: return 0;
    case 0x3383: case 0x151: return 1;
    case 0x3387: case 0x152: return 2;
    case 0x3375: case 0x3378: case 0x153: return 3;
    case 0x3373: case 0x154: return 4;
    case 0x3345: case 0x155: return 5;
    case 0x3343: case 0x156: return 6;
    case 0x3885: return 7;
    case 0x3875: return 8;
    default: return -1;
  }
}

const std::vector<M3kBlock>& M3kBlocks(uint16_t id) {
  // One block list per column plus an empty one at index kColumns, which ids of no model receive;
  // it is built once and never changed, so references to it stay valid.
  static const std::vector<std::vector<M3kBlock>> all = [] {
    std::vector<std::vector<M3kBlock>> v;
    for (int col = 0; col < kColumns; ++col) v.push_back(BuildBlocks(col));
    v.emplace_back();  // no model
    return v;
  }();
  const int col = M3kModelColumn(id);
  return all[static_cast<size_t>(col < 0 ? kColumns : col)];
}

bool M3kInBlock(uint16_t id, Space space, uint32_t addr, uint32_t qty) {
  for (const M3kBlock& b : M3kBlocks(id))
    if (b.space == space && addr >= b.base && addr + qty <= static_cast<uint32_t>(b.end())) return true;
  return false;
}

// ---- typed view ----------------------------------------------------------------

M3kMap::M3kMap(Banks& banks, uint16_t id) : banks_(banks), id_(id), blocks_(M3kBlocks(id)) {}

bool M3kMap::has(const std::string& name) const {
  // Blocks are searched in order, and the first block with the name wins.
  for (const M3kBlock& b : blocks_)
    if (b.name == name) return true;
  return false;
}

const M3kBlock& M3kMap::block(const std::string& name) const {
  for (const M3kBlock& b : blocks_)
    if (b.name == name) return b;
  throw std::invalid_argument("no 3K block \"" + name + "\" on this model");
}

namespace {

uint16_t Address(const M3kBlock& b, int ch) {
  if (ch < 0 || ch >= b.channels) throw std::invalid_argument("channel outside block " + b.name);
  // With base 300 and width 2, channel 3 is at 306; out-of-range channels throw before any bank is
  // touched.
  return static_cast<uint16_t>(b.base + b.width * ch);
}

bool IsBits(const M3kBlock& b) { return b.space == Space::kCoil || b.space == Space::kDiscrete; }

}  // namespace

void M3kMap::SetWords(const std::string& name, int ch, const std::vector<uint16_t>& words) {
  const M3kBlock& b = block(name);
  const uint16_t a = Address(b, ch);
  // Bit blocks have no words, and the count must equal the block's width, so a relay reset time
  // takes exactly six words.
  if (IsBits(b) || words.size() != static_cast<size_t>(b.width))
    throw std::invalid_argument("words of the wrong shape for " + name);
  if (b.space == Space::kHolding) banks_.set_holdings(a, words);
  else banks_.set_inputs(a, words);
}

std::vector<uint16_t> M3kMap::Words(const std::string& name, int ch) const {
  const M3kBlock& b = block(name);
  const uint16_t a = Address(b, ch);
  if (IsBits(b)) throw std::invalid_argument("no words in coil block " + name);
  const size_t n = static_cast<size_t>(b.width);
  return b.space == Space::kHolding ? banks_.holdings(a, n) : banks_.inputs(a, n);
}

void M3kMap::Set(const std::string& name, int ch, uint32_t value) {
  const M3kBlock& b = block(name);
  const uint16_t a = Address(b, ch);
  if (IsBits(b)) {
    if (b.space == Space::kCoil) banks_.set_coil(a, value & 1);
    else banks_.set_discrete(a, value & 1);
    return;
  }
  // With high word first, 0x12345678 is stored as {0x1234, 0x5678}; low_first blocks store
  // {0x5678, 0x1234}. Width-1 blocks keep only the low 16 bits.
  const uint16_t hi = static_cast<uint16_t>(value >> 16), lo = static_cast<uint16_t>(value & 0xFFFF);
  if (b.width == 1) SetWords(name, ch, {lo});
  else if (b.width == 2) SetWords(name, ch, b.low_first ? std::vector<uint16_t>{lo, hi} : std::vector<uint16_t>{hi, lo});
  else throw std::invalid_argument("use SetWords for " + name);
}

uint32_t M3kMap::Get(const std::string& name, int ch) const {
  const M3kBlock& b = block(name);
  const uint16_t a = Address(b, ch);
  if (IsBits(b)) return b.space == Space::kCoil ? banks_.coil(a) : banks_.discrete(a);
  const std::vector<uint16_t> w = Words(name, ch);
  if (b.width == 1) return w[0];
  // Reassembles the value in the same word order Set uses.
  if (b.width == 2) return b.low_first ? (uint32_t(w[1]) << 16 | w[0]) : (uint32_t(w[0]) << 16 | w[1]);
  throw std::invalid_argument("use Words for " + name);
}

void M3kMap::SetMask(const std::string& name, int start, int count, uint32_t mask) {
  const M3kBlock& b = block(name);
  if (!IsBits(b) || count < 0 || count > 32) throw std::invalid_argument("not a mask of " + name);
  // Each channel is set on its own, so a range that runs past the block throws after the channels
  // before it have been written.
  for (int i = 0; i < count; ++i) Set(name, start + i, (mask >> i) & 1);
}

uint32_t M3kMap::Mask(const std::string& name, int start, int count) const {
  const M3kBlock& b = block(name);
  if (!IsBits(b) || count < 0 || count > 32) throw std::invalid_argument("not a mask of " + name);
  uint32_t m = 0;
  for (int i = 0; i < count; ++i) m |= Get(name, start + i) << i;
  return m;
}

void M3kMap::SetRevision(const std::string& text) {
  unsigned b0 = 0, b1 = 0;
  char dot = 0;
  std::istringstream in(text);
  // Each part must be 0 to 255: "2.1" is stored as 0x0201 followed by a zero word.
  if (!(in >> b0 >> dot >> b1) || dot != '.' || b0 > 255 || b1 > 255)
    throw std::invalid_argument("revision \"" + text + "\" is not b0.b1");
  uint16_t rev, date;
  FirmwareBases(id_, &rev, &date);
  banks_.set_inputs(rev, {static_cast<uint16_t>(b0 << 8 | b1), 0});
}

void M3kMap::SetDate(int year, int month, int day, bool bcd) {
  uint16_t rev, date;
  FirmwareBases(id_, &rev, &date);
  // In binary, 15 March 2024 gives {0x0318, 15}; in BCD it gives {0x0315, 0x2024}, with the
  // century always written as 20.
  const int yy = year % 100;
  auto Bcd = [](int v) { return static_cast<uint16_t>((v / 1000 % 10) << 12 | (v / 100 % 10) << 8 | (v / 10 % 10) << 4 | v % 10); };
  if (bcd) banks_.set_inputs(date, {Bcd(month * 100 + day), Bcd(2000 + yy)});
  else banks_.set_inputs(date, {static_cast<uint16_t>(month << 8 | yy), static_cast<uint16_t>(day)});
}

// ---- analog and temperature values ------------------------------------------------

void M3kMap::SetFloat(const std::string& name, int ch, float value) {
  if (name != "AI float") throw std::invalid_argument("not a float block: " + name);
  uint32_t bits;
  // memcpy copies the float's bit pattern unchanged into the 32-bit value that Set splits low word
  // first.
  std::memcpy(&bits, &value, sizeof bits);
  Set(name, ch, bits);
}

float M3kMap::Float(const std::string& name, int ch) const {
  if (name != "AI float") throw std::invalid_argument("not a float block: " + name);
  const uint32_t bits = Get(name, ch);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

namespace {

bool IsScalingParameter(const std::string& name) { return StartsWith(name, "scaling") && name != "scaling mode"; }

bool IsTcValue(const std::string& name) { return name == "TC value" || name == "TC minimum" || name == "TC maximum"; }

}  // namespace

void M3kMap::SetScaling(const std::string& name, int ch, double value) {
  if (!IsScalingParameter(name)) throw std::invalid_argument("not a scaling parameter: " + name);
  // Rounded to thousandths as a signed 32-bit value: 1.5 is stored as 1500, and -0.25 as -250
  // (0xFFFFFF06).
  Set(name, ch, static_cast<uint32_t>(static_cast<int32_t>(std::lround(value * 1000.0))));
}

double M3kMap::Scaling(const std::string& name, int ch) const {
  if (!IsScalingParameter(name)) throw std::invalid_argument("not a scaling parameter: " + name);
  return static_cast<int32_t>(Get(name, ch)) / 1000.0;
}

void M3kMap::SetTc(const std::string& name, int ch, int32_t counts) {
  if (!IsTcValue(name)) throw std::invalid_argument("not a TC value block: " + name);
  // Negating in 64 bits keeps the magnitude of the most negative count; a negative count is stored
  // as the bitwise NOT of its magnitude.
  const uint32_t magnitude = counts < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(counts)) : static_cast<uint32_t>(counts);
  Set(name, ch, counts < 0 ? ~magnitude : magnitude);
}

int32_t M3kMap::Tc(const std::string& name, int ch) const {
  if (!IsTcValue(name)) throw std::invalid_argument("not a TC value block: " + name);
  const uint32_t v = Get(name, ch);
  // A set top bit means a one's-complement negative: 0xFFFFFF9B is read back as -100, and
  // 0xFFFFFFFF (negative zero) as 0.
  return (v & 0x80000000u) ? -static_cast<int32_t>(~v) : static_cast<int32_t>(v);
}

void M3kMap::Defaults() {
  for (const M3kBlock& b : blocks_) {
    // Revision and date are left for the caller to write.
    if (b.name == "revision" || b.name == "date") continue;
    for (int ch = 0; ch < b.channels; ++ch) {
      if (IsBits(b)) Set(b.name, ch, 0);
      else SetWords(b.name, ch, std::vector<uint16_t>(static_cast<size_t>(b.width), 0));
    }
  }
  // Runs after the zeroing, so these blocks end at 1; writing one of two blocks that share
  // registers writes both.
  for (const char* name : {"DI filter", "counter filter", "pulse width-1", "pulse width-2"}) {
    if (!has(name)) continue;
    for (int ch = 0; ch < block(name).channels; ++ch) Set(name, ch, 1);
  }
  const int col = M3kModelColumn(id_);
  for (const char* fam : {"RTD", "TC"}) {
    const std::string sensor = std::string(fam) + " sensor";
    if (!has(sensor)) continue;
    // Only the virtual channels, which follow the physical ones, get sensor type 20.
    for (int ch = Count(std::string(fam) + " count", col); ch < block(sensor).channels; ++ch) Set(sensor, ch, 20);
  }
}

// ---- the kind --------------------------------------------------------------------

std::shared_ptr<DeviceKind> MakeNoRegister6002Kind() { return std::make_shared<NoRegister6002Kind>(); }

void TcpDevice::Configure3k(const M3kConfig& cfg) {
  Banks& b = banks(1);
  // Defaults runs before the id, revision and date are written, so those writes are not undone.
  M3kMap(b, cfg.id).Defaults();
  b.set_input(kIdRegister, cfg.id);
  uint16_t rev, date;
  FirmwareBases(cfg.id, &rev, &date);
  b.set_inputs(rev, {cfg.revision[0], cfg.revision[1]});
  // The date is written last, so where the date base is the revision base plus one the date's
  // first word replaces the revision's second.
  b.set_inputs(date, {cfg.date[0], cfg.date[1]});
  if (cfg.strict) SetKind(std::make_shared<Strict3kKind>(cfg.id));
  else SetKind(MakeNoRegister6002Kind());
}

bool Parse3kOptions(const KindOptions& o, M3kConfig* cfg, std::string* err) {
  // Unknown keys are rejected before any value is parsed, evaluation stops at the first failure,
  // and absent keys keep cfg's existing values.
  return OptKnown(o, {"id", "revision", "date", "strict"}, err) && OptNumber(o, "id", &cfg->id, err) &&
         OptPair(o, "revision", cfg->revision, err) && OptPair(o, "date", cfg->date, err) &&
         OptBool(o, "strict", &cfg->strict, err);
}

}  // namespace zvsim
