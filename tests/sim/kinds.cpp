// "kind" lines of description files.
#include "sim/internal.h"

namespace zvsim {

bool ConfigureKind(TcpDevice& dev, const std::string& name, const KindOptions& opts, std::string* err) {
  if (name == "k8k") {
    K8kConfig cfg;
    if (!ParseK8kOptions(opts, &cfg, err)) return false;
    dev.ConfigureK8k(cfg);
    return true;
  }
  if (err) *err = "unknown kind " + name;
  return false;
}

}  // namespace zvsim
