// K8K module kind.
#include "sim/internal.h"

namespace zvsim {

namespace {
class K8kKind : public DeviceKind {
 public:
  explicit K8kKind(const K8kConfig& cfg) : cfg_(cfg) {}
  bool Handle(DeviceLogic&, const Request&, ConnState&, Outcome*) override { return false; }
 private:
  K8kConfig cfg_;
};
}  // namespace

std::shared_ptr<DeviceKind> MakeK8kKind(const K8kConfig& cfg) { return std::make_shared<K8kKind>(cfg); }

}  // namespace zvsim

namespace zvsim {
bool ParseK8kOptions(const KindOptions&, K8kConfig*, std::string*) { return true; }
}  // namespace zvsim
