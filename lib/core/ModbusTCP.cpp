/*
 * Builds Modbus/TCP requests in a stack buffer, hands them to the shared CSockEIO transport and
 * checks the bytes of the reply that follow its function code. Every public read, write,
 * diagnostic and probe goes through one of five private helpers (Read, WriteOne, WriteBlock,
 * Diagnose, Probe). Each helper creates a Request, appends its fields high byte first, and lets
 * Exchange set the length and pick the transport call. A non-null target puts six bytes in front
 * of the frame and sends it through the transport's target-addressed call. The K8K forms add an
 * offset to the standard function code.
 */
#include "core/ModbusTCP.h"

#include <cstring>

#include "core/FactoryDefaults.h"
#include "core/zv_errors.h"

// Starts at 0 and is shared by every framing, so each request takes a distinct value even across
// threads; the count wraps from 65535 back to 0.
std::atomic<u16> CModbusTCP::m_wTransID{0};

namespace {

constexpr long kTargetSize = 6;
// For a read request size is 12 (header, unit, function code, start and count), so the length
// field holds 12 - 6 = 6.
constexpr long kHeaderSize = 6;  // bytes in front of the length field's count
constexpr u8 kFcReadHolding = 3;
constexpr u8 kFcReadInput = 4;
constexpr u8 kFcReadCoils = 1;
constexpr u8 kFcReadInputs = 2;
constexpr u8 kFcWriteCoil = 5;
constexpr u8 kFcWriteReg = 6;
constexpr u8 kFcDiagnostics = 8;
constexpr u8 kFcWriteCoils = 15;
constexpr u8 kFcWriteRegs = 16;
// Read uses it to recognise a diagnostic sent with function code 108 as well as 8.
constexpr u8 kK8KOffset = 100;
constexpr u16 kCoilOn = 0xFF00;
// Wire addresses of the one-register read that Probe sends; each probe form picks one.
constexpr u16 kProbeAddress = 0x1000;
constexpr u16 kProbeAddress7355 = 0x6001;
constexpr u16 kProbeAddressK8K = 0x8000;

// Turns a 1-based address into the 0-based wire address: 1 becomes 0 and 40001 becomes 40000.
// Address 0 throws before the Request is built, so it takes no transaction id.
u16 WireAddress(u16 address) {
    if (address == 0) throw zv::kErrBadAddress;
    return u16(address - 1);
}

// Rounds up to whole bytes: 10 coils take (10 + 7) / 8 = 2 bytes, and 0 coils take 0.
u16 CoilBytes(u16 count) { return u16((count + 7) / 8); }

}  // namespace

// One request frame on the stack, with room for the six target bytes in
// front of it.
class CModbusTCP::Request {
public:
    // Only the target bytes and the 8-byte header are zeroed, which leaves protocol bytes 2 and 3
    // at 0. Later bytes are written before they are sent, because only size bytes go out.
    Request(u8 unit, u8 fc, u8* target) : target(target) {
        std::memset(buf, 0, kTargetSize + 8);
        frame[6] = unit;
        frame[7] = fc;
        // The transaction id is taken once the address has passed its test.
        const u16 id = m_wTransID.fetch_add(1, std::memory_order_relaxed);
        // The id's low byte goes into frame[0] and its high byte into frame[1].
        frame[0] = u8(id & 0xFF);
        frame[1] = u8(id >> 8);
    }
    // size starts at 8, past the header, unit and function code, and each field is appended after
    // the bytes already there.
    void Byte(u8 v) { frame[size++] = v; }
    void Word(u16 v) {
        frame[size++] = u8(v >> 8);
        frame[size++] = u8(v & 0xFF);
    }
    // Must run after the last field. The length counts everything after the first six bytes: unit,
    // function code and fields.
    void Finish() {
        const u16 length = u16(size - kHeaderSize);
        frame[4] = u8(length >> 8);
        frame[5] = u8(length & 0xFF);
    }

    u8 buf[CSockEIO::kReplySize];
    // frame sits six bytes into buf, so a target can be copied in front of it and the whole sent
    // from buf without moving the frame.
    u8* const frame = buf + kTargetSize;
    long size = 8;
    u8* const target;
};

// With no transport, every request throws kErrSendRecv and every probe returns 1.
CModbusTCP::CModbusTCP() : m_bOwner(0) {}

// Takes ownership of transport through the shared pointer and marks this framing as the one that
// closes the connection.
CModbusTCP::CModbusTCP(CSockEIO* transport, unsigned char unit) : m_pSock(transport), m_bOwner(1) {
    m_byUnitID = unit;
}

// Shares the other framing's transport but not its ownership; a null other leaves this framing
// without a transport.
CModbusTCP::CModbusTCP(CModbusTCP* other, unsigned char unit) : m_bOwner(0) {
    if (other != nullptr) m_pSock = other->m_pSock;
    m_byUnitID = unit;
}

// The owner closes the connection even while sharers still hold the
// transport object: they then fail with 2005 without touching a socket.
CModbusTCP::~CModbusTCP() {
    if (m_bOwner && m_pSock) m_pSock->Close();
}

// Sets the length, then sends either buf with the target in front (size + 6 bytes) or the bare
// frame. Returns the reply byte count that the transport stored in n, which stays 0 if it stored
// nothing.
long CModbusTCP::Exchange(Request& r, char* reply) {
    if (!m_pSock) throw zv::kErrSendRecv;
    r.Finish();
    long n = 0;
    if (r.target != nullptr) {
        std::memcpy(r.buf, r.target, kTargetSize);
        m_pSock->SendOPCCmd(reinterpret_cast<char*>(r.buf), r.size + kTargetSize, reply, &n, 1);
    } else {
        m_pSock->SendCommand(reinterpret_cast<char*>(r.frame), r.size, reply, &n);
    }
    return n;
}

// Single writes echo start and value; block writes start and count.
void CModbusTCP::WriteOne(u8 fc, u16 address, u16 value, u8* target) {
    const u16 start = WireAddress(address);
    Request r(m_byUnitID, fc, target);
    r.Word(start);
    r.Word(value);
    char reply[CSockEIO::kReplySize];
    const long n = Exchange(r, reply);
    // The reply, read from after its function code, must start with the request's first four field
    // bytes: start and value here, start and count in WriteBlock.
    if (n < 4 || std::memcmp(reply, r.frame + 8, 4) != 0) throw zv::kErrBadReply;
}

void CModbusTCP::WriteBlock(u8 fc, u16 address, u16 count, const u8* data, u8 size, u8* target) {
    const u16 start = WireAddress(address);
    Request r(m_byUnitID, fc, target);
    r.Word(start);
    r.Word(count);
    // The byte count follows start and count, and the data bytes follow it.
    r.Byte(size);
    std::memcpy(r.frame + r.size, data, size);
    r.size += size;
    char reply[CSockEIO::kReplySize];
    const long n = Exchange(r, reply);
    if (n < 4 || std::memcmp(reply, r.frame + 8, 4) != 0) throw zv::kErrBadReply;
}

// Reads coils into bits or registers into words. The caller's buffer is
// written only when the reply carries everything that was asked for.
void CModbusTCP::Read(u8 fc, u16 address, u16 count, u8* bits, u16* words, u8* target) {
    const u16 start = WireAddress(address);
    Request r(m_byUnitID, fc, target);
    if (target != nullptr) {
        // Function codes are checked only for target-addressed reads: bits need fc 1 or 2, and
        // words need fc 3 or 4.
        if (bits != nullptr && fc != kFcReadCoils && fc != kFcReadInputs) throw zv::kErrBadCoilFc;
        if (words != nullptr && fc != kFcReadHolding && fc != kFcReadInput) throw zv::kErrBadRegFc;
    }
    r.Word(start);
    r.Word(count);
    char reply[CSockEIO::kReplySize];
    const long n = Exchange(r, reply);
    const u8* p = reinterpret_cast<const u8*>(reply);
    if (bits != nullptr) {
        const long need = CoilBytes(count);
        // The first reply byte is skipped: for 10 coils need is 2, so n must be at least 3.
        if (n - 1 < need) throw zv::kErrBadReply;
        std::memcpy(bits, p + 1, size_t(need));
        return;
    }
    if (target == nullptr && (fc == kFcDiagnostics || fc == kFcDiagnostics + kK8KOffset)) {
        // Diagnostics through a register read: the echoed data field.
        if (n < 4) throw zv::kErrBadReply;
        // Bytes 0 and 1 are skipped; bytes 2 and 3 make the one word, high byte first.
        words[0] = u16(p[2] << 8 | p[3]);
        return;
    }
    // Each register takes two bytes after the first: 3 registers need n of at least 7, since (7 -
    // 1) / 2 = 3.
    if ((n - 1) / 2 < long(count)) throw zv::kErrBadReply;
    for (u16 i = 0; i < count; ++i) words[i] = u16(p[1 + 2 * i] << 8 | p[2 + 2 * i]);
}

// The reply is not examined, so only a failing exchange, such as one with no transport, throws.
void CModbusTCP::Diagnose(u8 fc, u16 subfunction, u16 data, u8* target) {
    Request r(m_byUnitID, fc, target);
    r.Word(subfunction);
    r.Word(data);
    char reply[CSockEIO::kReplySize];
    Exchange(r, reply);
}

// Unlike Exchange, a missing transport gives 1 instead of throwing, and the transport's result is
// returned unchanged.
int CModbusTCP::Probe(u8 fc, u16 wireAddress, u32 ms, u8* target) {
    Request r(m_byUnitID, fc, target);
    r.Word(wireAddress);
    r.Word(1);
    r.Finish();
    if (!m_pSock) return 1;
    if (target != nullptr) {
        std::memcpy(r.buf, target, kTargetSize);
        return m_pSock->CheckConnection(reinterpret_cast<char*>(r.buf), ms, reinterpret_cast<char*>(target));
    }
    return m_pSock->CheckConnection(reinterpret_cast<char*>(r.frame), ms);
}

void CModbusTCP::ReadCoils(u8 fc, u16 address, u16 count, u8* bits) {
    Read(fc, address, count, bits, nullptr, nullptr);
}
void CModbusTCP::WriteCoils(u16 address, u16 count, u8* bits) {
    WriteBlock(kFcWriteCoils, address, count, bits, u8(CoilBytes(count)), nullptr);
}
void CModbusTCP::WriteCoil(u16 address, u8 on) {
    // Only bit 0 of on counts: 2 writes off and 3 writes on.
    WriteOne(kFcWriteCoil, address, (on & 1) ? kCoilOn : 0, nullptr);
}
void CModbusTCP::WriteReg(u16 address, u16 value) { WriteOne(kFcWriteReg, address, value, nullptr); }
void CModbusTCP::ReadRegs(u8 fc, u16 address, u16 count, u16* words) {
    Read(fc, address, count, nullptr, words, nullptr);
}

namespace {
// Register values in wire order: size bytes, high byte first.
struct WireWords {
    // Splits size / 2 words into bytes, high byte first: 0x1234 becomes 0x12, 0x34.
    WireWords(const u16* words, u8 size) {
        for (int i = 0; i < size / 2; ++i) {
            bytes[2 * i] = u8(words[i] >> 8);
            bytes[2 * i + 1] = u8(words[i] & 0xFF);
        }
    }
    u8 bytes[256];
};
}  // namespace

void CModbusTCP::WriteRegs(u16 address, u16 count, u16* words) {
    // The plain form is the K8K form with offset 0, so it sends function code 16.
    WriteRegs_K8K(0, address, count, words);
}

void CModbusTCP::InitData() { zv::InitDataTcp(*this); }

int CModbusTCP::CheckConnection(u32 ms) { return Probe(kFcReadHolding, kProbeAddress, ms, nullptr); }
void CModbusTCP::Diagnostics(u16 subfunction, u16 data) {
    Diagnose(kFcDiagnostics, subfunction, data, nullptr);
}
int CModbusTCP::CheckConnection7355(u32 ms) { return Probe(kFcReadHolding, kProbeAddress7355, ms, nullptr); }

void CModbusTCP::ReadCoils(u8 fc, u16 address, u16 count, u8* bits, u8* target) {
    Read(fc, address, count, bits, nullptr, target);
}
void CModbusTCP::WriteCoils(u16 address, u16 count, u8* bits, u8* target) {
    WriteBlock(kFcWriteCoils, address, count, bits, u8(CoilBytes(count)), target);
}
void CModbusTCP::WriteCoil(u16 address, u8 on, u8* target) {
    WriteOne(kFcWriteCoil, address, (on & 1) ? kCoilOn : 0, target);
}
void CModbusTCP::WriteReg(u16 address, u16 value, u8* target) { WriteOne(kFcWriteReg, address, value, target); }
void CModbusTCP::ReadRegs(u8 fc, u16 address, u16 count, u16* words, u8* target) {
    Read(fc, address, count, nullptr, words, target);
}
void CModbusTCP::WriteRegs(u16 address, u16 count, u16* words, u8* target) {
    // Two bytes per register: 3 registers give a byte count of 6.
    const u8 size = u8(2 * count);
    WireWords wire(words, size);
    WriteBlock(kFcWriteRegs, address, count, wire.bytes, size, target);
}
int CModbusTCP::CheckConnection(u32 ms, u8* target) { return Probe(kFcReadHolding, kProbeAddress, ms, target); }
void CModbusTCP::Diagnostics(u16 subfunction, u16 data, u8* target) {
    Diagnose(kFcDiagnostics, subfunction, data, target);
}

void CModbusTCP::WriteCoil_K8K(u8 offset, u16 address, u8 on) {
    // With offset 100, function code 5 becomes 105; the echo check is the same as for the standard
    // code.
    WriteOne(u8(kFcWriteCoil + offset), address, (on & 1) ? kCoilOn : 0, nullptr);
}
void CModbusTCP::WriteCoils_K8K(u8 offset, u16 address, u16 count, u8* bits) {
    WriteBlock(u8(kFcWriteCoils + offset), address, count, bits, u8(CoilBytes(count)), nullptr);
}
void CModbusTCP::WriteReg_K8K(u8 offset, u16 address, u16 value) {
    WriteOne(u8(kFcWriteReg + offset), address, value, nullptr);
}
void CModbusTCP::WriteRegs_K8K(u8 offset, u16 address, u16 count, u16* words) {
    const u8 size = u8(2 * count);
    WireWords wire(words, size);
    WriteBlock(u8(kFcWriteRegs + offset), address, count, wire.bytes, size, nullptr);
}
int CModbusTCP::CheckConnection_K8K(u32 ms, u8 offset) {
    return Probe(u8(kFcReadHolding + offset), kProbeAddressK8K, ms, nullptr);
}
void CModbusTCP::Diagnostics_K8K(u8 offset, u16 subfunction, u16 data) {
    Diagnose(u8(kFcDiagnostics + offset), subfunction, data, nullptr);
}

// Only the first character counts: "A7" gives 10 and "9" gives 9, while '0', a null text or any
// non-hex character gives 0.
void CModbusTCP::HexAscToInt(char* text, u16* value) {
    const char c = text != nullptr ? text[0] : '\0';
    if (c >= '1' && c <= '9') {
        *value = u16(c - '0');
    } else if (c >= 'A' && c <= 'F') {
        *value = u16(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
        *value = u16(c - 'a' + 10);
    } else {
        *value = 0;
    }
}
