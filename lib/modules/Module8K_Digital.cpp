// K8K digital inputs and outputs, direction bits, counters, pulse outputs
// and relay counters.
#include "modules/Module8K.h"
#include "modules/Module8K_Ops.h"

using namespace zv::k8k;

namespace {

// The only mode words accepted are 0 and 1. IsMode checks both the DI and DO mode words before a
// write and again after a read.
constexpr u16 kMaxModeWord = 1;  // mode words: 0 or 1
constexpr u16 kMaxTriggerType = 2;
// The upper bound is inclusive, so power-on sequence delay words from 0 to 300 pass IsSeqDelay.
constexpr u16 kMaxSeqDelay = 300;
// These are the function codes passed as fc: 1 and 2 read bit blocks, and 3 and 4 read register
// blocks. Coils and inputs can share an address, so the code chosen decides which table is read.
constexpr u8 kReadCoils = 1, kReadInputs = 2, kReadHolding = 3, kReadInput = 4;

// The relay model. It gates the sequence delays and relay counters and raises the largest
// safe-value word to 2.
constexpr u16 kTypeK8387 = 0x8387;

// These are the value rules passed as Ok to SetWords, GetWords and CheckWords. A word fails when
// the rule returns false.
bool IsMode(u16 w) { return w <= kMaxModeWord; }
bool NonZero(u16 w) { return w != 0; }
bool IsTrigger(u16 w) { return w <= kMaxTriggerType; }
bool IsSeqDelay(u16 w) { return w <= kMaxSeqDelay; }

// Models with counter save-on-power-failure bits.
bool HasCounterSave(u16 type) {
    // Any type not listed returns false. The save-status operations then see offered as false, and
    // Gate throws kErrNotSupported.
    switch (type) {
        case 0x8385: case 0x8383: case 0x8387: case 0x8373: case 0x8348:
        case 0x8389: case 0x8349: case 0x8085: case 0x8083:
            return true;
        default:
            return false;
    }
}

}  // namespace

// ---- digital inputs -------------------------------------------------------

u32 CModule8K::DI_Reads(u8 start, u8 count) {
    // GetMask gates start + count against m_byDICount, then reads count bits from At(base, start)
    // = base + start + 1. With base 0, start 2 and count 3, it reads address 3, and channels 2..4
    // land in bits 0..2.
    return GetMask(*this, {m_bDI, m_wDIBase, m_byDICount}, kReadInputs, start, count);
}
// SetWords gates and checks each written word before WriteRegs. One word above 1 throws
// kErrBadValue, and nothing is sent.
void CModule8K::DI_SetModes(u8 start, u8 count, u16* words) {
    SetWords(*this, {m_bDI, m_wDIModeBase, m_byDICount}, start, count, words, zv::kErrBadValue, IsMode);
}
// The read fills the caller's array before the check. On kErrBadReadBack the array already holds
// the words read.
void CModule8K::DI_GetModes(u8 start, u8 count, u16* words) {
    GetWords(*this, {m_bDI, m_wDIModeBase, m_byDICount}, kReadHolding, start, count, words, zv::kErrBadReadBack,
             IsMode);
}
// A filter word of 0 fails NonZero and is rejected. Any other value passes.
void CModule8K::DI_SetFilters(u8 start, u8 count, u16* words) {
    SetWords(*this, {m_bDI, m_wDIFilterBase, m_byDICount}, start, count, words, zv::kErrBadValue, NonZero);
}
void CModule8K::DI_GetFilters(u8 start, u8 count, u16* words) {
    GetWords(*this, {m_bDI, m_wDIFilterBase, m_byDICount}, kReadHolding, start, count, words,
             zv::kErrBadReadBack, NonZero);
}

// ---- digital outputs --------------------------------------------------------

void CModule8K::DO_Writes(u8 start, u8 count, u32 mask) {
    SetMask(*this, {m_bDO, m_wDOBase, m_byDOCount}, start, count, mask);
}
u32 CModule8K::DO_Reads(u8 start, u8 count) {
    // Outputs are read back as coils (fc 1), while DI_Reads uses fc 2 for the inputs.
    return GetMask(*this, {m_bDO, m_wDOBase, m_byDOCount}, kReadCoils, start, count);
}
void CModule8K::DO_SetPowerOnValues(u8 start, u8 count, u32 mask) {
    SetMask(*this, {m_bDO, m_wDOPowerOnBase, m_byDOCount}, start, count, mask);
}
u32 CModule8K::DO_GetPowerOnValues(u8 start, u8 count) {
    return GetMask(*this, {m_bDO, m_wDOPowerOnBase, m_byDOCount}, kReadCoils, start, count);
}
void CModule8K::DO_SetModes(u8 start, u8 count, u16* words) {
    SetWords(*this, {m_bDO, m_wDOModeBase, m_byDOCount}, start, count, words, zv::kErrBadValue, IsMode);
}
void CModule8K::DO_GetModes(u8 start, u8 count, u16* words) {
    GetWords(*this, {m_bDO, m_wDOModeBase, m_byDOCount}, kReadHolding, start, count, words, zv::kErrBadReadBack,
             IsMode);
}

// The largest safe-value word depends on the model; on some models on
// the firmware revision, read first.
void CModule8K::DO_SetSafeValues_W(u8 start, u8 count, u16* words) {
    const Block b{m_bDO, m_wDOSafeWordBase, m_byDOCount};
    // The gate runs before the model switch. An unsupported block or a bad range therefore throws
    // before any firmware revision read.
    GateWrite(b, start, count);
    // Models not listed keep the limit of 1.
    u16 max = 1;
    switch (GetModuleType()) {
        case kTypeK8387:
            max = 2;
            break;
        case 0x8388: case 0x8383: case 0x8373: {
            u8 rev[4];
            ReadFirmwareRevision(rev);
            // Revision {1, 6, …} gives 2. Revisions {1, 5, …} and {0, 9, …} give 1, because both
            // rev[0] != 0 and rev[1] > 5 must hold.
            max = (rev[0] != 0 && rev[1] > 5) ? 2 : 1;
            break;
        }
        case 0x8083: case 0x8348: case 0x8349:
            // Every u16 passes this limit, so these models have no effective value check.
            max = 0xFFFF;
            break;
        default:
            break;
    }
    // All written words are checked before the single WriteRegs, so a failing word leaves the
    // module unchanged.
    CheckWritten(words, count, zv::kErrBadValue, [max](u16 w) { return w <= max; });
    WriteRegs(At(b.base, start), count, words);
}
void CModule8K::DO_GetSafeValues_W(u8 start, u8 count, u16* words) {
    // This read has no value rule. Any word read back is returned unchecked.
    GetWords(*this, {m_bDO, m_wDOSafeWordBase, m_byDOCount}, kReadHolding, start, count, words);
}

// The relay model only, whatever its flags.
void CModule8K::DO_SetPowerOnSeqDelaytimes(u8 start, u8 count, u16* words) {
    // m_bDO is not consulted here, but the channel range is still bounded by m_byDOCount.
    SetWords(*this, {GetModuleType() == kTypeK8387, m_wDOSeqDelayBase, m_byDOCount}, start, count, words,
             zv::kErrBadValue, IsSeqDelay);
}
void CModule8K::DO_GetPowerOnSeqDelaytimes(u8 start, u8 count, u16* words) {
    GetWords(*this, {GetModuleType() == kTypeK8387, m_wDOSeqDelayBase, m_byDOCount}, kReadHolding, start, count,
             words, zv::kErrBadReadBack, IsSeqDelay);
}

// ---- direction-selectable channels -------------------------------------------

void CModule8K::DIO_SetIOModes(u8 start, u8 count, u32 mask) {
    // Direction bits are written as coils, one bit per channel, with channel start in bit 0 of
    // mask.
    SetMask(*this, {m_bDIO, m_wDIOModeBase, m_byDIOCount}, start, count, mask);
}

// Read back as coils on the models that keep them there, else as inputs.
u32 CModule8K::DIO_GetIOModes(u8 start, u8 count) {
    const u16 type = GetModuleType();
    // The same address is read with fc 1 on three models and with fc 2 on every other model.
    const u8 fc = (type == 0x8348 || type == 0x8349 || type == 0x8083) ? kReadCoils : kReadInputs;
    return GetMask(*this, {m_bDIO, m_wDIOModeBase, m_byDIOCount}, fc, start, count);
}

// ---- counters ---------------------------------------------------------------

void CModule8K::Cnt_Reads(u8 start, u8 count, u32* values) {
    // GetU32s reads 2·count input registers from base + 2·start + 1, high word first. Words
    // 0x0001, 0x0002 give 0x00010002 = 65538.
    GetU32s(*this, {m_bCnt, m_wCntValueBase, m_byCntCount}, kReadInput, start, count, values);
}
void CModule8K::Cnt_Clears(u8 start, u8 count) {
    // Clearing counts sets every clear coil to 1, while clearing overflows below writes 0 to the
    // overflow coils themselves.
    FillCoils(*this, {m_bCnt, m_wCntClearBase, m_byCntCount}, start, count, 0xFF);
}
void CModule8K::Cnt_ClearOverflows(u8 start, u8 count) {
    FillCoils(*this, {m_bCnt, m_wCntOverflowBase, m_byCntCount}, start, count, 0x00);
}
u32 CModule8K::Cnt_GetOverflows(u8 start, u8 count) {
    return GetMask(*this, {m_bCnt, m_wCntOverflowBase, m_byCntCount}, kReadCoils, start, count);
}
void CModule8K::Cnt_SetStartStatuses(u8 start, u8 count, u32 mask) {
    SetMask(*this, {m_bCnt, m_wCntStartBase, m_byCntCount}, start, count, mask);
}
u32 CModule8K::Cnt_GetStartStatuses(u8 start, u8 count) {
    return GetMask(*this, {m_bCnt, m_wCntStartBase, m_byCntCount}, kReadCoils, start, count);
}
void CModule8K::Cnt_SetPowerOnValues(u8 start, u8 count, u32 mask) {
    SetMask(*this, {m_bCnt, m_wCntPowerOnBase, m_byCntCount}, start, count, mask);
}
u32 CModule8K::Cnt_GetPowerOnValues(u8 start, u8 count) {
    return GetMask(*this, {m_bCnt, m_wCntPowerOnBase, m_byCntCount}, kReadCoils, start, count);
}
void CModule8K::Cnt_SetSafeValues(u8 start, u8 count, u32 mask) {
    SetMask(*this, {m_bCnt, m_wCntSafeBase, m_byCntCount}, start, count, mask);
}
u32 CModule8K::Cnt_GetSafeValues(u8 start, u8 count) {
    return GetMask(*this, {m_bCnt, m_wCntSafeBase, m_byCntCount}, kReadCoils, start, count);
}
void CModule8K::Cnt_SetFilters(u8 start, u8 count, u16* words) {
    SetWords(*this, {m_bCnt, m_wCntFilterBase, m_byCntCount}, start, count, words, zv::kErrBadValue, NonZero);
}
void CModule8K::Cnt_GetFilters(u8 start, u8 count, u16* words) {
    GetWords(*this, {m_bCnt, m_wCntFilterBase, m_byCntCount}, kReadHolding, start, count, words,
             zv::kErrBadReadBack, NonZero);
}
void CModule8K::Cnt_SetTriggerTypeWords(u8 start, u8 count, u16* words) {
    // Unlike the other word rules, trigger words outside 0..2 throw kErrBadCount, both on write
    // and on read back.
    SetWords(*this, {m_bCnt, m_wCntTriggerBase, m_byCntCount}, start, count, words, zv::kErrBadCount, IsTrigger);
}
void CModule8K::Cnt_GetTriggerTypeWords(u8 start, u8 count, u16* words) {
    GetWords(*this, {m_bCnt, m_wCntTriggerBase, m_byCntCount}, kReadHolding, start, count, words,
             zv::kErrBadCount, IsTrigger);
}

// Gated by the digital inputs and a list of models, bounded by the inputs.
void CModule8K::Cnt_SetSaveStatusesOnPowerFail(u8 start, u8 count, u32 mask) {
    // Offered only when digital inputs are offered and the model is in HasCounterSave. The range
    // is bounded by m_byDICount, not by the counter count.
    SetMask(*this, {m_bDI && HasCounterSave(GetModuleType()), m_wCntSaveBase, m_byDICount}, start, count, mask);
}
u32 CModule8K::Cnt_GetSaveStatusesOnPowerFail(u8 start, u8 count) {
    return GetMask(*this, {m_bDI && HasCounterSave(GetModuleType()), m_wCntSaveBase, m_byDICount}, kReadCoils,
                   start, count);
}

// ---- pulse outputs ------------------------------------------------------------

void CModule8K::Pulse_SetStartStatuses(u8 start, u8 count, u32 mask) {
    SetMask(*this, {m_bPulse, m_wPulseStartBase, m_byPulseCount}, start, count, mask);
}
u32 CModule8K::Pulse_GetStartStatuses(u8 start, u8 count) {
    return GetMask(*this, {m_bPulse, m_wPulseStartBase, m_byPulseCount}, kReadCoils, start, count);
}
void CModule8K::Pulse_SetPowerOnValues(u8 start, u8 count, u32 mask) {
    SetMask(*this, {m_bPulse, m_wPulsePowerOnBase, m_byPulseCount}, start, count, mask);
}
u32 CModule8K::Pulse_GetPowerOnValues(u8 start, u8 count) {
    return GetMask(*this, {m_bPulse, m_wPulsePowerOnBase, m_byPulseCount}, kReadCoils, start, count);
}
void CModule8K::Pulse_SetSafeValues(u8 start, u8 count, u32 mask) {
    SetMask(*this, {m_bPulse, m_wPulseSafeBase, m_byPulseCount}, start, count, mask);
}
u32 CModule8K::Pulse_GetSafeValues(u8 start, u8 count) {
    return GetMask(*this, {m_bPulse, m_wPulseSafeBase, m_byPulseCount}, kReadCoils, start, count);
}

// The counts go out high word first; with no channel nothing is sent.
void CModule8K::Pulse_SetOutputCounts(u8 start, u8 count, u32* values) {
    const Block b{m_bPulse, m_wPulseCountBase, m_byPulseCount};
    // The gate uses count itself, not WrittenChannels. It runs before the count == 0 return, so a
    // start past the channels still throws even with nothing to send.
    Gate(b, start, count);
    if (count == 0) return;
    u16 w[2 * kMaxChannels] = {};
    for (u8 i = 0; i < count; ++i) {
        // The high half goes to the even index: 70000 = 0x00011170 becomes the words 0x0001,
        // 0x1170. This is the same order GetU32s reads back.
        w[2 * i] = u16(values[i] >> 16);
        w[2 * i + 1] = u16(values[i]);
    }
    WriteRegs(At2(b.base, start), u16(2 * count), w);
}
void CModule8K::Pulse_GetOutputCounts(u8 start, u8 count, u32* values) {
    GetU32s(*this, {m_bPulse, m_wPulseCountBase, m_byPulseCount}, kReadHolding, start, count, values);
}

// Both arrays are checked before the first of the two writes.
void CModule8K::Pulse_SetSignalWidths(u8 start, u8 count, u16* width1, u16* width2) {
    // Widths are offered only on pulse modules without m_bNoPulseWidth, and both blocks share the
    // pulse channel count.
    const bool offered = m_bPulse && !m_bNoPulseWidth;
    const Block b1{offered, m_wPulseWidth1Base, m_byPulseCount};
    const Block b2{offered, m_wPulseWidth2Base, m_byPulseCount};
    GateWrite(b1, start, count);
    GateWrite(b2, start, count);
    // Each array is checked over WrittenChannels(count) entries. A zero in either throws
    // kErrBadValue before any register changes.
    for (u8 i = 0; i < WrittenChannels(count); ++i)
        if (width1[i] == 0 || width2[i] == 0) throw zv::kErrBadValue;
    // The widths go out as two separate requests. If the second one fails, the first block has
    // already been sent.
    WriteRegs(At(b1.base, start), count, width1);
    WriteRegs(At(b2.base, start), count, width2);
}
void CModule8K::Pulse_GetSignalWidths(u8 start, u8 count, u16* width1, u16* width2) {
    const bool offered = m_bPulse && !m_bNoPulseWidth;
    const Block b1{offered, m_wPulseWidth1Base, m_byPulseCount};
    const Block b2{offered, m_wPulseWidth2Base, m_byPulseCount};
    Gate(b1, start, count);
    Gate(b2, start, count);
    // Both blocks are read before either is checked. When width2 fails, width1 still holds its
    // words.
    ReadRegs(kReadHolding, At(b1.base, start), count, width1);
    ReadRegs(kReadHolding, At(b2.base, start), count, width2);
    CheckWords(width1, count, zv::kErrBadReadBack, NonZero);
    CheckWords(width2, count, zv::kErrBadReadBack, NonZero);
}

// ---- relay counters (the relay model only) --------------------------------------

void CModule8K::RLY_TotalCntReads(u8 start, u8 count, u32* values) {
    // Total counts come from input registers (fc 4) and current counts from holding registers (fc
    // 3). Both are two registers per channel, high word first.
    GetU32s(*this, {m_bDO && GetModuleType() == kTypeK8387, m_wRLYTotalBase, m_byDOCount}, kReadInput, start,
            count, values);
}
void CModule8K::RLY_CurrentCntReads(u8 start, u8 count, u32* values) {
    GetU32s(*this, {m_bDO && GetModuleType() == kTypeK8387, m_wRLYCurrentBase, m_byDOCount}, kReadHolding, start,
            count, values);
}

// The value 1 (words 0, 1) for every channel; with no channel nothing is sent.
void CModule8K::RLY_ResetCnts(u8 start, u8 count) {
    // Offered only when digital outputs are offered and the model is the relay model. The range is
    // bounded by m_byDOCount.
    const Block b{m_bDO && GetModuleType() == kTypeK8387, m_wRLYResetBase, m_byDOCount};
    Gate(b, start, count);
    if (count == 0) return;
    u16 w[2 * kMaxChannels] = {};
    // The buffer is zeroed, so each pair is high word 0 and low word 1. Pairs start at base +
    // 2·start + 1.
    for (u8 i = 0; i < count; ++i) w[2 * i + 1] = 1;
    WriteRegs(At2(b.base, start), u16(2 * count), w);
}
