// T8K forwarding methods of the central object and the exported T8K_
// functions, both generated from the one list of operations
// (lib/modules/T8KOps.h), in its order. Neither layer adds a check beyond the
// handle; arguments pass unchanged and codes come back unchanged. A getter's
// out-variable is written only when the operation returned.
#include "core/QiraIO.h"
#include "core/zv_export.h"
#include "modules/ModuleT8K.h"
#include "zvio.h"

namespace {

// The module behind a T8K handle: 4002 outside 140001..149999, past the end
// of the vector, or for a disconnected module.
CModuleT8K* T8K(CQiraIO& io, int handle) {
    // The pointer starts null, so nothing is dereferenced when the mapping call fails and returns
    // false.
    CModuleT8K* m = nullptr;
    // A handle that fails to map throws kErrBadHandle at once, before any module call.
    if (!io.MappingConnectionHandle_T8K(handle, &m)) throw zv::kErrBadHandle;
    // Every forwarding method dereferences what Live returns for the mapped pointer, not the raw
    // pointer itself.
    return CQiraIO::Live(m);
}

}  // namespace

// ---- forwarding methods ------------------------------------------------------------

#define ZV_T8K_WORDS(op) \
    void CQiraIO::T8K_##op(int h, u8 s, u8 c, u16* v) { T8K(*this, h)->op(s, c, v); }
// Each forwarding macro defines a CQiraIO member T8K_<op>. That member resolves the handle through
// T8K and then calls the module's method of the same name with its remaining arguments unchanged.
#define ZV_T8K_VALUES(op) \
    void CQiraIO::T8K_##op(int h, u8 s, u8 c, double* v) { T8K(*this, h)->op(s, c, v); }
#define ZV_T8K_LONGS(op) \
    void CQiraIO::T8K_##op(int h, u8 s, u8 c, u32* v) { T8K(*this, h)->op(s, c, v); }
#define ZV_T8K_MASK_SET(op) \
    void CQiraIO::T8K_##op(int h, u8 s, u8 c, u32 mask) { T8K(*this, h)->op(s, c, mask); }
// A mask getter returns the module's u32 as its own result, and the exported wrapper below stores
// it through zv_get.
#define ZV_T8K_MASK_GET(op) \
    u32 CQiraIO::T8K_##op(int h, u8 s, u8 c) { return T8K(*this, h)->op(s, c); }
// An action needs only the s and c numbers and returns nothing.
#define ZV_T8K_ACTION(op) \
    void CQiraIO::T8K_##op(int h, u8 s, u8 c) { T8K(*this, h)->op(s, c); }
// A width operation hands two separate u16 out-pointers to the module.
#define ZV_T8K_WIDTHS(op) \
    void CQiraIO::T8K_##op(int h, u8 s, u8 c, u16* a, u16* b) { T8K(*this, h)->op(s, c, a, b); }
// Module-wide operations take only the handle, with no s or c argument.
#define ZV_T8K_MODULE_ACTION(op) \
    void CQiraIO::T8K_##op(int h) { T8K(*this, h)->op(); }
// A module status is returned as u16, and the exported form stores it in the caller's uint16_t.
#define ZV_T8K_MODULE_STATUS(op) \
    u16 CQiraIO::T8K_##op(int h) { return T8K(*this, h)->op(); }

// The argument order of the macro names must match the parameter order of ZV_T8K_OPERATIONS, and
// both expansions use the same order so each operation gets the same kind in both layers. The
// #undef block that follows is required because the exported section redefines these same names
// with different bodies.
ZV_T8K_OPERATIONS(ZV_T8K_WORDS, ZV_T8K_VALUES, ZV_T8K_LONGS, ZV_T8K_MASK_SET, ZV_T8K_MASK_GET, ZV_T8K_ACTION,
                  ZV_T8K_WIDTHS, ZV_T8K_MODULE_ACTION, ZV_T8K_MODULE_STATUS)

#undef ZV_T8K_WORDS
#undef ZV_T8K_VALUES
#undef ZV_T8K_LONGS
#undef ZV_T8K_MASK_SET
#undef ZV_T8K_MASK_GET
#undef ZV_T8K_ACTION
#undef ZV_T8K_WIDTHS
#undef ZV_T8K_MODULE_ACTION
#undef ZV_T8K_MODULE_STATUS

// ---- exported functions ----------------------------------------------------------

#define ZV_T8K_WORDS(op)                                                   \
    int T8K_##op(int h, uint8_t s, uint8_t c, uint16_t* v) {               \
        return zv_call([&] { zvio.T8K_##op(h, s, c, v); });                \
    }
#define ZV_T8K_VALUES(op)                                                  \
    int T8K_##op(int h, uint8_t s, uint8_t c, double* v) {                 \
        return zv_call([&] { zvio.T8K_##op(h, s, c, v); });                \
    }
#define ZV_T8K_LONGS(op)                                                   \
    int T8K_##op(int h, uint8_t s, uint8_t c, uint32_t* v) {               \
        return zv_call([&] { zvio.T8K_##op(h, s, c, v); });                \
    }
#define ZV_T8K_MASK_SET(op)                                                \
    int T8K_##op(int h, uint8_t s, uint8_t c, uint32_t mask) {             \
        return zv_call([&] { zvio.T8K_##op(h, s, c, mask); });             \
    }
#define ZV_T8K_MASK_GET(op)                                                \
    int T8K_##op(int h, uint8_t s, uint8_t c, uint32_t* mask) {            \
        return zv_get(mask, [&] { return zvio.T8K_##op(h, s, c); });       \
    }
#define ZV_T8K_ACTION(op)                                                  \
    int T8K_##op(int h, uint8_t s, uint8_t c) {                            \
        return zv_call([&] { zvio.T8K_##op(h, s, c); });                   \
    }
#define ZV_T8K_WIDTHS(op)                                                  \
    int T8K_##op(int h, uint8_t s, uint8_t c, uint16_t* a, uint16_t* b) {  \
        return zv_call([&] { zvio.T8K_##op(h, s, c, a, b); });             \
    }
#define ZV_T8K_MODULE_ACTION(op) \
    int T8K_##op(int h) { return zv_call([&] { zvio.T8K_##op(h); }); }
#define ZV_T8K_MODULE_STATUS(op) \
    int T8K_##op(int h, uint16_t* status) { return zv_get(status, [&] { return zvio.T8K_##op(h); }); }

ZV_T8K_OPERATIONS(ZV_T8K_WORDS, ZV_T8K_VALUES, ZV_T8K_LONGS, ZV_T8K_MASK_SET, ZV_T8K_MASK_GET, ZV_T8K_ACTION,
                  ZV_T8K_WIDTHS, ZV_T8K_MODULE_ACTION, ZV_T8K_MODULE_STATUS)
