// 3K analog input channels: raw values, engineering values (converted from
// raw values through the range codes, or the device's own floats on newer
// firmware), range codes, the K3373's channel statuses, and the recorded
// minima and maxima with their resets and per-channel scaling.
#include <cmath>

#include "module3k/Channel3K.h"
#include "module3k/Module3K.h"

using namespace zv3k;

namespace {

constexpr u16 kIdK3375 = 0x3375;
constexpr u16 kIdK3373 = 0x3373;
constexpr u16 kIdT3875 = 0x3875;

// Scaling parameters in the order they are read.
enum { kX1, kX2, kY1, kY2, kSlope, kOffset, kParCount };

// Engineering value of raw r on range code `code`; 4009 for a code without
// a conversion.
double Convert(u16 r, u16 code) {
    static const double kSpan[] = {150.0, 500.0, 5.0, 10.0};  // codes 0-3 and 6-9
    const double s = static_cast<int16_t>(r);
    switch (code) {
        case 0: case 1: case 2: case 3:
            return s <= 0 ? s * kSpan[code] / 32768.0 : s * kSpan[code] / 32767.0;
        case 4:
            return r * 20.0 / 65535.0;
        case 5:
            return r * 16.0 / 65535.0 + 4.0;
        case 6: case 7: case 8: case 9:
            return r * kSpan[code - 6] / 65535.0;
        default:
            throw zv::kErrBadReadBack;
    }
}

// Range codes accepted by the model, set or read back: K3375 0-5, K3373
// 0-9, T3875 any.
bool RangeAccepted(u16 model, u16 code) {
    if (model == kIdK3375) return code <= 5;
    if (model == kIdK3373) return code <= 9;
    return true;
}

}  // namespace

void CModule3K::AICheck(int start, int count) const {
    Need(m_bAI != 0);
    CheckBlock(start, count, m_byAICount);
}

// ---- raw values and ranges --------------------------------------------------------

u16 CModule3K::AI_ReadRaw(u8 ch) {
    u16 v = 0;
    AI_ReadRaws(ch, 1, &v);
    return v;
}

void CModule3K::AI_ReadRaws(u8 start, u8 count, u16* values) {
    AICheck(start, count);
    ReadRegs(4, Address(m_wAIRawBase, start), count, values);
}

void CModule3K::AI_SetRange(u8 ch, u16 code) { AI_SetRanges(ch, 1, &code); }

u16 CModule3K::AI_GetRange(u8 ch) {
    u16 v = 0;
    AI_GetRanges(ch, 1, &v);
    return v;
}

void CModule3K::AI_SetRanges(u8 start, u8 count, const u16* codes) {
    AICheck(start, count);
    const u16 model = GetModuleType();
    u16 words[kMaxWords];
    for (int i = 0; i < count; ++i) {
        Require(RangeAccepted(model, codes[i]), zv::kErrBadValue);
        words[i] = codes[i];
    }
    WriteRegs(Address(m_wAIRangeBase, start), count, words);
}

void CModule3K::AI_GetRanges(u8 start, u8 count, u16* codes) {
    AICheck(start, count);
    AIRanges(start, count, codes);
}

// The range read of an operation whose checks are done; a code the model
// does not accept gives 4008.
void CModule3K::AIRanges(u8 start, u8 count, u16* codes) {
    ReadRegs(3, Address(m_wAIRangeBase, start), count, codes);
    const u16 model = GetModuleType();
    for (int i = 0; i < count; ++i) Require(RangeAccepted(model, codes[i]), zv::kErrBadValue);
}

// ---- engineering values ------------------------------------------------------------------

double CModule3K::AI_Read(u8 ch) {
    double v = 0;
    AI_Reads(ch, 1, &v);
    return v;
}

void CModule3K::AI_Reads(u8 start, u8 count, double* values) {
    AICheck(start, count);
    AIReadValues(start, count, values);
}

void CModule3K::AIReadValues(u8 start, u8 count, double* values) {
    u8 rev[4];
    ReadFirmwareRevision(rev);
    const u16 model = GetModuleType();
    // The T3875 has no float block: it stays on the raw path whatever its
    // firmware says.
    if (IsNewerFirmware(rev) && model != kIdT3875) {
        u16 words[kMaxWords];
        ReadRegs(model == kIdK3373 ? 3 : 4, Address(m_wAIFloatBase, 2 * start), u16(2 * count), words);
        for (int i = 0; i < count; ++i) values[i] = FloatLowFirst(&words[2 * i]);
        return;
    }
    u16 raw[kMaxWords], range[kMaxWords];
    ReadRegs(4, Address(m_wAIRawBase, start), count, raw);
    AIRanges(start, count, range);
    for (int i = 0; i < count; ++i) values[i] = Convert(raw[i], range[i]);
}

// ---- channel statuses (K3373) ----------------------------------------------------------

// Singular forms are bounded by the AI count; plurals by the DIO count, with
// start + 1 below it.
void CModule3K::AIStatusCheck(int start, int count, bool plural) {
    Need(m_bAI != 0);
    Need(GetModuleType() == kIdK3373);
    if (plural) {
        Require(start + 1 < m_byDIOCount, zv::kErrChannelRange);
        CheckBlock(start, count, m_byDIOCount);
    } else {
        CheckBlock(start, count, m_byAICount);
    }
}

void CModule3K::AI_SetChannelStatus(u8 ch, u16 status) {
    AIStatusCheck(ch, 1, false);
    WriteReg(Address(m_wAIStatusBase, ch), status);
}

u16 CModule3K::AI_GetChannelStatus(u8 ch) {
    AIStatusCheck(ch, 1, false);
    u16 v = 0;
    ReadRegs(3, Address(m_wAIStatusBase, ch), 1, &v);
    return v;
}

void CModule3K::AI_SetChannelStatuses(u8 start, u8 count, const u16* statuses) {
    AIStatusCheck(start, count, true);
    u16 words[kMaxWords];
    for (int i = 0; i < count; ++i) words[i] = statuses[i];
    WriteRegs(Address(m_wAIStatusBase, start), count, words);
}

void CModule3K::AI_GetChannelStatuses(u8 start, u8 count, u16* statuses) {
    AIStatusCheck(start, count, true);
    ReadRegs(3, Address(m_wAIStatusBase, start), count, statuses);
}

// ---- minima and maxima ---------------------------------------------------------------------

// Resets write their coils on: one single-coil write, or all-ones bytes.
void CModule3K::AI_ResetMin(u8 ch) { AI_ResetMins(ch, 1); }

void CModule3K::AI_ResetMins(u8 start, u8 count) {
    AICheck(start, count);
    WriteMask(*this, m_wAIResetMinBase, start, count, 0xFFFFFFFFu);
}

void CModule3K::AI_ResetMax(u8 ch) { AI_ResetMaxs(ch, 1); }

void CModule3K::AI_ResetMaxs(u8 start, u8 count) {
    AICheck(start, count);
    WriteMask(*this, m_wAIResetMaxBase, start, count, 0xFFFFFFFFu);
}

// The recorded raw values read the revision first, though the addresses do
// not depend on it.
void CModule3K::AIRecordedRaws(u16 base, u8 start, u8 count, u16* values) {
    AICheck(start, count);
    u8 rev[4];
    ReadFirmwareRevision(rev);
    ReadRegs(4, Address(base, start), count, values);
}

u16 CModule3K::AI_ReadMinRaw(u8 ch) {
    u16 v = 0;
    AIRecordedRaws(m_wAIMinBase, ch, 1, &v);
    return v;
}

void CModule3K::AI_ReadMinRaws(u8 start, u8 count, u16* values) { AIRecordedRaws(m_wAIMinBase, start, count, values); }

u16 CModule3K::AI_ReadMaxRaw(u8 ch) {
    u16 v = 0;
    AIRecordedRaws(m_wAIMaxBase, ch, 1, &v);
    return v;
}

void CModule3K::AI_ReadMaxRaws(u8 start, u8 count, u16* values) { AIRecordedRaws(m_wAIMaxBase, start, count, values); }

double CModule3K::AI_ReadMin(u8 ch) {
    double v = 0;
    AIReadRecorded(false, ch, 1, &v);
    return v;
}

void CModule3K::AI_ReadMins(u8 start, u8 count, double* values) { AIReadRecorded(false, start, count, values); }

double CModule3K::AI_ReadMax(u8 ch) {
    double v = 0;
    AIReadRecorded(true, ch, 1, &v);
    return v;
}

void CModule3K::AI_ReadMaxs(u8 start, u8 count, double* values) { AIReadRecorded(true, start, count, values); }

// The six scaling parameters of the block, each i32 low word first divided
// by the scaling divisor: pars[p][i] for channel start + i.
void CModule3K::AIScaling(u8 start, u8 count, float (*pars)[8]) {
    const u16 bases[kParCount] = {m_wScaleX1Base, m_wScaleX2Base, m_wScaleY1Base,
                                  m_wScaleY2Base, m_wScaleSlopeBase, m_wScaleOffsetBase};
    for (int p = 0; p < kParCount; ++p) {
        u16 words[kMaxWords];
        ReadRegs(3, Address(bases[p], 2 * start), u16(2 * count), words);
        for (int i = 0; i < count; ++i)
            pars[p][i] = float(double(i32(LowFirst(&words[2 * i]))) / double(m_fScaleDivisor));
    }
}

void CModule3K::AIReadRecorded(bool max, u8 start, u8 count, double* values) {
    AICheck(start, count);
    const u16 base = max ? m_wAIMaxBase : m_wAIMinBase;
    u8 rev[4];
    ReadFirmwareRevision(rev);
    u16 raw[kMaxWords], range[kMaxWords];
    if (!IsNewerFirmware(rev) || GetModuleType() == kIdT3875) {
        ReadRegs(4, Address(base, start), count, raw);
        AIRanges(start, count, range);
        for (int i = 0; i < count; ++i) values[i] = Convert(raw[i], range[i]);
        return;
    }
    u16 mode[kMaxWords];
    AIRanges(start, count, range);
    ReadRegs(3, Address(m_wScaleModeBase, start), count, mode);
    ReadRegs(4, Address(base, start), count, raw);
    float pars[kParCount][8];
    bool havePars = false;
    for (int i = 0; i < count; ++i) {
        double v = Convert(raw[i], range[i]);
        if (mode[i] != 0 && !havePars) {
            AIScaling(start, count, pars);
            havePars = true;
        }
        if (mode[i] == 1) {
            const double x1 = pars[kX1][i], x2 = pars[kX2][i], y1 = pars[kY1][i], y2 = pars[kY2][i];
            Require(x2 != x1, zv::kErrBadReadBack);  // no line through one point
            v = y1 + (y2 - y1) / (x2 - x1) * (v - x1);
        } else if (mode[i] == 2) {
            v = v * pars[kSlope][i] + pars[kOffset][i];
        }
        Require(std::isfinite(v), zv::kErrBadReadBack);
        values[i] = v;
    }
}
