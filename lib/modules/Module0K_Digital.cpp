// V0K digital inputs and outputs, direction bits, counters, pulse outputs
// and relay counters, on the unit or on the slot m_wCurSlot names.
#include "modules/Module0K_Ops.h"

using namespace zv::v0k;
using Ch = CModule0K::Channel;
using A = CModule8K;

namespace {

constexpr u16 kMaxModeWord = 1;
constexpr u16 kMaxTriggerType = 2;
constexpr u16 kMaxSeqDelay = 300;
constexpr u16 kRelayUnitType = 0x0975;
constexpr u16 kResetTimeWords = 6;

bool IsMode(u16 w) { return w <= kMaxModeWord; }
bool NonZero(u16 w) { return w != 0; }
bool IsTrigger(u16 w) { return w <= kMaxTriggerType; }
bool IsSeqDelay(u16 w) { return w <= kMaxSeqDelay; }

}  // namespace

// ---- steps -------------------------------------------------------------------

u16 CModule0K::Resolve(const Block& b, u8 start, u8 count, CModule8K** slotOut) {
    // A block with no alias word (kUnitOnly) belongs to the unit's own map, so asking for it while
    // a slot is selected fails before any channel check or bus traffic.
    if (b.alias == kUnitOnly && m_wCurSlot != 0) throw zv::kErrNotSupported;
    // On the unit itself, a block whose unit base is kNone has no registers here, so the request
    // fails even when a slot could have served it.
    if (m_wCurSlot == 0 && b.unitBase == kNone) throw zv::kErrNotSupported;
    // CheckChannels bounds start and count by the block's channel kind and hands back the slot
    // object; the code below treats a null result as addressing the unit.
    CModule8K* slot = CheckChannels(b.kind, start, count);
    // Only Cnt_Reads asks for the slot, because it needs the slot's counter extension words.
    if (slotOut != nullptr) *slotOut = slot;
    // (A unit-only block never reaches a slot: it threw above.)
    return slot != nullptr && b.alias >= 0 ? slot->m_wAlias[b.alias] : b.unitBase;
}

// Reads up to 32 channels as one bit mask: the unit and a slot may need different read codes,
// chosen from the block's unitFc and slotFc.
u32 CModule0K::GetMask(const Block& b, u8 start, u8 count) {
    const u16 base = Resolve(b, start, count);
    u8 bytes[4] = {};
    // At makes the address 1-based. For example, base 100 and start 2 read from coil 103, and bit
    // 0 of the result is channel 2.
    ReadCoils(m_wCurSlot == 0 ? b.unitFc : b.slotFc, At(base, start), count, bytes);
    return MaskOf(bytes);
}

// Bit i of the mask goes to channel start + i. Resolve is given WrittenChannels(count) rather than
// count, so the channel check covers what that helper returns.
void CModule0K::SetMask(const Block& b, u8 start, u8 count, u32 mask) {
    const u16 base = Resolve(b, start, WrittenChannels(count));
    // The mask is split low byte first, matching MaskOf. For example, 0x0105 becomes {0x05, 0x01,
    // 0, 0}.
    u8 bytes[4] = {u8(mask), u8(mask >> 8), u8(mask >> 16), u8(mask >> 24)};
    WriteCoils(At(base, start), count, bytes);
}

// A slot serves these blocks as discrete inputs, so each bit is widened to a word of 0 or 1.
void CModule0K::ReadBitWords(u16 address, u8 count, u16* words) {
    u8 bytes[4] = {};
    ReadCoils(kReadInputs, address, count, bytes);
    const u32 mask = MaskOf(bytes);
    for (u8 i = 0; i < count; ++i) words[i] = u16(mask >> i & 1);
}

// Both Resolve and CheckWritten run before WriteRegs, so a throw from either one sends nothing to
// the module.
void CModule0K::SetWords(const Block& b, u8 start, u8 count, u16* words, int code, bool (*ok)(u16)) {
    const u16 base = Resolve(b, start, WrittenChannels(count));
    CheckWritten(words, count, code, ok);
    WriteRegs(At(base, start), count, words);
}

// On a slot, words come back as 0/1 bits through ReadBitWords and the ok predicate is not applied.
// On the unit, words come from holding registers and are checked one by one.
void CModule0K::GetWords(const Block& b, u8 start, u8 count, u16* words, int code, bool (*ok)(u16)) {
    const u16 base = Resolve(b, start, count);
    // The slot path returns here, so no predicate check runs on its 0/1 words.
    if (m_wCurSlot != 0) return ReadBitWords(At(base, start), count, words);
    ReadRegs(kReadHolding, At(base, start), count, words);
    for (u8 i = 0; i < count; ++i)
        if (!ok(words[i])) throw code;
}

// ---- masks ---------------------------------------------------------------------

#define ZV_V0K_SET(N, KIND, BASE, ALIAS) \
    void CModule0K::N(u8 s, u8 c, u32 m) { SetMask({KIND, m_map.BASE, ALIAS}, s, c, m); }
// UNIT_FC and SLOT_FC fill the Block's read codes. The SET macro leaves both at their default
// because SetMask never reads them.
#define ZV_V0K_GET(N, KIND, BASE, ALIAS, UNIT_FC, SLOT_FC) \
    u32 CModule0K::N(u8 s, u8 c) { return GetMask({KIND, m_map.BASE, ALIAS, UNIT_FC, SLOT_FC}, s, c); }

// Blocks tagged kUnitOnly throw on a slot. DIO modes can be read on a slot, as discrete inputs
// through the direction alias, but can only be set on the unit.
ZV_V0K_SET(DO_Writes, Ch::kDO, wDOBase, A::kAliasDOStatus)
ZV_V0K_SET(DO_SetSafeValues, Ch::kDO, wDOSafeBase, kUnitOnly)
ZV_V0K_SET(DO_SetPowerOnValues, Ch::kDO, wDOPowerOnBase, kUnitOnly)
ZV_V0K_SET(DIO_SetIOModes, Ch::kDIO, wDIOModeBase, kUnitOnly)
ZV_V0K_SET(Cnt_SetStartStatuses, Ch::kCounter, wCntStartBase, A::kAliasCounterReset)
ZV_V0K_SET(Cnt_SetTriggerTypes, Ch::kCounter, wCntTriggerBase, kUnitOnly)
ZV_V0K_SET(Cnt_SetSafeValues, Ch::kCounter, wCntSafeBase, kUnitOnly)
ZV_V0K_SET(Cnt_SetPowerOnValues, Ch::kCounter, wCntPowerOnBase, kUnitOnly)
ZV_V0K_SET(Cnt_SetSaveStatusesOnPowerFail, Ch::kDI, wCntSaveBase, kUnitOnly)
ZV_V0K_SET(Pulse_SetStartStatuses, Ch::kPulse, wPulseStartBase, A::kAliasPulseStart)
ZV_V0K_SET(Pulse_SetSafeValues, Ch::kPulse, wPulseSafeBase, kUnitOnly)
ZV_V0K_SET(Pulse_SetPowerOnValues, Ch::kPulse, wPulsePowerOnBase, kUnitOnly)

ZV_V0K_GET(DI_Reads, Ch::kDI, wDIBase, A::kAliasDIStatus, kReadInputs, kReadInputs)
ZV_V0K_GET(DO_Reads, Ch::kDO, wDOBase, A::kAliasDOStatus, kReadCoils, kReadCoils)
ZV_V0K_GET(DO_GetSafeValues, Ch::kDO, wDOSafeBase, kUnitOnly, kReadCoils, kReadCoils)
ZV_V0K_GET(DO_GetPowerOnValues, Ch::kDO, wDOPowerOnBase, kUnitOnly, kReadCoils, kReadCoils)
ZV_V0K_GET(DIO_GetIOModes, Ch::kDIO, wDIOModeBase, A::kAliasDIODirection, kReadCoils, kReadInputs)
ZV_V0K_GET(Cnt_GetStartStatuses, Ch::kCounter, wCntStartBase, A::kAliasCounterReset, kReadCoils, kReadCoils)
ZV_V0K_GET(Cnt_GetTriggerTypes, Ch::kCounter, wCntTriggerBase, kUnitOnly, kReadCoils, kReadCoils)
ZV_V0K_GET(Cnt_GetSafeValues, Ch::kCounter, wCntSafeBase, kUnitOnly, kReadCoils, kReadCoils)
ZV_V0K_GET(Cnt_GetPowerOnValues, Ch::kCounter, wCntPowerOnBase, kUnitOnly, kReadCoils, kReadCoils)
ZV_V0K_GET(Cnt_GetOverflows, Ch::kCounter, wCntOverflowBase, kUnitOnly, kReadCoils, kReadCoils)
ZV_V0K_GET(Cnt_GetSaveStatusesOnPowerFail, Ch::kDI, wCntSaveBase, kUnitOnly, kReadCoils, kReadCoils)
ZV_V0K_GET(Pulse_GetStartStatuses, Ch::kPulse, wPulseStartBase, A::kAliasPulseStart, kReadCoils, kReadCoils)
ZV_V0K_GET(Pulse_GetSafeValues, Ch::kPulse, wPulseSafeBase, kUnitOnly, kReadCoils, kReadCoils)
ZV_V0K_GET(Pulse_GetPowerOnValues, Ch::kPulse, wPulsePowerOnBase, kUnitOnly, kReadCoils, kReadCoils)

#undef ZV_V0K_SET
#undef ZV_V0K_GET

void CModule0K::Cnt_Clears(u8 start, u8 count) {
    // Every channel in the range gets a 1 bit. On a slot this resolves to the same alias word as
    // the counter start-status blocks.
    SetMask({Ch::kCounter, m_map.wCntClearBase, A::kAliasCounterReset}, start, count, 0xFFFFFFFFu);
}
void CModule0K::Cnt_ClearOverflows(u8 start, u8 count) {
    // Overflows are cleared by writing 0 bits, and only on the unit.
    SetMask({Ch::kCounter, m_map.wCntOverflowBase, kUnitOnly}, start, count, 0);
}

// ---- word arrays ---------------------------------------------------------------

#define ZV_V0K_WORD_PAIR(SET, GET, KIND, BASE, ALIAS, OK, SET_CODE, GET_CODE)                  \
    void CModule0K::SET(u8 s, u8 c, u16* w) { SetWords({KIND, m_map.BASE, kUnitOnly}, s, c, w, SET_CODE, OK); } \
    void CModule0K::GET(u8 s, u8 c, u16* w) { GetWords({KIND, m_map.BASE, ALIAS}, s, c, w, GET_CODE, OK); }

// Setters always use kUnitOnly, whatever ALIAS says, so DI and DO modes can be read on a slot but
// not written. The trigger-word pair reports kErrBadCount for both a bad write and a bad
// read-back.
ZV_V0K_WORD_PAIR(DI_SetFilters, DI_GetFilters, Ch::kDI, wDIFilterBase, kUnitOnly, NonZero, zv::kErrBadValue,
                 zv::kErrBadReadBack)
ZV_V0K_WORD_PAIR(DI_SetModes, DI_GetModes, Ch::kDI, wDIModeBase, A::kAliasDIMode, IsMode, zv::kErrBadValue,
                 zv::kErrBadReadBack)
ZV_V0K_WORD_PAIR(DO_SetModes, DO_GetModes, Ch::kDO, wDOModeBase, A::kAliasDOMode, IsMode, zv::kErrBadValue,
                 zv::kErrBadReadBack)
ZV_V0K_WORD_PAIR(Cnt_SetFilters, Cnt_GetFilters, Ch::kCounter, wCntFilterBase, kUnitOnly, NonZero,
                 zv::kErrBadValue, zv::kErrBadReadBack)
ZV_V0K_WORD_PAIR(Cnt_SetTriggerTypeWords, Cnt_GetTriggerTypeWords, Ch::kCounter, wCntTriggerWordBase, kUnitOnly,
                 IsTrigger, zv::kErrBadCount, zv::kErrBadCount)
ZV_V0K_WORD_PAIR(DO_SetPowerOnSeqDelaytimes, DO_GetPowerOnSeqDelaytimes, Ch::kDO, wDOPowerOnDelayBase, kUnitOnly,
                 IsSeqDelay, zv::kErrBadValue, zv::kErrBadReadBack)

#undef ZV_V0K_WORD_PAIR

// ---- counters and pulse counts -------------------------------------------------

// Each channel's value comes from the alternate block when its select word
// is not 0. A unit reads select words and alternate values only with a
// bus; a slot whose extension words are 0 has none and reads its counters.
void CModule0K::Cnt_Reads(u8 start, u8 count, u32* values) {
    CModule8K* slot = nullptr;
    // The slot pointer comes back here, and its null or non-null value picks the branch below.
    const u16 base = Resolve({Ch::kCounter, m_map.wCntValueBase, A::kAliasCounter}, start, count, &slot);
    // The zero-filled select words make every channel read from counters when no select words are
    // read.
    u16 select[kMaxChannels] = {};
    u16 alternate[2 * kMaxChannels] = {};
    u16 counters[2 * kMaxChannels] = {};
    // Each counter spans two registers. For example, count 3 reads 6 registers.
    const u16 pairs = u16(2 * count);
    if (slot == nullptr) {
        if (m_bExpansion) {
            // Select words come one per channel from the second expansion base, and alternate
            // values two per channel from the first.
            ReadRegs(kReadHolding, At(m_map.wExpCntBase[1], start), count, select);
            ReadRegs(kReadInput, At2(m_map.wExpCntBase[0], start), pairs, alternate);
        }
        ReadRegs(kReadInput, At2(base, start), pairs, counters);
    } else {
        const u16 ext1 = slot->m_wAlias[A::kAliasCounterExt1];
        const u16 ext2 = slot->m_wAlias[A::kAliasCounterExt2];
        // Extension words of 0 mean the slot has no alternate block. Both words must be non-zero
        // before either is used.
        const bool mapped = ext1 != 0 && ext2 != 0;
        if (mapped) ReadRegs(kReadHolding, At(ext2, start), count, select);
        ReadRegs(kReadInput, At2(base, start), pairs, counters);
        if (mapped) ReadRegs(kReadInput, At2(ext1, start), pairs, alternate);
    }
    // For example, if select[1] is 5, values[1] is built from alternate[2..3]: {0x0001, 0x0002}
    // gives 0x00010002.
    for (u8 i = 0; i < count; ++i) values[i] = HighFirst((select[i] != 0 ? alternate : counters) + 2 * i);
}

void CModule0K::Pulse_SetOutputCounts(u8 start, u8 count, u32* counts) {
    // Resolve runs before the count check, so slot and range errors still throw when count is 0.
    const u16 base = Resolve({Ch::kPulse, m_map.wPulseCountBase, kUnitOnly}, start, WrittenChannels(count));
    if (count == 0) return;
    u16 words[2 * kMaxChannels];
    for (u8 i = 0; i < count; ++i) {
        // High word first, the inverse of HighFirst. For example, 0x12345678 becomes {0x1234,
        // 0x5678}.
        words[2 * i] = u16(counts[i] >> 16);
        words[2 * i + 1] = u16(counts[i]);
    }
    // At2 spaces the channels two registers apart: base + 2*start + 1.
    WriteRegs(At2(base, start), u16(2 * count), words);
}

void CModule0K::Pulse_GetOutputCounts(u8 start, u8 count, u32* counts) {
    // Counts are returned as read, with no value check.
    const u16 base = Resolve({Ch::kPulse, m_map.wPulseCountBase, kUnitOnly}, start, count);
    u16 words[2 * kMaxChannels] = {};
    ReadRegs(kReadHolding, At2(base, start), u16(2 * count), words);
    for (u8 i = 0; i < count; ++i) counts[i] = HighFirst(words + 2 * i);
}

// ---- pulse signal widths ---------------------------------------------------------

namespace {

// Same layout as Pulse_SetOutputCounts, shared by both width blocks.
void SplitHighFirst(const u32* values, u8 count, u16* words) {
    for (u8 i = 0; i < count; ++i) {
        words[2 * i] = u16(values[i] >> 16);
        words[2 * i + 1] = u16(values[i]);
    }
}

}  // namespace

// Count 0 has no width of its own: nothing is checked or sent.
void CModule0K::Pulse_SetSignalWidths32(u8 start, u8 count, u32* first, u32* second) {
    if (!m_map.bPulseWidth32) throw zv::kErrNotSupported;
    // The resolved base is discarded: the writes below address both width bases directly, and this
    // call only applies the slot and channel checks.
    Resolve({Ch::kPulse, m_map.wPulseWidth1Base, kUnitOnly}, start, WrittenChannels(count));
    // Every pair is checked before any write, so one zero width sends nothing.
    for (u8 i = 0; i < count; ++i)
        if (first[i] == 0 || second[i] == 0) throw zv::kErrBadValue;
    if (count == 0) return;
    u16 words[2 * kMaxChannels];
    SplitHighFirst(first, count, words);
    WriteRegs(At2(m_map.wPulseWidth1Base, start), u16(2 * count), words);
    SplitHighFirst(second, count, words);
    // The two widths go out in separate requests. If this second one throws, the first widths are
    // already written.
    WriteRegs(At2(m_map.wPulseWidth2Base, start), u16(2 * count), words);
}

void CModule0K::Pulse_GetSignalWidths32(u8 start, u8 count, u32* first, u32* second) {
    if (!m_map.bPulseWidth32) throw zv::kErrNotSupported;
    Resolve({Ch::kPulse, m_map.wPulseWidth1Base, kUnitOnly}, start, count);
    u16 words[2 * kMaxChannels] = {};
    ReadRegs(kReadHolding, At2(m_map.wPulseWidth1Base, start), u16(2 * count), words);
    for (u8 i = 0; i < count; ++i) first[i] = HighFirst(words + 2 * i);
    ReadRegs(kReadHolding, At2(m_map.wPulseWidth2Base, start), u16(2 * count), words);
    for (u8 i = 0; i < count; ++i) second[i] = HighFirst(words + 2 * i);
    // Both arrays are filled before the check, so on kErrBadReadBack the caller still holds the
    // read values.
    for (u8 i = 0; i < count; ++i)
        if (first[i] == 0 || second[i] == 0) throw zv::kErrBadReadBack;
}

// ---- relay counters --------------------------------------------------------------

// Relay counters exist on the 0x0975 unit only, bounded by its DO count.
void CModule0K::RelayGate(u8 start, u8 count) {
    if (m_wCurSlot != 0 || !m_map.bDO) throw zv::kErrNotSupported;
    if (GetModuleType() != kRelayUnitType) throw zv::kErrNotSupported;
    // The sum is taken as unsigned, so for example start 250 with count 10 is compared as 260 and
    // rejected.
    if (unsigned(start) + count > m_map.byDOCount) throw zv::kErrChannelRange;
}

namespace {

// Channels lie one register apart: value = hi(w1), lo(w0), hi(w0).
u32 RelayCount(const u16* w) { return u32(w[1] >> 8) << 16 | u32(w[0] & 0xFF) << 8 | u32(w[0] >> 8); }

// One request of two registers per channel.
void ReadRelayCounts(CModule0K& unit, u8 fc, u16 base, u8 start, u8 count, u32* values) {
    // Channel i starts at register base + start + i + 1 and its two-register read also covers the
    // next channel's register. For example, w0 = 0x3412 and w1 = 0x5600 give 0x561234.
    for (u8 i = 0; i < count; ++i) {
        u16 w[2] = {};
        unit.ReadRegs(fc, At(base, start + i), 2, w);
        values[i] = RelayCount(w);
    }
}

}  // namespace

void CModule0K::RLY_TotalCntReads(u8 start, u8 count, u32* values) {
    RelayGate(start, count);
    // Total counts are input registers; current counts below are holding registers.
    ReadRelayCounts(*this, kReadInput, m_map.wRLYTotalBase, start, count, values);
}

void CModule0K::RLY_CurrentCntReads(u8 start, u8 count, u32* values) {
    RelayGate(start, count);
    ReadRelayCounts(*this, kReadHolding, m_map.wRLYCurrentBase, start, count, values);
}

void CModule0K::RLY_ResetCnts(u8 start, u8 count) {
    // Each channel gets its own request writing {0, 1} at its register. Count 0 sends nothing.
    RelayGate(start, WrittenChannels(count));
    for (u8 i = 0; i < count; ++i) {
        u16 w[2] = {0x0000, 0x0001};
        WriteRegs(At(m_map.wRLYResetBase, start + i), 2, w);
    }
}

// The six words reach the caller only when the read succeeded.
void CModule0K::RLY_GetResetTime(u8 channel, u16* time) {
    // With start and count 0, the range test in RelayGate cannot fail, so this call checks only
    // the unit and its type.
    RelayGate(0, 0);
    // The channel must be below the DO count.
    if (channel >= m_map.byDOCount) throw zv::kErrChannelRange;
    u16 w[kResetTimeWords] = {};
    // Six input registers starting at the channel's own register.
    ReadRegs(kReadInput, At(m_map.wRLYResetTimeBase, channel), kResetTimeWords, w);
    // Copies twelve bytes, so time must have room for six words.
    std::memcpy(time, w, sizeof w);
}
