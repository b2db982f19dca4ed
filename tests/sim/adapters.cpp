// Bus adapter kinds (7K, 73K) and the V0K unit probe.
#include "sim/internal.h"

namespace zvsim {

namespace {
// kMaxSlots caps how many slot entries are written, whatever the list length.
constexpr uint16_t kMaxSlots = 40;
}

namespace {
// The slot count register of a configuration.
template <class Config>
uint16_t SlotCount(const Config& cfg) {
  // An explicit count wins even when it differs from the list. Otherwise the list size is used, or
  // 2 when the list is empty; for example, count -1 with three slot ids gives 3.
  if (cfg.count >= 0) return static_cast<uint16_t>(cfg.count);
  return cfg.slot_ids.empty() ? uint16_t(2) : static_cast<uint16_t>(cfg.slot_ids.size());
}

// The 7K registers and slot images in one unit's banks; the kind serving its
// counter blocks.
std::shared_ptr<DeviceKind> Write7k(Banks& b, const Adapter7kConfig& cfg) {
  b.set_holding(0x1003, cfg.revision);
  b.set_holdings(0x1010, {cfg.date[0], cfg.date[1]});
  // Module id n lies at 0x110E + n; entry 2 is the slot-count register.
  b.set_holding(0x110E, cfg.slot0_id);
  // Slot n goes to 0x110E + n. n = 2 is skipped because 0x1110 is the slot-count register, which
  // is written after the loop. So slot_ids[0] lands at 0x110F, slot_ids[1] is dropped and
  // slot_ids[2] lands at 0x1111.
  for (size_t n = 1; n <= cfg.slot_ids.size() && n <= kMaxSlots; ++n)
    if (n != 2) b.set_holding(static_cast<uint16_t>(0x110E + n), cfg.slot_ids[n - 1]);
  b.set_holding(0x1110, SlotCount(cfg));
  b.set_holdings(0x1118, {cfg.alarm, cfg.status});
  return Apply7kSlots(b, cfg);
}
}  // namespace

// Unit 1 gets id 0x0200 in input 0x1002, and the kind returned for its slots becomes the device's
// kind.
void TcpDevice::Configure7k(const Adapter7kConfig& cfg) {
  banks(1).set_input(0x1002, 0x0200);
  std::shared_ptr<DeviceKind> kind = Write7k(banks(1), cfg);
  set_zero_quantity_ok(true);
  SetKind(kind);
}

// For another unit only the registers are written. The returned kind is discarded, so the device's
// kind and its zero-quantity setting stay as they were.
void TcpDevice::Configure7kUnit(uint8_t unit, uint16_t id, const Adapter7kConfig& cfg) {
  banks(unit).set_input(0x1002, id);
  Write7k(banks(unit), cfg);
}

void TcpDevice::Configure73k(const Adapter73kConfig& cfg) {
  Banks& b = banks(1);
  b.set_input(0x6002, 0x7355);
  b.set_inputs(0x602D, {cfg.revision[0], cfg.revision[1], cfg.date[0], cfg.date[1]});
  b.set_input(0x6064, SlotCount(cfg));
  b.set_input(0x6065, cfg.status1);
  b.set_input(0x6068, cfg.status2);
  // Slot 1 goes to 0x606C and slot 40 to 0x6093; entries past 40 are ignored.
  for (size_t n = 1; n <= cfg.slot_ids.size() && n <= kMaxSlots; ++n)
    b.set_input(static_cast<uint16_t>(0x606C + n - 1), cfg.slot_ids[n - 1]);
  b.set_input(0x6146, cfg.io_mode);
  Apply73kSlots(b, cfg);
  set_zero_quantity_ok(true);
  SetKind(Make73kKind(cfg));
}

// Only the id register is set before the kind is switched.
void TcpDevice::ConfigureV0k(uint16_t id) {
  banks(1).set_input(0x1002, id);
  SetKind(MakeNoRegister6002Kind());
}

void TcpDevice::ConfigureV0k(const V0kConfig& cfg) {
  Banks& b = banks(1);
  b.set_input(0x1002, cfg.id);
  b.set_inputs(0x1006, {cfg.revision[0], cfg.revision[1]});
  if (cfg.date_set) b.set_inputs(0x1007, {cfg.date[0], cfg.date[1]});
  const auto n = static_cast<uint16_t>(cfg.slots.size());
  // A negative amount or last falls back to the slot count. The slot list itself is written
  // without the kMaxSlots cap.
  b.set_input(0x300D, cfg.amount >= 0 ? static_cast<uint16_t>(cfg.amount) : n);
  b.set_input(0x303E, cfg.last >= 0 ? static_cast<uint16_t>(cfg.last) : n);
  for (uint16_t s = 0; s < n; ++s) b.set_input(static_cast<uint16_t>(0x302A + s), cfg.slots[s]);
  b.set_inputs(0x300E, {cfg.status1, cfg.status2});
  for (size_t s = 0; s < cfg.slot_status.size(); ++s)
    b.set_input(static_cast<uint16_t>(0x3016 + s), cfg.slot_status[s]);
  SetKind(MakeNoRegister6002Kind());
}

// The checks short-circuit, so the first failure leaves its reason in *err. amount and last are
// read into locals and copied only when given, so otherwise cfg keeps its own value, where a
// negative value means the slot count.
bool ParseV0kOptions(const KindOptions& o, V0kConfig* cfg, std::string* err) {
  uint16_t amount = 0, last = 0;
  if (!OptKnown(o, {"id", "revision", "date", "slots", "amount", "last", "status1", "status2", "slot-status"},
                err) ||
      !OptNumber(o, "id", &cfg->id, err) || !OptPair(o, "revision", cfg->revision, err) ||
      !OptPair(o, "date", cfg->date, err) || !OptList(o, "slots", &cfg->slots, err) ||
      !OptNumber(o, "amount", &amount, err) || !OptNumber(o, "last", &last, err) ||
      !OptNumber(o, "status1", &cfg->status1, err) || !OptNumber(o, "status2", &cfg->status2, err) ||
      !OptList(o, "slot-status", &cfg->slot_status, err))
    return false;
  cfg->date_set = o.count("date") != 0;
  if (o.count("amount")) cfg->amount = amount;
  if (o.count("last")) cfg->last = last;
  return true;
}

bool Parse7kOptions(const KindOptions& all, Adapter7kConfig* cfg, std::string* err) {
  // Working on a copy leaves the caller's options unchanged while ParseSlotModuleOptions handles o
  // before OptKnown checks it.
  KindOptions o = all;
  if (!ParseSlotModuleOptions(o, &cfg->modules, err)) return false;
  uint16_t count = 0;
  if (!OptKnown(o, {"count", "slots", "slot0", "revision", "date", "alarm", "status"}, err) ||
      !OptNumber(o, "count", &count, err) || !OptList(o, "slots", &cfg->slot_ids, err) ||
      !OptNumber(o, "slot0", &cfg->slot0_id, err) || !OptNumber(o, "revision", &cfg->revision, err) ||
      !OptPair(o, "date", cfg->date, err) || !OptNumber(o, "alarm", &cfg->alarm, err) ||
      !OptNumber(o, "status", &cfg->status, err))
    return false;
  // count is set only when given, so SlotCount otherwise falls back to the slot list.
  if (o.count("count")) cfg->count = count;
  return true;
}

bool Parse73kOptions(const KindOptions& all, Adapter73kConfig* cfg, std::string* err) {
  KindOptions o = all;
  if (!ParseSlotModuleOptions(o, &cfg->modules, err)) return false;
  uint16_t count = 0;
  if (!OptKnown(o, {"count", "slots", "revision", "date", "io-mode", "status1", "status2"}, err) ||
      !OptNumber(o, "count", &count, err) || !OptList(o, "slots", &cfg->slot_ids, err) ||
      !OptPair(o, "revision", cfg->revision, err) || !OptPair(o, "date", cfg->date, err) ||
      !OptNumber(o, "io-mode", &cfg->io_mode, err) || !OptNumber(o, "status1", &cfg->status1, err) ||
      !OptNumber(o, "status2", &cfg->status2, err))
    return false;
  // Likewise, an absent count leaves SlotCount to use the slot list.
  if (o.count("count")) cfg->count = count;
  return true;
}

}  // namespace zvsim
