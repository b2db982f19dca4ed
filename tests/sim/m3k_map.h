// The 3K model map: every register and coil block of each 3K model, typed
// from the model table (sim/m3k_table.h), and a typed view on a device's
// banks by (block, channel).
//
//   zvsim::M3kConfig cfg;
//   cfg.id = 0x3387;
//   cfg.strict = true;                       // only the model's blocks answer
//   dev.Configure3k(cfg);                    // defaults, id, revision, date
//   zvsim::M3kMap map(dev.banks(1), 0x3387);
//   map.Set("counter value", 1, 0x12345678); // high word first
//   map.SetMask("DO safe", 0, 8, 0xA5);      // coil block, bit i = channel i
//   map.SetRevision("2.1");
//
// Blocks stay views on the plain banks: where two blocks of a model share
// registers (DI filter and counter filter, the T3885's trigger words and
// pulse counts, the K3387's relay current and reset counts, the K3373's,
// K3345's and K3343's revision and date), writing one shows in the other.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/sim.h"

namespace zvsim {

enum class Space { kCoil, kDiscrete, kHolding, kInput };

// One block of a model's map. Names are the table's row labels without
// " base (...)": "DI", "DO safe", "counter value", "pulse width-1",
// "relay reset-time", "TC sensor", "revision", "date", ...
struct M3kBlock {
  std::string name;
  Space space = Space::kHolding;
  uint16_t base = 0;    // wire address of channel 0
  int width = 1;        // registers per channel (coil blocks: 1)
  int channels = 0;     // physical (+ virtual where the block has them)
  bool low_first = false;  // 32-bit values low word first (AI floats, scaling)
  int end() const { return base + width * channels; }  // one past the last
};

// The model table's rows: label -> nine cells (K3385 ... T3875), "—" for a
// dash.
const std::map<std::string, std::vector<std::string>>& M3kTableRows();

// The blocks of the model an id (current, alias or legacy) creates; empty
// for an id of no model.
const std::vector<M3kBlock>& M3kBlocks(uint16_t id);

// Column of the model table (0 K3385 ... 8 T3875) for an id, -1 for none.
int M3kModelColumn(uint16_t id);

// True when [addr, addr + qty) lies inside one block of the model in that
// space (what a strict device serves, beside the id and probe registers).
bool M3kInBlock(uint16_t id, Space space, uint32_t addr, uint32_t qty);

// Typed access to a 3K device's banks. Unknown block names, channels outside
// a block or values of the wrong shape throw std::invalid_argument.
class M3kMap {
 public:
  M3kMap(Banks& banks, uint16_t id);

  const M3kBlock& block(const std::string& name) const;
  bool has(const std::string& name) const;

  // Registers: width 1 takes the low 16 bits, width 2 the 32-bit value in
  // the block's word order. Coil and discrete blocks: bit 0.
  void Set(const std::string& name, int ch, uint32_t value);
  uint32_t Get(const std::string& name, int ch) const;
  // All words of a channel (the six of a relay reset time).
  void SetWords(const std::string& name, int ch, const std::vector<uint16_t>& words);
  std::vector<uint16_t> Words(const std::string& name, int ch) const;
  // Coil and discrete blocks: count channels from start, bit i = start + i.
  void SetMask(const std::string& name, int start, int count, uint32_t mask);
  uint32_t Mask(const std::string& name, int start, int count) const;

  // Firmware words at the model's bases: "b0.b1" (e.g. "3.3") as the first
  // revision word, the second 0; the date in binary (first word month << 8 |
  // two-digit year, second word day) or BCD (0xMMDD, 0x20YY).
  void SetRevision(const std::string& text);
  void SetDate(int year, int month, int day, bool bcd);

  // Analog and temperature values, in the block's word order:
  // "AI float" an IEEE single (low half first); the scaling parameters
  // ("scaling X1" ... "scaling offset") value x 1000 as an i32, low word
  // first; "TC value", "TC minimum", "TC maximum" counts of the sensor's
  // unit, high word first, a negative count in one's complement (-100 is
  // 0xFFFFFF9B); kTcFault is the fault value.
  static constexpr uint32_t kTcFault = 0x7FFFFFFF;
  void SetFloat(const std::string& name, int ch, float value);
  float Float(const std::string& name, int ch) const;
  void SetScaling(const std::string& name, int ch, double value);
  double Scaling(const std::string& name, int ch) const;
  void SetTc(const std::string& name, int ch, int32_t counts);
  int32_t Tc(const std::string& name, int ch) const;

  // Zeroes every block, then filters and pulse widths 1 and the virtual
  // channels' sensor types 20: values every read-back check accepts.
  void Defaults();

 private:
  Banks& banks_;
  uint16_t id_;
  const std::vector<M3kBlock>& blocks_;
};

}  // namespace zvsim
