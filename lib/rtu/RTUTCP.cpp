/*
 * Builds and exchanges the frames of one RTU connection. Each frame is a header filled by
 * SetHeaderData (four-byte tag, version, data length plus 6, sequence and function code, each
 * 16-bit field little-endian), then the data, then a CRC16 over both. SendCommand builds into the
 * member buffer and either hands it to the owned socket or, when gateway mode is on, a module is
 * set and the code is not 30700, passes it to that module's SendCmdByGateway. Every frame built,
 * acknowledgements included, takes the next sequence number.
 */
#include "rtu/RTUTCP.h"

#include <cstring>

#include "core/RtuCrc.h"
#include "core/zv_errors.h"
#include "rtu/ModuleRTU.h"

using namespace zvrtu;

namespace {

// Low byte first: 0x1234 is stored as 0x34, 0x12.
void PutLe16(u8* p, u16 v) {
    p[0] = u8(v);
    p[1] = u8(v >> 8);
}

// Function codes whose frames carry no data whatever the caller passes.
bool CarriesNoData(u16 function) {
    return function == 30002 || function == 30003 || function == 30009 || function == 30018;
}

// The size check comes before the copy, so an oversized reply leaves out and *length untouched.
void CopyOut(const u8* data, long n, u8* out, long capacity, long* length) {
    if (n > capacity) throw zv::kErrBadReply;
    std::memcpy(out, data, size_t(n));
    *length = n;
}

}  // namespace

CRTUTCP::CRTUTCP() = default;

CRTUTCP::CRTUTCP(CZvrtuSockEIO* socket, u16 version) : m_pSocket(socket), m_wVersion(version) {}

CRTUTCP::~CRTUTCP() { delete m_pSocket; }

void CRTUTCP::SetHeaderData(_PGM_HEADER* header, u16 function, u16 dataLength) {
    u8* p = reinterpret_cast<u8*>(header);
    std::memcpy(p, "DAC?", 4);
    PutLe16(p + 4, m_wVersion);
    // The length field is the data count plus 6: 10 data bytes give 16.
    PutLe16(p + 6, u16(dataLength + 6));
    PutLe16(p + 8, m_wSequence);
    PutLe16(p + 10, function);
    // The u16 cast wraps the counter, so 65535 is followed by 0.
    m_wSequence = u16(m_wSequence + 1);
}

long CRTUTCP::BuildFrame(u16 function, const u8* data, long dataLength, u8* out) {
    // Zeroing comes before the range check, so for these codes neither the data pointer nor an
    // oversized length matters.
    if (CarriesNoData(function)) dataLength = 0;
    if (dataLength < 0 || dataLength > kMaxData) throw zv::kErrBadCount;
    SetHeaderData(reinterpret_cast<_PGM_HEADER*>(out), function, u16(dataLength));
    if (dataLength > 0) std::memcpy(out + kHeaderSize, data, size_t(dataLength));
    const long crcAt = kHeaderSize + dataLength;
    // The CRC covers header and data and goes in the two bytes right after the data; the frame
    // length adds kCrcSize to that offset.
    modbus_rtu_crc16(out, unsigned(crcAt), out + crcAt, out + crcAt + 1);
    return crcAt + kCrcSize;
}

void CRTUTCP::SendCommand(u16 function, const u8* data, long dataLength, u8* reply, long capacity,
                          long* replyLength) {
    if (m_pSocket == nullptr) throw zv::kErrSendRecv;
    const long length = BuildFrame(function, data, dataLength, m_Frame);
    // The frame is built, and the sequence advanced, before the choice of route, so a gateway
    // exchange wraps a complete inner frame; a 30700 frame itself always takes the direct route.
    if (m_bGateway && function != kFcGateway && m_pModule != nullptr) {
        int n = 0;
        m_pModule->SendCmdByGateway(m_GatewayMac, m_Frame, int(length), reply, int(capacity), n);
        *replyLength = n;
        return;
    }
    const u8* got = nullptr;
    long n = 0;
    // The socket is told whether gateway mode is on even on the direct route.
    m_pSocket->SendCommand(m_Frame, length, &got, &n, m_bGateway != 0);
    CopyOut(got, n, reply, capacity, replyLength);
}

void CRTUTCP::RecvResponseData(u16 function, u8* data, long capacity, long* length) {
    if (m_pSocket == nullptr) throw zv::kErrSendRecv;
    const u8* got = nullptr;
    long n = 0;
    m_pSocket->RecvData(function, &got, &n);
    CopyOut(got, n, data, capacity, length);
}

void CRTUTCP::SendAckResponseData(u16 function, u16 value) {
    if (m_pSocket == nullptr) throw zv::kErrSendRecv;
    u8 data[2];
    PutLe16(data, value);
    // Sized for exactly 2 data bytes plus header and CRC.
    u8 frame[kHeaderSize + 2 + kCrcSize];
    const long length = BuildFrame(function, data, 2, frame);
    m_pSocket->SendData(function, frame, length);
}

void CRTUTCP::SetByGatewayMacAddress(const u8 address[6]) { std::memcpy(m_GatewayMac, address, 6); }

// Reads only the first character; anything that is not a hex digit gives 0, so "G" and "0" both
// give 0.
void CRTUTCP::HexAscToInt(const char* c, u16* value) {
    const char ch = *c;
    if (ch >= '0' && ch <= '9') *value = u16(ch - '0');
    else if (ch >= 'A' && ch <= 'F') *value = u16(ch - 'A' + 10);
    else if (ch >= 'a' && ch <= 'f') *value = u16(ch - 'a' + 10);
    else *value = 0;
}
