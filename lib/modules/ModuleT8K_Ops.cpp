// T8K channel operations. Each tests, in this order: the capability (4007),
// start + count against the channel count (4004), the values handed in
// (4008, 1003 for trigger types), then makes its transfer and tests what came
// back (4009; 1003 for trigger types, 4008 for AI ranges). Arrays read back
// are already in the caller's array when their test fails. Nothing is
// allocated: temporary words live on the stack (count is at most 255).
#include <cmath>
#include <cstring>

#include "core/zv_errors.h"
#include "modules/ChannelWrites.h"
#include "modules/ModuleT8K.h"

namespace {

// Modbus function codes: 1 reads coils, 2 discrete inputs, 3 holding registers, 4 input registers.
constexpr u8 kFcCoils = 1;
constexpr u8 kFcDiscretes = 2;
constexpr u8 kFcHolding = 3;
constexpr u8 kFcInput = 4;
// Model ids as returned by GetModuleType, the same numbers CreateT8K switches on.
constexpr u16 kT8387 = 0x234;
constexpr u16 kT8375 = 0x235;
// Upper bound of a u8 count; the stack buffers are sized from it, twice over for two-register
// values.
constexpr int kMaxCount = 255;
// Every bit set, used by actions that fire every channel of the span.
constexpr u32 kAllOnes = 0xFFFFFFFFu;

// Range 0 (0 to 10.0) and range 1 (4.0 to 20.0) of the AO channels.
constexpr u16 kAORange10V = 0;
constexpr u16 kAORange20mA = 1;
// 409.5 raw steps per volt, so 10.0 V is 4095; range 1 spreads 0 to 65535 over 0 to 20.0 mA.
constexpr double kRawPerVolt = 409.5;
constexpr double kFullScale = 65535.0;
constexpr double kMaxVolts = 10.0;
constexpr double kMinMilliamps = 4.0;
constexpr double kMaxMilliamps = 20.0;

// The inclusive bounds of a code or value set, and the codes for a value
// outside them on the way in and on the way back (0: not tested).
struct ValueRule {
    // Inclusive bounds: a value passes when lo <= v <= hi.
    u16 lo, hi;
    // Error codes for a value out of bounds when sent (in) and when read back (back); 0 skips that
    // test.
    int in, back;
};
// Accepts every u16 and tests nothing, for raw values.
constexpr ValueRule kNone = {0, 0xFFFF, 0, 0};
constexpr ValueRule kModes = {0, 1, zv::kErrBadValue, zv::kErrBadReadBack};
constexpr ValueRule kNonZero = {1, 0xFFFF, zv::kErrBadValue, zv::kErrBadReadBack};
// Trigger types 0 to 2; out of range gives kErrBadCount both ways, not the value codes.
constexpr ValueRule kTriggers = {0, 2, zv::kErrBadCount, zv::kErrBadCount};
// Safe-value words are tested on write only.
constexpr ValueRule kSafeWords = {0, 2, zv::kErrBadValue, 0};
constexpr ValueRule kSeqDelays = {0, 300, zv::kErrBadValue, zv::kErrBadReadBack};
// AI ranges are tested on read-back only, and with kErrBadValue rather than the read-back code.
constexpr ValueRule kAIRanges = {0, 2, 0, zv::kErrBadValue};
constexpr ValueRule kAORanges = {0, 1, zv::kErrBadValue, zv::kErrBadReadBack};

// A code of 0 skips the test; otherwise the first out-of-bounds value throws and the array is left
// as it was.
void Test(const u16* values, u8 count, const ValueRule& rule, int code) {
    if (code == 0) return;
    for (int i = 0; i < count; ++i)
        if (values[i] < rule.lo || values[i] > rule.hi) throw code;
}

// The sum is taken in int so start 250 plus count 10 cannot wrap. A span may end at the last
// channel: with 8 channels start 5, count 3 passes and start 6, count 3 gives 4004; count 0 passes
// for any start up to the channel count.
void Gate(bool present, u8 channels, u8 start, u8 count) {
    if (!present) throw zv::kErrNotSupported;
    if (int(start) + int(count) > int(channels)) throw zv::kErrChannelRange;
}

// A write reaches channel start at least (see ChannelWrites.h): its gate,
// and the test of the values it sends.
void GateWrite(bool present, u8 channels, u8 start, u8 count) {
    // Gated on the channels the write reaches, so even count 0 needs channel start to exist.
    Gate(present, channels, start, zv::WrittenChannels(count));
}
void TestWritten(const u16* values, u8 count, const ValueRule& rule) {
    // Tests the values actually sent, so with count 0 values[0] is still tested.
    Test(values, zv::WrittenChannels(count), rule, rule.in);
}

// Wire address of channel start, plus 1 for the 1-based primitives: base 0x0140, start 3 gives
// 0x0144; width 2 with base 0x0020, start 3 gives 0x0027.
u16 At(u16 base, u8 start, int width = 1) { return u16(base + width * start + 1); }

void ToBytes(u32 mask, u8* b) {
    // Least significant byte first: 0x00000105 gives {0x05, 0x01, 0, 0}.
    for (int i = 0; i < 4; ++i) b[i] = u8(mask >> (8 * i));
}

// r = {0x5678, 0x1234} gives 0x12345678.
u32 JoinLowFirst(const u16* r) { return u32(r[0]) | u32(r[1]) << 16; }

// ---- the template's kinds --------------------------------------------------------

// Mask write and coil action: the mask's four bytes, bit i for channel start + i.
void MaskWrite(CModuleT8K& m, bool present, u8 channels, u16 base, u8 start, u8 count, u32 mask) {
    GateWrite(present, channels, start, count);
    u8 bytes[4];
    ToBytes(mask, bytes);
    m.WriteCoils(At(base, start), count, bytes);
}

// Mask read into four cleared bytes: bits beyond the reply stay 0.
u32 MaskRead(CModuleT8K& m, bool present, u8 channels, u8 fc, u16 base, u8 start, u8 count) {
    // Reads are gated with count itself, not with the channels a write would reach.
    Gate(present, channels, start, count);
    u8 bytes[4] = {0, 0, 0, 0};
    m.ReadCoils(fc, At(base, start), count, bytes);
    // Byte 0 holds channels start to start + 7, byte 1 the next eight, and so on.
    return u32(bytes[0]) | u32(bytes[1]) << 8 | u32(bytes[2]) << 16 | u32(bytes[3]) << 24;
}

void WordWrite(CModuleT8K& m, bool present, u8 channels, u16 base, const ValueRule& rule, u8 start, u8 count,
               u16* values) {
    // Gate, value test, then transfer: a rejected value means nothing is sent.
    GateWrite(present, channels, start, count);
    TestWritten(values, count, rule);
    m.WriteRegs(At(base, start), count, values);
}

void WordRead(CModuleT8K& m, bool present, u8 channels, u8 fc, u16 base, const ValueRule& rule, u8 start,
              u8 count, u16* values) {
    Gate(present, channels, start, count);
    // The reply lands in the caller's array before it is tested.
    m.ReadRegs(fc, At(base, start), count, values);
    Test(values, count, rule, rule.back);
}

// Two registers per channel, low word first.
void LongRead(CModuleT8K& m, bool present, u8 channels, u8 fc, u16 base, u8 start, u8 count, u32* values) {
    Gate(present, channels, start, count);
    u16 r[2 * kMaxCount];
    // Two registers per channel: start 2 begins at base + 5, and 2 * count registers are read.
    m.ReadRegs(fc, At(base, start, 2), u16(2 * count), r);
    for (int i = 0; i < count; ++i) values[i] = JoinLowFirst(r + 2 * i);
}

// One IEEE single per channel, low half first, widened.
void FloatRead(CModuleT8K& m, bool present, u8 channels, u16 base, u8 start, u8 count, double* values) {
    Gate(present, channels, start, count);
    u16 r[2 * kMaxCount];
    // Always input registers, whatever block is named.
    m.ReadRegs(kFcInput, At(base, start, 2), u16(2 * count), r);
    for (int i = 0; i < count; ++i) {
        const u32 bits = JoinLowFirst(r + 2 * i);
        float f;
        // memcpy copies the 32 bits into a float so they are taken as an IEEE single, then widened
        // to double.
        std::memcpy(&f, &bits, sizeof f);
        values[i] = double(f);
    }
}

}  // namespace

// ---- DI, DIO ---------------------------------------------------------------------

u32 CModuleT8K::DI_Reads(u8 start, u8 count) { return MaskRead(*this, m_bDI, m_byDICount, kFcDiscretes, m_wDIBase, start, count); }
void CModuleT8K::DI_SetModes(u8 start, u8 count, u16* values) {
    WordWrite(*this, m_bDI, m_byDICount, m_wDIModeBase, kModes, start, count, values);
}
void CModuleT8K::DI_GetModes(u8 start, u8 count, u16* values) {
    WordRead(*this, m_bDI, m_byDICount, kFcHolding, m_wDIModeBase, kModes, start, count, values);
}
void CModuleT8K::DI_SetFilters(u8 start, u8 count, u16* values) {
    // Filters must be 1 or more; 0 is refused with kErrBadValue on write and kErrBadReadBack on
    // read-back.
    WordWrite(*this, m_bDI, m_byDICount, m_wDIFilterBase, kNonZero, start, count, values);
}
void CModuleT8K::DI_GetFilters(u8 start, u8 count, u16* values) {
    WordRead(*this, m_bDI, m_byDICount, kFcHolding, m_wDIFilterBase, kNonZero, start, count, values);
}
u32 CModuleT8K::DIO_GetIOModes(u8 start, u8 count) {
    // DIO modes come back as a bit mask read from discrete inputs, one bit per DIO channel.
    return MaskRead(*this, m_bDIO, m_byDIOCount, kFcDiscretes, m_wDIOModeBase, start, count);
}

// ---- DO --------------------------------------------------------------------------

void CModuleT8K::DO_Writes(u8 start, u8 count, u32 mask) { MaskWrite(*this, m_bDO, m_byDOCount, m_wDOBase, start, count, mask); }
u32 CModuleT8K::DO_Reads(u8 start, u8 count) { return MaskRead(*this, m_bDO, m_byDOCount, kFcCoils, m_wDOBase, start, count); }
void CModuleT8K::DO_SetPowerOnValues(u8 start, u8 count, u32 mask) {
    MaskWrite(*this, m_bDO, m_byDOCount, m_wDOPowerOnBase, start, count, mask);
}
u32 CModuleT8K::DO_GetPowerOnValues(u8 start, u8 count) {
    return MaskRead(*this, m_bDO, m_byDOCount, kFcCoils, m_wDOPowerOnBase, start, count);
}
void CModuleT8K::DO_SetModes(u8 start, u8 count, u16* values) {
    WordWrite(*this, m_bDO, m_byDOCount, m_wDOModeBase, kModes, start, count, values);
}
void CModuleT8K::DO_GetModes(u8 start, u8 count, u16* values) {
    WordRead(*this, m_bDO, m_byDOCount, kFcHolding, m_wDOModeBase, kModes, start, count, values);
}
void CModuleT8K::DO_SetSafeValues_W(u8 start, u8 count, u16* values) {
    WordWrite(*this, m_bDO, m_byDOCount, m_wDOSafeWordBase, kSafeWords, start, count, values);
}
void CModuleT8K::DO_GetSafeValues_W(u8 start, u8 count, u16* values) {
    WordRead(*this, m_bDO, m_byDOCount, kFcHolding, m_wDOSafeWordBase, kSafeWords, start, count, values);
}
// The sequence delays are gated by the model, not by the DO flag.
void CModuleT8K::DO_SetPowerOnSeqDelaytimes(u8 start, u8 count, u16* values) {
    // The span is still checked against m_byDOCount, and delays 0 to 300 pass.
    WordWrite(*this, GetModuleType() == kT8387, m_byDOCount, m_wDOSeqDelayBase, kSeqDelays, start, count, values);
}
void CModuleT8K::DO_GetPowerOnSeqDelaytimes(u8 start, u8 count, u16* values) {
    WordRead(*this, GetModuleType() == kT8387, m_byDOCount, kFcHolding, m_wDOSeqDelayBase, kSeqDelays, start, count, values);
}

// ---- relay counters: DO present and the K8387 model ---------------------------------

void CModuleT8K::RLY_ResetCnts(u8 start, u8 count) {
    // The low count bits are set: count 3 gives 0b111, count 0 gives 0, and 32 or more gives all
    // ones, because shifting a u32 by 32 is undefined.
    const u32 pattern = count >= 32 ? kAllOnes : (u32(1) << count) - 1;
    // Needs both the DO flag and the K8387 model.
    MaskWrite(*this, m_bDO && GetModuleType() == kT8387, m_byDOCount, m_wRLYResetBase, start, count, pattern);
}
void CModuleT8K::RLY_TotalCntReads(u8 start, u8 count, u32* values) {
    // Two input registers per relay, low word first.
    LongRead(*this, m_bDO && GetModuleType() == kT8387, m_byDOCount, kFcInput, m_wRLYTotalBase, start, count, values);
}
void CModuleT8K::RLY_CurrentCntReads(u8 start, u8 count, u32* values) {
    LongRead(*this, m_bDO && GetModuleType() == kT8387, m_byDOCount, kFcInput, m_wRLYCurrentBase, start, count, values);
}

// ---- counters --------------------------------------------------------------------

void CModuleT8K::Cnt_Reads(u8 start, u8 count, u32* values) {
    LongRead(*this, m_bCnt, m_byCntCount, kFcInput, m_wCntValueBase, start, count, values);
}
void CModuleT8K::Cnt_Clears(u8 start, u8 count) {
    MaskWrite(*this, m_bCnt, m_byCntCount, m_wCntClearBase, start, count, kAllOnes);
}
u32 CModuleT8K::Cnt_GetOverflows(u8 start, u8 count) {
    // Cnt_ClearOverflows writes 0 to the same coils this reads.
    return MaskRead(*this, m_bCnt, m_byCntCount, kFcCoils, m_wCntOverflowBase, start, count);
}
void CModuleT8K::Cnt_ClearOverflows(u8 start, u8 count) {
    MaskWrite(*this, m_bCnt, m_byCntCount, m_wCntOverflowBase, start, count, 0u);
}
void CModuleT8K::Cnt_SetFilters(u8 start, u8 count, u16* values) {
    WordWrite(*this, m_bCnt, m_byCntCount, m_wCntFilterBase, kNonZero, start, count, values);
}
void CModuleT8K::Cnt_GetFilters(u8 start, u8 count, u16* values) {
    WordRead(*this, m_bCnt, m_byCntCount, kFcHolding, m_wCntFilterBase, kNonZero, start, count, values);
}
void CModuleT8K::Cnt_SetTriggerTypeWords(u8 start, u8 count, u16* values) {
    WordWrite(*this, m_bCnt, m_byCntCount, m_wCntTriggerBase, kTriggers, start, count, values);
}
void CModuleT8K::Cnt_GetTriggerTypeWords(u8 start, u8 count, u16* values) {
    WordRead(*this, m_bCnt, m_byCntCount, kFcHolding, m_wCntTriggerBase, kTriggers, start, count, values);
}
void CModuleT8K::Cnt_SetStartStatuses(u8 start, u8 count, u32 mask) {
    MaskWrite(*this, m_bCnt, m_byCntCount, m_wCntStartBase, start, count, mask);
}
u32 CModuleT8K::Cnt_GetStartStatuses(u8 start, u8 count) {
    return MaskRead(*this, m_bCnt, m_byCntCount, kFcCoils, m_wCntStartBase, start, count);
}
void CModuleT8K::Cnt_SetPowerOnValues(u8 start, u8 count, u32 mask) {
    MaskWrite(*this, m_bCnt, m_byCntCount, m_wCntPowerOnBase, start, count, mask);
}
u32 CModuleT8K::Cnt_GetPowerOnValues(u8 start, u8 count) {
    return MaskRead(*this, m_bCnt, m_byCntCount, kFcCoils, m_wCntPowerOnBase, start, count);
}
void CModuleT8K::Cnt_SetSafeValues(u8 start, u8 count, u32 mask) {
    MaskWrite(*this, m_bCnt, m_byCntCount, m_wCntSafeBase, start, count, mask);
}
u32 CModuleT8K::Cnt_GetSafeValues(u8 start, u8 count) {
    return MaskRead(*this, m_bCnt, m_byCntCount, kFcCoils, m_wCntSafeBase, start, count);
}
void CModuleT8K::Cnt_SetSaveStatusesOnPowerFail(u8 start, u8 count, u32 mask) {
    MaskWrite(*this, m_bCnt, m_byCntCount, m_wCntSaveBase, start, count, mask);
}
u32 CModuleT8K::Cnt_GetSaveStatusesOnPowerFail(u8 start, u8 count) {
    return MaskRead(*this, m_bCnt, m_byCntCount, kFcCoils, m_wCntSaveBase, start, count);
}

// ---- pulse outputs ---------------------------------------------------------------

// Low word first. Count 0 has no value of its own: nothing is sent.
void CModuleT8K::Pulse_SetOutputCounts(u8 start, u8 count, u32* values) {
    // Gated with count itself; count 0 then returns before any transfer.
    Gate(m_bPulse, m_byPulseCount, start, count);
    if (count == 0) return;
    u16 r[2 * kMaxCount];
    for (int i = 0; i < count; ++i) {
        // Low word first: 0x00012345 goes out as {0x2345, 0x0001}, and the address uses width 2.
        r[2 * i] = u16(values[i] & 0xFFFF);
        r[2 * i + 1] = u16(values[i] >> 16);
    }
    WriteRegs(At(m_wPulseCountBase, start, 2), u16(2 * count), r);
}
void CModuleT8K::Pulse_GetOutputCounts(u8 start, u8 count, u32* values) {
    LongRead(*this, m_bPulse, m_byPulseCount, kFcHolding, m_wPulseCountBase, start, count, values);
}
void CModuleT8K::Pulse_SetSignalWidths(u8 start, u8 count, u16* first, u16* second) {
    GateWrite(m_bPulse, m_byPulseCount, start, count);
    // Both arrays are tested before either is written, so a failure sends nothing; the two writes
    // are then separate transfers, first widths before second.
    TestWritten(first, count, kNonZero);
    TestWritten(second, count, kNonZero);
    WriteRegs(At(m_wPulseWidth1Base, start), count, first);
    WriteRegs(At(m_wPulseWidth2Base, start), count, second);
}
void CModuleT8K::Pulse_GetSignalWidths(u8 start, u8 count, u16* first, u16* second) {
    Gate(m_bPulse, m_byPulseCount, start, count);
    ReadRegs(kFcHolding, At(m_wPulseWidth1Base, start), count, first);
    ReadRegs(kFcHolding, At(m_wPulseWidth2Base, start), count, second);
    // Both arrays are filled before the test; a 0 in either throws kErrBadReadBack.
    for (int i = 0; i < count; ++i)
        if (first[i] == 0 || second[i] == 0) throw zv::kErrBadReadBack;
}
void CModuleT8K::Pulse_SetStartStatuses(u8 start, u8 count, u32 mask) {
    MaskWrite(*this, m_bPulse, m_byPulseCount, m_wPulseStartBase, start, count, mask);
}
u32 CModuleT8K::Pulse_GetStartStatuses(u8 start, u8 count) {
    return MaskRead(*this, m_bPulse, m_byPulseCount, kFcCoils, m_wPulseStartBase, start, count);
}
void CModuleT8K::Pulse_SetPowerOnValues(u8 start, u8 count, u32 mask) {
    MaskWrite(*this, m_bPulse, m_byPulseCount, m_wPulsePowerOnBase, start, count, mask);
}
u32 CModuleT8K::Pulse_GetPowerOnValues(u8 start, u8 count) {
    return MaskRead(*this, m_bPulse, m_byPulseCount, kFcCoils, m_wPulsePowerOnBase, start, count);
}
void CModuleT8K::Pulse_SetSafeValues(u8 start, u8 count, u32 mask) {
    MaskWrite(*this, m_bPulse, m_byPulseCount, m_wPulseSafeBase, start, count, mask);
}
u32 CModuleT8K::Pulse_GetSafeValues(u8 start, u8 count) {
    return MaskRead(*this, m_bPulse, m_byPulseCount, kFcCoils, m_wPulseSafeBase, start, count);
}

// ---- AI --------------------------------------------------------------------------

void CModuleT8K::AI_Reads(u8 start, u8 count, double* values) {
    FloatRead(*this, m_bAI, m_byAICount, m_wAIValueBase, start, count, values);
}
void CModuleT8K::AI_ReadMins(u8 start, u8 count, double* values) {
    FloatRead(*this, m_bAI, m_byAICount, m_wAIMinBase, start, count, values);
}
void CModuleT8K::AI_ReadMaxs(u8 start, u8 count, double* values) {
    FloatRead(*this, m_bAI, m_byAICount, m_wAIMaxBase, start, count, values);
}
void CModuleT8K::AI_ReadRaws(u8 start, u8 count, u16* values) {
    // Raw words, not tested (kNone).
    WordRead(*this, m_bAI, m_byAICount, kFcInput, m_wAIRawBase, kNone, start, count, values);
}
void CModuleT8K::AI_ReadMinRaws(u8 start, u8 count, u16* values) {
    WordRead(*this, m_bAI, m_byAICount, kFcInput, m_wAIMinRawBase, kNone, start, count, values);
}
void CModuleT8K::AI_ReadMaxRaws(u8 start, u8 count, u16* values) {
    WordRead(*this, m_bAI, m_byAICount, kFcInput, m_wAIMaxRawBase, kNone, start, count, values);
}
void CModuleT8K::AI_ResetMins(u8 start, u8 count) {
    // All ones sets the reset coil of each channel in the span.
    MaskWrite(*this, m_bAI, m_byAICount, m_wAIResetMinBase, start, count, kAllOnes);
}
void CModuleT8K::AI_ResetMaxs(u8 start, u8 count) {
    MaskWrite(*this, m_bAI, m_byAICount, m_wAIResetMaxBase, start, count, kAllOnes);
}
// The codes are tested on the K8375 model only (the one model with AI).
void CModuleT8K::AI_GetRanges(u8 start, u8 count, u16* values) {
    // On other models kNone skips the test.
    WordRead(*this, m_bAI, m_byAICount, kFcHolding, m_wAIRangeBase,
                  GetModuleType() == kT8375 ? kAIRanges : kNone, start, count, values);
}

// ---- AO --------------------------------------------------------------------------

void CModuleT8K::AO_WriteRaws(u8 start, u8 count, u16* values) {
    // Raw writes are not range-checked.
    WordWrite(*this, m_bAO, m_byAOCount, m_wAORawBase, kNone, start, count, values);
}
void CModuleT8K::AO_ReadRaws(u8 start, u8 count, u16* values) {
    WordRead(*this, m_bAO, m_byAOCount, kFcHolding, m_wAORawBase, kNone, start, count, values);
}
void CModuleT8K::AO_SetSafeRaws(u8 start, u8 count, u16* values) {
    WordWrite(*this, m_bAO, m_byAOCount, m_wAOSafeRawBase, kNone, start, count, values);
}
void CModuleT8K::AO_GetSafeRaws(u8 start, u8 count, u16* values) {
    WordRead(*this, m_bAO, m_byAOCount, kFcHolding, m_wAOSafeRawBase, kNone, start, count, values);
}
void CModuleT8K::AO_SetPowerOnRaws(u8 start, u8 count, u16* values) {
    WordWrite(*this, m_bAO, m_byAOCount, m_wAOPowerOnRawBase, kNone, start, count, values);
}
void CModuleT8K::AO_GetPowerOnRaws(u8 start, u8 count, u16* values) {
    WordRead(*this, m_bAO, m_byAOCount, kFcHolding, m_wAOPowerOnRawBase, kNone, start, count, values);
}
void CModuleT8K::AO_SetRanges(u8 start, u8 count, u16* values) {
    // Only ranges 0 and 1, tested both ways.
    WordWrite(*this, m_bAO, m_byAOCount, m_wAORangeBase, kAORanges, start, count, values);
}
void CModuleT8K::AO_GetRanges(u8 start, u8 count, u16* values) {
    WordRead(*this, m_bAO, m_byAOCount, kFcHolding, m_wAORangeBase, kAORanges, start, count, values);
}

// The three AO value pairs differ only in the base they pass.
void CModuleT8K::AO_Writes(u8 start, u8 count, double* values) { AOWriteValues(m_wAORawBase, start, count, values); }
void CModuleT8K::AO_Reads(u8 start, u8 count, double* values) { AOReadValues(m_wAORawBase, start, count, values); }
void CModuleT8K::AO_SetSafeValues(u8 start, u8 count, double* values) {
    AOWriteValues(m_wAOSafeRawBase, start, count, values);
}
void CModuleT8K::AO_GetSafeValues(u8 start, u8 count, double* values) {
    AOReadValues(m_wAOSafeRawBase, start, count, values);
}
void CModuleT8K::AO_SetPowerOnValues(u8 start, u8 count, double* values) {
    AOWriteValues(m_wAOPowerOnRawBase, start, count, values);
}
void CModuleT8K::AO_GetPowerOnValues(u8 start, u8 count, double* values) {
    AOReadValues(m_wAOPowerOnRawBase, start, count, values);
}

// Count 0 has no value of its own: nothing is read or sent. Every value is
// converted before anything is written; a value that is not finite, or
// negative on range 0, is refused like one above the range.
void CModuleT8K::AOWriteValues(u16 base, u8 start, u8 count, const double* values) {
    Gate(m_bAO, m_byAOCount, start, count);
    // With count 0 the ranges are never read and nothing is sent.
    if (count == 0) return;
    u16 ranges[kMaxCount];
    // AO_GetRanges gates again and throws kErrBadReadBack for any range other than 0 or 1.
    AO_GetRanges(start, count, ranges);
    u16 raw[kMaxCount];
    for (int i = 0; i < count; ++i) {
        const double v = values[i];
        if (!std::isfinite(v)) throw zv::kErrBadValue;
        if (ranges[i] == kAORange10V) {
            if (v > kMaxVolts || v < 0.0) throw zv::kErrBadValue;
            // Truncated toward zero: 5.0 V gives 2047.5, stored as 2047; 10.0 V gives 4095.
            raw[i] = u16(v * kRawPerVolt);
        } else {
            if (v < kMinMilliamps || v > kMaxMilliamps) throw zv::kErrBadValue;
            // 12.0 mA gives 12 * 65535 / 20 = 39321; 4.0 mA gives 13107 and 20.0 mA gives 65535.
            raw[i] = u16(v * kFullScale / kMaxMilliamps);
        }
    }
    // One write of every converted value, made only after all of them pass.
    WriteRegs(At(base, start), count, raw);
}

void CModuleT8K::AOReadValues(u16 base, u8 start, u8 count, double* values) {
    Gate(m_bAO, m_byAOCount, start, count);
    u16 ranges[kMaxCount];
    AO_GetRanges(start, count, ranges);
    u16 raw[kMaxCount];
    // Two reads: the ranges first, then the raw block.
    ReadRegs(kFcHolding, At(base, start), count, raw);
    for (int i = 0; i < count; ++i) {
        if (ranges[i] == kAORange10V) {
            // raw 4095 gives 10.0 V; 4096 gives about 10.0024 and throws kErrBadReadBack, with
            // earlier channels already stored in values.
            values[i] = raw[i] / kRawPerVolt;
            if (values[i] > kMaxVolts) throw zv::kErrBadReadBack;
        } else {
            // raw 39321 gives 12.0 mA.
            values[i] = raw[i] * kMaxMilliamps / kFullScale;
            if (values[i] < 0.0 || values[i] > kMaxMilliamps) throw zv::kErrBadReadBack;
        }
    }
}

// ---- safe status -----------------------------------------------------------------

void CModuleT8K::ClearSafeStatus() {
    if (!m_bSafeStatus) throw zv::kErrNotSupported;
    // m_wSafeStatusReg is a wire address, so 1 is added for the 1-based primitive; writing 0
    // clears the status.
    WriteReg(u16(m_wSafeStatusReg + 1), 0);
}

u16 CModuleT8K::GetSafeStatus() {
    if (!m_bSafeStatus) throw zv::kErrNotSupported;
    u16 status = 0;
    ReadRegs(kFcHolding, u16(m_wSafeStatusReg + 1), 1, &status);
    // Only 0 and 1 are accepted as a status.
    if (status > 1) throw zv::kErrBadReadBack;
    return status;
}
