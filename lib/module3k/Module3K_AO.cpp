// 3K analog output channels: raw values, safe and power-on values and range
// codes, and the same in engineering units through each channel's range.
#include "module3k/Channel3K.h"
#include "module3k/Module3K.h"

using namespace zv3k;

namespace {

constexpr u16 kRawMax = 4095;
constexpr Range kRawGiven = {0, kRawMax, zv::kErrBadValue};
constexpr Range kRawRead = {0, kRawMax, zv::kErrBadReadBack};
constexpr Range kRangeGiven = {0, 1, zv::kErrBadValue};
constexpr Range kRangeRead = {0, 1, zv::kErrBadReadBack};

// Range 0: 0-10 V; range 1: 4-20 mA.
double RawToValue(u16 raw, u16 range) { return range == 0 ? raw * 10.0 / 4095.0 : raw * 16.0 / 4095.0 + 4.0; }

// The raw value of v on its range; 4008 outside the range's span (NaN too).
u16 ValueToRaw(double v, u16 range) {
    const double lo = range == 0 ? 0.0 : 4.0;
    const double hi = range == 0 ? 10.0 : 20.0;
    Require(lo <= v && v <= hi, zv::kErrBadValue);
    return range == 0 ? u16(v * 409.5) : u16((v - 4.0) * 4095.0 / 16.0);
}

}  // namespace

void CModule3K::AOCheck(int start, int count) const {
    Need(m_bAO != 0);
    CheckBlock(start, count, m_byAOCount);
}

void CModule3K::AOWriteValues(u16 base, u8 start, u8 count, const double* values) {
    AOCheck(start, count);
    if (count == 0) return;  // no words to build: nothing is sent, not even the range read
    u16 range[kMaxWords];
    TakeRegs(*this, m_wAORangeBase, start, count, range, kRangeRead);
    u16 raw[kMaxWords];
    for (int i = 0; i < count; ++i) raw[i] = ValueToRaw(values[i], range[i]);
    WriteRegs(Address(base, start), count, raw);
}

void CModule3K::AOReadValues(u16 base, u8 start, u8 count, double* values) {
    AOCheck(start, count);
    u16 range[kMaxWords];
    TakeRegs(*this, m_wAORangeBase, start, count, range, kRangeRead);
    u16 raw[kMaxWords];
    ReadRegs(3, Address(base, start), count, raw);
    for (int i = 0; i < count; ++i) {
        Require(raw[i] <= kRawMax, zv::kErrBadReadBack);
        values[i] = RawToValue(raw[i], range[i]);
    }
}

// ---- raw values and ranges --------------------------------------------------------

ZV_3K_REG_FAMILY(AO_WriteRaw, AO_ReadRaw, AO_WriteRaws, AO_ReadRaws, m_bAO, m_byAOCount, m_wAOBase, kRawGiven,
                 kRawRead)
ZV_3K_REG_FAMILY(AO_SetSafeRaw, AO_GetSafeRaw, AO_SetSafeRaws, AO_GetSafeRaws, m_bAO, m_byAOCount, m_wAOSafeBase,
                 kRawGiven, kRawRead)
ZV_3K_REG_FAMILY(AO_SetPowerOnRaw, AO_GetPowerOnRaw, AO_SetPowerOnRaws, AO_GetPowerOnRaws, m_bAO, m_byAOCount,
                 m_wAOPowerOnBase, kRawGiven, kRawRead)
ZV_3K_REG_FAMILY(AO_SetRange, AO_GetRange, AO_SetRanges, AO_GetRanges, m_bAO, m_byAOCount, m_wAORangeBase,
                 kRangeGiven, kRangeRead)

// ---- engineering values --------------------------------------------------------------

// The four value operations of one block: the range read, then the raw
// words, converted by the channel's range.
#define ZV_3K_AO_VALUES(SetOne, GetOne, SetMany, GetMany, base)                                    \
    void CModule3K::SetOne(u8 ch, double value) { AOWriteValues(base, ch, 1, &value); }            \
    double CModule3K::GetOne(u8 ch) {                                                              \
        double v = 0;                                                                              \
        AOReadValues(base, ch, 1, &v);                                                             \
        return v;                                                                                  \
    }                                                                                              \
    void CModule3K::SetMany(u8 start, u8 count, const double* values) {                            \
        AOWriteValues(base, start, count, values);                                                 \
    }                                                                                              \
    void CModule3K::GetMany(u8 start, u8 count, double* values) { AOReadValues(base, start, count, values); }

ZV_3K_AO_VALUES(AO_Write, AO_Read, AO_Writes, AO_Reads, m_wAOBase)
ZV_3K_AO_VALUES(AO_SetSafeValue, AO_GetSafeValue, AO_SetSafeValues, AO_GetSafeValues, m_wAOSafeBase)
ZV_3K_AO_VALUES(AO_SetPowerOnValue, AO_GetPowerOnValue, AO_SetPowerOnValues, AO_GetPowerOnValues, m_wAOPowerOnBase)

#undef ZV_3K_AO_VALUES
