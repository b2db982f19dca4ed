// The exported adapter and slot-addressed channel functions, generated from
// the lists of AdapterApi.h in their order: the generic channel functions,
// the K73_ channel functions, the K73_ and 7K adapter functions; then the
// firmware functions of the K73_ family.
#include <exception>

#include "adapters/AdapterApi.h"
#include "core/QiraIO.h"
#include "core/zv_export.h"
#include "zvio.h"

namespace {

// A single out-value handed to a method: the method writes a local copy,
// which reaches the caller's variable only when the call returns (not when
// it throws).
template <class T>
class Kept {
public:
    explicit Kept(T* out) : out_(out), exceptions_(std::uncaught_exceptions()) {}
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;
    ~Kept() {
        if (std::uncaught_exceptions() == exceptions_) *out_ = value_;
    }
    operator T*() { return &value_; }

private:
    T* out_;
    T value_{};
    int exceptions_;
};

template <class T>
Kept<T> Keep(T* out) {
    return Kept<T>(out);
}

// The one wrapper: a method with a result writes it through out on
// success (zv_get); one without returns only its code (zv_call).
template <class T, class F>
int Run(T* out, F&& f) noexcept {
    return zv_get(out, f);
}
template <class F>
int Run(std::nullptr_t, F&& f) noexcept {
    return zv_call(f);
}

// The generic channel functions refuse 73K handles (4001) before anything.
void Refuse73K(int handle) {
    if (zv::InHandleRange(handle, zv::kBase73K)) throw zv::kErrUnknownModel;
}

}  // namespace

// The out-parameter of a method's result in its export, and what the
// wrapper gets for it.
#define ZV_OUT_void
#define ZV_OUT_u8 , u8* out
#define ZV_OUT_u16 , u16* out
#define ZV_OUT_u32 , u32* out
#define ZV_OUT_int , int* out
#define ZV_OUT_double , double* out
#define ZV_RESULT_void nullptr
#define ZV_RESULT_u8 out
#define ZV_RESULT_u16 out
#define ZV_RESULT_u32 out
#define ZV_RESULT_int out
#define ZV_RESULT_double out
#define ZV_EXPORT_PARAMS(ret, params) (int handle ZV_SLOT_PREPEND_TAIL params ZV_OUT_##ret)
#define ZV_SLOT_PREPEND_TAIL(...) __VA_OPT__(, ) __VA_ARGS__

// Expands to nothing for NONE, else to emit(name, ...).
#define ZV_EXPORTED_NONE ~, ZV_EXPORT_SKIP_,
#define ZV_EXPORT_PICK_(tag, how, ...) how
#define ZV_EXPORT_PICK(...) ZV_EXPORT_PICK_(__VA_ARGS__)
#define ZV_EXPORT_SKIP_(...)
#define ZV_IF_EXPORTED(name, emit) ZV_EXPORT_PICK(ZV_EXPORTED_##name, emit, ~)

// Generic channel functions.
#define ZV_GENERIC_EXPORT(ret, name, params, args, branch3K, k73)                         \
    int name ZV_EXPORT_PARAMS(ret, (u8 slot ZV_SLOT_PREPEND_TAIL params)) {              \
        return Run(ZV_RESULT_##ret, [&] {                                                 \
            Refuse73K(handle);                                                            \
            return zvio.name ZV_SLOT_PREPEND(handle, ZV_SLOT_PREPEND(slot, args));        \
        });                                                                               \
    }
ZV_DISPATCH_OPS(ZV_GENERIC_EXPORT)

// K73_ channel functions: every handle goes on to the method.
#define ZV_K73_CHANNEL_EMIT_(k73, ret, name, params, args)                                         \
    int K73_##k73 ZV_EXPORT_PARAMS(ret, (u8 slot ZV_SLOT_PREPEND_TAIL params)) {                  \
        return Run(ZV_RESULT_##ret,                                                                \
                   [&] { return zvio.name ZV_SLOT_PREPEND(handle, ZV_SLOT_PREPEND(slot, args)); }); \
    }
#define ZV_K73_CHANNEL_EXPORT(ret, name, params, args, branch3K, k73) \
    ZV_IF_EXPORTED(k73, ZV_K73_CHANNEL_EMIT_)(k73, ret, name, params, args)
ZV_DISPATCH_OPS(ZV_K73_CHANNEL_EXPORT)

// K73_, AO7K_, DO7K_ and Adp7K_ adapter functions.
#define ZV_FORWARD_EMIT_(exported, ret, method, params, exportArgs)                            \
    int exported ZV_EXPORT_PARAMS(ret, params) {                                                \
        return Run(ZV_RESULT_##ret, [&] { return zvio.method ZV_SLOT_PREPEND(handle, exportArgs); }); \
    }
#define ZV_FORWARD_EXPORT(ret, method, op, params, args, exported, exportArgs) \
    ZV_IF_EXPORTED(exported, ZV_FORWARD_EMIT_)(exported, ret, method, params, exportArgs)
ZV_K73_FORWARD_OPS(ZV_FORWARD_EXPORT)
ZV_7K_FORWARD_OPS(ZV_FORWARD_EXPORT)

// Firmware of any device handle, as the ZVIO_ functions give it.
int K73_ReadFirmwareDate(int handle, uint16_t* date) {
    return zv_call([&] {
        u16 local[2];
        zvio.ReadFirmwareDate(handle, local);
        date[0] = local[0];
        date[1] = local[1];
    });
}
int K73_ReadFirmwareRevision(int handle, uint8_t* revision) {
    return zv_call([&] {
        u8 local[4];
        zvio.ReadFirmwareRevision(handle, local);
        for (int i = 0; i < 4; ++i) revision[i] = local[i];
    });
}
