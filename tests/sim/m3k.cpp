// 3K module kind: ids, firmware registers per model, no 0x6002 register.
#include "sim/internal.h"

namespace zvsim {

namespace {

constexpr uint16_t kNotHere = 0x6002;

// Devices without the register at 0x6002: reads there raise exception 2.
class NoRegister6002Kind : public DeviceKind {
 public:
  bool Handle(DeviceLogic&, const Request& q, ConnState&, Outcome* out) override {
    if (!IsReadAt(q, kNotHere)) return false;
    *out = Outcome::Exception(2);
    return true;
  }
};

// Input bases of the firmware revision and date (wire addresses).
void FirmwareBases(uint16_t id, uint16_t* revision, uint16_t* date) {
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

}  // namespace

std::shared_ptr<DeviceKind> MakeNoRegister6002Kind() { return std::make_shared<NoRegister6002Kind>(); }

void TcpDevice::Configure3k(const M3kConfig& cfg) {
  Banks& b = banks(1);
  b.set_input(0x1002, cfg.id);
  uint16_t rev, date;
  FirmwareBases(cfg.id, &rev, &date);
  b.set_inputs(rev, {cfg.revision[0], cfg.revision[1]});
  b.set_inputs(date, {cfg.date[0], cfg.date[1]});
  SetKind(MakeNoRegister6002Kind());
}

bool Parse3kOptions(const KindOptions& o, M3kConfig* cfg, std::string* err) {
  return OptKnown(o, {"id", "revision", "date"}, err) && OptNumber(o, "id", &cfg->id, err) &&
         OptPair(o, "revision", cfg->revision, err) && OptPair(o, "date", cfg->date, err);
}

}  // namespace zvsim
