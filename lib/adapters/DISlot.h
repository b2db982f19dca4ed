// Digital-input slot: channel c is the discrete input at IO start + c
// (fc 2); a 7K slot takes IO start from word 6 of its block.
#pragma once
#include "adapters/Slot.h"

class CDISlot : public CSlot {
public:
    CDISlot() { m_wIOStart = kUnknownIOStart; }

    u32 DI_Reads(u8 start, u8 count) override;
    u8 DI_Read(u8 channel) override;
};
