// K8K analog inputs and outputs: raw words, range codes, statuses,
// minimum and maximum tracking, module floats, and the conversion between
// raw words and engineering values with the module's linear scaling.
#include <cmath>
#include <cstring>

#include "modules/Module8K.h"
#include "modules/Module8K_Ops.h"

using namespace zv::k8k;

namespace {

constexpr u8 kReadHolding = 3, kReadInput = 4;
constexpr u16 kMaxAORaw = 4095;
constexpr u16 kMaxAORange = 2;

bool IsAORaw(u16 w) { return w <= kMaxAORaw; }
bool IsAORange(u16 w) { return w <= kMaxAORange; }

// Module floats: two registers per channel, the low half first.
void ReadFloats(CModule8K& m, u16 address, u8 count, double* out) {
    u16 w[2 * kMaxChannels] = {};
    m.ReadRegs(kReadInput, address, u16(2 * count), w);
    for (u8 i = 0; i < count; ++i) {
        const u32 bits = LowFirst(&w[2 * i]);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        out[i] = f;
    }
}

// An analog input's raw word by its range code; false for a value outside
// the code's span or an unknown code.
bool AIValue(u16 code, u16 raw, double* out) {
    switch (code) {
        case 0: *out = raw / 6553.5; return *out <= 10.0;
        case 1: *out = raw * 16.0 / 65535.0 + 4.0; return *out >= 4.0 && *out <= 20.0;
        case 2:
        case 4: *out = raw * 20.0 / 65535.0; return *out <= 20.0;
        default: *out = raw; return false;
    }
}

// An analog output's raw word read back, by its range code.
bool AOValue(u16 code, u16 raw, double* out) {
    switch (code) {
        case 0: *out = raw / 409.5; return *out <= 10.0;
        case 1: *out = raw * 16.0 / 4095.0 + 4.0; return *out >= 4.0 && *out <= 20.0;
        case 2: *out = raw * 20.0 / 4095.0; return *out >= 0.0 && *out <= 20.0;
        default: *out = raw; return false;
    }
}

// The span of an analog output range code; false for an unknown code.
bool AOSpan(u16 code, double* lo, double* hi) {
    switch (code) {
        case 0: *lo = 0.0; *hi = 10.0; return true;
        case 1: *lo = 4.0; *hi = 20.0; return true;
        case 2: *lo = 0.0; *hi = 20.0; return true;
        default: return false;
    }
}

// A value inside its range code's span as an analog output raw word,
// truncated toward zero.
u16 AORaw(u16 code, double v) {
    switch (code) {
        case 0: return u16(v * 409.5);
        case 1: return u16((v - 4.0) * 4095.0 * 0.0625);
        default: return u16(v * 4095.0 / 20.0);
    }
}

// The linear map from [el, eh] onto [sl, sh].
double Linear(double v, double el, double eh, double sl, double sh) { return sl + (v - el) * (sh - sl) / (eh - el); }

}  // namespace

// Scaling parameters of the channels start..start+count-1: signed 32-bit
// values, low word first, divided by the scale divisor.
struct CModule8K::ScaleParams {
    bool read = false;
    double engLow[kMaxChannels], engHigh[kMaxChannels], low[kMaxChannels], high[kMaxChannels];
    double slope[kMaxChannels], offset[kMaxChannels];
};

// The four linear-map blocks (and the slope and offset blocks), each
// 2·count holding registers, on the first call only.
void CModule8K::ReadScaleOnce(u8 start, u8 count, bool slopeAndOffset, ScaleParams& p) {
    if (p.read) return;
    auto block = [&](u16 base, double* out) {
        u16 w[2 * kMaxChannels] = {};
        ReadRegs(kReadHolding, At2(base, start), u16(2 * count), w);
        for (u8 i = 0; i < count; ++i) out[i] = double(i32(LowFirst(&w[2 * i]))) / double(m_fScaleDivisor);
    };
    block(m_wScaleEngLowBase, p.engLow);
    block(m_wScaleEngHighBase, p.engHigh);
    block(m_wScaleLowBase, p.low);
    block(m_wScaleHighBase, p.high);
    if (slopeAndOffset) {
        block(m_wScaleSlopeBase, p.slope);
        block(m_wScaleOffsetBase, p.offset);
    }
    p.read = true;
}

// ---- plain analog input operations -------------------------------------------

void CModule8K::AI_ReadRaws(u8 start, u8 count, u16* words) {
    GetWords(*this, {m_bAI, m_wAIRawBase, m_byAICount}, kReadInput, start, count, words);
}
void CModule8K::AI_ReadMinRaws(u8 start, u8 count, u16* words) {
    GetWords(*this, {m_bAI, m_wAIMinRawBase, m_byAICount}, kReadInput, start, count, words);
}
void CModule8K::AI_ReadMaxRaws(u8 start, u8 count, u16* words) {
    GetWords(*this, {m_bAI, m_wAIMaxRawBase, m_byAICount}, kReadInput, start, count, words);
}
void CModule8K::AI_ResetMins(u8 start, u8 count) {
    FillCoils(*this, {m_bAI, m_wAIResetMinBase, m_byAICount}, start, count, 0xFF);
}
void CModule8K::AI_ResetMaxs(u8 start, u8 count) {
    FillCoils(*this, {m_bAI, m_wAIResetMaxBase, m_byAICount}, start, count, 0xFF);
}
void CModule8K::AI_SetChannelStatuses(u8 start, u8 count, u16* words) {
    SetWords(*this, {m_bAI, m_wAIStatusBase, m_byAICount}, start, count, words);
}
void CModule8K::AI_GetChannelStatuses(u8 start, u8 count, u16* words) {
    GetWords(*this, {m_bAI, m_wAIStatusBase, m_byAICount}, kReadHolding, start, count, words);
}
void CModule8K::AI_Reads(u8 start, u8 count, double* values) {
    const Block b{m_bAI, m_wAIValueBase, m_byAICount};
    Gate(b, start, count);
    ReadFloats(*this, At2(b.base, start), count, values);
}

// The codes read back are checked by model; some models read the firmware
// revision for every channel. An invalid code → 4008.
void CModule8K::AI_GetRanges(u8 start, u8 count, u16* words) {
    const Block b{m_bAI, m_wAIRangeBase, m_byAICount};
    Gate(b, start, count);
    ReadRegs(kReadInput, At(b.base, start), count, words);
    const u16 type = GetModuleType();
    if (type != 0x8375 && type != 0x8373 && type != 0x8348) return;
    for (u8 i = 0; i < count; ++i) {
        u8 rev[4];
        ReadFirmwareRevision(rev);
        bool ok;
        if (type == 0x8348)
            ok = rev[0] < 2 ? words[i] == 1 : words[i] <= 3;
        else if (rev[0] == 0 || (rev[1] <= 9 && rev[0] < 2))
            ok = words[i] <= 2;
        else
            ok = words[i] <= 4;
        if (!ok) throw zv::kErrBadValue;
    }
}

// Range codes, scaling modes, raw words; the six parameter blocks once,
// when the first scaled channel is reached. Each channel is stored
// unscaled and checked, then scaled (mode 1 linear, mode 2 slope and
// offset); a scaled value that is not finite → 4009.
void CModule8K::AIMinMax(u16 base, u8 start, u8 count, double* values) {
    const Block b{m_bAI, base, m_byAICount};
    Gate(b, start, count);
    u16 ranges[kMaxChannels] = {}, modes[kMaxChannels] = {}, raws[kMaxChannels] = {};
    AI_GetRanges(start, count, ranges);
    ReadRegs(kReadHolding, At(m_wScaleModeBase, start), count, modes);
    ReadRegs(kReadInput, At(base, start), count, raws);
    ScaleParams p;
    for (u8 i = 0; i < count; ++i) {
        if (modes[i] != 0) ReadScaleOnce(start, count, true, p);
        double v;
        const bool ok = AIValue(ranges[i], raws[i], &v);
        values[i] = v;
        if (!ok) throw zv::kErrBadReadBack;
        if (modes[i] == 1)
            v = Linear(v, p.engLow[i], p.engHigh[i], p.low[i], p.high[i]);
        else if (modes[i] == 2)
            v = v * p.slope[i] + p.offset[i];
        if (!std::isfinite(v)) throw zv::kErrBadReadBack;
        values[i] = v;
    }
}

void CModule8K::AI_ReadMins(u8 start, u8 count, double* values) { AIMinMax(m_wAIMinRawBase, start, count, values); }
void CModule8K::AI_ReadMaxs(u8 start, u8 count, double* values) { AIMinMax(m_wAIMaxRawBase, start, count, values); }

// ---- plain analog output operations ------------------------------------------

void CModule8K::AO_WriteRaws(u8 start, u8 count, u16* words) {
    SetWords(*this, {m_bAO, m_wAORawBase, m_byAOCount}, start, count, words, zv::kErrBadValue, IsAORaw);
}
void CModule8K::AO_ReadRaws(u8 start, u8 count, u16* words) {
    GetWords(*this, {m_bAO, m_wAORawBase, m_byAOCount}, kReadHolding, start, count, words, zv::kErrBadReadBack,
             IsAORaw);
}
void CModule8K::AO_SetSafeRaws(u8 start, u8 count, u16* words) {
    SetWords(*this, {m_bAO, m_wAOSafeRawBase, m_byAOCount}, start, count, words, zv::kErrBadValue, IsAORaw);
}
void CModule8K::AO_GetSafeRaws(u8 start, u8 count, u16* words) {
    GetWords(*this, {m_bAO, m_wAOSafeRawBase, m_byAOCount}, kReadHolding, start, count, words,
             zv::kErrBadReadBack, IsAORaw);
}
void CModule8K::AO_SetPowerOnRaws(u8 start, u8 count, u16* words) {
    SetWords(*this, {m_bAO, m_wAOPowerOnRawBase, m_byAOCount}, start, count, words, zv::kErrBadValue, IsAORaw);
}
void CModule8K::AO_GetPowerOnRaws(u8 start, u8 count, u16* words) {
    GetWords(*this, {m_bAO, m_wAOPowerOnRawBase, m_byAOCount}, kReadHolding, start, count, words,
             zv::kErrBadReadBack, IsAORaw);
}
void CModule8K::AO_SetRanges(u8 start, u8 count, u16* words) {
    SetWords(*this, {m_bAO, m_wAORangeBase, m_byAOCount}, start, count, words, zv::kErrBadValue, IsAORange);
}
void CModule8K::AO_GetRanges(u8 start, u8 count, u16* words) {
    GetWords(*this, {m_bAO, m_wAORangeBase, m_byAOCount}, kReadHolding, start, count, words, zv::kErrBadReadBack,
             IsAORange);
}
void CModule8K::AO_SetChannelStatuses(u8 start, u8 count, u16* words) {
    SetWords(*this, {m_bAO, m_wAOStatusBase, m_byAOCount}, start, count, words);
}
void CModule8K::AO_GetChannelStatuses(u8 start, u8 count, u16* words) {
    GetWords(*this, {m_bAO, m_wAOStatusBase, m_byAOCount}, kReadHolding, start, count, words);
}
void CModule8K::AO_Reads(u8 start, u8 count, double* values) {
    const Block b{m_bAO, m_wAOValueBase, m_byAOCount};
    Gate(b, start, count);
    ReadFloats(*this, At2(b.base, start), count, values);
}

// ---- converting analog output operations ----------------------------------------

// The caller's values (a copy), mapped back through the inverse linear map
// on scaled channels, checked against their range code's span (a value
// outside it, NaN or infinite → 4008) and written as raw words in one
// request. With no channel nothing is read or sent.
void CModule8K::AOSetValues(u16 base, u8 start, u8 count, const double* values) {
    const Block b{m_bAO, base, m_byAOCount};
    Gate(b, start, count);
    if (count == 0) return;
    u16 ranges[kMaxChannels] = {}, modes[kMaxChannels] = {}, raws[kMaxChannels] = {};
    AO_GetRanges(start, count, ranges);
    ReadRegs(kReadHolding, At(m_wScaleModeBase, start), count, modes);
    ScaleParams p;
    for (u8 i = 0; i < count; ++i) {
        double v = values[i];
        if (modes[i] != 0) {
            ReadScaleOnce(start, count, false, p);
            v = p.engLow[i] + (v - p.low[i]) / ((p.high[i] - p.low[i]) / (p.engHigh[i] - p.engLow[i]));
        }
        double lo, hi;
        if (!AOSpan(ranges[i], &lo, &hi)) throw zv::kErrBadReadBack;
        if (!(lo <= v && v <= hi)) throw zv::kErrBadValue;
        raws[i] = AORaw(ranges[i], v);
    }
    WriteRegs(At(base, start), count, raws);
}

// Raw words converted by their range code and stored, checked (4009), then
// mapped on scaled channels; a negative result becomes 0.
void CModule8K::AOGetValues(u16 base, u8 start, u8 count, double* values) {
    const Block b{m_bAO, base, m_byAOCount};
    Gate(b, start, count);
    u16 ranges[kMaxChannels] = {}, modes[kMaxChannels] = {}, raws[kMaxChannels] = {};
    AO_GetRanges(start, count, ranges);
    ReadRegs(kReadHolding, At(m_wScaleModeBase, start), count, modes);
    ReadRegs(kReadHolding, At(base, start), count, raws);
    ScaleParams p;
    for (u8 i = 0; i < count; ++i) {
        if (modes[i] != 0) ReadScaleOnce(start, count, false, p);
        double v;
        const bool ok = AOValue(ranges[i], raws[i], &v);
        values[i] = v;
        if (!ok) throw zv::kErrBadReadBack;
        if (modes[i] == 0) continue;
        v = Linear(v, p.engLow[i], p.engHigh[i], p.low[i], p.high[i]);
        if (!std::isfinite(v)) throw zv::kErrBadReadBack;
        values[i] = v < 0.0 ? 0.0 : v;
    }
}

void CModule8K::AO_Writes(u8 start, u8 count, double* values) { AOSetValues(m_wAORawBase, start, count, values); }
void CModule8K::AO_SetSafeValues(u8 start, u8 count, double* values) {
    AOSetValues(m_wAOSafeRawBase, start, count, values);
}
void CModule8K::AO_SetPowerOnValues(u8 start, u8 count, double* values) {
    AOSetValues(m_wAOPowerOnRawBase, start, count, values);
}
void CModule8K::AO_GetSafeValues(u8 start, u8 count, double* values) {
    AOGetValues(m_wAOSafeRawBase, start, count, values);
}
void CModule8K::AO_GetPowerOnValues(u8 start, u8 count, double* values) {
    AOGetValues(m_wAOPowerOnRawBase, start, count, values);
}
