// 7K bus adapter: base. Module-type ids are per slot, slot 0 being the
// adapter itself.
#pragma once
#include "core/Modbus.h"
#include "core/zv_errors.h"
#include "core/zv_types.h"

class CAdapter7K {
public:
    explicit CAdapter7K(CModbus* framing = nullptr) : m_pModbus(framing) {}
    virtual ~CAdapter7K() { delete m_pModbus; }
    CAdapter7K(const CAdapter7K&) = delete;
    CAdapter7K& operator=(const CAdapter7K&) = delete;

    // Module-type id of a slot; a slot above the slot count throws 4003.
    virtual u16 ReadSlotID(u8 slot) {
        if (slot > m_wSlotCount) throw zv::kErrBadSlot;
        return m_wSlotID[slot];
    }
    CModbus* GetModbus() const { return m_pModbus; }

protected:
    CModbus* m_pModbus;
    u16 m_wSlotCount = 0;
    u16 m_wSlotID[34] = {};
};
