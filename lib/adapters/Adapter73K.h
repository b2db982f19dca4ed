// 73K bus adapter: base.
#pragma once
#include "core/Modbus.h"
#include "core/zv_errors.h"
#include "core/zv_types.h"

class CAdapter73K {
public:
    explicit CAdapter73K(CModbus* framing = nullptr) : m_pModbus(framing) {}
    virtual ~CAdapter73K() { delete m_pModbus; }
    CAdapter73K(const CAdapter73K&) = delete;
    CAdapter73K& operator=(const CAdapter73K&) = delete;

    virtual u16 ReadSlotID(u8 slot) {
        if (slot > m_wSlotCount) throw zv::kErrBadSlot;
        return m_wSlotID[slot];
    }
    // Sub-ID word of slot 0 or 1; higher slots throw 4003.
    virtual int ReadSlotSubID(u8 slot) {
        if (slot > 1) throw zv::kErrBadSlot;
        return m_nSubID;
    }
    void SetSubID(int v) { m_nSubID = v; }
    CModbus* GetModbus() const { return m_pModbus; }

protected:
    CModbus* m_pModbus;
    u16 m_wSlotCount = 0;
    u16 m_wSlotID[17] = {};
    int m_nSubID = 0;
};
