/*
 * Drives a counter module through its per-slot register block. Control changes are
 * read-modify-write on word 11. The initial and compare values go through selector word 20, with
 * the 32-bit value in words 21 (low) and 22 (high). The counter value is read from words 10 and 11
 * after a control write picks current or stored. The pulse operations reuse these words: the duty
 * is the control word's high byte, and the frequency is the initial-value entry, so writing the
 * frequency also changes the initial counter value.
 */
#include "adapters/CntSlot.h"

namespace {
constexpr u16 kWordValue = 10;
constexpr u16 kWordControl = 11;
constexpr u16 kWordSelector = 20;
constexpr u16 kSelectInit = 8;
constexpr u16 kSelectCompare = 10;
// These are control-word bits. Each operation ORs one of them in and keeps the other bits.
// ReadCounter sets or clears 0x0100 to pick the stored or the current value.
constexpr u16 kResetHSC = 0x8000;
constexpr u16 kResetCurrent = 0x4000;
constexpr u16 kPresetCurrent = 0x2000;
constexpr u16 kClearStatus = 0x1000;
constexpr u16 kStoredValue = 0x0100;
}  // namespace

u16 CCntSlot::ReadControl() { return ReadWord(kFcHolding, BlockWord(kWordControl)); }

// Takes two requests. A bit given in both set and clear ends up cleared, because clear is applied
// last.
void CCntSlot::SetControlBits(u16 set, u16 clear) {
    const u16 w = ReadControl();
    WriteWord(BlockWord(kWordControl), u16((w | set) & ~clear));
}

// Writes the selector first, then reads the selector and both value words in one request. For
// example, w = {8, 0x5678, 0x1234} returns 0x12345678.
u32 CCntSlot::ReadSelected(u16 selector) {
    WriteWord(BlockWord(kWordSelector), selector);
    u16 w[3] = {0, 0, 0};
    ReadWords(kFcHolding, BlockWord(kWordSelector), 3, w);
    return u32(w[2]) << 16 | w[1];
}

// Selector and value go in one write, low word first.
void CCntSlot::WriteSelected(u16 selector, u32 value) {
    const u16 w[3] = {selector, u16(value & 0xFFFF), u16(value >> 16)};
    WriteWords(BlockWord(kWordSelector), 3, w);
}

// Words 10 and 11 after the control write: 11 x 65536 + 10.
u32 CCntSlot::ReadCounter(u16 set, u16 clear) {
    SetControlBits(set, clear);
    u16 w[2] = {0, 0};
    ReadWords(kFcHolding, BlockWord(kWordValue), 2, w);
    return u32(w[1]) << 16 | w[0];
}

u32 CCntSlot::Cnt_GetInitCounter() { return ReadSelected(kSelectInit); }
void CCntSlot::Cnt_SetInitCounter(u32 value) { WriteSelected(kSelectInit, value); }
u32 CCntSlot::Cnt_GetCompareCounter() { return ReadSelected(kSelectCompare); }
void CCntSlot::Cnt_SetCompareCounter(u32 value) { WriteSelected(kSelectCompare, value); }
void CCntSlot::Cnt_ResetCurrentCounter() { SetControlBits(kResetCurrent, 0); }
void CCntSlot::Cnt_PresetCurrentCounter() { SetControlBits(kPresetCurrent, 0); }
void CCntSlot::Cnt_ClearStatus() { SetControlBits(kClearStatus, 0); }
void CCntSlot::Cnt_ResetHSC() { SetControlBits(kResetHSC, 0); }
u32 CCntSlot::Cnt_ReadCurrentCounter() { return ReadCounter(0, kStoredValue); }
u32 CCntSlot::Cnt_ReadStoredCounter() { return ReadCounter(kStoredValue, 0); }

// Reads words 10 to 12 in one request and returns only the status word 12.
u16 CCntSlot::Cnt_ReadStatus() {
    u16 w[3] = {0, 0, 0};
    ReadWords(kFcHolding, BlockWord(kWordValue), 3, w);
    return w[2];
}

// ---- pulse ------------------------------------------------------------------------

void CCntSlot::WriteDuty(u8 duty) {
    // Keeps the low byte and replaces the high byte. For example, control 0x1234 with duty 0x56
    // becomes 0x5634.
    const u16 w = ReadControl();
    WriteWord(BlockWord(kWordControl), u16((w & 0x00FF) | u16(duty) << 8));
}

u8 CCntSlot::Pulse_ReadDuty(u8 channel) {
    CheckChannel(channel);
    return u8(ReadControl() >> 8);
}

void CCntSlot::Pulse_WriteDuty(u8 channel, u8 value) {
    CheckChannel(channel);
    WriteDuty(value);
}

u32 CCntSlot::Pulse_ReadFreq(u8 channel) {
    CheckChannel(channel);
    return ReadSelected(kSelectInit);
}

void CCntSlot::Pulse_WriteFreq(u8 channel, u32 value) {
    CheckChannel(channel);
    WriteSelected(kSelectInit, value);
}

void CCntSlot::Pulse_ReadDutys(u8 start, u8 count, u8* out) {
    CheckRange(start, count);
    if (count != 0) out[0] = u8(ReadControl() >> 8);
}

void CCntSlot::Pulse_WriteDutys(u8 start, u8 count, u8* values) {
    CheckRange(start, count);
    if (count != 0) WriteDuty(values[0]);
}

void CCntSlot::Pulse_ReadFreqs(u8 start, u8 count, u32* out) {
    CheckRange(start, count);
    if (count != 0) out[0] = ReadSelected(kSelectInit);
}

void CCntSlot::Pulse_WriteFreqs(u8 start, u8 count, u32* values) {
    CheckRange(start, count);
    if (count != 0) WriteSelected(kSelectInit, values[0]);
}
