// 3K counter and pulse-output channels. Checks in order: capability flag,
// model test, channels, the caller's values; then the request(s) and the
// values read. The trigger-type words read the revision after the channel
// check; the signal widths take two requests, width 1 first.
#include "module3k/Channel3K.h"
#include "module3k/Module3K.h"

using namespace zv3k;

namespace {

// Counter values, clears, overflows and settings, plus pulse-output counts and widths, are all
// register or bit accesses at a per-channel offset from base members of CModule3K. A
// single-channel form checks one channel against the matching count member. A block form checks
// start and count together. A helper such as Read32s, WriteMask or PutRegs then addresses the
// block. The macro families generate the remaining set/get pairs from a flag, a count and a base.
// The flag m_bPulseWidth32 allows either the 16-bit width calls or the 32-bit ones on a given
// module, never both.
constexpr u16 kType3383 = 0x3383, kType3387 = 0x3387, kType3373 = 0x3373;
constexpr u32 kAllOn = 0xFFFFFFFFu;  // plural clears: all-ones bytes, padding included

// Each Range holds a minimum, a maximum and the error raised outside them; both filter ranges
// start at 1, so a zero filter is refused whether given or read back.
constexpr Range kNonZero = {1, 0xFFFF, zv::kErrBadValue};
constexpr Range kNonZeroRead = {1, 0xFFFF, zv::kErrBadReadBack};
constexpr Range kTriggerWord = {0, 2, zv::kErrIllegalValue};  // given or read

// Both widths non-zero, else `code`.
template <class T>
void CheckWidths(const T* w1, const T* w2, int count, int code) {
    // The loop stops at the first pair holding a zero. For example, with count 3, w1 {5, 7, 9} and
    // w2 {2, 0, 4}, it throws at i = 1.
    for (int i = 0; i < count; ++i)
        if (w1[i] == 0 || w2[i] == 0) throw code;
}

}  // namespace

// ---- counters ------------------------------------------------------------------

u32 CModule3K::Cnt_Read(u8 ch) {
    Need(m_bCnt);
    CheckChannel(ch, m_byCntCount);
    // Counter values are 32-bit, so each channel spans a 32-bit slot starting at m_wCntValueBase.
    return Read32(*this, 4, m_wCntValueBase, ch);
}

void CModule3K::Cnt_Reads(u8 start, u8 count, u32* values) {
    Need(m_bCnt);
    CheckBlock(start, count, m_byCntCount);
    // Fills count entries of values; entry i is channel start + i.
    Read32s(*this, 4, m_wCntValueBase, start, count, values);
}

void CModule3K::Cnt_Clear(u8 ch) {
    Need(m_bCnt);
    CheckChannel(ch, m_byCntCount);
    // Clearing a count sets its clear bit to 1, unlike Cnt_ClearOverflow, which writes 0 to the
    // overflow bit itself.
    WriteBit(*this, m_wCntClearBase, ch, 1);
}

void CModule3K::Cnt_Clears(u8 start, u8 count) {
    Need(m_bCnt);
    CheckBlock(start, count, m_byCntCount);
    // kAllOn sets every bit of the block, so channels start through start + count - 1 are cleared
    // in one request.
    WriteMask(*this, m_wCntClearBase, start, count, kAllOn);
}

void CModule3K::Cnt_ClearOverflow(u8 ch) {
    Need(m_bCnt);
    CheckChannel(ch, m_byCntCount);
    // The overflow flag is cleared by writing 0 to the same bit that Cnt_GetOverflow reads.
    WriteBit(*this, m_wCntOverflowBase, ch, 0);
}

void CModule3K::Cnt_ClearOverflows(u8 start, u8 count) {
    Need(m_bCnt);
    CheckBlock(start, count, m_byCntCount);
    // A zero mask clears the overflow bit of every channel in the block at once.
    WriteMask(*this, m_wCntOverflowBase, start, count, 0);
}

u8 CModule3K::Cnt_GetOverflow(u8 ch) {
    Need(m_bCnt);
    CheckChannel(ch, m_byCntCount);
    return ReadBit(*this, 1, m_wCntOverflowBase, ch);
}

u32 CModule3K::Cnt_GetOverflows(u8 start, u8 count) {
    Need(m_bCnt);
    CheckBlock(start, count, m_byCntCount);
    // Bit i of the result is channel start + i. For example, with start 2 and count 3 where only
    // channel 3 has overflowed, the result is 0b010.
    return ReadMask(*this, 1, m_wCntOverflowBase, start, count);
}

// The filter family gets kNonZero and kNonZeroRead, so a filter of 0 is outside both ranges
// passed.
ZV_3K_REG_FAMILY(Cnt_SetFilter, Cnt_GetFilter, Cnt_SetFilters, Cnt_GetFilters, m_bCnt, m_byCntCount,
                 m_wCntFilterBase, kNonZero, kNonZeroRead)
ZV_3K_COIL_FAMILY(Cnt_SetStartStatus, Cnt_GetStartStatus, Cnt_SetStartStatuses, Cnt_GetStartStatuses, m_bCnt,
                  m_byCntCount, m_wCntStartBase)
ZV_3K_COIL_FAMILY(Cnt_SetTriggerType, Cnt_GetTriggerType, Cnt_SetTriggerTypes, Cnt_GetTriggerTypes, m_bCnt,
                  m_byCntCount, m_wCntTriggerBase)
ZV_3K_COIL_FAMILY(Cnt_SetPowerOnValue, Cnt_GetPowerOnValue, Cnt_SetPowerOnValues, Cnt_GetPowerOnValues, m_bCnt,
                  m_byCntCount, m_wCntPowerOnBase)
ZV_3K_COIL_FAMILY(Cnt_SetSafeValue, Cnt_GetSafeValue, Cnt_SetSafeValues, Cnt_GetSafeValues, m_bCnt, m_byCntCount,
                  m_wCntSafeBase)

// The trigger-type words need firmware 3 (b0 >= 3), read on every call.
void CModule3K::NeedTriggerWordFirmware() {
    u8 rev[4] = {};
    ReadFirmwareRevision(rev);
    Need(IsFirmware3(rev));
}

void CModule3K::Cnt_SetTriggerTypeWord(u8 ch, u16 value) {
    Need(m_bCnt);
    CheckChannel(ch, m_byCntCount);
    NeedTriggerWordFirmware();
    // A value above 2 fails before the write with kErrIllegalValue.
    PutReg(*this, m_wCntTriggerWordBase, ch, value, kTriggerWord);
}

u16 CModule3K::Cnt_GetTriggerTypeWord(u8 ch) {
    Need(m_bCnt);
    CheckChannel(ch, m_byCntCount);
    NeedTriggerWordFirmware();
    // A word read back outside 0 through 2 fails with the same kErrIllegalValue as a bad value
    // given.
    return TakeReg(*this, m_wCntTriggerWordBase, ch, kTriggerWord);
}

void CModule3K::Cnt_SetTriggerTypeWords(u8 start, u8 count, u16* values) {
    Need(m_bCnt);
    CheckBlock(start, count, m_byCntCount);
    NeedTriggerWordFirmware();
    // Every entry of values is checked against kTriggerWord.
    PutRegs(*this, m_wCntTriggerWordBase, start, count, values, kTriggerWord);
}

void CModule3K::Cnt_GetTriggerTypeWords(u8 start, u8 count, u16* values) {
    Need(m_bCnt);
    CheckBlock(start, count, m_byCntCount);
    NeedTriggerWordFirmware();
    TakeRegs(*this, m_wCntTriggerWordBase, start, count, values, kTriggerWord);
}

// Keeping the counts over a power failure: the DI flag and count, on the
// K3383, K3387 and K3373; the start below the DI count.
void CModule3K::Cnt_SetSaveStatusesOnPowerFail(u8 start, u8 count, u32 mask) {
    Need(m_bDI);
    const u16 type = GetModuleType();
    // The model test comes after the DI flag test, so a module without DI fails on the flag before
    // its type is asked.
    Need(type == kType3383 || type == kType3387 || type == kType3373);
    // Start is tested on its own first; the block test then checks start and count together
    // against the DI count.
    CheckChannel(start, m_byDICount);
    CheckBlock(start, count, m_byDICount);
    // Bit i of mask goes to channel start + i, written to the counter power-fail block.
    WriteMask(*this, m_wCntPowerFailBase, start, count, mask);
}

u32 CModule3K::Cnt_GetSaveStatusesOnPowerFail(u8 start, u8 count) {
    Need(m_bDI);
    const u16 type = GetModuleType();
    Need(type == kType3383 || type == kType3387 || type == kType3373);
    CheckChannel(start, m_byDICount);
    CheckBlock(start, count, m_byDICount);
    return ReadMask(*this, 1, m_wCntPowerFailBase, start, count);
}

// ---- pulse outputs ---------------------------------------------------------------

ZV_3K_COIL_FAMILY(Pulse_SetSafeValue, Pulse_GetSafeValue, Pulse_SetSafeValues, Pulse_GetSafeValues, m_bPulse,
                  m_byPulseCount, m_wPulseSafeBase)
ZV_3K_COIL_FAMILY(Pulse_SetPowerOnValue, Pulse_GetPowerOnValue, Pulse_SetPowerOnValues, Pulse_GetPowerOnValues,
                  m_bPulse, m_byPulseCount, m_wPulsePowerOnBase)
ZV_3K_COIL_FAMILY(Pulse_SetStartStatus, Pulse_GetStartStatus, Pulse_SetStartStatuses, Pulse_GetStartStatuses,
                  m_bPulse, m_byPulseCount, m_wPulseStartBase)

void CModule3K::Pulse_SetOutputCount(u8 ch, u32 value) {
    Need(m_bPulse);
    CheckChannel(ch, m_byPulseCount);
    // The single write goes through the block writer with a count of 1, while the single read uses
    // Read32.
    Write32s(*this, m_wPulseCountBase, ch, 1, &value);
}

u32 CModule3K::Pulse_GetOutputCount(u8 ch) {
    Need(m_bPulse);
    CheckChannel(ch, m_byPulseCount);
    return Read32(*this, 3, m_wPulseCountBase, ch);
}

void CModule3K::Pulse_SetOutputCounts(u8 start, u8 count, u32* values) {
    Need(m_bPulse);
    CheckBlock(start, count, m_byPulseCount);
    Write32s(*this, m_wPulseCountBase, start, count, values);
}

void CModule3K::Pulse_GetOutputCounts(u8 start, u8 count, u32* values) {
    Need(m_bPulse);
    CheckBlock(start, count, m_byPulseCount);
    Read32s(*this, 3, m_wPulseCountBase, start, count, values);
}

// 16-bit widths (32-bit pulse-width flag 0): one register per channel.
void CModule3K::Pulse_SetSignalWidth(u8 ch, u16 width1, u16 width2) {
    Need(m_bPulse);
    // The flag must be clear, so a module with 32-bit widths refuses this form and needs
    // Pulse_SetSignalWidth32.
    Need(!m_bPulseWidth32);
    CheckChannel(ch, m_byPulseCount);
    // Both widths are validated before either register is written, so a zero leaves both registers
    // untouched.
    CheckWidths(&width1, &width2, 1, zv::kErrBadValue);
    WriteReg(Address(m_wPulseWidth1Base, ch), width1);
    WriteReg(Address(m_wPulseWidth2Base, ch), width2);
}

void CModule3K::Pulse_GetSignalWidth(u8 ch, u16* width1, u16* width2) {
    Need(m_bPulse);
    Need(!m_bPulseWidth32);
    CheckChannel(ch, m_byPulseCount);
    // Both reads come before the check, so when a zero is found the output pointers already hold
    // the values read.
    ReadRegs(3, Address(m_wPulseWidth1Base, ch), 1, width1);
    ReadRegs(3, Address(m_wPulseWidth2Base, ch), 1, width2);
    CheckWidths(width1, width2, 1, zv::kErrBadReadBack);
}

void CModule3K::Pulse_SetSignalWidths(u8 start, u8 count, u16* width1, u16* width2) {
    Need(m_bPulse);
    Need(!m_bPulseWidth32);
    CheckBlock(start, count, m_byPulseCount);
    CheckWidths(width1, width2, count, zv::kErrBadValue);
    // Width 1 of the whole block goes out in one request and width 2 in a second; if the second
    // request fails, width 1 is already written.
    WriteRegs(Address(m_wPulseWidth1Base, start), count, width1);
    WriteRegs(Address(m_wPulseWidth2Base, start), count, width2);
}

void CModule3K::Pulse_GetSignalWidths(u8 start, u8 count, u16* width1, u16* width2) {
    Need(m_bPulse);
    Need(!m_bPulseWidth32);
    CheckBlock(start, count, m_byPulseCount);
    ReadRegs(3, Address(m_wPulseWidth1Base, start), count, width1);
    ReadRegs(3, Address(m_wPulseWidth2Base, start), count, width2);
    // The check covers every pair only after both block reads have filled the caller's arrays.
    CheckWidths(width1, width2, count, zv::kErrBadReadBack);
}

// 32-bit widths (flag 1): two registers per channel, high word first.
void CModule3K::Pulse_SetSignalWidth32(u8 ch, u32 width1, u32 width2) {
    Need(m_bPulse);
    // The flag must be set, so a module with 16-bit widths refuses every 32-bit call.
    Need(m_bPulseWidth32);
    CheckChannel(ch, m_byPulseCount);
    CheckWidths(&width1, &width2, 1, zv::kErrBadValue);
    // Each 32-bit width takes a two-register slot per channel, written through the same block
    // writer as the pulse counts.
    Write32s(*this, m_wPulseWidth1Base, ch, 1, &width1);
    Write32s(*this, m_wPulseWidth2Base, ch, 1, &width2);
}

void CModule3K::Pulse_GetSignalWidth32(u8 ch, u32* width1, u32* width2) {
    Need(m_bPulse);
    Need(m_bPulseWidth32);
    CheckChannel(ch, m_byPulseCount);
    Read32s(*this, 3, m_wPulseWidth1Base, ch, 1, width1);
    Read32s(*this, 3, m_wPulseWidth2Base, ch, 1, width2);
    CheckWidths(width1, width2, 1, zv::kErrBadReadBack);
}

void CModule3K::Pulse_SetSignalWidths32(u8 start, u8 count, u32* width1, u32* width2) {
    Need(m_bPulse);
    Need(m_bPulseWidth32);
    CheckBlock(start, count, m_byPulseCount);
    // All count pairs are checked before the first request, so one zero anywhere blocks the whole
    // write.
    CheckWidths(width1, width2, count, zv::kErrBadValue);
    Write32s(*this, m_wPulseWidth1Base, start, count, width1);
    Write32s(*this, m_wPulseWidth2Base, start, count, width2);
}

void CModule3K::Pulse_GetSignalWidths32(u8 start, u8 count, u32* width1, u32* width2) {
    Need(m_bPulse);
    Need(m_bPulseWidth32);
    CheckBlock(start, count, m_byPulseCount);
    Read32s(*this, 3, m_wPulseWidth1Base, start, count, width1);
    Read32s(*this, 3, m_wPulseWidth2Base, start, count, width2);
    CheckWidths(width1, width2, count, zv::kErrBadReadBack);
}
