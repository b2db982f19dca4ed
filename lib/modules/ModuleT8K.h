// T8K serial module: family object. A T8K module speaks plain Modbus (no
// private codes, no login) over RTU or ASCII on a serial port, or over
// Modbus/TCP through a 3K module acting as a gateway. The per-model classes
// (T8KModels.h) fill flags and counts; the register map is the same for
// every model.
//
// Addresses handed to the primitives are 1-based (wire address + 1). 32-bit
// values and single-precision floats occupy two registers, low word first.
#pragma once
#include "core/Modbus.h"
#include "core/zv_types.h"
#include "modules/T8KOps.h"

class CModuleT8K {
public:
    // Takes the link and sets nothing else; no creator uses it.
    explicit CModuleT8K(CModbus* link) : m_pModbus(link) {}
    virtual ~CModuleT8K() { delete m_pModbus; }
    CModuleT8K(const CModuleT8K&) = delete;
    CModuleT8K& operator=(const CModuleT8K&) = delete;

    // A row of the model table (T8KModels.cpp).
    struct ModelRow;

    virtual u16 GetModuleType() = 0;
    u32 GetSubType() const { return m_dwSubType; }
    void SetSubType(u32 v) { m_dwSubType = v; }
    CModbus* GetModbus() const { return m_pModbus; }

    // Primitives: the link's answer or its code, no check of their own. A
    // write of count 0 or 1 is one single write of the first element (for
    // coils, bit 0 of the first byte).
    void ReadCoils(u8 fc, u16 start, u16 count, u8* bits) { m_pModbus->ReadCoils(fc, start, count, bits); }
    void WriteCoils(u16 start, u16 count, u8* bits);
    void ReadRegs(u8 fc, u16 start, u16 count, u16* words) { m_pModbus->ReadRegs(fc, start, count, words); }
    void WriteReg(u16 address, u16 value) { m_pModbus->WriteReg(address, value); }
    void WriteRegs(u16 start, u16 count, u16* words);

    // Module services (no capability test).
    void Restart();
    void Reset();
    void ReadFirmwareRevision(u8* out);
    void ReadFirmwareDate(u16* out);

    // Channel operations (lib/modules/ModuleT8K_Ops.cpp).
#define ZV_T8K_DECL_WORDS(op) void op(u8 start, u8 count, u16* values);
#define ZV_T8K_DECL_VALUES(op) void op(u8 start, u8 count, double* values);
#define ZV_T8K_DECL_LONGS(op) void op(u8 start, u8 count, u32* values);
#define ZV_T8K_DECL_MASK_SET(op) void op(u8 start, u8 count, u32 mask);
#define ZV_T8K_DECL_MASK_GET(op) u32 op(u8 start, u8 count);
#define ZV_T8K_DECL_ACTION(op) void op(u8 start, u8 count);
#define ZV_T8K_DECL_WIDTHS(op) void op(u8 start, u8 count, u16* first, u16* second);
#define ZV_T8K_DECL_MODULE_ACTION(op) void op();
#define ZV_T8K_DECL_MODULE_STATUS(op) u16 op();
    ZV_T8K_OPERATIONS(ZV_T8K_DECL_WORDS, ZV_T8K_DECL_VALUES, ZV_T8K_DECL_LONGS, ZV_T8K_DECL_MASK_SET,
                      ZV_T8K_DECL_MASK_GET, ZV_T8K_DECL_ACTION, ZV_T8K_DECL_WIDTHS, ZV_T8K_DECL_MODULE_ACTION,
                      ZV_T8K_DECL_MODULE_STATUS)
#undef ZV_T8K_DECL_WORDS
#undef ZV_T8K_DECL_VALUES
#undef ZV_T8K_DECL_LONGS
#undef ZV_T8K_DECL_MASK_SET
#undef ZV_T8K_DECL_MASK_GET
#undef ZV_T8K_DECL_ACTION
#undef ZV_T8K_DECL_WIDTHS
#undef ZV_T8K_DECL_MODULE_ACTION
#undef ZV_T8K_DECL_MODULE_STATUS

protected:
    // Clears the capability flags and nothing else.
    CModuleT8K() = default;
    // Flags and counts from a model's row, the register map, the link.
    CModuleT8K(const ModelRow& row, CModbus* link);

    // Capability flags.
    bool m_bAI = false, m_bAO = false, m_bDI = false, m_bDO = false, m_bDIO = false;
    bool m_bCnt = false, m_bPulse = false, m_bSafeStatus = false;
    // Channel counts.
    u8 m_byDICount = 0, m_byDIOCount = 0, m_byCntCount = 0, m_byDOCount = 0, m_byPulseCount = 0;
    u8 m_byAICount = 0, m_byAOCount = 0;
    // Module-level addresses (wire addresses).
    u16 m_wFwRevBase = 0;
    u16 m_wFwDateBase = 0;
    u16 m_wSafeStatusReg = 0;
    u32 m_dwSubType = 0;
    // Register bases: wire address of channel 0 of each map entry.
    u16 m_wDIBase = 0, m_wDIModeBase = 0, m_wDIFilterBase = 0;
    u16 m_wCntValueBase = 0, m_wCntClearBase = 0, m_wCntOverflowBase = 0, m_wCntFilterBase = 0;
    u16 m_wCntStartBase = 0, m_wCntPowerOnBase = 0, m_wCntSafeBase = 0, m_wCntTriggerBase = 0;
    u16 m_wCntSaveBase = 0;
    u16 m_wDIOModeBase = 0;
    u16 m_wDOBase = 0, m_wDOSafeWordBase = 0, m_wDOModeBase = 0, m_wDOPowerOnBase = 0;
    u16 m_wPulseWidth1Base = 0, m_wPulseWidth2Base = 0, m_wPulseCountBase = 0;
    u16 m_wPulseStartBase = 0, m_wPulsePowerOnBase = 0, m_wPulseSafeBase = 0;
    u16 m_wRLYTotalBase = 0, m_wRLYCurrentBase = 0, m_wRLYResetBase = 0;
    u16 m_wDOSeqDelayBase = 0;
    u16 m_wAIRawBase = 0, m_wAIMinRawBase = 0, m_wAIResetMinBase = 0, m_wAIMaxRawBase = 0;
    u16 m_wAIResetMaxBase = 0, m_wAIRangeBase = 0, m_wAIValueBase = 0, m_wAIMinBase = 0, m_wAIMaxBase = 0;
    u16 m_wAORawBase = 0, m_wAOSafeRawBase = 0, m_wAORangeBase = 0, m_wAOPowerOnRawBase = 0;
    // The link, owned.
    CModbus* m_pModbus = nullptr;

private:
    // The AO engineering-value operations (one routine for the three maps).
    void AOWriteValues(u16 base, u8 start, u8 count, const double* values);
    void AOReadValues(u16 base, u8 start, u8 count, double* values);
};
