// 7K bus adapter: a head station with up to 33 plug-in slot modules. Init
// reads the adapter's firmware revision and date, its slot count and the
// module ids of its slots (holding registers). Slot 0 is the adapter
// itself. Register numbers below are wire addresses; the link gets + 1.
#pragma once
#include <vector>

#include "adapters/AdapterRoutes.h"
#include "adapters/Slot.h"
#include "core/Modbus.h"
#include "core/zv_errors.h"
#include "core/zv_types.h"
#include "modules/RegisterLink.h"

class CAdapter7K : public CRegisterLink {
public:
    static constexpr u16 kMaxSlots = 33;
    static constexpr u16 kRevisionReg = 0x1003;
    static constexpr u16 kDateReg = 0x1010;
    static constexpr u16 kSlotCountReg = 0x1110;
    static constexpr u16 kModuleIdReg = 0x110E;
    static constexpr u16 kAlarmReg = 0x1118;
    static constexpr u16 kStatusReg = 0x1119;

    explicit CAdapter7K(CModbus* framing = nullptr) : CRegisterLink(framing) {}
    virtual ~CAdapter7K();
    CAdapter7K(const CAdapter7K&) = delete;
    CAdapter7K& operator=(const CAdapter7K&) = delete;

    // Reads revision, date, slot count and module ids, in this order; the
    // first failing read ends it with the link's code. A slot count above
    // 33 throws 4003 before the id read. Then one slot object per slot
    // (kind 0, IO start unknown until the slot reads its block), no I/O.
    void Init();

    // Module-type id of a slot; a slot above the slot count throws 4003.
    u16 ReadSlotID(u8 slot) const {
        if (slot > m_wSlotCount) throw zv::kErrBadSlot;
        return m_wModuleID[slot];
    }
    u16 ReadSlotAmount() const { return m_wSlotCount; }
    // The slot object of a slot number (1 .. count, else 4003).
    CSlot& Slot(u8 slot) const { return AdapterSlot(m_Slots, slot); }

    int ECheckConnection(u32 timeout_ms);
    void ReadFirmwareRevision(u8* out) const;
    u16 oldReadFirmwareRevision() const { return m_wRevision; }
    void ReadFirmwareDate(u16* out) const;
    void Restart();
    void Reset();

    // Status word 0x1119 split: a = bits 0-6, b = bit 7, c = bit 15,
    // d = bit 8, e = bit 14.
    void ReadStatus(u16* a, u16* b, u16* c, u16* d, u16* e);
    // Diagnostics sub-function 10, data 0.
    void ClearStatus();
    // 0x1118 (low half) and 0x1119 (high half), read in one request.
    u32 ReadAlarmedSlot();

    // Slot-addressed operations (AdapterRoutes.h).
    ZV_SLOT_OPS(ZV_ADAPTER7K_FORWARD)

protected:
    std::vector<CSlot*> m_Slots;  // entry n-1 belongs to slot n
    u16 m_wRevision = 0;
    u16 m_wDate[2] = {0, 0};
    u16 m_wSlotCount = 0;
    u16 m_wModuleID[kMaxSlots + 1] = {};
};
