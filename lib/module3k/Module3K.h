// 3K module family: one table-driven class for the seven Ethernet models
// and the two T38xx serial variants. A per-model class reports its
// module-type id and fills the model's column of the capability table.
//
// Register access (CRegisterLink) takes 1-based addresses (the wire
// address plus 1).
#pragma once
#include "core/Modbus.h"
#include "core/zv_types.h"
#include "modules/RegisterLink.h"

class CModule3K : public CRegisterLink {
public:
    explicit CModule3K(CModbus* framing = nullptr) : CRegisterLink(framing) {}
    virtual ~CModule3K() { delete m_pModbus; }
    CModule3K(const CModule3K&) = delete;
    CModule3K& operator=(const CModule3K&) = delete;

    // The per-model object for a module-type id (current, alias or legacy
    // short id), owning the framing; none for an unknown id, the framing
    // then stays with the caller. A legacy short id gives sub-type 0x10000.
    static CModule3K* Create(u16 moduleTypeId, CModbus* framing);

    virtual u16 GetModuleType() = 0;
    u32 GetSubType() const { return m_dwSubType; }
    void SetSubType(u32 v) { m_dwSubType = v; }

    // Device-level methods.
    int ECheckConnection(u32 timeout_ms);
    void ReadFirmwareRevision(u8* out);
    void ReadFirmwareDate(u16* out);
    void Restart();
    void Reset();

    // Firmware conditions on the four revision bytes of one call.
    static bool IsFirmware3(const u8* rev) { return rev[0] >= 3; }
    static bool IsNewerFirmware(const u8* rev) { return rev[0] > 2 && rev[1] > 2; }

protected:
    // Model columns of the capability table, in the table's order.
    enum Model { kK3385, kK3383, kK3387, kK3375, kK3373, kK3345, kK3343, kT3885, kT3875, kModelCount };
    void FillModel(Model model);

    u32 m_dwSubType = 0;

    // Capability flags (0 or 1).
    u8 m_bAI = 0, m_bAO = 0, m_bDI = 0, m_bDO = 0, m_bDIO = 0, m_bRTD = 0, m_bTC = 0;
    u8 m_bCnt = 0, m_bPulse = 0, m_bPulseWidth32 = 0, m_bLogic = 0, m_bSafeStatus = 0;
    u8 m_bRTDVirtual = 0, m_bTCVirtual = 0;

    // Channel counts.
    u8 m_byDICount = 0, m_byDIOCount = 0, m_byCntCount = 0, m_byDOCount = 0, m_byPulseCount = 0;
    u8 m_byAICount = 0, m_byAOCount = 0, m_byRTDCount = 0, m_byRTDVirtualCount = 0;
    u8 m_byTCCount = 0, m_byTCVirtualCount = 0;
    u8 m_byInternalRegCount = 0;

    // Register bases: 0-based wire addresses, 0xFFFF = no such block.
    u16 m_wInternalRegBase = 0xFFFF;
    u16 m_wCntTriggerWordBase = 0xFFFF;
    u16 m_wCntPowerFailBase = 0xFFFF;
    u16 m_wDOSeqDelayBase = 0xFFFF;
    u16 m_wDOSafeWordBase = 0xFFFF;
    u16 m_wFwRevBase = 0xFFFF;
    u16 m_wFwDateBase = 0xFFFF;
    u16 m_wDIBase = 0xFFFF;
    u16 m_wDOBase = 0xFFFF;
    u16 m_wDOSafeBase = 0xFFFF;
    u16 m_wAIRawBase = 0xFFFF;
    u16 m_wAOBase = 0xFFFF;
    u16 m_wAOSafeBase = 0xFFFF;
    u16 m_wDIModeBase = 0xFFFF;
    u16 m_wDIFilterBase = 0xFFFF;
    u16 m_wDOModeBase = 0xFFFF;
    u16 m_wDOPowerOnBase = 0xFFFF;
    u16 m_wCntValueBase = 0xFFFF;
    u16 m_wCntClearBase = 0xFFFF;
    u16 m_wCntOverflowBase = 0xFFFF;
    u16 m_wCntFilterBase = 0xFFFF;
    u16 m_wCntStartBase = 0xFFFF;
    u16 m_wCntTriggerBase = 0xFFFF;
    u16 m_wCntPowerOnBase = 0xFFFF;
    u16 m_wCntSafeBase = 0xFFFF;
    u16 m_wPulseWidth1Base = 0xFFFF;
    u16 m_wPulseWidth2Base = 0xFFFF;
    u16 m_wPulseCountBase = 0xFFFF;
    u16 m_wPulseStartBase = 0xFFFF;
    u16 m_wPulsePowerOnBase = 0xFFFF;
    u16 m_wPulseSafeBase = 0xFFFF;
    u16 m_wAIMinBase = 0xFFFF;
    u16 m_wAIResetMinBase = 0xFFFF;
    u16 m_wAIMaxBase = 0xFFFF;
    u16 m_wAIResetMaxBase = 0xFFFF;
    u16 m_wAIRangeBase = 0xFFFF;
    u16 m_wAIStatusBase = 0xFFFF;
    u16 m_wAORangeBase = 0xFFFF;
    u16 m_wAOPowerOnBase = 0xFFFF;
    u16 m_wSafeStatusBase = 0xFFFF;
    u16 m_wLogicBase = 0xFFFF;
    u16 m_wDIOModeBase = 0xFFFF;
    u16 m_wRTDResetMinBase = 0xFFFF;
    u16 m_wRTDResetMaxBase = 0xFFFF;
    u16 m_wRTDStatusBase = 0xFFFF;
    u16 m_wRTDValueBase = 0xFFFF;
    u16 m_wRTDMinBase = 0xFFFF;
    u16 m_wRTDMaxBase = 0xFFFF;
    u16 m_wRTDUnitBase = 0xFFFF;
    u16 m_wRTDSensorBase = 0xFFFF;
    u16 m_wRTDMathBase = 0xFFFF;
    u16 m_wTCResetMinBase = 0xFFFF;
    u16 m_wTCResetMaxBase = 0xFFFF;
    u16 m_wTCStatusBase = 0xFFFF;
    u16 m_wTCValueBase = 0xFFFF;
    u16 m_wTCMinBase = 0xFFFF;
    u16 m_wTCMaxBase = 0xFFFF;
    u16 m_wTCUnitBase = 0xFFFF;
    u16 m_wTCSensorBase = 0xFFFF;
    u16 m_wTCMathBase = 0xFFFF;
    u16 m_wRLYResetTimeBase = 0xFFFF;
    u16 m_wRLYTotalBase = 0xFFFF;
    u16 m_wRLYCurrentBase = 0xFFFF;
    u16 m_wRLYResetBase = 0xFFFF;
    u16 m_wAIFloatBase = 0xFFFF;
    u16 m_wScaleX1Base = 0xFFFF;
    u16 m_wScaleX2Base = 0xFFFF;
    u16 m_wScaleY1Base = 0xFFFF;
    u16 m_wScaleY2Base = 0xFFFF;
    u16 m_wScaleSlopeBase = 0xFFFF;
    u16 m_wScaleOffsetBase = 0xFFFF;
    u16 m_wScaleModeBase = 0xFFFF;

    float m_fScaleDivisor = 1000.0f;
    u16 m_wWorkRegBase = 0xFFFF;
};
