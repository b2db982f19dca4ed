#include "core/ModbusRTU.h"

#include <string.h>

#include <array>
#include <utility>

#include "core/zv_errors.h"

namespace {

// The two tables of the table-driven Modbus CRC-16 (reflected polynomial
// 0xA001): for each index, the byte sent first and the byte sent second of
// the CRC of that one byte.
struct CrcTables {
    std::array<u8, 256> hi;
    std::array<u8, 256> lo;
};

constexpr CrcTables MakeCrcTables() {
    CrcTables t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
        t.hi[i] = static_cast<u8>(crc & 0xFF);
        t.lo[i] = static_cast<u8>(crc >> 8);
    }
    return t;
}

constexpr CrcTables kCrcTables = MakeCrcTables();
constexpr const std::array<u8, 256>& auchCRCHi = kCrcTables.hi;
constexpr const std::array<u8, 256>& auchCRCLo = kCrcTables.lo;
static_assert(auchCRCHi[1] == 0xC1 && auchCRCLo[1] == 0xC0 && auchCRCHi[255] == 0x40 &&
                  auchCRCLo[255] == 0x40,
              "Modbus CRC tables");

constexpr size_t kEchoLength = 8;      // fc 5, 6 and 8: the whole request comes back
constexpr size_t kBlockEchoHead = 6;   // fc 15, 16: unit, fc, start, count

}  // namespace

CModbusRTU::CModbusRTU(std::shared_ptr<CCommPort> port, unsigned char unit)
    : CModbusSerial(std::move(port), unit) {}

void CModbusRTU::CRC16(const unsigned char* data, unsigned int len, unsigned char* hi,
                       unsigned char* lo) {
    u8 h = 0xFF, l = 0xFF;
    for (unsigned int i = 0; i < len; ++i) {
        u8 index = h ^ data[i];
        h = l ^ auchCRCHi[index];
        l = auchCRCLo[index];
    }
    *hi = h;
    *lo = l;
}

void CModbusRTU::CheckCrc(const u8* reply, size_t len) {
    u8 hi, lo;
    CRC16(reply, static_cast<unsigned int>(len), &hi, &lo);
    if (reply[len] != hi || reply[len + 1] != lo) throw zv::kErrSerialBadReply;
}

CModbusRTU::Frame CModbusRTU::Send(const Frame& request) {
    Frame f = request;
    u8 hi, lo;
    CRC16(f.data(), static_cast<unsigned int>(f.size()), &hi, &lo);
    f.push_back(hi);
    f.push_back(lo);
    m_pPort->WriteBuffer(f.data(), static_cast<unsigned int>(f.size()));
    return f;
}

void CModbusRTU::ReadHead(u8 fc, u8* reply) {
    m_pPort->ReadBytes(reply, 3);
    if (reply[0] != m_byUnitID) throw zv::kErrSerialBadReply;
    // The CRC of an exception reply stays unread: the next write flushes it.
    if (reply[1] == (fc | 0x80)) throw ExceptionError(reply[2]);
    if (reply[1] != fc) throw zv::kErrSerialBadReply;
}

CModbusRTU::Frame CModbusRTU::ReadExchange(const Frame& request, size_t coil_bytes) {
    const u8 fc = request[1];
    Send(request);
    if (fc == kFcReadCoils || fc == kFcReadDiscretes) {
        // Coil replies are taken by the size asked for, not the byte count.
        Frame reply(3 + coil_bytes + 2);
        ReadHead(fc, reply.data());
        m_pPort->ReadBytes(reply.data() + 3, static_cast<unsigned int>(coil_bytes + 2));
        CheckCrc(reply.data(), 3 + coil_bytes);
        return Frame(reply.begin() + 3, reply.begin() + 3 + coil_bytes);
    }
    u8 reply[kReplyBuffer];
    ReadHead(fc, reply);
    const size_t b = reply[2];
    m_pPort->ReadBytes(reply + 3, static_cast<unsigned int>(b + 2));
    CheckCrc(reply, 3 + b);
    return Frame(reply + 3, reply + 3 + b);
}

void CModbusRTU::WriteExchange(const Frame& request) {
    const u8 fc = request[1];
    Frame sent = Send(request);
    u8 reply[kEchoLength];
    ReadHead(fc, reply);
    m_pPort->ReadBytes(reply + 3, kEchoLength - 3);
    // A single write (an 8-byte frame) comes back whole, CRC included.
    if (sent.size() == kEchoLength) {
        if (memcmp(reply, sent.data(), kEchoLength) != 0) throw zv::kErrSerialBadReply;
        return;
    }
    if (memcmp(reply, sent.data(), kBlockEchoHead) != 0) throw zv::kErrSerialBadReply;
    CheckCrc(reply, kBlockEchoHead);
}

// An exception reply is shorter than the echo: it ends in the time-out.
void CModbusRTU::EchoExchange(const Frame& request) {
    Frame sent = Send(request);
    u8 reply[kEchoLength];
    m_pPort->ReadBytes(reply, kEchoLength);
    if (memcmp(reply, sent.data(), kEchoLength) != 0) throw zv::kErrSerialBadReply;
}
