// Plain register and coil access through an owned Modbus framing, as the
// 3K modules and the bus adapters offer it. Addresses are 1-based; reads
// pass to the framing unchanged. A write of count 0 sends nothing, count 1
// goes out as one single write of the first element, more as one multiple
// write. The owning class deletes the framing in its own destructor.
#pragma once
#include "core/Modbus.h"
#include "core/zv_types.h"

class CRegisterLink {
public:
    CRegisterLink(const CRegisterLink&) = delete;
    CRegisterLink& operator=(const CRegisterLink&) = delete;

    void ReadCoils(u8 fc, u16 start, u16 count, u8* bits) { m_pModbus->ReadCoils(fc, start, count, bits); }
    void ReadRegs(u8 fc, u16 start, u16 count, u16* words) { m_pModbus->ReadRegs(fc, start, count, words); }
    void WriteCoil(u16 address, u8 value) { m_pModbus->WriteCoil(address, value); }
    void WriteReg(u16 address, u16 value) { m_pModbus->WriteReg(address, value); }

    void WriteCoils(u16 start, u16 count, u8* bits) {
        if (count == 0) return;
        if (count == 1)
            m_pModbus->WriteCoil(start, bits[0]);
        else
            m_pModbus->WriteCoils(start, count, bits);
    }

    void WriteRegs(u16 start, u16 count, u16* words) {
        if (count == 0) return;
        if (count == 1)
            m_pModbus->WriteReg(start, words[0]);
        else
            m_pModbus->WriteRegs(start, count, words);
    }

    CModbus* GetModbus() const { return m_pModbus; }

protected:
    explicit CRegisterLink(CModbus* framing) : m_pModbus(framing) {}
    ~CRegisterLink() = default;

    CModbus* m_pModbus;
};
