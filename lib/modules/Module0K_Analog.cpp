// V0K analog inputs of the unit and of AI slots, analog outputs of AO
// slots and the unit's VC values: range codes and bits, device floats and
// the scalings the device stores, in double.
#include <cmath>

#include "modules/Module0K_Ops.h"

using namespace zv::v0k;
using Ch = CModule0K::Channel;
using A = CModule8K;

namespace {

constexpr u16 kMaxRangeCode = 9;
constexpr u16 kMaxAORaw = 4095;
constexpr u16 kSlotFloatOffset = 8;    // AI FLOAT VALUE after AI RAW VALUE
constexpr u16 kAOFloatOffset = 4;      // AO floats after the AO base
constexpr int kScaleParams = 6;        // input low, high, output low, high, slope, offset
constexpr int kAOCalParams = 4;        // output low, high, input low, high

bool IsRangeCode(u16 w) { return w <= kMaxRangeCode; }

// Engineering value of a raw sample by the unit's range code 0-9: codes 0-3
// signed (divided by 32767 above 0, by 32768 else), codes 4-9 unsigned.
double ByRangeCode(u16 code, u16 raw) {
    static const double kSignedSpan[] = {150.0, 500.0, 5.0, 10.0};
    static const double kUnsignedSpan[] = {20.0, 16.0, 150.0, 500.0, 5.0, 10.0};
    if (code < 4) {
        const int r = int16_t(raw);
        return kSignedSpan[code] * r / (r > 0 ? 32767.0 : 32768.0);
    }
    const double v = raw * kUnsignedSpan[code - 4] / 65535.0;
    return code == 5 ? v + 4.0 : v;
}

// A slot's range bit: 1 the 4-20 span, 0 the span up to 10.
double ByRangeBit(u16 bit, u16 raw) { return bit ? raw * 16.0 / 65535.0 + 4.0 : raw * 10.0 / 65535.0; }

// Status 0 keeps v, 1 maps [inLow, inHigh] onto [outLow, outHigh], 2 is
// slope and offset; another status, or a zero input span, gives 4009.
double Scale(u16 status, double v, const double* p) {
    switch (status) {
        case 0:
            return v;
        case 1:
            if (p[1] == p[0]) throw zv::kErrBadReadBack;
            return p[2] + (v - p[0]) * (p[3] - p[2]) / (p[1] - p[0]);
        case 2:
            return v * p[4] + p[5];
        default:
            throw zv::kErrBadReadBack;
    }
}

void Floats(const u16* words, u8 count, double* values) {
    for (u8 i = 0; i < count; ++i) values[i] = FloatOf(words + 2 * i);
}

}  // namespace

// ---- analog inputs -----------------------------------------------------------------

// Channel statuses are bounded by the DIO count; the last DIO channel is
// never a valid start.
#define ZV_V0K_STATUS_GATE()                                                            \
    Resolve({Ch::kAI, m_map.wAIStatusBase, kUnitOnly}, 0, 0);                           \
    if (unsigned(start) + 1 >= m_map.byDIOCount || unsigned(start) + count > m_map.byDIOCount) \
        throw zv::kErrChannelRange

void CModule0K::AI_SetChannelStatuses(u8 start, u8 count, u16* words) {
    ZV_V0K_STATUS_GATE();
    WriteRegs(At(m_map.wAIStatusBase, start), count, words);
}
void CModule0K::AI_GetChannelStatuses(u8 start, u8 count, u16* words) {
    ZV_V0K_STATUS_GATE();
    ReadRegs(kReadHolding, At(m_map.wAIStatusBase, start), count, words);
}
#undef ZV_V0K_STATUS_GATE

void CModule0K::AI_SetRanges(u8 start, u8 count, u16* codes) {
    SetWords({Ch::kAI, m_map.wAIRangeBase, kUnitOnly}, start, count, codes, zv::kErrBadValue, IsRangeCode);
}
// A code above 9 read back on the unit is 4008.
void CModule0K::AI_GetRanges(u8 start, u8 count, u16* codes) {
    GetWords({Ch::kAI, m_map.wAIRangeBase, A::kAliasAIMode}, start, count, codes, zv::kErrBadValue, IsRangeCode);
}

void CModule0K::AI_ResetMaxs(u8 start, u8 count) {
    SetMask({Ch::kAI, m_map.wAIResetMaxBase, kUnitOnly}, start, count, 0xFFFFFFFFu);
}
void CModule0K::AI_ResetMins(u8 start, u8 count) {
    SetMask({Ch::kAI, m_map.wAIResetMinBase, kUnitOnly}, start, count, 0xFFFFFFFFu);
}

#define ZV_V0K_RAWS(N, BASE, ALIAS)                                        \
    void CModule0K::N(u8 start, u8 count, u16* raws) {                     \
        const u16 base = Resolve({Ch::kAI, m_map.BASE, ALIAS}, start, count); \
        ReadRegs(kReadInput, At(base, start), count, raws);                \
    }
ZV_V0K_RAWS(AI_ReadRaws, wAIValueBase, A::kAliasAIRaw)
ZV_V0K_RAWS(AI_ReadMaxRaws, wAIMaxBase, A::kAliasAIMax)
ZV_V0K_RAWS(AI_ReadMinRaws, wAIMinBase, A::kAliasAIMin)
#undef ZV_V0K_RAWS

// A slot answers the floats it computes. The unit converts raw samples by
// range code, except channels whose status (read with a bus) asks for the
// float the unit computed.
void CModule0K::AI_Reads(u8 start, u8 count, double* values) {
    CModule8K* slot = nullptr;
    const u16 base = Resolve({Ch::kAI, m_map.wAIValueBase, A::kAliasAIRaw}, start, count, &slot);
    u16 floats[2 * kMaxChannels] = {};
    if (slot != nullptr) {
        ReadRegs(kReadInput, At2(u16(base + kSlotFloatOffset), start), u16(2 * count), floats);
        return Floats(floats, count, values);
    }
    u16 status[kMaxChannels] = {};
    if (m_bExpansion) {
        ReadRegs(kReadHolding, At(m_map.wExpAIExtremeBase[6], start), count, status);
        ReadRegs(kReadInput, At2(m_map.wExpAIFloatBase, start), u16(2 * count), floats);
    }
    u16 raws[kMaxChannels] = {};
    ReadRegs(kReadInput, At(base, start), count, raws);
    u16 codes[kMaxChannels] = {};
    AI_GetRanges(start, count, codes);
    for (u8 i = 0; i < count; ++i) {
        if (status[i] == 1 || status[i] == 2)
            values[i] = FloatOf(floats + 2 * i);
        else if (status[i] == 0)
            values[i] = ByRangeCode(codes[i], raws[i]);
        else
            throw zv::kErrBadValue;
    }
}

void CModule0K::AI_ReadMaxs(u8 start, u8 count, double* values) { AIExtremes(true, start, count, values); }
void CModule0K::AI_ReadMins(u8 start, u8 count, double* values) { AIExtremes(false, start, count, values); }

// The unit's scaling parameters are signed thousandths in holding registers
// (read with a bus only); its statuses holding registers too.
void CModule0K::AIExtremes(bool max, u8 start, u8 count, double* values) {
    CModule8K* slot = nullptr;
    const Block b{Ch::kAI, max ? m_map.wAIMaxBase : m_map.wAIMinBase, max ? A::kAliasAIMax : A::kAliasAIMin};
    const u16 base = Resolve(b, start, count, &slot);
    if (slot != nullptr) return SlotExtremes(*slot, max, start, count, values);

    u16 params[kScaleParams][2 * kMaxChannels] = {};
    u16 status[kMaxChannels] = {};
    if (m_bExpansion) {
        for (int k = 0; k < kScaleParams; ++k)
            ReadRegs(kReadHolding, At2(m_map.wExpAIExtremeBase[k], start), u16(2 * count), params[k]);
        ReadRegs(kReadHolding, At(m_map.wExpAIExtremeBase[6], start), count, status);
    }
    u16 raws[kMaxChannels] = {};
    ReadRegs(kReadInput, At(base, start), count, raws);
    u16 codes[kMaxChannels] = {};
    AI_GetRanges(start, count, codes);
    for (u8 i = 0; i < count; ++i) {
        double p[kScaleParams];
        for (int k = 0; k < kScaleParams; ++k) p[k] = SignedOf(params[k] + 2 * i) / 1000.0;
        values[i] = Scale(status[i], ByRangeCode(codes[i], raws[i]), p);
    }
}

// A slot's parameters are floats in input registers, its statuses input
// registers; a slot without AI-extreme words is read unscaled.
void CModule0K::SlotExtremes(CModule8K& slot, bool max, u8 start, u8 count, double* values) {
    const u16 base = slot.m_wAlias[max ? A::kAliasAIMax : A::kAliasAIMin];
    const u16* extreme = slot.m_wAlias + A::kAliasAIExtreme;
    u16 raws[kMaxChannels] = {};
    ReadRegs(kReadInput, At(base, start), count, raws);
    u16 bits[kMaxChannels] = {};
    AI_GetRanges(start, count, bits);
    u16 params[kScaleParams][2 * kMaxChannels] = {};
    u16 status[kMaxChannels] = {};
    if (extreme[0] != 0) {
        for (int k = 0; k < kScaleParams; ++k)
            ReadRegs(kReadInput, At2(extreme[k + 1], start), u16(2 * count), params[k]);
        ReadRegs(kReadInput, At(extreme[0], start), count, status);
    }
    for (u8 i = 0; i < count; ++i) {
        double p[kScaleParams];
        for (int k = 0; k < kScaleParams; ++k) p[k] = FloatOf(params[k] + 2 * i);
        values[i] = Scale(status[i], ByRangeBit(bits[i], raws[i]), p);
    }
}

// ---- analog outputs of slots --------------------------------------------------------

CModule8K* CModule0K::AOSlot(u8 start, u8 count) {
    if (m_wCurSlot == 0) throw zv::kErrBadSlot;
    CModule8K* slot = SlotAt(m_wCurSlot);
    if (!slot->m_bAO || slot->m_wAlias[A::kAliasAOBase] == 0) throw zv::kErrNotSupported;
    if (unsigned(start) + count > slot->m_byAOCount) throw zv::kErrChannelRange;
    return slot;
}

void CModule0K::AO_GetRanges(u8 start, u8 count, u16* bits) {
    const CModule8K* slot = AOSlot(start, count);
    ReadBitWords(At(slot->m_wAlias[A::kAliasAORange], start), count, bits);
}

void CModule0K::AO_WriteRaws(u8 start, u8 count, u16* raws) {
    const CModule8K* slot = AOSlot(start, WrittenChannels(count));
    CheckWritten(raws, count, zv::kErrBadValue, [](u16 w) { return w <= kMaxAORaw; });
    WriteRegs(At(slot->m_wAlias[A::kAliasAOBase], start), count, raws);
}

void CModule0K::AO_ReadRaws(u8 start, u8 count, u16* raws) {
    const CModule8K* slot = AOSlot(start, count);
    ReadRegs(kReadHolding, At(slot->m_wAlias[A::kAliasAOBase], start), count, raws);
    for (u8 i = 0; i < count; ++i)
        if (raws[i] > kMaxAORaw) throw zv::kErrBadReadBack;
}

void CModule0K::AO_Reads(u8 start, u8 count, double* values) {
    const CModule8K* slot = AOSlot(start, count);
    u16 floats[2 * kMaxChannels] = {};
    ReadRegs(kReadHolding, At2(u16(slot->m_wAlias[A::kAliasAOBase] + kAOFloatOffset), start), u16(2 * count),
             floats);
    Floats(floats, count, values);
}

// Engineering values to 12-bit raws. A channel with calibration enabled is
// first mapped through its calibration (read once per call); a value
// outside its span, NaN, or a zero calibration span gives 4008 and nothing
// is written.
void CModule0K::AO_Writes(u8 start, u8 count, double* values) {
    const CModule8K* slot = AOSlot(start, WrittenChannels(count));
    if (count == 0) return;
    const u16* word = slot->m_wAlias + A::kAliasAOWord;
    u16 bits[kMaxChannels] = {};
    AO_GetRanges(start, count, bits);
    u16 enabled[kMaxChannels] = {};
    ReadRegs(kReadInput, At(word[0], start), count, enabled);
    u16 cal[kAOCalParams][2 * kMaxChannels] = {};
    bool calRead = false;
    u16 raws[kMaxChannels];
    for (u8 i = 0; i < count; ++i) {
        double v = values[i];
        if (enabled[i] != 0) {
            if (!calRead) {
                for (int k = 0; k < kAOCalParams; ++k)
                    ReadRegs(kReadInput, At2(word[k + 1], start), u16(2 * count), cal[k]);
                calRead = true;
            }
            double c[kAOCalParams];
            for (int k = 0; k < kAOCalParams; ++k) c[k] = SignedOf(cal[k] + 2 * i) / double(m_map.fScaleDivisor);
            if (c[3] == c[2]) throw zv::kErrBadValue;
            v = c[0] + (v - c[2]) * (c[1] - c[0]) / (c[3] - c[2]);
        }
        const double lo = bits[i] ? 4.0 : 0.0;
        const double hi = bits[i] ? 20.0 : 10.0;
        if (!(lo <= v && v <= hi)) throw zv::kErrBadValue;
        raws[i] = u16(bits[i] ? std::trunc((v - 4.0) * 4095.0 / 16.0) : std::trunc(v * 409.5));
    }
    WriteRegs(At(slot->m_wAlias[A::kAliasAOBase], start), count, raws);
}

// ---- VC values -------------------------------------------------------------------------

void CModule0K::VC_Reads(u8 start, u8 count, double* values) {
    if (!m_bExpansion) throw zv::kErrNoExpansionBus;
    if (m_wCurSlot != 0) throw zv::kErrBadSlot;
    if (!m_map.bVC) throw zv::kErrNotSupported;
    if (unsigned(start) + count > m_map.byVCCount) throw zv::kErrChannelRange;
    u16 floats[2 * kMaxChannels] = {};
    ReadRegs(kReadInput, At2(m_map.wVCBase, start), u16(2 * count), floats);
    Floats(floats, count, values);
}
