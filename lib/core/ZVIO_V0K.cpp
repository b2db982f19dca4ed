// The V0K_ exported functions with a handle: one call of the central
// object's method of the same name each. A plain form passes slot 0, an
// _Ex form the slot given last. Getters of one value write it only when
// the method returned.
#include "core/QiraIO.h"
#include "core/zv_export.h"
#include "zvio.h"

// The forms a list entry exports: P the plain one, X the _Ex one.
#define ZV_V0K_PICK_Ex(P, X, N) P(N) X(N)
// A list entry's second argument chooses the forms. Ex emits both, Plain only the plain one,
// ExOnly only the _Ex one, and None emits nothing.
#define ZV_V0K_PICK_Plain(P, X, N) P(N)
#define ZV_V0K_PICK_ExOnly(P, X, N) X(N)
#define ZV_V0K_PICK_None(P, X, N)

// The plain forms end the method call with slot 0, while the _X forms below append _Ex to the name
// by token pasting and pass the caller's slot in that place.
#define ZV_V0K_WORDS_P(N)                                       \
    int V0K_##N(int h, uint8_t s, uint8_t c, uint16_t* w) {     \
        return zv_call([&] { zvio.V0K_##N(h, s, c, w, 0); });   \
    }
#define ZV_V0K_WORDS_X(N)                                                 \
    int V0K_##N##_Ex(int h, uint8_t s, uint8_t c, uint16_t* w, uint8_t slot) { \
        return zv_call([&] { zvio.V0K_##N(h, s, c, w, slot); });          \
    }
#define ZV_V0K_DOUBLES_P(N)                                   \
    int V0K_##N(int h, uint8_t s, uint8_t c, double* v) {     \
        return zv_call([&] { zvio.V0K_##N(h, s, c, v, 0); }); \
    }
#define ZV_V0K_DOUBLES_X(N)                                                 \
    int V0K_##N##_Ex(int h, uint8_t s, uint8_t c, double* v, uint8_t slot) { \
        return zv_call([&] { zvio.V0K_##N(h, s, c, v, slot); });            \
    }
#define ZV_V0K_U32S_P(N)                                        \
    int V0K_##N(int h, uint8_t s, uint8_t c, uint32_t* v) {     \
        return zv_call([&] { zvio.V0K_##N(h, s, c, v, 0); });   \
    }
#define ZV_V0K_U32S_X(N)                                                      \
    int V0K_##N##_Ex(int h, uint8_t s, uint8_t c, uint32_t* v, uint8_t slot) { \
        return zv_call([&] { zvio.V0K_##N(h, s, c, v, slot); });              \
    }
#define ZV_V0K_MASK_SET_P(N)                                   \
    int V0K_##N(int h, uint8_t s, uint8_t c, uint32_t m) {     \
        return zv_call([&] { zvio.V0K_##N(h, s, c, m, 0); });  \
    }
#define ZV_V0K_MASK_SET_X(N)                                                 \
    int V0K_##N##_Ex(int h, uint8_t s, uint8_t c, uint32_t m, uint8_t slot) { \
        return zv_call([&] { zvio.V0K_##N(h, s, c, m, slot); });             \
    }
// For a mask getter the slot is the last method argument, and the method's value is cast to
// uint32_t before zv_get stores it.
#define ZV_V0K_MASK_GET_P(N)                                                     \
    int V0K_##N(int h, uint8_t s, uint8_t c, uint32_t* mask) {                   \
        return zv_get(mask, [&] { return uint32_t(zvio.V0K_##N(h, s, c, 0)); }); \
    }
#define ZV_V0K_MASK_GET_X(N)                                                        \
    int V0K_##N##_Ex(int h, uint8_t s, uint8_t c, uint32_t* mask, uint8_t slot) {   \
        return zv_get(mask, [&] { return uint32_t(zvio.V0K_##N(h, s, c, slot)); }); \
    }
// An action has no value argument, so the slot directly follows c.
#define ZV_V0K_ACTION_P(N)                                 \
    int V0K_##N(int h, uint8_t s, uint8_t c) {             \
        return zv_call([&] { zvio.V0K_##N(h, s, c, 0); }); \
    }
#define ZV_V0K_ACTION_X(N)                                    \
    int V0K_##N##_Ex(int h, uint8_t s, uint8_t c, uint8_t slot) { \
        return zv_call([&] { zvio.V0K_##N(h, s, c, slot); }); \
    }
// Widths here use uint32_t out-pointers, and only a plain form exists.
#define ZV_V0K_WIDTHS_P(N)                                                       \
    int V0K_##N(int h, uint8_t s, uint8_t c, uint32_t* first, uint32_t* second) { \
        return zv_call([&] { zvio.V0K_##N(h, s, c, first, second, 0); });        \
    }
// A channel form takes a single channel number ch instead of the s and c pair.
#define ZV_V0K_CHANNEL_P(N)                                  \
    int V0K_##N(int h, uint8_t ch, uint16_t* w) {            \
        return zv_call([&] { zvio.V0K_##N(h, ch, w, 0); });  \
    }

// ZV_V0K_PICK_##E pastes the entry's second argument into a selector name, so it must be Ex,
// Plain, ExOnly or None. For example, ZV_V0K_WORDS(Foo, Ex) becomes ZV_V0K_PICK_Ex(ZV_V0K_WORDS_P,
// ZV_V0K_WORDS_X, Foo), which defines V0K_Foo and V0K_Foo_Ex.
#define ZV_V0K_WORDS(N, E) ZV_V0K_PICK_##E(ZV_V0K_WORDS_P, ZV_V0K_WORDS_X, N)
#define ZV_V0K_DOUBLES(N, E) ZV_V0K_PICK_##E(ZV_V0K_DOUBLES_P, ZV_V0K_DOUBLES_X, N)
#define ZV_V0K_U32S(N, E) ZV_V0K_PICK_##E(ZV_V0K_U32S_P, ZV_V0K_U32S_X, N)
#define ZV_V0K_MASK_SET(N, E) ZV_V0K_PICK_##E(ZV_V0K_MASK_SET_P, ZV_V0K_MASK_SET_X, N)
#define ZV_V0K_MASK_GET(N, E) ZV_V0K_PICK_##E(ZV_V0K_MASK_GET_P, ZV_V0K_MASK_GET_X, N)
#define ZV_V0K_ACTION(N, E) ZV_V0K_PICK_##E(ZV_V0K_ACTION_P, ZV_V0K_ACTION_X, N)
// Widths and channel forms pair their plain macro with ZV_V0K_NO_FORM. An Ex entry of these kinds
// therefore yields only the plain function, and an ExOnly entry yields none.
#define ZV_V0K_WIDTHS(N, E) ZV_V0K_PICK_##E(ZV_V0K_WIDTHS_P, ZV_V0K_NO_FORM, N)
#define ZV_V0K_CHANNEL(N, E) ZV_V0K_PICK_##E(ZV_V0K_CHANNEL_P, ZV_V0K_NO_FORM, N)
// This definition works despite following its first uses, because macros expand only where the
// .inc file is included below.
#define ZV_V0K_NO_FORM(N)
#include "modules/V0KOperations.inc"

// Unit methods.
int V0K_SetInternalRegs(int h, uint8_t s, uint8_t c, uint16_t* w) {
    // The internal-register calls pass no slot argument; the method receives exactly the handle,
    // s, c and the word buffer.
    return zv_call([&] { zvio.V0K_SetInternalRegs(h, s, c, w); });
}
int V0K_GetInternalRegs(int h, uint8_t s, uint8_t c, uint16_t* w) {
    return zv_call([&] { zvio.V0K_GetInternalRegs(h, s, c, w); });
}
int V0K_SetWorkInternalRegs(int h, uint8_t s, uint8_t c, uint16_t* w) {
    return zv_call([&] { zvio.V0K_SetWorkInternalRegs(h, s, c, w); });
}
int V0K_GetWorkInternalRegs(int h, uint8_t s, uint8_t c, uint16_t* w) {
    return zv_call([&] { zvio.V0K_GetWorkInternalRegs(h, s, c, w); });
}
// The slot getters store the method's value without a cast, unlike the three getters below, which
// narrow theirs to uint16_t.
int V0K_ReadLastSlotIndex(int h, uint16_t* v) { return zv_get(v, [&] { return zvio.V0K_ReadLastSlotIndex(h); }); }
int V0K_ReadSlotAmount(int h, uint16_t* v) { return zv_get(v, [&] { return zvio.V0K_ReadSlotAmount(h); }); }
int V0K_GetSafeStatus(int h, uint16_t* v) { return zv_get(v, [&] { return uint16_t(zvio.V0K_GetSafeStatus(h)); }); }
int V0K_GetGprsSignal(int h, uint16_t* v) { return zv_get(v, [&] { return uint16_t(zvio.V0K_GetGprsSignal(h)); }); }
int V0K_Logic_GetStartStatus(int h, uint16_t* v) {
    return zv_get(v, [&] { return uint16_t(zvio.V0K_Logic_GetStartStatus(h)); });
}
// ClearSafeStatus and Exp_Reconnect take only the handle.
int V0K_ClearSafeStatus(int h) { return zv_call([&] { zvio.V0K_ClearSafeStatus(h); }); }
int V0K_Exp_Reconnect(int h) { return zv_call([&] { zvio.V0K_Exp_Reconnect(h); }); }
// The start status is passed by value.
int V0K_Logic_SetStartStatus(int h, uint16_t status) {
    return zv_call([&] { zvio.V0K_Logic_SetStartStatus(h, status); });
}
// The statuses pointer goes to the method unchanged, and nothing here fixes how many entries it
// gets.
int V0K_Exp_Status(int h, uint16_t* statuses) { return zv_call([&] { zvio.V0K_Exp_Status(h, statuses); }); }
int V0K_ReadStatus(int h, uint16_t* first, uint16_t* second) {
    return zv_call([&] { zvio.V0K_ReadStatus(h, first, second); });
}
// The path text is passed to the method unchanged.
int V0K_Modbus_List(int h, char* path) { return zv_call([&] { zvio.V0K_Modbus_List(h, path); }); }
