// V0K forwarding methods: the unit behind a V0K handle, the slot stored as
// the unit's current slot for channel operations, then the operation with
// the arguments unchanged.
#include "core/QiraIO.h"
#include "modules/Module0K.h"

// Resolves a handle to its unit: a failed mapping and a mapping that yields a null unit both throw
// kErrBadHandle. Callers therefore never receive null, and every forwarding method below fails the
// same way on a bad handle.
CModule0K* CQiraIO::V0KUnit(int handle) {
    CModule0K* unit = nullptr;
    if (!MappingConnectionHandle_V0K(handle, &unit) || unit == nullptr) throw zv::kErrBadHandle;
    return unit;
}

namespace {

// The slot is written before the operation runs and stays set on the unit afterwards. Every
// slot-taking method goes through here, so none depends on a slot left behind by an earlier call.
CModule0K* Slotted(CQiraIO& io, int handle, u8 slot) {
    CModule0K* unit = io.V0KUnit(handle);
    unit->SetCurSlot(slot);
    return unit;
}

}  // namespace

// Each macro defines one forwarding method per entry of the included operation list. The macros
// differ only in the value arguments they pass through, and E is not used in these expansions.
#define ZV_V0K_WORDS(N, E) \
    void CQiraIO::V0K_##N(int h, u8 s, u8 c, u16* w, u8 slot) { Slotted(*this, h, slot)->N(s, c, w); }
#define ZV_V0K_DOUBLES(N, E) \
    void CQiraIO::V0K_##N(int h, u8 s, u8 c, double* v, u8 slot) { Slotted(*this, h, slot)->N(s, c, v); }
#define ZV_V0K_U32S(N, E) \
    void CQiraIO::V0K_##N(int h, u8 s, u8 c, u32* v, u8 slot) { Slotted(*this, h, slot)->N(s, c, v); }
#define ZV_V0K_MASK_SET(N, E) \
    void CQiraIO::V0K_##N(int h, u8 s, u8 c, u32 m, u8 slot) { Slotted(*this, h, slot)->N(s, c, m); }
#define ZV_V0K_MASK_GET(N, E) \
    u32 CQiraIO::V0K_##N(int h, u8 s, u8 c, u8 slot) { return Slotted(*this, h, slot)->N(s, c); }
#define ZV_V0K_ACTION(N, E) \
    void CQiraIO::V0K_##N(int h, u8 s, u8 c, u8 slot) { Slotted(*this, h, slot)->N(s, c); }
#define ZV_V0K_WIDTHS(N, E)                                                   \
    void CQiraIO::V0K_##N(int h, u8 s, u8 c, u32* first, u32* second, u8 slot) { \
        Slotted(*this, h, slot)->N(s, c, first, second);                      \
    }
// The channel form passes a single channel number in place of the s and c pair.
#define ZV_V0K_CHANNEL(N, E) \
    void CQiraIO::V0K_##N(int h, u8 ch, u16* w, u8 slot) { Slotted(*this, h, slot)->N(ch, w); }
#include "modules/V0KOperations.inc"

// From here on the methods take no slot and leave the unit's current slot as it was.
void CQiraIO::V0K_SetInternalRegs(int h, u8 s, u8 c, u16* w) { V0KUnit(h)->SetInternalRegs(s, c, w); }
void CQiraIO::V0K_GetInternalRegs(int h, u8 s, u8 c, u16* w) { V0KUnit(h)->GetInternalRegs(s, c, w); }
void CQiraIO::V0K_SetWorkInternalRegs(int h, u8 s, u8 c, u16* w) { V0KUnit(h)->SetWorkInternalRegs(s, c, w); }
void CQiraIO::V0K_GetWorkInternalRegs(int h, u8 s, u8 c, u16* w) { V0KUnit(h)->GetWorkInternalRegs(s, c, w); }
u16 CQiraIO::V0K_ReadSlotAmount(int h) { return V0KUnit(h)->ReadSlotAmount(); }
u16 CQiraIO::V0K_ReadLastSlotIndex(int h) { return V0KUnit(h)->ReadLastSlotIndex(); }
void CQiraIO::V0K_Exp_Status(int h, u16* statuses) { V0KUnit(h)->Exp_Status(statuses); }
void CQiraIO::V0K_Exp_Reconnect(int h) { V0KUnit(h)->Exp_Reconnect(); }
// Both words reach the caller only when both reads succeeded.
void CQiraIO::V0K_ReadStatus(int h, u16* first, u16* second) {
    u16 a = 0, b = 0;
    V0KUnit(h)->ReadStatus(&a, &b);
    *first = a;
    *second = b;
}
void CQiraIO::V0K_ClearSafeStatus(int h) { V0KUnit(h)->ClearSafeStatus(); }
int CQiraIO::V0K_GetSafeStatus(int h) { return V0KUnit(h)->GetSafeStatus(); }
void CQiraIO::V0K_SetCallerID(int h, u8 index, u16* number) { V0KUnit(h)->SetCallerID(index, number); }
void CQiraIO::V0K_GetCallerID(int h, u8 index, u16* number) { V0KUnit(h)->GetCallerID(index, number); }
int CQiraIO::V0K_GetGprsSignal(int h) { return V0KUnit(h)->GetGprsSignal(); }
void CQiraIO::V0K_Logic_SetStartStatus(int h, u16 status) { V0KUnit(h)->Logic_SetStartStatus(status); }
int CQiraIO::V0K_Logic_GetStartStatus(int h) { return V0KUnit(h)->Logic_GetStartStatus(); }
// The unit's return value comes back unchanged, and path is passed as given.
int CQiraIO::V0K_Modbus_List(int h, char* path) { return V0KUnit(h)->Modbus_List(path); }
