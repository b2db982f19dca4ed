#include "modules/K8KModels.h"

// ---- shared register-map groups -------------------------------------------

namespace {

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
constexpr DigitalMap kDigitalWide = {0x0000, 0x2000, 0x20A0, 0x2050, 0x0020, 0x0120, 0x2080,
                                     0x20A0, 0x0100, 0x2020, 0x2040, 0x2060, 0x0000, 0x1080,
                                     0x1000, 0x1020, 0x0020, 0x1040, 0x1060};

struct AnalogInMap {
    u16 raw, value, minRaw, maxRaw, resetMin, resetMax, range, status;
    u16 scaleMode, engLow, engHigh, low, high, slope, offset;
};

constexpr AnalogInMap kAI8375 = {0x0000, 0x0008, 0x1008, 0x1010, 0x1000, 0x1008, 0x1000, 0x10E8,
                                 0x1000, 0x1008, 0x1018, 0x1028, 0x1038, 0x1048, 0x1058};
constexpr AnalogInMap kAI8373 = {0x0200, 0x0208, 0x1208, 4624,   0x1200, 0x1208, 0x1200, 0x12E8,
                                 0x1200, 0x1208, 0x1218, 0x1228, 0x1238, 0x1248, 0x1258};
constexpr AnalogInMap kAI8349J = {0x0200, 0x0210, 4624,   0x1220, 0x1200, 4624,   0x1200, 0x13A0,
                                  0x1200, 4624,   0x1230, 0x1250, 0x1270, 0x1290, 0x12A0};

}  // namespace

void CModule8K::FillCommonBlocks(bool hasSafeStatusReg) {
    m_wFwRevBase = 0x802B;
    m_wFwDateBase = 0x802D;
    m_wIPBase = 0x8000;
    if (hasSafeStatusReg) m_wSafeStatusReg = 0x813A;
}

// Sets the digital, counter, output and pulse blocks of the capabilities
// the model has (flags set before).
void CModule8K::FillDigitalBlocks(bool wide) {
    const DigitalMap& m = wide ? kDigitalWide : kDigital;
    if (m_bDI) {
        m_wDIBase = m.di;
        m_wDIModeBase = m.diMode;
        m_wDIFilterBase = m.diFilter;
    }
    if (m_bCnt) {
        m_wCntSaveBase = m.cntSave;
        m_wCntValueBase = m.cntValue;
        m_wCntClearBase = m.cntClear;
        m_wCntOverflowBase = m.cntOverflow;
        m_wCntFilterBase = m.cntFilter;
        m_wCntStartBase = m.cntStart;
        m_wCntPowerOnBase = m.cntPowerOn;
        m_wCntSafeBase = m.cntSafe;
        m_wCntTriggerBase = m.cntTrigger;
    }
    if (m_bDO) {
        m_wDOBase = m.dout;
        m_wDOModeBase = m.doMode;
        m_wDOPowerOnBase = m.doPowerOn;
        m_wDOSafeWordBase = m.doSafeWord;
    }
    if (m_bPulse) {
        m_wPulseStartBase = m.pulseStart;
        m_wPulsePowerOnBase = m.pulsePowerOn;
        m_wPulseSafeBase = m.pulseSafe;
    }
}

void CModule8K::SetPulseWidths(u16 width1, u16 width2, u16 count) {
    m_wPulseWidth1Base = width1;
    m_wPulseWidth2Base = width2;
    m_wPulseCountBase = count;
}

void CModule8K::FillAIBlocks(AIMap map) {
    const AnalogInMap& m = map == AIMap::K8375 ? kAI8375 : map == AIMap::K8373 ? kAI8373 : kAI8349J;
    m_wAIRawBase = m.raw;
    m_wAIValueBase = m.value;
    m_wAIMinRawBase = m.minRaw;
    m_wAIMaxRawBase = m.maxRaw;
    m_wAIResetMinBase = m.resetMin;
    m_wAIResetMaxBase = m.resetMax;
    m_wAIRangeBase = m.range;
    m_wAIStatusBase = m.status;
    m_wScaleModeBase = m.scaleMode;
    m_wScaleEngLowBase = m.engLow;
    m_wScaleEngHighBase = m.engHigh;
    m_wScaleLowBase = m.low;
    m_wScaleHighBase = m.high;
    m_wScaleSlopeBase = m.slope;
    m_wScaleOffsetBase = m.offset;
}

void CModule8K::FillRTDBlocks(bool wide) {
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

// ---- models ----------------------------------------------------------------

CK8385::CK8385(CModbus* framing) : CModule8K(framing) {
    m_bDI = m_bCnt = m_bSafeStatus = true;
    m_byDICount = m_byCntCount = 16;
    FillCommonBlocks(true);
    FillDigitalBlocks(false);
}

CK8388::CK8388(CModbus* framing) : CModule8K(framing) {
    m_bDO = m_bPulse = m_bSafeStatus = true;
    m_byDOCount = m_byPulseCount = 16;
    FillCommonBlocks(true);
    FillDigitalBlocks(false);
    SetPulseWidths(0x1070, 0x1080, 0x1050);
}

CK8383::CK8383(CModbus* framing) : CModule8K(framing) {
    m_bDI = m_bDIO = m_bCnt = m_bDO = m_bPulse = m_bSafeStatus = true;
    m_byDICount = m_byCntCount = 16;
    m_byDIOCount = m_byDOCount = m_byPulseCount = 8;
    FillCommonBlocks(true);
    FillDigitalBlocks(false);
    SetPulseWidths(0x1070, 0x1080, 0x1050);
    m_wDIOModeBase = 0x1000;
}

CK8387::CK8387(CModbus* framing) : CModule8K(framing) {
    m_bDI = m_bCnt = m_bDO = m_bPulse = m_bSafeStatus = true;
    m_byDICount = m_byCntCount = m_byDOCount = m_byPulseCount = 6;
    FillCommonBlocks(true);
    FillDigitalBlocks(false);
    SetPulseWidths(0x1070, 0x1080, 0x1050);
    m_wDOSeqDelayBase = 0x21E6;
    m_wRLYTotalBase = 0x0040;
}

// No safe status, though the register number is set.
CK8375::CK8375(CModbus* framing) : CModule8K(framing) {
    m_bAI = true;
    m_byAICount = 8;
    FillCommonBlocks(true);
    FillAIBlocks(AIMap::K8375);
}

CK8378::CK8378(CModbus* framing) : CModule8K(framing) {
    m_bAO = m_bSafeStatus = true;
    m_byAOCount = 4;
    FillCommonBlocks(true);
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

CK8373::CK8373(CModbus* framing) : CModule8K(framing) {
    m_bAI = m_bDI = m_bDIO = m_bCnt = m_bDO = m_bPulse = m_bSafeStatus = true;
    m_byAICount = m_byDIOCount = m_byDOCount = m_byPulseCount = 4;
    m_byDICount = m_byCntCount = 8;
    FillCommonBlocks(true);
    FillDigitalBlocks(false);
    SetPulseWidths(0x1060, 0x1070, 0x1050);
    m_wDIOModeBase = 0x1000;
    FillAIBlocks(AIMap::K8373);
}

CK8345::CK8345(CModbus* framing) : CModule8K(framing) {
    m_bRTD = true;
    m_byRTDCount = 6;
    FillCommonBlocks(false);
    FillRTDBlocks(false);
}

CK8343::CK8343(CModbus* framing) : CModule8K(framing) {
    m_bTC = true;
    m_byTCCount = 8;
    FillCommonBlocks(false);
    m_wTCResetMinBase = 6144;
    m_wTCResetMaxBase = 0x1810;
    m_wTCStatusBase = 0x1820;
    m_wTCValueBase = 0x0800;
    m_wTCMinBase = 6144;
    m_wTCMaxBase = 0x1820;
    m_wTCUnitBase = 6144;
    m_wTCSensorBase = 0x1810;
}

CK8348::CK8348(CModbus* framing) : CModule8K(framing) {
    m_bAI = m_bDI = m_bDIO = m_bCnt = m_bDO = m_bPulse = m_bRTD = m_bSafeStatus = true;
    m_byAICount = 5;
    m_byDICount = m_byDIOCount = m_byCntCount = m_byDOCount = m_byPulseCount = 12;
    m_byRTDCount = 3;
    FillCommonBlocks(true);
    FillDigitalBlocks(false);
    SetPulseWidths(0x1060, 0x1070, 0x1080);
    m_wDIOModeBase = 0x1050;
    FillAIBlocks(AIMap::K8373);
    FillRTDBlocks(false);
}

CK8349J::CK8349J(CModbus* framing) : CModule8K(framing) {
    m_bAI = m_bDI = m_bDIO = m_bCnt = m_bDO = m_bPulse = m_bRTD = m_bSafeStatus = true;
    m_byAICount = 10;
    m_byDICount = m_byDIOCount = m_byDOCount = 24;
    m_byCntCount = m_byPulseCount = 8;
    m_byRTDCount = 3;
    FillCommonBlocks(true);
    FillDigitalBlocks(true);
    SetPulseWidths(0x10A0, 0x10C0, 0x10E0);
    m_wDIOModeBase = 0x0300;
    FillAIBlocks(AIMap::K8349J);
    FillRTDBlocks(true);
}

CK8085::CK8085(CModbus* framing) : CModule8K(framing) {
    m_bDI = m_bCnt = m_bSafeStatus = true;
    m_byDICount = m_byCntCount = 12;
    FillCommonBlocks(true);
    FillDigitalBlocks(false);
}

CK8083::CK8083(CModbus* framing) : CModule8K(framing) {
    m_bDI = m_bDIO = m_bCnt = m_bDO = m_bPulse = m_bSafeStatus = true;
    m_byDICount = m_byCntCount = 8;
    m_byDIOCount = m_byDOCount = m_byPulseCount = 4;
    FillCommonBlocks(true);
    FillDigitalBlocks(false);
    SetPulseWidths(0x1070, 0x1080, 0x1050);
    m_wDIOModeBase = 0x1050;
}
