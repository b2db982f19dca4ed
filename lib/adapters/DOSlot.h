// Digital-output slot: channel c is the coil at IO start + c (fc 1, fc 15);
// a 7K slot takes IO start from word 7 of its block.
//
// Settings. Kind 1: configuration-block coils config base + c (safe
// action), + n + c (safe value), + 2n + c (power-on value), and holding
// registers + n + c, + 2n + c (safe and power-on values as words). Per-slot
// block (kind 0, and the single-channel safe forms and the safe-action word
// forms of both kinds): bit c of word 17 is the safe action; the safe value
// is bit c of word 18 on a 16-channel module, else bit 8 + c of word 17.
// Every block setting is a read-modify-write of the whole register(s).
#pragma once
#include "adapters/Slot.h"

class CDOSlot : public CSlot {
public:
    CDOSlot() { m_wIOStart = kUnknownIOStart; }

    u32 DO_Reads(u8 start, u8 count) override;
    void DO_Writes(u8 start, u8 count, u32 mask) override;
    u8 DO_Read(u8 channel) override;
    void DO_Write(u8 channel, u8 value) override;
    u32 DO_GetSafeValues(u8 start, u8 count) override;
    void DO_SetSafeValues(u8 start, u8 count, u32 mask) override;
    u8 DO_GetSafeValue(u8 channel) override;
    void DO_SetSafeValue(u8 channel, u8 value) override;
    void DO_GetSafeActions(u8 start, u8 count, u16* out) override;
    void DO_SetSafeActions(u8 start, u8 count, u16* values) override;
    u16 DO_GetSafeAction(u8 channel) override;
    void DO_SetSafeAction(u8 channel, u16 value) override;
    u32 DO_GetPowerOnValues(u8 start, u8 count) override;
    void DO_SetPowerOnValues(u8 start, u8 count, u32 mask) override;
    u32 Adp73K_DO_GetSafeActions(u8 start, u8 count) override;
    void Adp73K_DO_SetSafeActions(u8 start, u8 count, u32 mask) override;
    void DO_GetPowerOnValues_W(u8 start, u8 count, u16* out) override;
    void DO_SetPowerOnValues_W(u8 start, u8 count, u16* values) override;
    void DO_GetSafeValues_W(u8 start, u8 count, u16* out) override;
    void DO_SetSafeValues_W(u8 start, u8 count, u16* values) override;

private:
    // Safe-value bits of the per-slot block, as read (words 17 and 18 of a
    // 16-channel module, else word 17).
    struct SafeWords {
        u16 w[2] = {0, 0};
        u16 bits = 0;
    };
    SafeWords ReadSafeWords();
    void WriteSafeWords(SafeWords& s);
    u32 SafeValueAddr() const { return m_wConfigBase + u32(m_byChannels); }
    u32 PowerOnAddr() const { return m_wConfigBase + 2u * m_byChannels; }
};
