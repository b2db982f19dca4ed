// Analog-output slot: kind 1 holds its outputs in holding registers IO
// start + c (fc 3; fc 6 from the single-channel writes, 16 from the others);
// kind 0 in 16 coils from IO start + 16c (fc 1, fc 15), IO start from word 7
// of the block.
//
// Settings. Kind 1: holding registers config base + 8n + c (safe action),
// + 9n + c (safe raw), + 10n + c (power-on raw). Kind 0: safe actions as two
// bits per channel in word 17; safe raws in words 18.. of one block read and
// written whole: words 17-19 for up to 3 channels, 17-18 for more. A module
// of 4 or more channels has a safe raw for channel 0 only. Power-on values
// exist on kind 1 only (kind 0: 4007).
#pragma once
#include "adapters/Slot.h"
#include "adapters/SlotRange.h"

class CAOSlot : public CSlot {
public:
    CAOSlot() { m_wIOStart = kUnknownIOStart; }

    void AO_Reads(u8 start, u8 count, double* out) override;
    void AO_Writes(u8 start, u8 count, double* values) override;
    double AO_Read(u8 channel) override;
    void AO_Write(u8 channel, double value) override;
    void AO_ReadRaws(u8 start, u8 count, u16* out) override;
    void AO_WriteRaws(u8 start, u8 count, u16* raws) override;
    u16 AO_ReadRaw(u8 channel) override;
    void AO_WriteRaw(u8 channel, u16 raw) override;
    void AO_GetSafeValues(u8 start, u8 count, double* out) override;
    void AO_SetSafeValues(u8 start, u8 count, double* values) override;
    double AO_GetSafeValue(u8 channel) override;
    void AO_SetSafeValue(u8 channel, double value) override;
    void AO_GetSafeRaws(u8 start, u8 count, u16* out) override;
    void AO_SetSafeRaws(u8 start, u8 count, u16* raws) override;
    u16 AO_GetSafeRaw(u8 channel) override;
    void AO_SetSafeRaw(u8 channel, u16 raw) override;
    void AO_GetSafeActions(u8 start, u8 count, u16* out) override;
    void AO_SetSafeActions(u8 start, u8 count, u16* values) override;
    u16 AO_GetSafeAction(u8 channel) override;
    void AO_SetSafeAction(u8 channel, u16 value) override;
    void AO_GetPowerOnValues(u8 start, u8 count, double* out) override;
    void AO_SetPowerOnValues(u8 start, u8 count, double* values) override;
    void AO_GetPowerOnRaws(u8 start, u8 count, u16* out) override;
    void AO_SetPowerOnRaws(u8 start, u8 count, u16* raws) override;

    void SetRange(const SlotRange& r) { m_Range = r; }
    const SlotRange& GetRange() const { return m_Range; }

private:
    // Kind-0 safe block: words 17.. (3 words up to 3 channels, else 2).
    struct SafeBlock {
        u16 w[3] = {0, 0, 0};
        u16 size = 0;
    };
    SafeBlock ReadSafeBlock();
    void WriteSafeBlock(const SafeBlock& b);
    u8 SafeLimit() const;  // channels that have a safe raw
    void CheckSafeRange(u8 start, u8 count) const;
    void WriteOutputs(u8 start, u8 count, const u16* raws);
    void SetSafe(u8 start, u8 count, const u16* raws, const double* values);
    void GetSafe(u8 start, u8 count, u16* out);
    u32 ConfigAddr(u8 block, u8 channel) const {
        return m_wConfigBase + u32(block) * m_byChannels + channel;
    }

    SlotRange m_Range;
};
