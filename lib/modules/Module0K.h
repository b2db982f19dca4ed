// V0K cellular unit: family base. A unit keeps a sub-ID per slot instead
// of a sub-type word.
#pragma once
#include "core/Modbus.h"
#include "core/zv_errors.h"
#include "core/zv_types.h"

class CModule0K {
public:
    explicit CModule0K(CModbus* framing = nullptr) : m_pModbus(framing) {}
    virtual ~CModule0K() { delete m_pModbus; }
    CModule0K(const CModule0K&) = delete;
    CModule0K& operator=(const CModule0K&) = delete;

    virtual u16 GetModuleType() = 0;
    // Sub-ID of slot 0 (the unit) or 1; higher slots throw 4003.
    virtual int ReadSlotSubID(u8 slot) {
        if (slot > 1) throw zv::kErrBadSlot;
        return 0;
    }
    CModbus* GetModbus() const { return m_pModbus; }

protected:
    CModbus* m_pModbus;
};
