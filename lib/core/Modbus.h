// Abstract Modbus client framing. Device objects talk to their device only
// through these virtual operations, with 1-based addresses; the framings
// build and check frames, the transports below them move the bytes.
//
// Failure is a thrown int (zv_errors.h). The order of the virtual
// operations is part of the library's layout: keep it.
#pragma once
#include "core/zv_types.h"

class CModbus {
public:
    CModbus() {}
    virtual ~CModbus() {}

    virtual void ReadCoils(u8 fc, u16 address, u16 count, u8* bits) = 0;
    virtual void WriteCoils(u16 address, u16 count, u8* bits) = 0;
    virtual void WriteCoil(u16 address, u8 on) = 0;
    virtual void WriteReg(u16 address, u16 value) = 0;
    virtual void ReadRegs(u8 fc, u16 address, u16 count, u16* words) = 0;
    virtual void WriteRegs(u16 address, u16 count, u16* words) = 0;
    virtual void InitData() = 0;
    virtual int CheckConnection(u32 ms);
    virtual void Diagnostics(u16 subfunction, u16 data) = 0;
    virtual int CheckConnection7355(u32 ms);

    // Target-addressed forms: six target bytes go in front of each request.
    virtual void ReadCoils(u8 fc, u16 address, u16 count, u8* bits, u8* target) = 0;
    virtual void WriteCoils(u16 address, u16 count, u8* bits, u8* target) = 0;
    virtual void WriteCoil(u16 address, u8 on, u8* target) = 0;
    virtual void WriteReg(u16 address, u16 value, u8* target) = 0;
    virtual void ReadRegs(u8 fc, u16 address, u16 count, u16* words, u8* target) = 0;
    virtual void WriteRegs(u16 address, u16 count, u16* words, u8* target) = 0;
    virtual int CheckConnection(u32 ms, u8* target);
    virtual void Diagnostics(u16 subfunction, u16 data, u8* target) = 0;

    // K8K forms: the function code is the standard one + offset (mod 256).
    virtual void WriteCoil_K8K(u8 offset, u16 address, u8 on);
    virtual void WriteCoils_K8K(u8 offset, u16 address, u16 count, u8* bits);
    virtual void WriteReg_K8K(u8 offset, u16 address, u16 value);
    virtual void WriteRegs_K8K(u8 offset, u16 address, u16 count, u16* words);
    virtual int CheckConnection_K8K(u32 ms, u8 offset);
    virtual void HexAscToInt(char* text, u16* value);
    virtual void Diagnostics_K8K(u8 offset, u16 subfunction, u16 data);

    void SetUnitID(unsigned char unit) { m_byUnitID = unit; }
    unsigned char GetUnitID() const { return m_byUnitID; }

protected:
    unsigned char m_byUnitID;
};
