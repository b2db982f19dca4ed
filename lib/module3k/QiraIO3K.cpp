// The central object's 3K forwarding methods: each finds the module behind
// its handle and calls the module operation of the same name with the
// arguments unchanged. Module errors pass through; nothing is caught here.
#include "core/QiraIO.h"
#include "module3k/Module3K.h"

// Resolves a handle to its module pointer or throws kErrBadHandle. The index is computed first but
// used only after InHandleRange passes, because || stops at the first true test. In the same way,
// m_v3K[index] is read only once index < size holds. A null entry also throws.
CModule3K* CQiraIO::Module3KOf(int handle) {
    const u32 index = zv::HandleIndex(handle, zv::kBase3K);
    if (!zv::InHandleRange(handle, zv::kBase3K) || index >= m_v3K.size() || m_v3K[index] == nullptr)
        throw zv::kErrBadHandle;
    return m_v3K[index];
}

// Each macro defines one shape of forwarding method, and the list in Ops3K.inc invokes them. An
// operation added there therefore needs its shape defined here and in ZVIO3K.cpp. E, the exported
// name, is unused in this file; C names the CQiraIO method and M the module method.
#define ZV3K_R1(E, C, M) \
    void CQiraIO::C(int h, u8 ch) { Module3KOf(h)->M(ch); }
#define ZV3K_RN(E, C, M) \
    void CQiraIO::C(int h, u8 s, u8 c) { Module3KOf(h)->M(s, c); }
#define ZV3K_S8(E, C, M) \
    void CQiraIO::C(int h, u8 ch, u8 v) { Module3KOf(h)->M(ch, v); }
#define ZV3K_S16(E, C, M) \
    void CQiraIO::C(int h, u8 ch, u16 v) { Module3KOf(h)->M(ch, v); }
#define ZV3K_S32(E, C, M) \
    void CQiraIO::C(int h, u8 ch, u32 v) { Module3KOf(h)->M(ch, v); }
#define ZV3K_SD(E, C, M) \
    void CQiraIO::C(int h, u8 ch, double v) { Module3KOf(h)->M(ch, v); }
// Getter shapes return the module's value as is, at the width the shape fixes (u8, u16, u32 or
// double).
#define ZV3K_G8(E, C, M) \
    u8 CQiraIO::C(int h, u8 ch) { return Module3KOf(h)->M(ch); }
#define ZV3K_G16(E, C, M) \
    u16 CQiraIO::C(int h, u8 ch) { return Module3KOf(h)->M(ch); }
#define ZV3K_G32(E, C, M) \
    u32 CQiraIO::C(int h, u8 ch) { return Module3KOf(h)->M(ch); }
#define ZV3K_GD(E, C, M) \
    double CQiraIO::C(int h, u8 ch) { return Module3KOf(h)->M(ch); }
#define ZV3K_MS(E, C, M) \
    void CQiraIO::C(int h, u8 s, u8 c, u32 mask) { Module3KOf(h)->M(s, c, mask); }
#define ZV3K_MG(E, C, M) \
    u32 CQiraIO::C(int h, u8 s, u8 c) { return Module3KOf(h)->M(s, c); }
// The W and pointer forms hand the caller's pointers straight to the module; no length or null
// check happens on this side.
#define ZV3K_W16(E, C, M) \
    void CQiraIO::C(int h, u8 s, u8 c, u16* v) { Module3KOf(h)->M(s, c, v); }
#define ZV3K_W32(E, C, M) \
    void CQiraIO::C(int h, u8 s, u8 c, u32* v) { Module3KOf(h)->M(s, c, v); }
#define ZV3K_WD(E, C, M) \
    void CQiraIO::C(int h, u8 s, u8 c, double* v) { Module3KOf(h)->M(s, c, v); }
#define ZV3K_V16(E, C, M) \
    void CQiraIO::C(int h, u16 status) { Module3KOf(h)->M(status); }
#define ZV3K_R16(E, C, M) \
    u16 CQiraIO::C(int h) { return Module3KOf(h)->M(); }
#define ZV3K_A0(E, C, M) \
    void CQiraIO::C(int h) { Module3KOf(h)->M(); }
#define ZV3K_P16(E, C, M) \
    void CQiraIO::C(int h, u8 ch, u16* w) { Module3KOf(h)->M(ch, w); }
#define ZV3K_SP16(E, C, M) \
    void CQiraIO::C(int h, u8 ch, u16 w1, u16 w2) { Module3KOf(h)->M(ch, w1, w2); }
#define ZV3K_SP32(E, C, M) \
    void CQiraIO::C(int h, u8 ch, u32 w1, u32 w2) { Module3KOf(h)->M(ch, w1, w2); }
#define ZV3K_GP16(E, C, M) \
    void CQiraIO::C(int h, u8 ch, u16* w1, u16* w2) { Module3KOf(h)->M(ch, w1, w2); }
#define ZV3K_GP32(E, C, M) \
    void CQiraIO::C(int h, u8 ch, u32* w1, u32* w2) { Module3KOf(h)->M(ch, w1, w2); }
#define ZV3K_WP16(E, C, M) \
    void CQiraIO::C(int h, u8 s, u8 c, u16* w1, u16* w2) { Module3KOf(h)->M(s, c, w1, w2); }
#define ZV3K_WP32(E, C, M) \
    void CQiraIO::C(int h, u8 s, u8 c, u32* w1, u32* w2) { Module3KOf(h)->M(s, c, w1, w2); }
#define ZV3K_DEV(E, C, M) \
    void CQiraIO::C(int h, u8 ch, u8 a, u8 b) { Module3KOf(h)->M(ch, a, b); }
#define ZV3K_AVG(E, C, M) \
    void CQiraIO::C(int h, u8 ch, u8* list, u8 n) { Module3KOf(h)->M(ch, list, n); }
// The first u8, the slot, is unnamed and dropped, so only s, c and v reach the module.
#define ZV3K_SLOT(E, C, M) \
    void CQiraIO::C(int h, u8, u8 s, u8 c, u16* v) { Module3KOf(h)->M(s, c, v); }
#include "module3k/Ops3K.inc"
