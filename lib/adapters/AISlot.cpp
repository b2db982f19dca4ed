/*
 * Reads analog inputs: range-checked raw words come from the input image through ReadImageRaws,
 * and the slot's SlotRange turns them into values, one channel or a batch at a time.
 */
#include "adapters/AISlot.h"

void CAISlot::AI_ReadRaws(u8 start, u8 count, u16* out) {
    CheckRange(start, count);
    ReadImageRaws(kFcInputRegs, kFcInputs, kWordInputStart, true, start, count, out);
}

void CAISlot::AI_Reads(u8 start, u8 count, double* out) {
    u16 raws[16];
    AI_ReadRaws(start, count, raws);
    m_Range.ToValues(raws, count, out);
}

u16 CAISlot::AI_ReadRaw(u8 channel) {
    CheckChannel(channel);
    u16 raw = 0;
    AI_ReadRaws(channel, 1, &raw);
    return raw;
}

double CAISlot::AI_Read(u8 channel) { return m_Range.ToValue(AI_ReadRaw(channel)); }
