// 7K bus adapter: a head station with up to 33 plug-in slot modules. Init
// reads the adapter's firmware revision and date, its slot count and the
// module ids of its slots (holding registers). Slot 0 is the adapter
// itself. Register numbers below are wire addresses; the link gets + 1.
#pragma once
#include <vector>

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

    explicit CAdapter7K(CModbus* framing = nullptr) : CRegisterLink(framing) {}
    virtual ~CAdapter7K();
    CAdapter7K(const CAdapter7K&) = delete;
    CAdapter7K& operator=(const CAdapter7K&) = delete;

    // Reads revision, date, slot count and module ids, in this order; the
    // first failing read ends it with the link's code. A slot count above
    // 33 throws 4003 before the id read.
    void Init();

    // Module-type id of a slot; a slot above the slot count throws 4003.
    u16 ReadSlotID(u8 slot) const {
        if (slot > m_wSlotCount) throw zv::kErrBadSlot;
        return m_wModuleID[slot];
    }
    u16 ReadSlotAmount() const { return m_wSlotCount; }

    int ECheckConnection(u32 timeout_ms);
    void ReadFirmwareRevision(u8* out) const;
    u16 oldReadFirmwareRevision() const { return m_wRevision; }
    void ReadFirmwareDate(u16* out) const;
    void Restart();
    void Reset();

protected:
    std::vector<CSlot*> m_Slots;  // entry n-1 belongs to slot n
    u16 m_wRevision = 0;
    u16 m_wDate[2] = {0, 0};
    u16 m_wSlotCount = 0;
    u16 m_wModuleID[kMaxSlots + 1] = {};
};
