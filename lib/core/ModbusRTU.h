// Modbus RTU framing: binary frames with a CRC-16, one request and its reply
// at a time on a serial port that several framings (units) may share.
#pragma once
#include "core/ModbusSerial.h"

class CModbusRTU : public CModbusSerial {
public:
    CModbusRTU(std::shared_ptr<CCommPort> port, unsigned char unit);

    // CRC-16 of Modbus RTU: *hi is the byte sent first, *lo the second.
    // An empty text gives FF FF.
    static void CRC16(const unsigned char* data, unsigned int len, unsigned char* hi,
                      unsigned char* lo);

protected:
    Frame ReadExchange(const Frame& request, size_t coil_bytes) override;
    void WriteExchange(const Frame& request) override;
    void EchoExchange(const Frame& request) override;

private:
    // A register reply: unit, fc, byte count, up to 255 data bytes, CRC.
    static constexpr size_t kReplyBuffer = 3 + 255 + 2;

    // Appends the CRC and writes the frame; returns the frame as sent.
    Frame Send(const Frame& request);
    // Reads unit, fc and the third byte; throws on a wrong unit or fc and on
    // an exception reply.
    void ReadHead(u8 fc, u8* reply);
    static void CheckCrc(const u8* reply, size_t len);
};
