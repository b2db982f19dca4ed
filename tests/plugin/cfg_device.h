// The configuration-holding K8K device now lives in the simulator library.
#pragma once

#include "sim/cfg_device.h"

namespace cfgsim {
using zvsim::CfgKind;
using zvsim::Commit;
using zvsim::ConfigureCfgDevice;
}  // namespace cfgsim
