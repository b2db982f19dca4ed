// The slot-module catalogue: 47 module ids, each with its model class (a
// type tag over its family), channel count and, for analog modules, its
// range. CreateSlotByID makes the slot object of an id; an id not listed
// gives a CSlot with 0 channels, whose every operation throws 4007.
#pragma once
#include "adapters/AISlot.h"
#include "adapters/AOSlot.h"
#include "adapters/CntSlot.h"
#include "adapters/DISlot.h"
#include "adapters/DOSlot.h"
#include "adapters/RTDSlot.h"
#include "adapters/Slot.h"
#include "adapters/TCSlot.h"

// X(number, family, channels) for the non-analog modules; the id is 0x<number>.
#define ZV_SLOT_PLAIN_MODELS(X) \
    X(8755, CDISlot, 4)         \
    X(8758, CDISlot, 4)         \
    X(8785, CDISlot, 4)         \
    X(8788, CDISlot, 4)         \
    X(8705, CDISlot, 4)         \
    X(8708, CDISlot, 4)         \
    X(8455, CDISlot, 16)        \
    X(8458, CDISlot, 16)        \
    X(8255, CDISlot, 8)         \
    X(8258, CDISlot, 8)         \
    X(3305, CDOSlot, 2)         \
    X(3307, CDOSlot, 2)         \
    X(3755, CDOSlot, 4)         \
    X(3758, CDOSlot, 4)         \
    X(3753, CDOSlot, 4)         \
    X(3759, CDOSlot, 4)         \
    X(3757, CDOSlot, 4)         \
    X(3750, CDOSlot, 4)         \
    X(3705, CDOSlot, 4)         \
    X(3455, CDOSlot, 16)        \
    X(3458, CDOSlot, 16)        \
    X(3255, CDOSlot, 8)         \
    X(3258, CDOSlot, 8)         \
    X(3203, CDOSlot, 8)         \
    X(0858, CCntSlot, 1)        \
    X(0853, CCntSlot, 1)        \
    X(4355, CRTDSlot, 2)        \
    X(4358, CTCSlot, 2)

// X(number, family, channels, low, high, raw minimum, raw maximum, offset base)
#define ZV_SLOT_ANALOG_MODELS(X)                    \
    X(9755, CAISlot, 4, 0, 20, 0, 4095, 0)          \
    X(9758, CAISlot, 4, 0, 20, 0, 16383, 0)         \
    X(9753, CAISlot, 4, 4, 20, 0, 4095, 4)          \
    X(9759, CAISlot, 4, 4, 20, 0, 16383, 4)         \
    X(9785, CAISlot, 4, 0, 10, 0, 4095, 0)          \
    X(9788, CAISlot, 4, 0, 10, 0, 16383, 0)         \
    X(9783, CAISlot, 4, -10, 10, -2048, 2047, 0)    \
    X(9789, CAISlot, 4, -10, 10, -8192, 8191, 0)    \
    X(9787, CAISlot, 4, 0, 5, 0, 4095, 0)           \
    X(9780, CAISlot, 4, 0, 5, -8192, 8191, 0)       \
    X(9253, CAISlot, 8, 4, 20, 0, 4095, 4)          \
    X(9285, CAISlot, 8, 0, 10, 0, 4095, 0)          \
    X(7358, CAOSlot, 2, 0, 20, 0, 4095, 0)          \
    X(7353, CAOSlot, 2, 4, 20, 0, 4095, 4)          \
    X(7385, CAOSlot, 2, 0, 10, 0, 4095, 0)          \
    X(7388, CAOSlot, 2, -10, 10, -2048, 2047, 0)    \
    X(7383, CAOSlot, 2, 0, 5, 0, 4095, 0)           \
    X(7753, CAOSlot, 4, 4, 20, 0, 4095, 4)          \
    X(7785, CAOSlot, 4, 0, 10, 0, 4095, 0)

#define ZV_SLOT_MODEL_CLASS(number, family, ...)      \
    class family##number : public family {            \
    public:                                           \
        ~family##number() override {}                 \
    };
ZV_SLOT_PLAIN_MODELS(ZV_SLOT_MODEL_CLASS)
ZV_SLOT_ANALOG_MODELS(ZV_SLOT_MODEL_CLASS)
#undef ZV_SLOT_MODEL_CLASS

// Modbus type of a module in a 73K IO image: 1 discrete inputs, 2 coils, 3
// holding registers, 4 input registers, 5 none.
struct __attribute__((packed)) _QIRA_CODE_MODBUS_TYPE {
    u16 wModuleID;
    u8 byModbusType;
    u8 byZero;
};
static_assert(sizeof(_QIRA_CODE_MODBUS_TYPE) == 4, "4-byte rows");

constexpr int kQiraCodeModbusTypeRows = 44;
extern const _QIRA_CODE_MODBUS_TYPE QiraCodeModbusTypeArray[kQiraCodeModbusTypeRows];

// Type of the first row with the id; 5 when no row has it.
u8 GetModbusTypeByID(u16 id);
