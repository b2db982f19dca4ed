// K8K forwarding methods: the module behind a K8K handle, then its
// operation with the arguments unchanged.
#include "core/K8KLookup.h"
#include "core/QiraIO.h"
#include "modules/Module8K.h"

// Each macro, invoked with an operation name N, defines CQiraIO::K8K_N, which resolves the handle
// to its K8K module and calls N with the arguments unchanged; the macros differ only in the
// parameter list and whether a value is returned.
#define ZV_K8K_WORDS(N) \
    void CQiraIO::K8K_##N(int h, u8 s, u8 c, u16* w) { zv::K8KModule(*this, h)->N(s, c, w); }
#define ZV_K8K_DOUBLES(N) \
    void CQiraIO::K8K_##N(int h, u8 s, u8 c, double* v) { zv::K8KModule(*this, h)->N(s, c, v); }
#define ZV_K8K_U32S(N) \
    void CQiraIO::K8K_##N(int h, u8 s, u8 c, u32* v) { zv::K8KModule(*this, h)->N(s, c, v); }
#define ZV_K8K_MASK_SET(N) \
    void CQiraIO::K8K_##N(int h, u8 s, u8 c, u32 m) { zv::K8KModule(*this, h)->N(s, c, m); }
#define ZV_K8K_MASK_GET(N) \
    u32 CQiraIO::K8K_##N(int h, u8 s, u8 c) { return zv::K8KModule(*this, h)->N(s, c); }
#define ZV_K8K_ACTION(N) \
    void CQiraIO::K8K_##N(int h, u8 s, u8 c) { zv::K8KModule(*this, h)->N(s, c); }
#define ZV_K8K_WIDTHS(N) \
    void CQiraIO::K8K_##N(int h, u8 s, u8 c, u16* w1, u16* w2) { zv::K8KModule(*this, h)->N(s, c, w1, w2); }
#include "modules/K8KOperations.inc"

// These two operations take the handle alone, so they are written out instead of using the macros
// above.
void CQiraIO::K8K_ClearSafeStatus(int h) { zv::K8KModule(*this, h)->ClearSafeStatus(); }
int CQiraIO::K8K_GetSafeStatus(int h) { return zv::K8KModule(*this, h)->GetSafeStatus(); }
