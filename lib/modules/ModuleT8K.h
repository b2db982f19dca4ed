// T8K serial module: family base.
#pragma once
#include "core/Modbus.h"
#include "core/zv_types.h"

class CModuleT8K {
public:
    explicit CModuleT8K(CModbus* framing = nullptr) : m_pModbus(framing) {}
    virtual ~CModuleT8K() { delete m_pModbus; }
    CModuleT8K(const CModuleT8K&) = delete;
    CModuleT8K& operator=(const CModuleT8K&) = delete;

    virtual u16 GetModuleType() = 0;
    u32 GetSubType() const { return m_dwSubType; }
    void SetSubType(u32 v) { m_dwSubType = v; }
    CModbus* GetModbus() const { return m_pModbus; }

protected:
    CModbus* m_pModbus;
    u32 m_dwSubType = 0;
};
