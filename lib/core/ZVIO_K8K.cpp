// The K8K_ exported functions: one call of the central object's method of
// the same name each. Mask getters and K8K_GetSafeStatus write their
// out-variable only when the method returned.
#include "core/QiraIO.h"
#include "core/zv_export.h"
#include "zvio.h"

#define ZV_K8K_WORDS(N)                                      \
    int K8K_##N(int h, uint8_t s, uint8_t c, uint16_t* w) {  \
        return zv_call([&] { zvio.K8K_##N(h, s, c, w); });   \
    }
#define ZV_K8K_DOUBLES(N)                                  \
    int K8K_##N(int h, uint8_t s, uint8_t c, double* v) {  \
        return zv_call([&] { zvio.K8K_##N(h, s, c, v); }); \
    }
#define ZV_K8K_U32S(N)                                       \
    int K8K_##N(int h, uint8_t s, uint8_t c, uint32_t* v) {  \
        return zv_call([&] { zvio.K8K_##N(h, s, c, v); });   \
    }
// A mask setter takes its mask by value rather than through a pointer.
#define ZV_K8K_MASK_SET(N)                                  \
    int K8K_##N(int h, uint8_t s, uint8_t c, uint32_t m) {  \
        return zv_call([&] { zvio.K8K_##N(h, s, c, m); });  \
    }
// A mask getter returns the method's value cast to uint32_t, and zv_get stores it in the caller's
// mask.
#define ZV_K8K_MASK_GET(N)                                                   \
    int K8K_##N(int h, uint8_t s, uint8_t c, uint32_t* mask) {               \
        return zv_get(mask, [&] { return uint32_t(zvio.K8K_##N(h, s, c)); }); \
    }
#define ZV_K8K_ACTION(N)                                \
    int K8K_##N(int h, uint8_t s, uint8_t c) {          \
        return zv_call([&] { zvio.K8K_##N(h, s, c); }); \
    }
// A width entry passes two separate uint16_t out-pointers to the method.
#define ZV_K8K_WIDTHS(N)                                                    \
    int K8K_##N(int h, uint8_t s, uint8_t c, uint16_t* w1, uint16_t* w2) {  \
        return zv_call([&] { zvio.K8K_##N(h, s, c, w1, w2); });             \
    }
// These two kinds expand to nothing, so list entries of these kinds get no exported K8K_ function
// in this file.
#define ZV_K8K_METHOD_ONLY_U32S(N)
#define ZV_K8K_METHOD_ONLY_ACTION(N)
#include "modules/K8KOperations.inc"

int K8K_ClearSafeStatus(int h) { return zv_call([&] { zvio.K8K_ClearSafeStatus(h); }); }
// The method's result is narrowed to uint16_t before it is stored in status.
int K8K_GetSafeStatus(int h, uint16_t* status) {
    return zv_get(status, [&] { return uint16_t(zvio.K8K_GetSafeStatus(h)); });
}
