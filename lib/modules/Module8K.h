// K8K Ethernet module: family object. Per-model classes supply the type id
// and fill the register map; the behaviour lives here.
//
// K8K modules answer private function codes (standard code + 100). Every
// primitive adds that offset unless the one-shot flag asks for the standard
// code on the next request. Addresses handed to the primitives are 1-based.
#pragma once
#include "core/Modbus.h"
#include "core/zv_types.h"

class CModule0K;

class CModule8K {
public:
    explicit CModule8K(CModbus* framing = nullptr) : m_pModbus(framing) {}
    // A slot object of a V0K unit uses the unit's framing and leaves it.
    virtual ~CModule8K() {
        if (!m_bSharedModbus) delete m_pModbus;
    }
    CModule8K(const CModule8K&) = delete;
    CModule8K& operator=(const CModule8K&) = delete;

    // A row of the model table (K8KModels.cpp).
    struct ModelRow;

    virtual u16 GetModuleType() = 0;
    u32 GetSubType() const { return m_dwSubType; }
    void SetSubType(u32 v) { m_dwSubType = v; }
    CModbus* GetModbus() const { return m_pModbus; }

    // The plain generic register and coil functions set the flag just
    // before their single primitive call; the _Ex forms clear it.
    void SetStdFcOnce(bool on) { m_bStdFcOnce = on; }
    bool GetStdFcOnce() const { return m_bStdFcOnce; }

    // Primitives.
    void ReadCoils(u8 fc, u16 start, u16 count, u8* bits);
    void ReadRegs(u8 fc, u16 start, u16 count, u16* words);
    void WriteCoils(u16 start, u16 count, u8* bits);
    void WriteReg(u16 address, u16 value);
    void WriteRegs(u16 start, u16 count, u16* words);

    // Module services.
    int ECheckConnection(u32 ms);
    void Restart();
    void Reset();
    void ReadFirmwareRevision(u8* out);
    void ReadFirmwareDate(u16* out);
    void ChangeIP(char* text);
    void ReadIP(char* out);
    void ClearSafeStatus();
    int GetSafeStatus();

    // Channel operations (Module8K_Digital.cpp, Module8K_Analog.cpp,
    // Module8K_Temp.cpp). Bit i of a mask stands for channel start + i.
#define ZV_K8K_WORDS(N) void N(u8 start, u8 count, u16* words);
#define ZV_K8K_DOUBLES(N) void N(u8 start, u8 count, double* values);
#define ZV_K8K_U32S(N) void N(u8 start, u8 count, u32* values);
#define ZV_K8K_MASK_SET(N) void N(u8 start, u8 count, u32 mask);
#define ZV_K8K_MASK_GET(N) u32 N(u8 start, u8 count);
#define ZV_K8K_ACTION(N) void N(u8 start, u8 count);
#define ZV_K8K_WIDTHS(N) void N(u8 start, u8 count, u16* width1, u16* width2);
#include "modules/K8KOperations.inc"

    // RTD combination channels (no class has them).
    void RTD_SetChnDev(u8 channel, u8 a, u8 b);
    void RTD_SetChnAvg(u8 channel, u8* list, u8 n);
    void RTD_SetMathPars(u8 start, u8 count, u16* words);
    void RTD_GetMathPars(u8 start, u8 count, u16* words);

    // A V0K unit builds its expansion-slot objects: it sets their flags,
    // counts, alias words and slot index and reads them back.
    friend class CModule0K;

    // Register numbers in a V0K unit's space of the module in slot
    // m_wSlotIndex + 1, by the index of each word in m_wAlias.
    enum Alias {
        kAliasDIStatus, kAliasDIODirection, kAliasDOStatus, kAliasDOMode, kAliasPulseStart,
        kAliasDIMode, kAliasCounterReset, kAliasCounter, kAliasCounterExt1, kAliasCounterExt2,
        kAliasAIRaw, kAliasAIMax, kAliasAIMin, kAliasAIMode, kAliasAIUnits,
        kAliasAIExtreme,                      // seven words
        kAliasAOBase = kAliasAIExtreme + 7,
        kAliasAOWord,                         // five words
        kAliasAORange = kAliasAOWord + 5,
        kAliasRTDBase, kAliasTCBase, kAliasName, kAliasNameLogic1, kAliasNameLogic0,
        kAliasCount
    };

protected:
    // Offset for the next write (0 when the one-shot flag is consumed) and
    // code for the next read; both clear the flag when it is set.
    u8 TakeWriteOffset();
    u8 TakeReadCode(u8 fc);

    // Fills flags, counts and register bases from a model's row of the
    // model table.
    void ApplyModel(const ModelRow& row);

    // Steps of the converting analog operations (Module8K_Analog.cpp).
    struct ScaleParams;
    void ReadScaleOnce(u8 start, u8 count, bool slopeAndOffset, ScaleParams& p);
    void AIMinMax(u16 base, u8 start, u8 count, double* values);
    void AOSetValues(u16 base, u8 start, u8 count, const double* values);
    void AOGetValues(u16 base, u8 start, u8 count, double* values);
    // Steps of the thermocouple and RTD readings (Module8K_Temp.cpp).
    void TCValues(u16 base, u8 start, u8 count, double* values);
    void RTDValues(u16 base, u8 start, u8 count, double* values);

    u8 m_byFcOffset = 100;
    u16 m_wSlotIndex = 0xFFFF;
    u16 m_wAlias[36] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                        0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                        0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                        0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    float m_fScaleDivisor = 1000.0f;

    bool m_bAI = false, m_bAO = false, m_bDI = false, m_bDO = false, m_bDIO = false;
    bool m_bRTD = false, m_bTC = false, m_bCnt = false, m_bPulse = false;
    bool m_bNoPulseWidth = false;
    bool m_bSafeStatus = false;
    bool m_bRTDCombine = false;

    u8 m_byDICount = 0, m_byDIOCount = 0, m_byCntCount = 0, m_byDOCount = 0, m_byPulseCount = 0;
    u8 m_byAICount = 0, m_byAOCount = 0, m_byRTDCount = 0, m_byRTDVirtualCount = 0, m_byTCCount = 0;

    // Register bases: 0-based register or coil numbers, 0xFFFF = no block.
    u16 m_wCntTriggerBase = 0xFFFF;
    u16 m_wCntSaveBase = 0xFFFF;
    u16 m_wDOSeqDelayBase = 0xFFFF;
    u16 m_wDOSafeWordBase = 0xFFFF;
    u16 m_wFwRevBase = 0xFFFF;
    u16 m_wFwDateBase = 0xFFFF;
    u16 m_wDIBase = 0xFFFF;
    u16 m_wDOBase = 0xFFFF;
    u16 m_wAIRawBase = 0xFFFF;
    u16 m_wAORawBase = 0xFFFF;
    u16 m_wAOSafeRawBase = 0xFFFF;
    u16 m_wDIModeBase = 0xFFFF;
    u16 m_wDIFilterBase = 0xFFFF;
    u16 m_wDOModeBase = 0xFFFF;
    u16 m_wDOPowerOnBase = 0xFFFF;
    u16 m_wCntValueBase = 0xFFFF;
    u16 m_wCntClearBase = 0xFFFF;
    u16 m_wCntOverflowBase = 0xFFFF;
    u16 m_wCntFilterBase = 0xFFFF;
    u16 m_wCntStartBase = 0xFFFF;
    u16 m_wCntPowerOnBase = 0xFFFF;
    u16 m_wCntSafeBase = 0xFFFF;
    u16 m_wPulseWidth1Base = 0xFFFF;
    u16 m_wPulseWidth2Base = 0xFFFF;
    u16 m_wPulseCountBase = 0xFFFF;
    u16 m_wPulseStartBase = 0xFFFF;
    u16 m_wPulsePowerOnBase = 0xFFFF;
    u16 m_wPulseSafeBase = 0xFFFF;
    u16 m_wAIMinRawBase = 0xFFFF;
    u16 m_wAIResetMinBase = 0xFFFF;
    u16 m_wAIMaxRawBase = 0xFFFF;
    u16 m_wAIResetMaxBase = 0xFFFF;
    u16 m_wAIRangeBase = 0xFFFF;
    u16 m_wAIStatusBase = 0xFFFF;
    u16 m_wAORangeBase = 0xFFFF;
    u16 m_wAOPowerOnRawBase = 0xFFFF;
    u16 m_wSafeStatusReg = 0xFFFF;
    u16 m_wDIOModeBase = 0xFFFF;
    u16 m_wRTDResetMinBase = 0xFFFF;
    u16 m_wRTDResetMaxBase = 0xFFFF;
    u16 m_wRTDStatusBase = 0xFFFF;
    u16 m_wRTDRawBase = 0xFFFF;
    u16 m_wRTDMinRawBase = 0xFFFF;
    u16 m_wRTDMaxRawBase = 0xFFFF;
    u16 m_wRTDUnitBase = 0xFFFF;
    u16 m_wRTDSensorBase = 0xFFFF;
    u16 m_wRTDCombineBase = 0xFFFF;
    u16 m_wTCResetMinBase = 0xFFFF;
    u16 m_wTCResetMaxBase = 0xFFFF;
    u16 m_wTCStatusBase = 0xFFFF;
    u16 m_wTCValueBase = 0xFFFF;
    u16 m_wTCMinBase = 0xFFFF;
    u16 m_wTCMaxBase = 0xFFFF;
    u16 m_wTCUnitBase = 0xFFFF;
    u16 m_wTCSensorBase = 0xFFFF;
    u16 m_wRLYTotalBase = 0xFFFF;
    u16 m_wRLYCurrentBase = 0xFFFF;
    u16 m_wRLYResetBase = 0xFFFF;
    u16 m_wAOValueBase = 0xFFFF;
    u16 m_wAIValueBase = 0xFFFF;
    u16 m_wScaleEngLowBase = 0xFFFF;
    u16 m_wScaleEngHighBase = 0xFFFF;
    u16 m_wScaleLowBase = 0xFFFF;
    u16 m_wScaleHighBase = 0xFFFF;
    u16 m_wScaleSlopeBase = 0xFFFF;
    u16 m_wScaleOffsetBase = 0xFFFF;
    u16 m_wScaleModeBase = 0xFFFF;

    bool m_bStdFcOnce = false;
    u32 m_dwSubType = 0;
    u16 m_wIPBase = 0xFFFF;
    u16 m_wAOStatusBase = 0xFFFF;
    CModbus* m_pModbus;
    bool m_bSharedModbus = false;  // m_pModbus belongs to a V0K unit
};
