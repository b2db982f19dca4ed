// The exported 3K functions: one call of the central object's forwarding
// method each (module3k/Ops3K.inc). By-value getters write their result
// only when the method returned; arrays and the pointers of the X forms go
// to the module, which fills them. Message3K_Start/Stop: lib/push/Message3K.cpp.
#include "core/QiraIO.h"
#include "core/zv_export.h"
#include "zvio.h"

namespace {

// A 73K adapter handle given to the DO_*_W pair, which serves 3K modules only.
bool Is73KHandle(int h) { return zv::InHandleRange(h, zv::kBase73K); }

}  // namespace

// Each macro builds one exported function E. It calls the central method C inside a lambda that
// captures by reference and returns zv_call's int, so every argument reaches C as the caller
// passed it. M is unused here; the central method alone picks the module operation.
#define ZV3K_R1(E, C, M) \
    int E(int h, uint8_t ch) { return zv_call([&] { zvio.C(h, ch); }); }
#define ZV3K_RN(E, C, M) \
    int E(int h, uint8_t s, uint8_t c) { return zv_call([&] { zvio.C(h, s, c); }); }
#define ZV3K_S8(E, C, M) \
    int E(int h, uint8_t ch, uint8_t v) { return zv_call([&] { zvio.C(h, ch, v); }); }
#define ZV3K_S16(E, C, M) \
    int E(int h, uint8_t ch, uint16_t v) { return zv_call([&] { zvio.C(h, ch, v); }); }
#define ZV3K_S32(E, C, M) \
    int E(int h, uint8_t ch, uint32_t v) { return zv_call([&] { zvio.C(h, ch, v); }); }
#define ZV3K_SD(E, C, M) \
    int E(int h, uint8_t ch, double v) { return zv_call([&] { zvio.C(h, ch, v); }); }
// The G shapes pass the out pointer and a value-returning lambda to zv_get. The value comes from
// the same-named shape in QiraIO3K.cpp: ZV3K_G16 there returns u16, and here it fills a uint16_t.
#define ZV3K_G8(E, C, M) \
    int E(int h, uint8_t ch, uint8_t* out) { return zv_get(out, [&] { return zvio.C(h, ch); }); }
#define ZV3K_G16(E, C, M) \
    int E(int h, uint8_t ch, uint16_t* out) { return zv_get(out, [&] { return zvio.C(h, ch); }); }
#define ZV3K_G32(E, C, M) \
    int E(int h, uint8_t ch, uint32_t* out) { return zv_get(out, [&] { return zvio.C(h, ch); }); }
#define ZV3K_GD(E, C, M) \
    int E(int h, uint8_t ch, double* out) { return zv_get(out, [&] { return zvio.C(h, ch); }); }
#define ZV3K_MS(E, C, M) \
    int E(int h, uint8_t s, uint8_t c, uint32_t m) { return zv_call([&] { zvio.C(h, s, c, m); }); }
// The mirror of ZV3K_MS: a set sends the mask by value, while a get brings it back through zv_get
// and not through a pointer the module fills.
#define ZV3K_MG(E, C, M)                                                   \
    int E(int h, uint8_t s, uint8_t c, uint32_t* mask) {                   \
        return zv_get(mask, [&] { return zvio.C(h, s, c); });              \
    }
// Unlike the G shapes, the W shapes go through zv_call and give the array pointer to the central
// method, which passes it on to the module. How many elements get filled is up to the module.
#define ZV3K_W16(E, C, M) \
    int E(int h, uint8_t s, uint8_t c, uint16_t* v) { return zv_call([&] { zvio.C(h, s, c, v); }); }
#define ZV3K_W32(E, C, M) \
    int E(int h, uint8_t s, uint8_t c, uint32_t* v) { return zv_call([&] { zvio.C(h, s, c, v); }); }
#define ZV3K_WD(E, C, M) \
    int E(int h, uint8_t s, uint8_t c, double* v) { return zv_call([&] { zvio.C(h, s, c, v); }); }
// The status-word shapes take no channel: V16 sends one u16, and R16 returns one through zv_get.
#define ZV3K_V16(E, C, M) \
    int E(int h, uint16_t status) { return zv_call([&] { zvio.C(h, status); }); }
#define ZV3K_R16(E, C, M) \
    int E(int h, uint16_t* status) { return zv_get(status, [&] { return zvio.C(h); }); }
#define ZV3K_A0(E, C, M) \
    int E(int h) { return zv_call([&] { zvio.C(h); }); }
#define ZV3K_P16(E, C, M) \
    int E(int h, uint8_t ch, uint16_t* w) { return zv_call([&] { zvio.C(h, ch, w); }); }
#define ZV3K_SP16(E, C, M)                                                 \
    int E(int h, uint8_t ch, uint16_t w1, uint16_t w2) {                   \
        return zv_call([&] { zvio.C(h, ch, w1, w2); });                    \
    }
#define ZV3K_SP32(E, C, M)                                                 \
    int E(int h, uint8_t ch, uint32_t w1, uint32_t w2) {                   \
        return zv_call([&] { zvio.C(h, ch, w1, w2); });                    \
    }
#define ZV3K_GP16(E, C, M)                                                 \
    int E(int h, uint8_t ch, uint16_t* w1, uint16_t* w2) {                 \
        return zv_call([&] { zvio.C(h, ch, w1, w2); });                    \
    }
#define ZV3K_GP32(E, C, M)                                                 \
    int E(int h, uint8_t ch, uint32_t* w1, uint32_t* w2) {                 \
        return zv_call([&] { zvio.C(h, ch, w1, w2); });                    \
    }
#define ZV3K_WP16(E, C, M)                                                 \
    int E(int h, uint8_t s, uint8_t c, uint16_t* w1, uint16_t* w2) {       \
        return zv_call([&] { zvio.C(h, s, c, w1, w2); });                  \
    }
#define ZV3K_WP32(E, C, M)                                                 \
    int E(int h, uint8_t s, uint8_t c, uint32_t* w1, uint32_t* w2) {       \
        return zv_call([&] { zvio.C(h, s, c, w1, w2); });                  \
    }
#define ZV3K_DEV(E, C, M)                                                  \
    int E(int h, uint8_t ch, uint8_t a, uint8_t b) {                       \
        return zv_call([&] { zvio.C(h, ch, a, b); });                      \
    }
#define ZV3K_AVG(E, C, M)                                                  \
    int E(int h, uint8_t ch, uint8_t* list, uint8_t n) {                   \
        return zv_call([&] { zvio.C(h, ch, list, n); });                   \
    }
// A handle in the 73K range is refused before any lookup, and kErrUnknownModel is returned
// directly, outside zv_call. Any other handle goes on; one outside the 3K range then makes
// Module3KOf throw kErrBadHandle. The slot value is forwarded to the central method, which drops
// it.
#define ZV3K_SLOT(E, C, M)                                                 \
    int E(int h, uint8_t slot, uint8_t s, uint8_t c, uint16_t* v) {        \
        if (Is73KHandle(h)) return zv::kErrUnknownModel;                   \
        return zv_call([&] { zvio.C(h, slot, s, c, v); });                 \
    }
#include "module3k/Ops3K.inc"
