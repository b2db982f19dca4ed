// Analog-input slot: kind 1 reads input registers IO start + c (fc 4); kind
// 0 reads 16 discrete inputs from IO start + 16c (fc 2), IO start from word
// 6 of the block.
#pragma once
#include "adapters/Slot.h"
#include "adapters/SlotRange.h"

class CAISlot : public CSlot {
public:
    CAISlot() { m_wIOStart = kUnknownIOStart; }

    void AI_Reads(u8 start, u8 count, double* out) override;
    double AI_Read(u8 channel) override;
    void AI_ReadRaws(u8 start, u8 count, u16* out) override;
    u16 AI_ReadRaw(u8 channel) override;

    void SetRange(const SlotRange& r) { m_Range = r; }
    const SlotRange& GetRange() const { return m_Range; }

private:
    SlotRange m_Range;
};
