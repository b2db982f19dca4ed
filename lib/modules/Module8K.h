// K8K Ethernet module: family base. Per-model classes supply the type id
// and fill the register map.
#pragma once
#include "core/Modbus.h"
#include "core/zv_types.h"

class CModule8K {
public:
    explicit CModule8K(CModbus* framing = nullptr) : m_pModbus(framing) {}
    virtual ~CModule8K() { delete m_pModbus; }
    CModule8K(const CModule8K&) = delete;
    CModule8K& operator=(const CModule8K&) = delete;

    virtual u16 GetModuleType() = 0;
    u32 GetSubType() const { return m_dwSubType; }
    void SetSubType(u32 v) { m_dwSubType = v; }
    CModbus* GetModbus() const { return m_pModbus; }

protected:
    CModbus* m_pModbus;
    u32 m_dwSubType = 0;
};
