// Counter slot: one counter channel in words of the per-slot block (on
// either kind): 10 counter value (current or stored, by bit 0x0100 of the
// control word), 11 control word, 12 status, 20 selector of the value that
// words 21 (low) and 22 (high) show: 8 initial value, 10 compare value.
// The module's pulse duty is the high byte of the control word.
#pragma once
#include "adapters/Slot.h"

class CCntSlot : public CSlot {
public:
    CCntSlot() {}

    u32 Cnt_GetInitCounter() override;
    void Cnt_SetInitCounter(u32 value) override;
    void Cnt_ResetCurrentCounter() override;
    void Cnt_PresetCurrentCounter() override;
    u32 Cnt_ReadCurrentCounter() override;
    u32 Cnt_ReadStoredCounter() override;
    u32 Cnt_GetCompareCounter() override;
    void Cnt_SetCompareCounter(u32 value) override;
    u16 Cnt_ReadStatus() override;
    void Cnt_ClearStatus() override;
    void Cnt_ResetHSC() override;

    // Pulse operations of the counter module (the CSlot Pulse_Get/Set forms
    // stay unsupported). The plural forms handle the first element; a
    // count of 0 sends nothing.
    virtual void Pulse_ReadFreqs(u8 start, u8 count, u32* out);
    virtual void Pulse_WriteFreqs(u8 start, u8 count, u32* values);
    virtual void Pulse_ReadDutys(u8 start, u8 count, u8* out);
    virtual void Pulse_WriteDutys(u8 start, u8 count, u8* values);
    virtual u32 Pulse_ReadFreq(u8 channel);
    virtual void Pulse_WriteFreq(u8 channel, u32 value);
    virtual u8 Pulse_ReadDuty(u8 channel);
    virtual void Pulse_WriteDuty(u8 channel, u8 value);

private:
    u16 ReadControl();
    void SetControlBits(u16 set, u16 clear);
    u32 ReadSelected(u16 selector);
    void WriteSelected(u16 selector, u32 value);
    u32 ReadCounter(u16 set, u16 clear);
    void WriteDuty(u8 duty);
};
