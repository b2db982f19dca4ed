// The K8K module behind a handle, for the functions that take K8K handles
// only: 4002 for a handle outside 100001..109999, past the end of the K8K
// vector or of a disconnected module. Internal to lib/core.
#pragma once
#include "core/QiraIO.h"

namespace zv {

inline CModule8K* K8KModule(CQiraIO& io, int handle) {
    CModule8K* m = nullptr;
    if (!io.MappingConnectionHandle_K8K(handle, &m)) throw kErrBadHandle;
    return CQiraIO::Live(m);
}

}  // namespace zv
