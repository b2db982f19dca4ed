// Modbus/TCP framing over a CSockEIO transport: builds each request with a
// 7-byte header, lets the transport exchange it, and checks and decodes
// what follows the reply's function code.
//
// A framing either owns its transport (and closes the connection when it is
// deleted) or shares the transport of another framing. A sharer outliving
// the owner finds the connection closed: its requests fail with 2005.
#pragma once
#include <atomic>
#include <memory>

#include "core/Modbus.h"
#include "core/SockEIO.h"

class CModbusTCP : public CModbus {
public:
    CModbusTCP();
    CModbusTCP(CSockEIO* transport, unsigned char unit);
    CModbusTCP(CModbusTCP* other, unsigned char unit);
    ~CModbusTCP() override;
    CModbusTCP(const CModbusTCP&) = delete;
    CModbusTCP& operator=(const CModbusTCP&) = delete;

    void ReadCoils(u8 fc, u16 address, u16 count, u8* bits) override;
    void WriteCoils(u16 address, u16 count, u8* bits) override;
    void WriteCoil(u16 address, u8 on) override;
    void WriteReg(u16 address, u16 value) override;
    void ReadRegs(u8 fc, u16 address, u16 count, u16* words) override;
    void WriteRegs(u16 address, u16 count, u16* words) override;
    void InitData() override;
    int CheckConnection(u32 ms) override;
    void Diagnostics(u16 subfunction, u16 data) override;
    int CheckConnection7355(u32 ms) override;

    void ReadCoils(u8 fc, u16 address, u16 count, u8* bits, u8* target) override;
    void WriteCoils(u16 address, u16 count, u8* bits, u8* target) override;
    void WriteCoil(u16 address, u8 on, u8* target) override;
    void WriteReg(u16 address, u16 value, u8* target) override;
    void ReadRegs(u8 fc, u16 address, u16 count, u16* words, u8* target) override;
    void WriteRegs(u16 address, u16 count, u16* words, u8* target) override;
    int CheckConnection(u32 ms, u8* target) override;
    void Diagnostics(u16 subfunction, u16 data, u8* target) override;

    void WriteCoil_K8K(u8 offset, u16 address, u8 on) override;
    void WriteCoils_K8K(u8 offset, u16 address, u16 count, u8* bits) override;
    void WriteReg_K8K(u8 offset, u16 address, u16 value) override;
    void WriteRegs_K8K(u8 offset, u16 address, u16 count, u16* words) override;
    int CheckConnection_K8K(u32 ms, u8 offset) override;
    void HexAscToInt(char* text, u16* value) override;
    void Diagnostics_K8K(u8 offset, u16 subfunction, u16 data) override;

    CSockEIO* GetTransport() const { return m_pSock.get(); }
    bool OwnsTransport() const { return m_bOwner != 0; }

    // Transaction id of the next request, shared by all framings.
    static std::atomic<u16> m_wTransID;

private:
    class Request;

    void WriteOne(u8 fc, u16 address, u16 value, u8* target);
    void WriteBlock(u8 fc, u16 address, u16 count, const u8* data, u8 size, u8* target);
    void Read(u8 fc, u16 address, u16 count, u8* bits, u16* words, u8* target);
    void Diagnose(u8 fc, u16 subfunction, u16 data, u8* target);
    int Probe(u8 fc, u16 wireAddress, u32 ms, u8* target);
    long Exchange(Request& request, char* reply);

    std::shared_ptr<CSockEIO> m_pSock;
    u8 m_bOwner;
};
