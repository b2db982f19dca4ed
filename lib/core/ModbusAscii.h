// Modbus ASCII framing: ':' + upper-case hexadecimal + LRC + CR LF. Echoes
// are compared as text, so a device must answer in upper case; decoding of
// data and LRC takes both cases.
#pragma once
#include <string>

#include "core/ModbusSerial.h"

class CModbusAscii : public CModbusSerial {
public:
    CModbusAscii(std::shared_ptr<CCommPort> port, unsigned char unit);

    // Two's complement of the 8-bit sum of the bytes (0 for none).
    static unsigned char LRC(const unsigned char* data, unsigned int len);
    // Value of one hexadecimal digit, either case; 0 for anything else.
    static unsigned char HexToByte(char c);
    // Value of a text of hexadecimal digits, kept to 8 bits.
    static unsigned char HexsToByte(const char* text);

protected:
    Frame ReadExchange(const Frame& request, size_t coil_bytes) override;
    void WriteExchange(const Frame& request) override;
    void EchoExchange(const Frame& request) override;

private:
    // The longest text (123 registers, or 1968 coils) is 511 characters with CR LF.
    static constexpr unsigned int kTextBuffer = 512;

    struct Reply {
        char text[kTextBuffer + 1];  // room for the zero after CR LF
        size_t n;                    // characters read, CR LF included
    };

    // Writes the request as text and reads the reply; returns the text sent.
    std::string Exchange(const Frame& request, Reply* reply);
    // How much of a write echo is compared as text: ':', unit, fc, start and
    // the second field; for a single register also the first LRC digit, for
    // a single coil the whole LRC.
    static size_t EchoChars(u8 fc);
    // The byte in the two characters at text.
    static u8 Pair(const char* text);
    static Frame Decode(const char* text, size_t bytes);
};
