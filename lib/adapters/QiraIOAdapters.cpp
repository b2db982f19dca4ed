// The central object's slot-addressed dispatch and adapter forwarding.
// Per call: a range test, an index, then the object's own operation.
#include <type_traits>

#include "adapters/Adapter73K.h"
#include "adapters/Adapter7K.h"
#include "adapters/AdapterApi.h"
#include "core/QiraIO.h"
#include "module3k/Module3K.h"

namespace {

// Marks an operation that a 3K module does not serve.
struct No3KBranch {};

// The 3K module, 7K adapter or 73K adapter behind a handle, in this order
// of ranges; on3K gets the module, onAdapter either adapter. 4002 for a
// handle outside the ranges (a 3K one too when there is no 3K branch),
// past its vector's end or on an empty entry.
template <class F3K, class FAdapter>
auto Dispatch(CQiraIO& io, int handle, F3K&& on3K, FAdapter&& onAdapter)
    -> decltype(onAdapter(static_cast<CAdapter7K*>(nullptr))) {
    if constexpr (!std::is_same_v<std::decay_t<F3K>, No3KBranch>) {
        CModule3K* module = nullptr;
        if (io.MappingConnectionHandle_K3K(handle, &module)) return on3K(CQiraIO::Live(module));
    }
    CAdapter7K* a7k = nullptr;
    if (io.MappingConnectionHandle_PB7K(handle, &a7k)) return onAdapter(CQiraIO::Live(a7k));
    CAdapter73K* a73k = nullptr;
    if (io.MappingConnectionHandle_K73K(handle, &a73k)) return onAdapter(CQiraIO::Live(a73k));
    throw zv::kErrBadHandle;
}

// The adapter of one family behind a handle; 4002 for any other handle,
// one past the vector or an empty entry.
template <class T>
T* Adapter(CQiraIO& io, bool (CQiraIO::*lookup)(int, T**), int handle) {
    T* adapter = nullptr;
    if (!(io.*lookup)(handle, &adapter)) throw zv::kErrBadHandle;
    return CQiraIO::Live(adapter);
}

}  // namespace

#define ZV_3K(name, args) [&](CModule3K* m) { return m->name args; }
#define ZV_NO3K(name, args) No3KBranch{}
#define ZV_DISPATCH_DEFINE(ret, name, params, args, branch3K, k73)                              \
    ret CQiraIO::name ZV_SLOT_PREPEND(int handle, ZV_SLOT_PREPEND(u8 slot, params)) {          \
        return Dispatch(*this, handle, branch3K(name, args),                                    \
                        [&](auto* adapter) { return adapter->name ZV_SLOT_PREPEND(slot, args); }); \
    }
ZV_DISPATCH_OPS(ZV_DISPATCH_DEFINE)
#undef ZV_DISPATCH_DEFINE
#undef ZV_NO3K
#undef ZV_3K

#define ZV_K73_DEFINE(ret, method, op, params, args, exported, exportArgs) \
    ret CQiraIO::method ZV_SLOT_PREPEND(int handle, params) {             \
        return Adapter(*this, &CQiraIO::MappingConnectionHandle_K73K, handle)->op args; \
    }
#define ZV_7K_DEFINE(ret, method, op, params, args, exported, exportArgs) \
    ret CQiraIO::method ZV_SLOT_PREPEND(int handle, params) {            \
        return Adapter(*this, &CQiraIO::MappingConnectionHandle_PB7K, handle)->op args; \
    }
ZV_K73_FORWARD_OPS(ZV_K73_DEFINE)
ZV_7K_FORWARD_OPS(ZV_7K_DEFINE)
#undef ZV_K73_DEFINE
#undef ZV_7K_DEFINE
