// 73K bus adapter: a Modbus/TCP head station with up to 16 plug-in slot
// modules in one IO image. Init reads the identification registers and the
// slot table (input registers). Slot 0 is the adapter itself. Register
// numbers below are wire addresses; the link gets + 1.
#pragma once
#include <vector>

#include "adapters/Slot.h"
#include "core/Modbus.h"
#include "core/zv_errors.h"
#include "core/zv_types.h"
#include "modules/RegisterLink.h"

class CAdapter73K : public CRegisterLink {
public:
    static constexpr u16 kMaxSlots = 16;

    explicit CAdapter73K(CModbus* framing = nullptr) : CRegisterLink(framing) {}
    virtual ~CAdapter73K();
    CAdapter73K(const CAdapter73K&) = delete;
    CAdapter73K& operator=(const CAdapter73K&) = delete;

    // Eight reads in order: id, revision, date, slot count, two status
    // registers, slot ids (sent also for 0 slots), IO map mode. The first
    // failing read ends it with the link's code; a slot count above 16
    // throws 4003 right after its read.
    void Init();

    // Module-type id of a slot (0: the adapter); above the slot count 4003.
    u16 ReadSlotID(u8 slot) const {
        if (slot > m_wSlotCount) throw zv::kErrBadSlot;
        return m_wModuleID[slot];
    }
    // Sub-ID for slot 0 or 1; higher slots throw 4003.
    i32 ReadSlotSubID(u8 slot) const {
        if (slot > 1) throw zv::kErrBadSlot;
        return m_nSubID;
    }
    void SetSubID(i32 v) { m_nSubID = v; }
    u16 ReadSlotAmount() const { return m_wSlotCount; }
    u16 GetIOMapMode() const { return m_wIOMapMode; }

    int ECheckConnection(u32 timeout_ms);
    void ReadFirmwareRevision(u8* out) const;
    void ReadFirmwareDate(u16* out) const;
    void Restart();
    void Reset();

protected:
    i32 m_nSubID = 0;
    std::vector<CSlot*> m_Slots;  // entry n-1 belongs to slot n
    u16 m_wRevision[2] = {0, 0};
    u16 m_wDate[2] = {0, 0};
    u16 m_wSlotCount = 0;
    u16 m_wModuleID[kMaxSlots + 1] = {};
    u16 m_wIOMapMode = 0;  // 0 "Fix Mode", else "Dynamic Mode"

    // Register map, filled by Init.
    u16 m_wIDReg = 0;
    u16 m_wRevisionReg = 0;
    u16 m_wDateReg = 0;
    u16 m_wSlotCountReg = 0;
    u16 m_wStatusReg1 = 0;
    u16 m_wStatusReg2 = 0;
    u16 m_wSlotIDReg = 0;
    u16 m_wIOMapModeReadReg = 0;
    u16 m_wIOMapModeWriteReg = 0;
    u16 m_wStatusClearReg = 0;
    u16 m_wInternalRegCount = 0;
    u16 m_wInternalRegBase = 0;
    u16 m_wLogicStartReg = 0;
    u16 m_wWorkRegBase = 0;
};
