// K8K thermocouple and RTD inputs: sensor types, engineering units,
// channel statuses, minimum and maximum tracking and readings.
#include "modules/Module8K.h"
#include "modules/Module8K_Ops.h"

using namespace zv::k8k;

namespace {

// Modbus function codes handed to the read helpers: 1 reads coils, 3 holding registers, 4 input
// registers.
constexpr u8 kReadCoils = 1, kReadHolding = 3, kReadInput = 4;
// Highest thermocouple sensor type and engineering-unit code accepted, both when writing and when
// testing a read-back.
constexpr u16 kMaxTCType = 10;
constexpr u16 kMaxTCUnit = 2;
// Highest RTD sensor type accepted on models other than the K8348, which has its own rules below.
constexpr u16 kMaxRTDType = 17;
// Module ids compared with GetModuleType to choose model-specific rules.
constexpr u16 kTypeK8348 = 0x8348, kTypeK8345 = 0x8345;
// Raw words meaning no reading; the converters return them unscaled as 2147483647.0 and 32767.0.
constexpr u32 kNoReading32 = 0x7FFFFFFF;
constexpr u16 kNoReading16 = 0x7FFF;
// Sensor-type codes written into the sensor register of a combination channel to make it an
// average or a deviation.
constexpr u16 kRTDTypeAverage = 20, kRTDTypeDeviation = 21;

bool IsTCType(u16 w) { return w <= kMaxTCType; }
bool IsTCUnit(u16 w) { return w <= kMaxTCUnit; }
// Sensor types 8, 9 and 10 read in 0.0001 steps and only in unit 2.
bool IsFineTC(u16 type) { return type >= 8 && type <= 10; }

double TCValue(u32 v, u16 type) {
    if (v == kNoReading32) return 2147483647.0;
    const double factor = IsFineTC(type) ? 0.0001 : 0.1;
    if (v & 0x80000000u) return -double(~v) * factor;
    return double(v) * factor;
}

// RTD words use 0.1 per step; a word with bit 15 set counts down from 0x10000, so 0xFFF6 gives
// -(0x10000 - 0xFFF6) * 0.1 = -1.0, and 250 gives 25.0.
double RTDValue(u16 r) {
    if (r == kNoReading16) return 32767.0;
    if (r & 0x8000) return -double(0x10000 - r) * 0.1;
    return r * 0.1;
}

}  // namespace

// ---- thermocouples ----------------------------------------------------------

void CModule8K::TC_SetSensorTypes(u8 start, u8 count, u16* words) {
    // Words 0 to 10 pass IsTCType; kErrBadReadBack is the code SetWords is given for any other.
    SetWords(*this, {m_bTC, m_wTCSensorBase, m_byTCCount}, start, count, words, zv::kErrBadReadBack, IsTCType);
}
void CModule8K::TC_GetSensorTypes(u8 start, u8 count, u16* words) {
    GetWords(*this, {m_bTC, m_wTCSensorBase, m_byTCCount}, kReadHolding, start, count, words,
             zv::kErrBadReadBack, IsTCType);
}

// Each unit must suit its channel's sensor type, read first (the type of
// channel start at least: the channels the write reaches).
void CModule8K::TC_SetEngUnits(u8 start, u8 count, u16* words) {
    // The unit block and the sensor block are both gated because the sensor registers of the same
    // channels are read below; a span valid for one block but not the other stops here.
    const Block b{m_bTC, m_wTCUnitBase, m_byTCCount};
    GateWrite(b, start, count);
    GateWrite({m_bTC, m_wTCSensorBase, m_byTCCount}, start, count);
    // Only the first written entries of types are filled and compared; the rest stay 0.
    const u8 written = WrittenChannels(count);
    u16 types[kMaxChannels] = {};
    ReadRegs(kReadHolding, At(m_wTCSensorBase, start), written, types);
    for (u8 i = 0; i < written; ++i) {
        const u16 unit = words[i], type = types[i];
        // A unit must be 0 to 2 and a type 0 to 10, and unit 2 goes with types 8 to 10 only: type
        // 9 with unit 0, or type 3 with unit 2, both throw. Every channel is checked before the
        // single WriteRegs, so a failure writes nothing.
        if (unit > kMaxTCUnit || type > kMaxTCType || IsFineTC(type) != (unit == 2)) throw zv::kErrBadReadBack;
    }
    WriteRegs(At(b.base, start), count, words);
}
void CModule8K::TC_GetEngUnits(u8 start, u8 count, u16* words) {
    GetWords(*this, {m_bTC, m_wTCUnitBase, m_byTCCount}, kReadHolding, start, count, words, zv::kErrBadReadBack,
             IsTCUnit);
}
void CModule8K::TC_SetChannelStatuses(u8 start, u8 count, u32 mask) {
    SetMask(*this, {m_bTC, m_wTCStatusBase, m_byTCCount}, start, count, mask);
}
u32 CModule8K::TC_GetChannelStatuses(u8 start, u8 count) {
    return GetMask(*this, {m_bTC, m_wTCStatusBase, m_byTCCount}, kReadCoils, start, count);
}
void CModule8K::TC_ResetMins(u8 start, u8 count) {
    // Minimums are reset through their own coil block, apart from the minimum registers
    // TC_ReadMins reads.
    FillCoils(*this, {m_bTC, m_wTCResetMinBase, m_byTCCount}, start, count, 0xFF);
}
void CModule8K::TC_ResetMaxs(u8 start, u8 count) {
    FillCoils(*this, {m_bTC, m_wTCResetMaxBase, m_byTCCount}, start, count, 0xFF);
}
void CModule8K::TC_ReadRaws(u8 start, u8 count, u32* values) {
    // Unscaled 32-bit readings; TC_Reads returns the same registers scaled.
    GetU32s(*this, {m_bTC, m_wTCValueBase, m_byTCCount}, kReadInput, start, count, values);
}
void CModule8K::TC_ReadMinRaws(u8 start, u8 count, u32* values) {
    GetU32s(*this, {m_bTC, m_wTCMinBase, m_byTCCount}, kReadInput, start, count, values);
}
void CModule8K::TC_ReadMaxRaws(u8 start, u8 count, u32* values) {
    GetU32s(*this, {m_bTC, m_wTCMaxBase, m_byTCCount}, kReadInput, start, count, values);
}

// Sensor types first (a bad one → 4009, no value request), then the values.
void CModule8K::TCValues(u16 base, u8 start, u8 count, double* values) {
    // The value block is gated before the sensor types are read, so a bad span fails first.
    Gate({m_bTC, base, m_byTCCount}, start, count);
    u16 types[kMaxChannels] = {};
    TC_GetSensorTypes(start, count, types);
    u32 raw[kMaxChannels] = {};
    ReadU32s(*this, kReadInput, At2(base, start), count, raw);
    // types[i] lines up with raw[i], so each channel is scaled by its own type in TCValue.
    for (u8 i = 0; i < count; ++i) values[i] = TCValue(raw[i], types[i]);
}
void CModule8K::TC_Reads(u8 start, u8 count, double* values) { TCValues(m_wTCValueBase, start, count, values); }
void CModule8K::TC_ReadMins(u8 start, u8 count, double* values) { TCValues(m_wTCMinBase, start, count, values); }
void CModule8K::TC_ReadMaxs(u8 start, u8 count, double* values) { TCValues(m_wTCMaxBase, start, count, values); }

// ---- RTD inputs ---------------------------------------------------------------

// Not on the K8348, whose sensor types are fixed.
void CModule8K::RTD_SetSensorTypes(u8 start, u8 count, u16* words) {
    // The span is gated before the model test, so on a K8348 a span outside the channels gives
    // 4004 rather than 4007.
    const Block b{m_bRTD, m_wRTDSensorBase, m_byRTDCount};
    GateWrite(b, start, count);
    if (GetModuleType() == kTypeK8348) throw zv::kErrNotSupported;
    // Only words 0 to 17 pass, and the test runs before WriteRegs.
    CheckWritten(words, count, zv::kErrBadReadBack, [](u16 w) { return w <= kMaxRTDType; });
    WriteRegs(At(b.base, start), count, words);
}

// On the K8348 the valid types depend on the firmware revision, read for
// every channel.
void CModule8K::RTD_GetSensorTypes(u8 start, u8 count, u16* words) {
    const Block b{m_bRTD, m_wRTDSensorBase, m_byRTDCount};
    Gate(b, start, count);
    // The words land in the caller's array before they are tested, so after a throw the array
    // still holds the reply.
    ReadRegs(kReadHolding, At(b.base, start), count, words);
    const bool k8348 = GetModuleType() == kTypeK8348;
    for (u8 i = 0; i < count; ++i) {
        bool ok = words[i] <= kMaxRTDType;
        if (k8348) {
            u8 rev[4];
            ReadFirmwareRevision(rev);
            // On the K8348 the 0-to-17 test is replaced: type 1 always passes, type 4 only when
            // the first revision byte is 2 or more, anything else fails.
            ok = words[i] == 1 || (rev[0] >= 2 && words[i] == 4);
        }
        if (!ok) throw zv::kErrBadReadBack;
    }
}

void CModule8K::RTD_SetEngUnits(u8 start, u8 count, u16* words) {
    // Unit limit is 1 on the K8348 and 2 on every other model.
    const u16 max = GetModuleType() == kTypeK8348 ? 1 : 2;
    SetWords(*this, {m_bRTD, m_wRTDUnitBase, m_byRTDCount}, start, count, words, zv::kErrBadReadBack,
             [max](u16 w) { return w <= max; });
}
void CModule8K::RTD_GetEngUnits(u8 start, u8 count, u16* words) {
    const u16 type = GetModuleType();
    // The read-back limit is 2 on the K8345, 1 on the K8348, and 0xFFFF elsewhere, where every
    // word passes.
    const u16 max = type == kTypeK8345 ? 2 : type == kTypeK8348 ? 1 : 0xFFFF;
    GetWords(*this, {m_bRTD, m_wRTDUnitBase, m_byRTDCount}, kReadHolding, start, count, words,
             zv::kErrBadReadBack, [max](u16 w) { return w <= max; });
}
void CModule8K::RTD_SetChannelStatuses(u8 start, u8 count, u32 mask) {
    SetMask(*this, {m_bRTD, m_wRTDStatusBase, m_byRTDCount}, start, count, mask);
}
u32 CModule8K::RTD_GetChannelStatuses(u8 start, u8 count) {
    return GetMask(*this, {m_bRTD, m_wRTDStatusBase, m_byRTDCount}, kReadCoils, start, count);
}
void CModule8K::RTD_ResetMins(u8 start, u8 count) {
    FillCoils(*this, {m_bRTD, m_wRTDResetMinBase, m_byRTDCount}, start, count, 0xFF);
}
void CModule8K::RTD_ResetMaxs(u8 start, u8 count) {
    FillCoils(*this, {m_bRTD, m_wRTDResetMaxBase, m_byRTDCount}, start, count, 0xFF);
}
void CModule8K::RTD_ReadRaws(u8 start, u8 count, u16* words) {
    GetWords(*this, {m_bRTD, m_wRTDRawBase, m_byRTDCount}, kReadInput, start, count, words);
}
void CModule8K::RTD_ReadMinRaws(u8 start, u8 count, u16* words) {
    GetWords(*this, {m_bRTD, m_wRTDMinRawBase, m_byRTDCount}, kReadInput, start, count, words);
}
void CModule8K::RTD_ReadMaxRaws(u8 start, u8 count, u16* words) {
    GetWords(*this, {m_bRTD, m_wRTDMaxRawBase, m_byRTDCount}, kReadInput, start, count, words);
}

void CModule8K::RTDValues(u16 base, u8 start, u8 count, double* values) {
    u16 raw[kMaxChannels] = {};
    // Raw words of the chosen block, each converted by RTDValue.
    GetWords(*this, {m_bRTD, base, m_byRTDCount}, kReadInput, start, count, raw);
    for (u8 i = 0; i < count; ++i) values[i] = RTDValue(raw[i]);
}
void CModule8K::RTD_Reads(u8 start, u8 count, double* values) { RTDValues(m_wRTDRawBase, start, count, values); }
void CModule8K::RTD_ReadMins(u8 start, u8 count, double* values) {
    RTDValues(m_wRTDMinRawBase, start, count, values);
}
void CModule8K::RTD_ReadMaxs(u8 start, u8 count, double* values) {
    RTDValues(m_wRTDMaxRawBase, start, count, values);
}

// ---- RTD combination channels ------------------------------------------------------
// Channels m_byRTDCount .. m_byRTDCount + m_byRTDVirtualCount - 1 combine
// real channels (below m_byRTDCount). No class has them, so every call
// ends in 4007.

namespace {

// 4007 without combination channels, 4004 for a span outside them.
void CombineGate(bool offered, u16 base, u8 first, u8 virtuals, unsigned start, unsigned count) {
    // No combination support, or an absent block (kNoBlock), gives 4007 before any range check.
    if (!offered || base == kNoBlock) throw zv::kErrNotSupported;
    // start and count are widened to unsigned so their sum cannot wrap; with 6 real and 2
    // combination channels only 6 and 7 pass, while 5 or 8 gives 4004.
    if (start < first || start + count > unsigned(first) + virtuals) throw zv::kErrChannelRange;
}

}  // namespace

void CModule8K::RTD_SetChnDev(u8 channel, u8 a, u8 b) {
    CombineGate(m_bRTD && m_bRTDCombine, m_wRTDCombineBase, m_byRTDCount, m_byRTDVirtualCount, channel, 1);
    // Both source channels must be real channels, below m_byRTDCount.
    if (a >= m_byRTDCount || b >= m_byRTDCount) throw zv::kErrChannelRange;
    // The sensor register gets type 21 before the parameter word is written; if the second write
    // fails, the first stays.
    WriteReg(At(m_wRTDSensorBase, channel), kRTDTypeDeviation);
    // Bit a goes in the low byte and bit b in the high byte: a = 1, b = 3 gives 0x0002 + 0x0800 =
    // 0x0802. The register offset is the channel's index among the combination channels.
    WriteReg(At(m_wRTDCombineBase, u8(channel - m_byRTDCount)), u16((1u << a) + ((1u << b) << 8)));
}

void CModule8K::RTD_SetChnAvg(u8 channel, u8* list, u8 n) {
    CombineGate(m_bRTD && m_bRTDCombine, m_wRTDCombineBase, m_byRTDCount, m_byRTDVirtualCount, channel, 1);
    u16 bits = 0;
    // Every listed channel is checked before any write; duplicates set the same bit again, and n =
    // 0 leaves bits at 0.
    for (u8 i = 0; i < n; ++i) {
        if (list[i] >= m_byRTDCount) throw zv::kErrChannelRange;
        bits = u16(bits | (1u << list[i]));
    }
    WriteReg(At(m_wRTDSensorBase, channel), kRTDTypeAverage);
    // The bytes are swapped on the way out: list {0, 2} gives bits 0x0005, written as 0x0500; list
    // {9} gives 0x0200, written as 0x0002.
    WriteReg(At(m_wRTDCombineBase, u8(channel - m_byRTDCount)), u16(bits << 8 | bits >> 8));
}

void CModule8K::RTD_SetMathPars(u8 start, u8 count, u16* words) {
    // The span check uses WrittenChannels(count), the channels the write reaches, while
    // RTD_GetMathPars checks count itself.
    CombineGate(m_bRTD && m_bRTDCombine, m_wRTDCombineBase, m_byRTDCount, m_byRTDVirtualCount, start,
                WrittenChannels(count));
    WriteRegs(At(m_wRTDCombineBase, u8(start - m_byRTDCount)), count, words);
}

void CModule8K::RTD_GetMathPars(u8 start, u8 count, u16* words) {
    CombineGate(m_bRTD && m_bRTDCombine, m_wRTDCombineBase, m_byRTDCount, m_byRTDVirtualCount, start, count);
    ReadRegs(kReadHolding, At(m_wRTDCombineBase, u8(start - m_byRTDCount)), count, words);
}
