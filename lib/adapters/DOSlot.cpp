/*
 * Serves a digital-output slot: the coils of its IO image, plus its safe-value, safe-action and
 * power-on settings. Each call first checks the channel range. It then turns the channels into a
 * wire address and hands that address to the CSlot request helpers. Multi-channel settings on kind
 * 1 go to configuration-block coils or registers. Kind 0 safe values, the single-channel safe
 * forms and the safe-action word forms instead read-modify-write block words 17 and 18, so
 * neighbouring bits in the same word survive.
 */
#include "adapters/DOSlot.h"

namespace {
// Channel count at which the safe values take all of word 18 instead of the high byte of word 17.
constexpr u8 kSixteen = 16;
constexpr u16 kWordSafeValues16 = 18;
}  // namespace

// ---- IO image ---------------------------------------------------------------

u32 CDOSlot::DO_Reads(u8 start, u8 count) {
    CheckRange(start, count);
    return ReadMask(kFcCoils, IOStart(kWordOutputStart) + start, count);
}

void CDOSlot::DO_Writes(u8 start, u8 count, u32 mask) {
    CheckRange(start, count);
    // A count of 0 returns before IO start is needed, so nothing is read or sent.
    if (count == 0) return;
    WriteMask(IOStart(kWordOutputStart) + start, count, mask);
}

u8 CDOSlot::DO_Read(u8 channel) {
    CheckChannel(channel);
    return u8(ReadMask(kFcCoils, IOStart(kWordOutputStart) + channel, 1));
}

void CDOSlot::DO_Write(u8 channel, u8 value) {
    CheckChannel(channel);
    // IO start is resolved before the value test, so a rejected value may still have sent the
    // word-7 read.
    const u32 io = IOStart(kWordOutputStart);
    if (value > 1) throw zv::kErrBadValue;
    WriteMask(io + channel, 1, value);
}

// ---- safe values --------------------------------------------------------------

CDOSlot::SafeWords CDOSlot::ReadSafeWords() {
    SafeWords s;
    // A 16-channel module reads words 17 and 18 and takes word 18 whole. Any other module reads
    // word 17 alone and takes its high byte, leaving the low byte (the safe actions) in w[0] for
    // the write back.
    if (m_byChannels == kSixteen) {
        ReadWords(kFcHolding, BlockWord(kWordSafe), 2, s.w);
        s.bits = s.w[1];
    } else {
        ReadWords(kFcHolding, BlockWord(kWordSafe), 1, s.w);
        s.bits = u16(s.w[0] >> 8);
    }
    return s;
}

// s must come from ReadSafeWords, so the half that is kept is the module's current one; for
// example, w[0] 0x0305 with bits 0x0A is written as 0x0A05.
void CDOSlot::WriteSafeWords(SafeWords& s) {
    if (m_byChannels == kSixteen) {
        s.w[1] = s.bits;
        WriteWords(BlockWord(kWordSafe), 2, s.w);
    } else {
        s.w[0] = u16((s.w[0] & 0x00FF) | (s.bits & 0xFF) << 8);
        WriteWords(BlockWord(kWordSafe), 1, s.w);
    }
}

u32 CDOSlot::DO_GetSafeValues(u8 start, u8 count) {
    CheckRange(start, count);
    if (m_byKind != kKind7K) return ReadMask(kFcCoils, SafeValueAddr() + start, count);
    const SafeWords s = ReadSafeWords();
    // Shifts channel start down to bit 0 and keeps count bits: bits 0b0110 with start 1 and count
    // 2 give 0b11; a count of 0 gives 0, but only after the read.
    return (u32(s.bits) >> start) & (0xFFFFu >> (16 - count));
}

void CDOSlot::DO_SetSafeValues(u8 start, u8 count, u32 mask) {
    CheckRange(start, count);
    if (m_byKind != kKind7K) {
        if (count == 0) return;
        WriteMask(SafeValueAddr() + start, count, mask);
        return;
    }
    SafeWords s = ReadSafeWords();
    // m is the count-bit window at start, and only those bits change. For example, start 2, count
    // 2, mask 0b01 and bits 0b1111 give m 0b1100, v 0b0100 and a result of 0b0111. On kind 0, a
    // count of 0 still reads and rewrites the words unchanged.
    const u16 m = u16((0xFFFFu >> (16 - count)) << start);
    const u16 v = u16(mask << start);
    s.bits = u16((v & m) | (s.bits & ~m));
    WriteSafeWords(s);
}

u8 CDOSlot::DO_GetSafeValue(u8 channel) {
    CheckChannel(channel);
    // Single-channel forms use the block bits on both kinds.
    return u8((ReadSafeWords().bits >> channel) & 1);
}

void CDOSlot::DO_SetSafeValue(u8 channel, u8 value) {
    CheckChannel(channel);
    if (value > 2) throw zv::kErrBadValue;
    SafeWords s = ReadSafeWords();
    const u16 bit = u16(1u << channel);
    // Any nonzero accepted value sets the bit, and 0 clears it.
    s.bits = value != 0 ? u16(s.bits | bit) : u16(s.bits & ~bit);
    WriteSafeWords(s);
}

// ---- safe actions in word 17 -------------------------------------------------

void CDOSlot::DO_GetSafeActions(u8 start, u8 count, u16* out) {
    CheckRange(start, count);
    const u16 w = ReadWord(kFcHolding, BlockWord(kWordSafe));
    // out[i] gets bit start + i of word 17 as 0 or 1.
    for (u8 i = 0; i < count; ++i) out[i] = u16((w >> (start + i)) & 1);
}

void CDOSlot::DO_SetSafeActions(u8 start, u8 count, u16* values) {
    CheckRange(start, count);
    u16 w = ReadWord(kFcHolding, BlockWord(kWordSafe));
    // The word is read first, then every value is checked before any bit changes, so a rejected
    // value sends no write.
    for (u8 i = 0; i < count; ++i)
        if (values[i] > 1) throw zv::kErrBadValue;
    for (u8 i = 0; i < count; ++i) {
        const u16 bit = u16(1u << (start + i));
        w = values[i] != 0 ? u16(w | bit) : u16(w & ~bit);
    }
    WriteWord(BlockWord(kWordSafe), w);
}

u16 CDOSlot::DO_GetSafeAction(u8 channel) {
    u16 v = 0;
    // There is no channel test here; CheckRange(channel, 1) inside DO_GetSafeActions rejects
    // exactly the channels that CheckChannel would.
    DO_GetSafeActions(channel, 1, &v);
    return v;
}

void CDOSlot::DO_SetSafeAction(u8 channel, u16 value) {
    CheckChannel(channel);
    DO_SetSafeActions(channel, 1, &value);
}

// ---- configuration block -------------------------------------------------------

u32 CDOSlot::DO_GetPowerOnValues(u8 start, u8 count) {
    CheckRange(start, count);
    // Power-on values are the coils from config base + 2n on, where n is the channel count.
    return ReadMask(kFcCoils, PowerOnAddr() + start, count);
}

void CDOSlot::DO_SetPowerOnValues(u8 start, u8 count, u32 mask) {
    CheckRange(start, count);
    if (count == 0) return;
    WriteMask(PowerOnAddr() + start, count, mask);
}

u32 CDOSlot::Adp73K_DO_GetSafeActions(u8 start, u8 count) {
    CheckRange(start, count);
    // Safe actions are the coils from config base itself, ahead of the safe values at + n.
    return ReadMask(kFcCoils, u32(m_wConfigBase) + start, count);
}

void CDOSlot::Adp73K_DO_SetSafeActions(u8 start, u8 count, u32 mask) {
    CheckRange(start, count);
    if (count == 0) return;
    WriteMask(u32(m_wConfigBase) + start, count, mask);
}

void CDOSlot::DO_GetPowerOnValues_W(u8 start, u8 count, u16* out) {
    CheckRange(start, count);
    // Same offsets as the coil forms, read as holding registers, one word per channel.
    ReadWords(kFcHolding, PowerOnAddr() + start, count, out);
}

void CDOSlot::DO_SetPowerOnValues_W(u8 start, u8 count, u16* values) {
    CheckRange(start, count);
    // Every value must be 0 or 1; checking them all first means a bad one leaves the registers
    // untouched.
    for (u8 i = 0; i < count; ++i)
        if (values[i] > 1) throw zv::kErrBadValue;
    if (count == 0) return;
    WriteWords(PowerOnAddr() + start, count, values);
}

void CDOSlot::DO_GetSafeValues_W(u8 start, u8 count, u16* out) {
    CheckRange(start, count);
    ReadWords(kFcHolding, SafeValueAddr() + start, count, out);
}

void CDOSlot::DO_SetSafeValues_W(u8 start, u8 count, u16* values) {
    CheckRange(start, count);
    if (count == 0) return;
    // The words go out as given, with no value test.
    WriteWords(SafeValueAddr() + start, count, values);
}
