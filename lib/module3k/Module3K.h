// 3K Ethernet module: family base.
#pragma once
#include "core/Modbus.h"
#include "core/zv_types.h"

class CModule3K {
public:
    explicit CModule3K(CModbus* framing = nullptr) : m_pModbus(framing) {}
    virtual ~CModule3K() { delete m_pModbus; }
    CModule3K(const CModule3K&) = delete;
    CModule3K& operator=(const CModule3K&) = delete;

    virtual u16 GetModuleType() = 0;
    u32 GetSubType() const { return m_dwSubType; }
    void SetSubType(u32 v) { m_dwSubType = v; }
    CModbus* GetModbus() const { return m_pModbus; }

protected:
    CModbus* m_pModbus;
    u32 m_dwSubType = 0;
};
