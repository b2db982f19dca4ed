// What the two serial framings (RTU and ASCII) share: the port, the checks
// made before anything is sent, the request bytes, and storing what a read
// brought. Each framing supplies only the exchange on the line.
//
// A request is the binary frame without its check value: unit, function
// code and fields, 16-bit fields high byte first. RTU sends it with a CRC,
// ASCII as hexadecimal text with an LRC.
#pragma once
#include <memory>
#include <vector>

#include "core/CommPort.h"
#include "core/Modbus.h"

class CModbusSerial : public CModbus {
public:
    CModbusSerial(std::shared_ptr<CCommPort> port, unsigned char unit);
    ~CModbusSerial() override;

    void ReadCoils(u8 fc, u16 address, u16 count, u8* bits) override;
    void WriteCoils(u16 address, u16 count, u8* bits) override;
    void WriteCoil(u16 address, u8 on) override;
    void WriteReg(u16 address, u16 value) override;
    void ReadRegs(u8 fc, u16 address, u16 count, u16* words) override;
    void WriteRegs(u16 address, u16 count, u16* words) override;
    void InitData() override;
    void Diagnostics(u16 subfunction, u16 data) override;

    // Target-addressed forms have no meaning on a serial line: they do nothing.
    void ReadCoils(u8 fc, u16 address, u16 count, u8* bits, u8* target) override;
    void WriteCoils(u16 address, u16 count, u8* bits, u8* target) override;
    void WriteCoil(u16 address, u8 on, u8* target) override;
    void WriteReg(u16 address, u16 value, u8* target) override;
    void ReadRegs(u8 fc, u16 address, u16 count, u16* words, u8* target) override;
    void WriteRegs(u16 address, u16 count, u16* words, u8* target) override;
    void Diagnostics(u16 subfunction, u16 data, u8* target) override;

    const std::shared_ptr<CCommPort>& GetPort() const { return m_pPort; }

protected:
    typedef std::vector<u8> Frame;

    enum : u8 {
        kFcReadCoils = 1,
        kFcReadDiscretes = 2,
        kFcReadHoldings = 3,
        kFcReadInputs = 4,
        kFcWriteCoil = 5,
        kFcWriteReg = 6,
        kFcDiagnostics = 8,
        kFcWriteCoils = 15,
        kFcWriteRegs = 16,
    };

    // Sends a read request (fc 1 to 4) and returns the data bytes of a
    // checked reply. coil_bytes: what a coil read (fc 1, 2) asks for. The
    // reply may carry fewer or more bytes than the request asked for.
    virtual Frame ReadExchange(const Frame& request, size_t coil_bytes) = 0;
    // Sends a write request (fc 5, 6, 15, 16) and checks its echo.
    virtual void WriteExchange(const Frame& request) = 0;
    // Sends a request that must come back unchanged (diagnostics).
    virtual void EchoExchange(const Frame& request) = 0;

    // The error for a Modbus exception code in a reply.
    static int ExceptionError(u8 code);

    std::shared_ptr<CCommPort> m_pPort;

private:
    Frame Request(u8 fc, u16 first, u16 second) const;
    // Address 0 is rejected before anything else, then a closed port.
    void CheckAddress(u16 address) const;
    void RequireOpenPort() const;
};
