/*
 * Builds slot objects from module ids and looks up each id's Modbus type for a 73K IO image.
 * CreateSlotByID switches over the two catalogue lists and constructs the model class, also
 * setting the range for analog models. It then fills the protected fields through friend access,
 * and the caller owns the returned object. GetModbusTypeByID scans the table below.
 */
#include "adapters/SlotModels.h"

namespace {
// The type returned for an id that has no row.
constexpr u8 kTypeNone = 5;
}  // namespace

// This table is kept apart from the catalogue: ids such as 0x3203, 0x0858 and 0x0853 have a slot
// class but no row, so they get type 5.
const _QIRA_CODE_MODBUS_TYPE QiraCodeModbusTypeArray[kQiraCodeModbusTypeRows] = {
    {0x8755, 1, 0}, {0x8758, 1, 0}, {0x8255, 1, 0}, {0x8258, 1, 0}, {0x8455, 1, 0},
    {0x8458, 1, 0}, {0x8785, 1, 0}, {0x8788, 1, 0}, {0x8705, 1, 0}, {0x8708, 1, 0},
    {0x3755, 2, 0}, {0x3758, 2, 0}, {0x3255, 2, 0}, {0x3258, 2, 0}, {0x3753, 2, 0},
    {0x3759, 2, 0}, {0x3757, 2, 0}, {0x3750, 2, 0}, {0x3455, 2, 0}, {0x3458, 2, 0},
    {0x3305, 2, 0}, {0x3307, 2, 0}, {0x9755, 4, 0}, {0x9753, 4, 0}, {0x9785, 4, 0},
    {0x9783, 4, 0}, {0x9787, 4, 0}, {0x9758, 4, 0}, {0x9759, 4, 0}, {0x9788, 4, 0},
    {0x9789, 4, 0}, {0x9780, 4, 0}, {0x4355, 4, 0}, {0x4358, 4, 0}, {0x7358, 3, 0},
    {0x7353, 3, 0}, {0x7385, 3, 0}, {0x7388, 3, 0}, {0x7383, 3, 0}, {0x3705, 2, 0},
    {0x9253, 4, 0}, {0x9285, 4, 0}, {0x7753, 3, 0}, {0x7785, 3, 0},
};

u8 GetModbusTypeByID(u16 id) {
    for (const _QIRA_CODE_MODBUS_TYPE& row : QiraCodeModbusTypeArray)
        if (row.wModuleID == id) return row.byModbusType;
    return kTypeNone;
}

CSlot* CreateSlotByID(u16 id, CModbus* link, u8 slot, u8 kind) {
    CSlot* s = nullptr;
    u8 channels = 0;
    switch (id) {
#define ZV_SLOT_PLAIN_CASE(number, family, n) \
    case 0x##number:                          \
        s = new family##number();             \
        channels = n;                         \
        break;
        ZV_SLOT_PLAIN_MODELS(ZV_SLOT_PLAIN_CASE)
#undef ZV_SLOT_PLAIN_CASE
#define ZV_SLOT_ANALOG_CASE(number, family, n, lo, hi, rmin, rmax, off) \
    case 0x##number: {                                                  \
        family##number* a = new family##number();                       \
        a->SetRange(SlotRange{lo, hi, rmin, rmax, off});                \
        s = a;                                                          \
        channels = n;                                                   \
        break;                                                          \
    }
        ZV_SLOT_ANALOG_MODELS(ZV_SLOT_ANALOG_CASE)
#undef ZV_SLOT_ANALOG_CASE
        default:
            // An unknown id still gets an object, with its channel count left at 0.
            s = new CSlot();
            break;
    }
    // These fields are set after construction on every branch; IO start and config base keep their
    // defaults here.
    s->m_byChannels = channels;
    s->m_pModbus = link;
    s->m_bySlot = slot;
    s->m_byKind = kind;
    return s;
}
