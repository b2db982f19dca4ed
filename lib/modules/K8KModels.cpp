/*
 * Builds each K8K model's register map from a table. A row gives the capability bits and channel
 * counts, a shared digital map, the pulse and DIO-mode addresses, and optional analog-in and RTD
 * maps. ApplyModel copies into the CModule8K members the parts the row's capabilities allow. Each
 * model constructor calls ApplyModel with its row, and a few then assign blocks the table has no
 * column for.
 */
#include "modules/K8KModels.h"

// ---- register-map groups that several models share -------------------------

namespace {

// Marks a block the model lacks. The pulse-width, pulse-count and DIO-mode columns are copied with
// no capability test, so a row's X lands in those members as 0xFFFF.
constexpr u16 X = 0xFFFF;  // no such block

// Positional aggregate: the initializers below follow field order, so moving a field reassigns
// every address after it.
struct DigitalMap {
    u16 di, diMode, diFilter;
    u16 cntSave, cntValue, cntClear, cntOverflow, cntFilter, cntStart, cntPowerOn, cntSafe, cntTrigger;
    u16 dout, doMode, doPowerOn, doSafeWord;
    u16 pulseStart, pulsePowerOn, pulseSafe;
};

// The common numbers, and those of the 24-channel K8349J.
constexpr DigitalMap kDigital = {0x0000, 0x2000, 0x2050, 0x2050, 0x0010, 0x0110, 0x2040,
                                 0x2050, 0x0100, 0x2010, 0x2020, 0x2030, 0x0000, 0x1040,
                                 0x1000, 0x1010, 0x0010, 0x1020, 0x1030};
// The same layout spread wider. Most offsets double those of kDigital (diFilter 0x2050 → 0x20A0,
// doMode 0x1040 → 0x1080), while cntSave, cntStart and the zero bases stay the same.
constexpr DigitalMap kDigitalWide = {0x0000, 0x2000, 0x20A0, 0x2050, 0x0020, 0x0120, 0x2080,
                                     0x20A0, 0x0100, 0x2020, 0x2040, 0x2060, 0x0000, 0x1080,
                                     0x1000, 0x1020, 0x0020, 0x1040, 0x1060};

struct AnalogInMap {
    u16 raw, value, minRaw, maxRaw, resetMin, resetMax, range, status;
    u16 scaleMode, engLow, engHigh, low, high, slope, offset;
};

constexpr AnalogInMap kAI8375 = {0x0000, 0x0008, 0x1008, 0x1010, 0x1000, 0x1008, 0x1000, 0x10E8,
                                 0x1000, 0x1008, 0x1018, 0x1028, 0x1038, 0x1048, 0x1058};
// 4624 is 0x1210 written in decimal; kAI8373 also serves k8348.
constexpr AnalogInMap kAI8373 = {0x0200, 0x0208, 0x1208, 4624,   0x1200, 0x1208, 0x1200, 0x12E8,
                                 0x1200, 0x1208, 0x1218, 0x1228, 0x1238, 0x1248, 0x1258};
constexpr AnalogInMap kAI8349J = {0x0200, 0x0210, 4624,   0x1220, 0x1200, 4624,   0x1200, 0x13A0,
                                  0x1200, 4624,   0x1230, 0x1250, 0x1270, 0x1290, 0x12A0};

// One bit per capability, ORed together in a row's caps. ApplyModel tests each bit on its own, and
// all ten bits fit in the u16.
enum Cap : u16 {
    AI = 1 << 0, AO = 1 << 1, DI = 1 << 2, DO = 1 << 3, DIO = 1 << 4,
    RTD = 1 << 5, TC = 1 << 6, CNT = 1 << 7, PULSE = 1 << 8, SAFE = 1 << 9,
};

// kNone leaves every RTD base untouched; kCommon and kWide differ only in the unit and sensor
// bases.
enum class RtdMap { kNone, kCommon, kWide };

}  // namespace

// digital is a reference, so each row binds one of the namespace-scope maps above. aiMap may be
// null, which skips the analog-in block.
struct CModule8K::ModelRow {
    u16 caps;
    u8 di, dio, cnt, dout, pulse, ai, ao, rtd, tc;
    bool safeReg;                    // the safe-status register number is set
    const DigitalMap& digital;
    u16 pulseWidth1, pulseWidth2, pulseCount, dioMode;
    const AnalogInMap* aiMap;
    RtdMap rtdMap;
};

// ---- the model table --------------------------------------------------------

namespace {

using Row = CModule8K::ModelRow;

// clang-format off
//                 capabilities                                     DI DIO Cnt DO Pls AI AO RTD TC  safe reg  digital        pulse widths / count      DIO mode  AI map     RTD map
const Row k8385 = {DI | CNT | SAFE,                                 16, 0, 16,  0,  0, 0, 0, 0, 0, true,  kDigital,     X,      X,      X,      X,      nullptr,   RtdMap::kNone};
const Row k8388 = {DO | PULSE | SAFE,                                0, 0,  0, 16, 16, 0, 0, 0, 0, true,  kDigital,     0x1070, 0x1080, 0x1050, X,      nullptr,   RtdMap::kNone};
const Row k8383 = {DI | DIO | CNT | DO | PULSE | SAFE,              16, 8, 16,  8,  8, 0, 0, 0, 0, true,  kDigital,     0x1070, 0x1080, 0x1050, 0x1000, nullptr,   RtdMap::kNone};
const Row k8387 = {DI | CNT | DO | PULSE | SAFE,                     6, 0,  6,  6,  6, 0, 0, 0, 0, true,  kDigital,     0x1070, 0x1080, 0x1050, X,      nullptr,   RtdMap::kNone};
// safeReg is separate from SAFE. k8375 sets the safe-status register number though its caps lack
// SAFE, so m_bSafeStatus stays false while the register number is filled.
const Row k8375 = {AI,                                               0, 0,  0,  0,  0, 8, 0, 0, 0, true,  kDigital,     X,      X,      X,      X,      &kAI8375,  RtdMap::kNone};
const Row k8378 = {AO | SAFE,                                        0, 0,  0,  0,  0, 0, 4, 0, 0, true,  kDigital,     X,      X,      X,      X,      nullptr,   RtdMap::kNone};
const Row k8373 = {AI | DI | DIO | CNT | DO | PULSE | SAFE,          8, 4,  8,  4,  4, 4, 0, 0, 0, true,  kDigital,     0x1060, 0x1070, 0x1050, 0x1000, &kAI8373,  RtdMap::kNone};
const Row k8345 = {RTD,                                              0, 0,  0,  0,  0, 0, 0, 6, 0, false, kDigital,     X,      X,      X,      X,      nullptr,   RtdMap::kCommon};
const Row k8343 = {TC,                                               0, 0,  0,  0,  0, 0, 0, 0, 8, false, kDigital,     X,      X,      X,      X,      nullptr,   RtdMap::kNone};
const Row k8348 = {AI | DI | DIO | CNT | DO | PULSE | RTD | SAFE,   12, 12, 12, 12, 12, 5, 0, 3, 0, true, kDigital,     0x1060, 0x1070, 0x1080, 0x1050, &kAI8373,  RtdMap::kCommon};
const Row k8349J = {AI | DI | DIO | CNT | DO | PULSE | RTD | SAFE,  24, 24, 8, 24,  8, 10, 0, 3, 0, true, kDigitalWide, 0x10A0, 0x10C0, 0x10E0, 0x0300, &kAI8349J, RtdMap::kWide};
const Row k8085 = {DI | CNT | SAFE,                                 12, 0, 12,  0,  0, 0, 0, 0, 0, true,  kDigital,     X,      X,      X,      X,      nullptr,   RtdMap::kNone};
const Row k8083 = {DI | DIO | CNT | DO | PULSE | SAFE,               8, 4,  8,  4,  4, 0, 0, 0, 0, true,  kDigital,     0x1070, 0x1080, 0x1050, 0x1050, nullptr,   RtdMap::kNone};
// clang-format on

}  // namespace

// Every model: firmware, IP and (but on the RTD and TC models) safe-status
// registers; then the blocks of the capabilities the model has.
void CModule8K::ApplyModel(const ModelRow& s) {
    // Each flag takes caps masked by one bit, and nonzero means present. For example, k8388's DO |
    // PULSE | SAFE sets only m_bDO, m_bPulse and m_bSafeStatus.
    m_bAI = s.caps & AI;
    m_bAO = s.caps & AO;
    m_bDI = s.caps & DI;
    m_bDO = s.caps & DO;
    m_bDIO = s.caps & DIO;
    m_bRTD = s.caps & RTD;
    m_bTC = s.caps & TC;
    m_bCnt = s.caps & CNT;
    m_bPulse = s.caps & PULSE;
    m_bSafeStatus = s.caps & SAFE;
    m_byDICount = s.di;
    m_byDIOCount = s.dio;
    m_byCntCount = s.cnt;
    m_byDOCount = s.dout;
    m_byPulseCount = s.pulse;
    m_byAICount = s.ai;
    m_byAOCount = s.ao;
    m_byRTDCount = s.rtd;
    m_byTCCount = s.tc;

    m_wFwRevBase = 0x802B;
    m_wFwDateBase = 0x802D;
    m_wIPBase = 0x8000;
    // Without safeReg (k8345, k8343), the register number keeps whatever value it had before this
    // call.
    if (s.safeReg) m_wSafeStatusReg = 0x813A;

    const DigitalMap& d = s.digital;
    // Digital blocks are copied only behind their capability flag. k8388 has no DI or CNT, so it
    // gets the DO and pulse blocks and leaves the DI and counter bases as they were.
    if (m_bDI) {
        m_wDIBase = d.di;
        m_wDIModeBase = d.diMode;
        m_wDIFilterBase = d.diFilter;
    }
    if (m_bCnt) {
        m_wCntSaveBase = d.cntSave;
        m_wCntValueBase = d.cntValue;
        m_wCntClearBase = d.cntClear;
        m_wCntOverflowBase = d.cntOverflow;
        m_wCntFilterBase = d.cntFilter;
        m_wCntStartBase = d.cntStart;
        m_wCntPowerOnBase = d.cntPowerOn;
        m_wCntSafeBase = d.cntSafe;
        m_wCntTriggerBase = d.cntTrigger;
    }
    if (m_bDO) {
        m_wDOBase = d.dout;
        m_wDOModeBase = d.doMode;
        m_wDOPowerOnBase = d.doPowerOn;
        m_wDOSafeWordBase = d.doSafeWord;
    }
    if (m_bPulse) {
        m_wPulseStartBase = d.pulseStart;
        m_wPulsePowerOnBase = d.pulsePowerOn;
        m_wPulseSafeBase = d.pulseSafe;
    }
    // Copied with no test, so k8385 stores 0xFFFF in all four members.
    m_wPulseWidth1Base = s.pulseWidth1;
    m_wPulseWidth2Base = s.pulseWidth2;
    m_wPulseCountBase = s.pulseCount;
    m_wDIOModeBase = s.dioMode;

    if (const AnalogInMap* a = s.aiMap) {
        m_wAIRawBase = a->raw;
        m_wAIValueBase = a->value;
        m_wAIMinRawBase = a->minRaw;
        m_wAIMaxRawBase = a->maxRaw;
        m_wAIResetMinBase = a->resetMin;
        m_wAIResetMaxBase = a->resetMax;
        m_wAIRangeBase = a->range;
        m_wAIStatusBase = a->status;
        m_wScaleModeBase = a->scaleMode;
        m_wScaleEngLowBase = a->engLow;
        m_wScaleEngHighBase = a->engHigh;
        m_wScaleLowBase = a->low;
        m_wScaleHighBase = a->high;
        m_wScaleSlopeBase = a->slope;
        m_wScaleOffsetBase = a->offset;
    }

    // Both RTD kinds share raw 0x0600 and the min/max pairs (5632 is 0x1600). Only unit and sensor
    // move: k8349J gets 0x1700 and 0x170C, while k8348 gets 0x1600 and 0x160C.
    if (s.rtdMap != RtdMap::kNone) {
        const bool wide = s.rtdMap == RtdMap::kWide;
        m_wRTDResetMinBase = 5632;
        m_wRTDResetMaxBase = 0x160C;
        m_wRTDStatusBase = 0x1618;
        m_wRTDRawBase = 0x0600;
        m_wRTDMinRawBase = 5632;
        m_wRTDMaxRawBase = 0x160C;
        m_wRTDUnitBase = wide ? 0x1700 : 5632;
        m_wRTDSensorBase = wide ? 0x170C : 0x160C;
        m_wRTDCombineBase = 0xFFFF;
    }
}

// ---- models -------------------------------------------------------------------

CK8385::CK8385(CModbus* framing) : CModule8K(framing) { ApplyModel(k8385); }
// The row is applied in the body, after CModule8K(framing) has run, so its values are written over
// whatever the base constructor left.
CK8388::CK8388(CModbus* framing) : CModule8K(framing) { ApplyModel(k8388); }
CK8383::CK8383(CModbus* framing) : CModule8K(framing) { ApplyModel(k8383); }
CK8373::CK8373(CModbus* framing) : CModule8K(framing) { ApplyModel(k8373); }
CK8375::CK8375(CModbus* framing) : CModule8K(framing) { ApplyModel(k8375); }
CK8345::CK8345(CModbus* framing) : CModule8K(framing) { ApplyModel(k8345); }
CK8348::CK8348(CModbus* framing) : CModule8K(framing) { ApplyModel(k8348); }
CK8349J::CK8349J(CModbus* framing) : CModule8K(framing) { ApplyModel(k8349J); }
CK8085::CK8085(CModbus* framing) : CModule8K(framing) { ApplyModel(k8085); }
CK8083::CK8083(CModbus* framing) : CModule8K(framing) { ApplyModel(k8083); }

// The relay model: DO sequence delays and relay totals.
CK8387::CK8387(CModbus* framing) : CModule8K(framing) {
    // ApplyModel runs first, then the relay bases that the table has no column for.
    ApplyModel(k8387);
    m_wDOSeqDelayBase = 0x21E6;
    m_wRLYTotalBase = 0x0040;
}

// The row has no aiMap, so ApplyModel leaves the scaling bases alone and the assignments below are
// their only source. Because they come after ApplyModel, they would also win over a row map.
CK8378::CK8378(CModbus* framing) : CModule8K(framing) {
    ApplyModel(k8378);
    m_wAORawBase = 0x0400;
    m_wAOPowerOnRawBase = 0x040C;
    m_wAOSafeRawBase = 0x0410;
    m_wAORangeBase = 0x0414;
    m_wAOValueBase = 0x0000;
    m_wAOStatusBase = 0x0540;
    m_wScaleModeBase = 0x0420;
    m_wScaleEngLowBase = 0x0500;
    m_wScaleEngHighBase = 0x0508;
    m_wScaleLowBase = 0x0510;
    m_wScaleHighBase = 0x0518;
}

CK8343::CK8343(CModbus* framing) : CModule8K(framing) {
    ApplyModel(k8343);
    // 6144 is 0x1800. Reset min, min and unit share that base, and reset max and sensor share
    // 0x1810.
    m_wTCResetMinBase = 6144;
    m_wTCResetMaxBase = 0x1810;
    m_wTCStatusBase = 0x1820;
    m_wTCValueBase = 0x0800;
    m_wTCMinBase = 6144;
    m_wTCMaxBase = 0x1820;
    m_wTCUnitBase = 6144;
    m_wTCSensorBase = 0x1810;
}
