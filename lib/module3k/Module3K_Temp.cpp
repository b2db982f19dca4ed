// 3K thermocouple (K3343) and RTD (K3345) channels. Both families share one
// implementation over their columns of the table; virtual AVG/DEV channels
// are numbered after the physical ones.
#include "module3k/Channel3K.h"
#include "module3k/Module3K.h"

using namespace zv3k;

// Thermocouple and RTD operations share one set of free helpers, each taking a TempFamily snapshot
// that TempOf builds from the CModule3K members for the chosen kind. The TC_ and RTD_ wrappers
// pass that snapshot, a Value selector and a channel range. The helpers check the family flag and
// the readable range, issue requests at per-channel offsets, and convert raw words into
// engineering values using each channel's sensor type. A virtual channel holds an AVG or DEV type
// in the sensor block and a math word in a block indexed from the first virtual channel.
struct CModule3K::TempFamily {
    bool rtd;                // RTD: one-register values; TC: two, high word first
    // flag and virtualFlag gate the family and its virtual channels; count is the number of
    // physical channels, and virtual channels are numbered from count upward.
    u8 flag, count, virtualFlag, virtualCount;
    // Register bases: reset bits, channel status, present, minimum and maximum values, unit,
    // sensor type and math words.
    u16 resetMin, resetMax, status, value, min, max, unit, sensor, math;
    u16 typeLimit;           // highest physical sensor type
    u16 unit2From;           // physical types from here on take unit 2 only

    // Virtual channels count only while their flag is set. For example, with count 8, virtualCount
    // 2 and the flag on, channels 0 to 9 are readable; with the flag off, only 0 to 7.
    int Readable() const { return count + (virtualFlag ? virtualCount : 0); }
};

// Builds a fresh snapshot on every call; RTD takes type limit 17 with unit 2 from type 14.
CModule3K::TempFamily CModule3K::TempOf(bool rtd) const {
    if (rtd)
        return {true,          m_bRTD,         m_byRTDCount,    m_bRTDVirtual,  m_byRTDVirtualCount,
                m_wRTDResetMinBase, m_wRTDResetMaxBase, m_wRTDStatusBase, m_wRTDValueBase, m_wRTDMinBase,
                m_wRTDMaxBase, m_wRTDUnitBase, m_wRTDSensorBase, m_wRTDMathBase, 17, 14};
    // Thermocouples take type limit 10 with unit 2 from type 8.
    return {false,        m_bTC,         m_byTCCount,    m_bTCVirtual,  m_byTCVirtualCount,
            m_wTCResetMinBase, m_wTCResetMaxBase, m_wTCStatusBase, m_wTCValueBase, m_wTCMinBase,
            m_wTCMaxBase, m_wTCUnitBase, m_wTCSensorBase, m_wTCMathBase, 10, 8};
}

namespace {

using Family = CModule3K::TempFamily;

// The two sensor types a virtual channel may hold; DefineVirtual writes them, and CheckType
// accepts only these for virtual channels.
constexpr u16 kTypeAvg = 20;
constexpr u16 kTypeDev = 21;
// Convert maps this raw thermocouple value straight to 2147483647.0 without scaling.
constexpr u32 kTCFault = 0x7FFFFFFF;

// Selects the present, minimum or maximum value block through ValueBase.
enum class Value { kPresent, kMin, kMax };

u16 ValueBase(const Family& f, Value which) {
    return which == Value::kPresent ? f.value : which == Value::kMin ? f.min : f.max;
}

// Family flag, then a readable block.
void CheckReadable(const Family& f, int start, int count) {
    Need(f.flag != 0);
    CheckBlock(start, count, f.Readable());
}

// Family flag, virtual flag, then a block that starts at a virtual channel
// and ends within the virtual channels.
void CheckVirtual(const Family& f, int start, int count) {
    Need(f.flag != 0);
    Need(f.virtualFlag != 0);
    // Start must name a virtual channel. For example, with count 8 and 10 readable, start 8 or 9
    // passes and 7 fails; the block test then keeps the whole block within the readable channels.
    Require(start >= f.count && start < f.Readable(), zv::kErrChannelRange);
    CheckBlock(start, count, f.Readable());
}

// A sensor type of channel ch, given or read: physical up to the family's
// limit, virtual AVG or DEV; else 4009.
void CheckType(const Family& f, int ch, u16 type) {
    // For example, on an RTD channel 3 with type 17 passes and 18 fails; a virtual channel with
    // type 5 fails, since only 20 or 21 is allowed there.
    const bool ok = ch < f.count ? type <= f.typeLimit : (type == kTypeAvg || type == kTypeDev);
    Require(ok, zv::kErrBadReadBack);
}

// An engineering unit for channel ch of the given sensor type (virtual
// channels: any type).
void CheckUnit(const Family& f, int ch, u16 type, u16 unit) {
    // Physical types below unit2From take unit 0 or 1, and types from unit2From up to the limit
    // take only unit 2. For example, a TC channel of type 9 accepts unit 2 only, and one of type 5
    // accepts unit 0 or 1.
    bool ok;
    if (ch >= f.count)
        ok = unit <= 1;
    else
        ok = type <= f.typeLimit && (type < f.unit2From ? unit <= 1 : unit == 2);
    Require(ok, zv::kErrBadReadBack);
}

double Convert(const Family& f, u32 raw, u16 type) {
    if (f.rtd) {
        // Unsigned for the physical types 14-17 only; the virtual AVG and DEV
        // types above them are signed like the lower ones.
        const bool unsignedType = type >= f.unit2From && type <= f.typeLimit;
        // Only the low 16 bits count. For example, raw 0xFFF6 is -10 (giving -1.0) for type 3, but
        // 65526 (giving 6552.6) for type 15.
        const double v = unsignedType ? double(u16(raw)) : double(static_cast<int16_t>(raw));
        return v * 0.1;
    }
    if (raw == kTCFault) return 2147483647.0;
    // Types 8 to 10 scale by 0.0001 and all other types by 0.1.
    const double scale = (type >= 8 && type <= 10) ? 0.0001 : 0.1;
    // The magnitude is the bitwise complement. For example, raw 0xFFFFFFF5 complements to 10,
    // giving -1.0 at scale 0.1, and 0xFFFFFFFF gives -0.0.
    if (raw & 0x80000000u) return -(double(~raw) * scale);  // one's complement
    return double(raw) * scale;
}

// Raw values of a block in the family's width.
void ReadRaws(CModule3K& m, const Family& f, Value which, u8 start, u8 count, u32* out) {
    CheckReadable(f, start, count);
    const u16 base = ValueBase(f, which);
    if (!f.rtd) {
        // Thermocouple values occupy 32-bit slots read through Read32s.
        Read32s(m, 4, base, start, count, out);
        return;
    }
    u16 words[kMaxWords];
    // RTD values are one register each and are widened to 32 bits without sign; Convert applies
    // the sign later from the type.
    m.ReadRegs(4, Address(base, start), count, words);
    for (int i = 0; i < count; ++i) out[i] = words[i];
}

void ReadTypes(CModule3K& m, const Family& f, u8 start, u8 count, u16* types) {
    // Every type is validated after the single request, so on a failure the types array already
    // holds all words read.
    m.ReadRegs(3, Address(f.sensor, start), count, types);
    for (int i = 0; i < count; ++i) CheckType(f, start + i, types[i]);
}

// Engineering values: a singular read and the RTD plurals take the values
// first, the TC plurals the sensor types first.
void ReadValues(CModule3K& m, const Family& f, Value which, u8 start, u8 count, double* out, bool plural) {
    CheckReadable(f, start, count);
    u32 raw[kMaxWords];
    u16 types[kMaxWords];
    // Both buffers are sized kMaxWords, and raw[i] and types[i] belong to the same channel start +
    // i.
    if (f.rtd || !plural) {
        ReadRaws(m, f, which, start, count, raw);
        ReadTypes(m, f, start, count, types);
    } else {
        ReadTypes(m, f, start, count, types);
        ReadRaws(m, f, which, start, count, raw);
    }
    // Each channel converts with its own type, so mixed sensor types in one block scale
    // independently.
    for (int i = 0; i < count; ++i) out[i] = Convert(f, raw[i], types[i]);
}

double ReadValue(CModule3K& m, const Family& f, Value which, u8 ch) {
    double v = 0;
    // The plural flag is false, so a thermocouple reads its value before its type, the same order
    // as an RTD.
    ReadValues(m, f, which, ch, 1, &v, false);
    return v;
}

void SetTypes(CModule3K& m, const Family& f, u8 start, u8 count, const u16* types) {
    CheckReadable(f, start, count);
    u16 words[kMaxWords];
    for (int i = 0; i < count; ++i) {
        // Every type is validated before the single write, so one bad type leaves the whole block
        // unwritten.
        CheckType(f, start + i, types[i]);
        words[i] = types[i];
    }
    m.WriteRegs(Address(f.sensor, start), count, words);
}

void GetTypes(CModule3K& m, const Family& f, u8 start, u8 count, u16* types) {
    CheckReadable(f, start, count);
    ReadTypes(m, f, start, count, types);
}

// One sensor-type read per physical channel, in channel order, then the
// units in one request.
void SetUnits(CModule3K& m, const Family& f, u8 start, u8 count, const u16* units) {
    CheckReadable(f, start, count);
    u16 words[kMaxWords];
    for (int i = 0; i < count; ++i) {
        const int ch = start + i;
        u16 type = 0;
        // A virtual channel skips the read, and its type stays 0, since CheckUnit ignores the type
        // for virtual channels.
        if (ch < f.count) m.ReadRegs(3, Address(f.sensor, ch), 1, &type);
        // A failing unit stops before the unit write, after the sensor types of earlier channels
        // have already been read.
        CheckUnit(f, ch, type, units[i]);
        words[i] = units[i];
    }
    m.WriteRegs(Address(f.unit, start), count, words);
}

void GetUnits(CModule3K& m, const Family& f, u8 start, u8 count, u16* units) {
    CheckReadable(f, start, count);
    m.ReadRegs(3, Address(f.unit, start), count, units);
    // Physical channels accept units up to 2 and virtual ones up to 1, without regard to the
    // sensor type.
    for (int i = 0; i < count; ++i) Require(units[i] <= (start + i < f.count ? 2 : 1), zv::kErrBadReadBack);
}

void ResetRecorded(CModule3K& m, const Family& f, bool max, u8 start, u8 count) {
    CheckReadable(f, start, count);
    // All-ones bits over the block reset every channel's recorded minimum or maximum in one
    // request.
    WriteMask(m, max ? f.resetMax : f.resetMin, start, count, 0xFFFFFFFFu);
}

// Sensor type of virtual channel ch, then its math word: two single writes.
void DefineVirtual(CModule3K& m, const Family& f, u8 ch, u16 type, u16 word) {
    // The sensor block is indexed by the channel number itself, and the math block from the first
    // virtual channel; for example, with count 8, channel 9 writes math word 1. No checks happen
    // here, since callers do them.
    m.WriteReg(Address(f.sensor, ch), type);
    m.WriteReg(Address(f.math, ch - f.count), word);
}

// DEV(a, b): a's bit in the low byte, b's in the high byte.
void SetDev(CModule3K& m, const Family& f, u8 ch, u8 a, u8 b) {
    CheckVirtual(f, ch, 1);
    // Both sources must be physical; a equal to b is accepted.
    Require(a < f.count && b < f.count, zv::kErrChannelRange);
    // For example, a = 1 and b = 3 give 0x0002 | 0x0800 = 0x0802.
    DefineVirtual(m, f, ch, kTypeDev, u16((1u << a) | ((1u << b) << 8)));
}

// AVG(list): the channels' mask with its two bytes swapped.
void SetAvg(CModule3K& m, const Family& f, u8 ch, const u8* list, u8 n) {
    CheckVirtual(f, ch, 1);
    u32 mask = 0;
    for (int i = 0; i < n; ++i) {
        // A repeated channel sets the same bit again; n = 0 leaves the mask 0.
        Require(list[i] < f.count, zv::kErrChannelRange);
        mask |= u32(1) << list[i];
    }
    // For example, the list {0, 3} gives mask 0x0009, which is written as 0x0900.
    DefineVirtual(m, f, ch, kTypeAvg, u16(((mask >> 8) | (mask << 8)) & 0xFFFF));
}

void SetMath(CModule3K& m, const Family& f, u8 start, u8 count, const u16* values) {
    CheckVirtual(f, start, count);
    u16 words[kMaxWords];
    // Math words are copied unchecked; only the channel range is tested.
    for (int i = 0; i < count; ++i) words[i] = values[i];
    // The math index is relative to the first virtual channel, matching DefineVirtual.
    m.WriteRegs(Address(f.math, start - f.count), count, words);
}

void GetMath(CModule3K& m, const Family& f, u8 start, u8 count, u16* values) {
    CheckVirtual(f, start, count);
    // Reads use the same virtual-relative offset as writes.
    m.ReadRegs(3, Address(f.math, start - f.count), count, values);
}

u32 ReadRaw(CModule3K& m, const Family& f, Value which, u8 ch) {
    u32 v = 0;
    ReadRaws(m, f, which, ch, 1, &v);
    return v;
}

void ReadRaws16(CModule3K& m, const Family& f, Value which, u8 start, u8 count, u16* out) {
    u32 raw[kMaxWords];
    ReadRaws(m, f, which, start, count, raw);
    // The low 16 bits are kept; RTD raws were widened from 16-bit registers, so nothing is lost.
    for (int i = 0; i < count; ++i) out[i] = u16(raw[i]);
}

}  // namespace

// ---- thermocouples ---------------------------------------------------------------------

u32 CModule3K::TC_ReadRaw(u8 ch) { return ReadRaw(*this, TempOf(false), Value::kPresent, ch); }
// Each wrapper builds the snapshot with TempOf and passes it on; no family state persists between
// calls.
void CModule3K::TC_ReadRaws(u8 start, u8 count, u32* values) {
    ReadRaws(*this, TempOf(false), Value::kPresent, start, count, values);
}
u32 CModule3K::TC_ReadMinRaw(u8 ch) { return ReadRaw(*this, TempOf(false), Value::kMin, ch); }
void CModule3K::TC_ReadMinRaws(u8 start, u8 count, u32* values) {
    ReadRaws(*this, TempOf(false), Value::kMin, start, count, values);
}
u32 CModule3K::TC_ReadMaxRaw(u8 ch) { return ReadRaw(*this, TempOf(false), Value::kMax, ch); }
void CModule3K::TC_ReadMaxRaws(u8 start, u8 count, u32* values) {
    ReadRaws(*this, TempOf(false), Value::kMax, start, count, values);
}
double CModule3K::TC_Read(u8 ch) { return ReadValue(*this, TempOf(false), Value::kPresent, ch); }
// The plural flag is true, so thermocouple plurals read the sensor types before the values.
void CModule3K::TC_Reads(u8 start, u8 count, double* values) {
    ReadValues(*this, TempOf(false), Value::kPresent, start, count, values, true);
}
double CModule3K::TC_ReadMin(u8 ch) { return ReadValue(*this, TempOf(false), Value::kMin, ch); }
void CModule3K::TC_ReadMins(u8 start, u8 count, double* values) {
    ReadValues(*this, TempOf(false), Value::kMin, start, count, values, true);
}
double CModule3K::TC_ReadMax(u8 ch) { return ReadValue(*this, TempOf(false), Value::kMax, ch); }
void CModule3K::TC_ReadMaxs(u8 start, u8 count, double* values) {
    ReadValues(*this, TempOf(false), Value::kMax, start, count, values, true);
}
// A single channel is a block of 1, so virtual channels take only types 20 or 21.
void CModule3K::TC_SetSensorType(u8 ch, u16 type) { SetTypes(*this, TempOf(false), ch, 1, &type); }
void CModule3K::TC_SetSensorTypes(u8 start, u8 count, const u16* types) {
    SetTypes(*this, TempOf(false), start, count, types);
}
u16 CModule3K::TC_GetSensorType(u8 ch) {
    u16 v = 0;
    GetTypes(*this, TempOf(false), ch, 1, &v);
    return v;
}
void CModule3K::TC_GetSensorTypes(u8 start, u8 count, u16* types) { GetTypes(*this, TempOf(false), start, count, types); }
// A physical channel's current sensor type is read first to decide which units it may take.
void CModule3K::TC_SetEngUnit(u8 ch, u16 unit) { SetUnits(*this, TempOf(false), ch, 1, &unit); }
void CModule3K::TC_SetEngUnits(u8 start, u8 count, const u16* units) {
    SetUnits(*this, TempOf(false), start, count, units);
}
u16 CModule3K::TC_GetEngUnit(u8 ch) {
    u16 v = 0;
    GetUnits(*this, TempOf(false), ch, 1, &v);
    return v;
}
void CModule3K::TC_GetEngUnits(u8 start, u8 count, u16* units) { GetUnits(*this, TempOf(false), start, count, units); }
// The status family gets the physical count m_byTCCount, not Readable().
ZV_3K_COIL_FAMILY(TC_SetChannelStatus, TC_GetChannelStatus, TC_SetChannelStatuses, TC_GetChannelStatuses,
                  m_bTC, m_byTCCount, m_wTCStatusBase)
void CModule3K::TC_ResetMin(u8 ch) { ResetRecorded(*this, TempOf(false), false, ch, 1); }
void CModule3K::TC_ResetMax(u8 ch) { ResetRecorded(*this, TempOf(false), true, ch, 1); }
void CModule3K::TC_ResetMins(u8 start, u8 count) { ResetRecorded(*this, TempOf(false), false, start, count); }
void CModule3K::TC_ResetMaxs(u8 start, u8 count) { ResetRecorded(*this, TempOf(false), true, start, count); }
// The target channel must be virtual, and both sources must be physical thermocouple channels.
void CModule3K::TC_SetChnDev(u8 ch, u8 a, u8 b) { SetDev(*this, TempOf(false), ch, a, b); }
void CModule3K::TC_SetChnAvg(u8 ch, const u8* list, u8 n) { SetAvg(*this, TempOf(false), ch, list, n); }
// ch must be a virtual channel, since SetMath applies CheckVirtual.
void CModule3K::TC_SetMathPar(u8 ch, u16 value) { SetMath(*this, TempOf(false), ch, 1, &value); }
u16 CModule3K::TC_GetMathPar(u8 ch) {
    u16 v = 0;
    GetMath(*this, TempOf(false), ch, 1, &v);
    return v;
}
void CModule3K::TC_SetMathPars(u8 start, u8 count, const u16* values) {
    SetMath(*this, TempOf(false), start, count, values);
}
void CModule3K::TC_GetMathPars(u8 start, u8 count, u16* values) { GetMath(*this, TempOf(false), start, count, values); }

// ---- RTDs --------------------------------------------------------------------------------

u16 CModule3K::RTD_ReadRaw(u8 ch) { return u16(ReadRaw(*this, TempOf(true), Value::kPresent, ch)); }
// The values are read into 32-bit slots, then narrowed to 16 bits for the caller.
void CModule3K::RTD_ReadRaws(u8 start, u8 count, u16* values) {
    ReadRaws16(*this, TempOf(true), Value::kPresent, start, count, values);
}
u16 CModule3K::RTD_ReadMinRaw(u8 ch) { return u16(ReadRaw(*this, TempOf(true), Value::kMin, ch)); }
void CModule3K::RTD_ReadMinRaws(u8 start, u8 count, u16* values) {
    ReadRaws16(*this, TempOf(true), Value::kMin, start, count, values);
}
u16 CModule3K::RTD_ReadMaxRaw(u8 ch) { return u16(ReadRaw(*this, TempOf(true), Value::kMax, ch)); }
void CModule3K::RTD_ReadMaxRaws(u8 start, u8 count, u16* values) {
    ReadRaws16(*this, TempOf(true), Value::kMax, start, count, values);
}
double CModule3K::RTD_Read(u8 ch) { return ReadValue(*this, TempOf(true), Value::kPresent, ch); }
// RTD plurals read values before types, the same order as the singular forms.
void CModule3K::RTD_Reads(u8 start, u8 count, double* values) {
    ReadValues(*this, TempOf(true), Value::kPresent, start, count, values, true);
}
double CModule3K::RTD_ReadMin(u8 ch) { return ReadValue(*this, TempOf(true), Value::kMin, ch); }
void CModule3K::RTD_ReadMins(u8 start, u8 count, double* values) {
    ReadValues(*this, TempOf(true), Value::kMin, start, count, values, true);
}
double CModule3K::RTD_ReadMax(u8 ch) { return ReadValue(*this, TempOf(true), Value::kMax, ch); }
void CModule3K::RTD_ReadMaxs(u8 start, u8 count, double* values) {
    ReadValues(*this, TempOf(true), Value::kMax, start, count, values, true);
}
void CModule3K::RTD_SetSensorType(u8 ch, u16 type) { SetTypes(*this, TempOf(true), ch, 1, &type); }
void CModule3K::RTD_SetSensorTypes(u8 start, u8 count, const u16* types) {
    SetTypes(*this, TempOf(true), start, count, types);
}
u16 CModule3K::RTD_GetSensorType(u8 ch) {
    u16 v = 0;
    GetTypes(*this, TempOf(true), ch, 1, &v);
    return v;
}
void CModule3K::RTD_GetSensorTypes(u8 start, u8 count, u16* types) { GetTypes(*this, TempOf(true), start, count, types); }
void CModule3K::RTD_SetEngUnit(u8 ch, u16 unit) { SetUnits(*this, TempOf(true), ch, 1, &unit); }
void CModule3K::RTD_SetEngUnits(u8 start, u8 count, const u16* units) {
    SetUnits(*this, TempOf(true), start, count, units);
}
u16 CModule3K::RTD_GetEngUnit(u8 ch) {
    u16 v = 0;
    GetUnits(*this, TempOf(true), ch, 1, &v);
    return v;
}
void CModule3K::RTD_GetEngUnits(u8 start, u8 count, u16* units) { GetUnits(*this, TempOf(true), start, count, units); }
// Like the thermocouple status, this family gets the physical count m_byRTDCount.
ZV_3K_COIL_FAMILY(RTD_SetChannelStatus, RTD_GetChannelStatus, RTD_SetChannelStatuses, RTD_GetChannelStatuses,
                  m_bRTD, m_byRTDCount, m_wRTDStatusBase)
void CModule3K::RTD_ResetMin(u8 ch) { ResetRecorded(*this, TempOf(true), false, ch, 1); }
void CModule3K::RTD_ResetMax(u8 ch) { ResetRecorded(*this, TempOf(true), true, ch, 1); }
void CModule3K::RTD_ResetMins(u8 start, u8 count) { ResetRecorded(*this, TempOf(true), false, start, count); }
void CModule3K::RTD_ResetMaxs(u8 start, u8 count) { ResetRecorded(*this, TempOf(true), true, start, count); }
void CModule3K::RTD_SetChnDev(u8 ch, u8 a, u8 b) { SetDev(*this, TempOf(true), ch, a, b); }
// Each listed channel must be physical; its bit is set in a 16-bit mask with the two bytes
// swapped.
void CModule3K::RTD_SetChnAvg(u8 ch, const u8* list, u8 n) { SetAvg(*this, TempOf(true), ch, list, n); }
// The math word is written unchecked to the virtual-relative offset.
void CModule3K::RTD_SetMathPar(u8 ch, u16 value) { SetMath(*this, TempOf(true), ch, 1, &value); }
u16 CModule3K::RTD_GetMathPar(u8 ch) {
    u16 v = 0;
    GetMath(*this, TempOf(true), ch, 1, &v);
    return v;
}
void CModule3K::RTD_SetMathPars(u8 start, u8 count, const u16* values) {
    SetMath(*this, TempOf(true), start, count, values);
}
// The block must start at a virtual channel and stay within the readable channels.
void CModule3K::RTD_GetMathPars(u8 start, u8 count, u16* values) { GetMath(*this, TempOf(true), start, count, values); }
