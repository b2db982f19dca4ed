/*
 * Reads and writes analog outputs and their safe-raw, safe-action and power-on settings, choosing
 * the layout on each call from m_byKind. Every public call tests the channel or range first, and
 * SlotRange tests or converts raws before anything reaches the device. On kKind7K slots the
 * outputs are image bits at IO start + 16 per channel, and the safe settings share one block. A
 * partial change to that block reads it, patches words or bit pairs, and writes it back whole.
 * Other kinds use one holding register per channel, addressed through ConfigAddr.
 */
#include "adapters/AOSlot.h"

namespace {
// Block numbers for ConfigAddr: on a 4-channel slot with config base B, block 8 puts channel 2 at
// B + 32 + 2 = B + 34.
constexpr u8 kSafeActionBlock = 8;  // config base + 8n + c
constexpr u8 kSafeRawBlock = 9;
constexpr u8 kPowerOnBlock = 10;
// From this channel count up, only channel 0 has a safe raw and the kKind7K safe block shrinks to
// two words.
constexpr u8 kChannelsWithOneSafeRaw = 4;
// Safe actions are two-bit fields, so values above 3 are refused.
constexpr u16 kMaxSafeAction = 3;
}  // namespace

// ---- outputs ------------------------------------------------------------------

void CAOSlot::AO_ReadRaws(u8 start, u8 count, u16* out) {
    CheckRange(start, count);
    ReadImageRaws(kFcHolding, kFcCoils, kWordOutputStart, true, start, count, out);
}

void CAOSlot::AO_Reads(u8 start, u8 count, double* out) {
    u16 raws[16];
    AO_ReadRaws(start, count, raws);
    m_Range.ToValues(raws, count, out);
}

u16 CAOSlot::AO_ReadRaw(u8 channel) {
    CheckChannel(channel);
    u16 raw = 0;
    AO_ReadRaws(channel, 1, &raw);
    return raw;
}

double CAOSlot::AO_Read(u8 channel) { return m_Range.ToValue(AO_ReadRaw(channel)); }

// Tested raws to the image: kind 1 registers (fc 16), kind 0 coils.
void CAOSlot::WriteOutputs(u8 start, u8 count, const u16* raws) {
    if (count == 0) return;
    const u32 io = IOStart(kWordOutputStart);
    // Each kKind7K output spans 16 image bits, so channel 2 starts at IO start + 32; other kinds
    // use one register per channel.
    if (m_byKind == kKind7K)
        WriteImageBits(io + 16u * start, count, raws);
    else
        WriteWords(io + start, count, raws);
}

void CAOSlot::AO_WriteRaws(u8 start, u8 count, u16* raws) {
    CheckRange(start, count);
    // Every raw is tested before the write, so one bad raw means nothing is sent.
    for (u8 i = 0; i < count; ++i) m_Range.CheckRaw(raws[i]);
    WriteOutputs(start, count, raws);
}

void CAOSlot::AO_Writes(u8 start, u8 count, double* values) {
    CheckRange(start, count);
    u16 raws[16];
    // Values become raws through the range before anything is sent.
    m_Range.ToRaws(values, count, raws);
    WriteOutputs(start, count, raws);
}

void CAOSlot::AO_WriteRaw(u8 channel, u16 raw) {
    CheckChannel(channel);
    m_Range.CheckRaw(raw);
    if (m_byKind == kKind7K) {
        WriteOutputs(channel, 1, &raw);
        return;
    }
    // Other kinds write this one register with WriteSingle instead of the block write.
    WriteSingle(IOStart(kWordOutputStart) + channel, raw);
}

void CAOSlot::AO_Write(u8 channel, double value) {
    CheckChannel(channel);
    AO_WriteRaw(channel, m_Range.ToRaw(value));
}

// ---- safe raws and values ---------------------------------------------------------

u8 CAOSlot::SafeLimit() const {
    // Example: 2 channels give a limit of 2, and 8 channels give 1.
    return m_byChannels >= kChannelsWithOneSafeRaw ? u8(1) : m_byChannels;
}

void CAOSlot::CheckSafeRange(u8 start, u8 count) const {
    // With 4 or more channels only channel 0 qualifies, so any nonzero start is refused, even with
    // count 0.
    if (m_byChannels >= kChannelsWithOneSafeRaw && start != 0) throw zv::kErrChannelRange;
    CheckRange(start, count, SafeLimit());
}

CAOSlot::SafeBlock CAOSlot::ReadSafeBlock() {
    SafeBlock b;
    // Word 0 holds the safe-action bits and the raws follow it: one raw for 4 or more channels,
    // otherwise up to three.
    b.size = m_byChannels >= kChannelsWithOneSafeRaw ? 2 : 3;
    ReadWords(kFcHolding, BlockWord(kWordSafe), b.size, b.w);
    return b;
}

void CAOSlot::WriteSafeBlock(const SafeBlock& b) { WriteWords(BlockWord(kWordSafe), b.size, b.w); }

void CAOSlot::GetSafe(u8 start, u8 count, u16* out) {
    if (m_byKind != kKind7K) {
        ReadWords(kFcHolding, ConfigAddr(kSafeRawBlock, start), count, out);
        return;
    }
    const SafeBlock b = ReadSafeBlock();
    // Raws start at word 1 of the block, so channel 1 is b.w[2].
    for (u8 i = 0; i < count; ++i) out[i] = b.w[1 + start + i];
}

// Raws are tested before anything is sent; values are converted (and
// tested) after the kind-0 block read. One channel on kind 1: fc 6.
void CAOSlot::SetSafe(u8 start, u8 count, const u16* raws, const double* values) {
    u16 conv[3];
    if (raws != nullptr)
        for (u8 i = 0; i < count; ++i) m_Range.CheckRaw(raws[i]);
    if (m_byKind == kKind7K) {
        SafeBlock b = ReadSafeBlock();
        // Values are converted one at a time here, after the block read, and the block is then
        // written whole.
        for (u8 i = 0; i < count; ++i) b.w[1 + start + i] = raws ? raws[i] : m_Range.ToRaw(values[i]);
        WriteSafeBlock(b);
        return;
    }
    if (values != nullptr) {
        m_Range.ToRaws(values, count, conv);
        raws = conv;
    }
    // An empty request sends nothing.
    if (count == 0) return;
    WriteWords(ConfigAddr(kSafeRawBlock, start), count, raws);
}

void CAOSlot::AO_GetSafeRaws(u8 start, u8 count, u16* out) {
    CheckSafeRange(start, count);
    GetSafe(start, count, out);
}

void CAOSlot::AO_SetSafeRaws(u8 start, u8 count, u16* raws) {
    CheckSafeRange(start, count);
    SetSafe(start, count, raws, nullptr);
}

u16 CAOSlot::AO_GetSafeRaw(u8 channel) {
    CheckChannel(channel, SafeLimit());
    u16 raw = 0;
    GetSafe(channel, 1, &raw);
    return raw;
}

void CAOSlot::AO_SetSafeRaw(u8 channel, u16 raw) {
    CheckChannel(channel, SafeLimit());
    if (m_byKind == kKind7K) {
        // kKind7K needs the read-modify-write of the whole block; other kinds test the raw below
        // and write one register.
        SetSafe(channel, 1, &raw, nullptr);
        return;
    }
    m_Range.CheckRaw(raw);
    WriteSingle(ConfigAddr(kSafeRawBlock, channel), raw);
}

void CAOSlot::AO_GetSafeValues(u8 start, u8 count, double* out) {
    u16 raws[3];
    AO_GetSafeRaws(start, count, raws);
    m_Range.ToValues(raws, count, out);
}

void CAOSlot::AO_SetSafeValues(u8 start, u8 count, double* values) {
    CheckSafeRange(start, count);
    SetSafe(start, count, nullptr, values);
}

double CAOSlot::AO_GetSafeValue(u8 channel) { return m_Range.ToValue(AO_GetSafeRaw(channel)); }

void CAOSlot::AO_SetSafeValue(u8 channel, double value) {
    CheckChannel(channel, SafeLimit());
    if (m_byKind == kKind7K) {
        SetSafe(channel, 1, nullptr, &value);
        return;
    }
    WriteSingle(ConfigAddr(kSafeRawBlock, channel), m_Range.ToRaw(value));
}

// ---- safe actions -------------------------------------------------------------------

void CAOSlot::AO_GetSafeActions(u8 start, u8 count, u16* out) {
    CheckRange(start, count);
    if (m_byKind != kKind7K) {
        ReadWords(kFcHolding, ConfigAddr(kSafeActionBlock, start), count, out);
        return;
    }
    const u16 w = ReadWord(kFcHolding, BlockWord(kWordSafe));
    // Each channel has a two-bit field at bit 2 × channel: channel 3 reads bits 6-7, so a word of
    // 0x00C0 gives action 3.
    for (u8 i = 0; i < count; ++i) out[i] = u16((w >> (2 * (start + i))) & 3);
}

void CAOSlot::AO_SetSafeActions(u8 start, u8 count, u16* values) {
    CheckRange(start, count);
    if (m_byKind != kKind7K) {
        for (u8 i = 0; i < count; ++i)
            if (values[i] > kMaxSafeAction) throw zv::kErrBadValue;
        if (count == 0) return;
        WriteWords(ConfigAddr(kSafeActionBlock, start), count, values);
        return;
    }
    // The word is read before the values are tested, so a bad value costs one read but no write.
    u16 w = ReadWord(kFcHolding, BlockWord(kWordSafe));
    for (u8 i = 0; i < count; ++i)
        if (values[i] > kMaxSafeAction) throw zv::kErrBadValue;
    for (u8 i = 0; i < count; ++i) {
        const unsigned shift = 2u * (start + i);
        // Clear the field, then insert the value: channel 1 with value 2 clears bits 2-3 and ors
        // in 0x8.
        w = u16((w & ~(3u << shift)) | (u32(values[i]) << shift));
    }
    WriteWord(BlockWord(kWordSafe), w);
}

u16 CAOSlot::AO_GetSafeAction(u8 channel) {
    CheckChannel(channel);
    u16 v = 0;
    AO_GetSafeActions(channel, 1, &v);
    return v;
}

void CAOSlot::AO_SetSafeAction(u8 channel, u16 value) {
    CheckChannel(channel);
    // The value is tested here because the other-kinds path below writes it directly.
    if (value > kMaxSafeAction) throw zv::kErrBadValue;
    if (m_byKind == kKind7K) {
        AO_SetSafeActions(channel, 1, &value);
        return;
    }
    WriteSingle(ConfigAddr(kSafeActionBlock, channel), value);
}

// ---- power-on outputs (kind 1) ---------------------------------------------------------

void CAOSlot::AO_GetPowerOnRaws(u8 start, u8 count, u16* out) {
    CheckRange(start, count);
    // kKind7K slots have no power-on settings; this is refused after the range test.
    if (m_byKind == kKind7K) throw zv::kErrNotSupported;
    ReadWords(kFcHolding, ConfigAddr(kPowerOnBlock, start), count, out);
}

void CAOSlot::AO_SetPowerOnRaws(u8 start, u8 count, u16* raws) {
    CheckRange(start, count);
    if (m_byKind == kKind7K) throw zv::kErrNotSupported;
    if (count == 0) return;
    WriteWords(ConfigAddr(kPowerOnBlock, start), count, raws);
}

void CAOSlot::AO_GetPowerOnValues(u8 start, u8 count, double* out) {
    u16 raws[16];
    AO_GetPowerOnRaws(start, count, raws);
    m_Range.ToValues(raws, count, out);
}

void CAOSlot::AO_SetPowerOnValues(u8 start, u8 count, double* values) {
    CheckRange(start, count);
    // Refused before conversion, in the same order as the raw setter.
    if (m_byKind == kKind7K) throw zv::kErrNotSupported;
    u16 raws[16];
    m_Range.ToRaws(values, count, raws);
    AO_SetPowerOnRaws(start, count, raws);
}
