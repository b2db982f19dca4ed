/*
 * Implements the CModbus operations shared by the serial framings. Each operation checks its
 * address and function code and makes sure the shared port is open. It converts the 1-based
 * address to the 0-based one used on the wire and builds a binary request of unit, fc and two
 * big-endian 16-bit fields. The subclass's ReadExchange, WriteExchange or EchoExchange then
 * frames, sends and checks it, so this level only packs data and unpacks returned bytes. The
 * target-addressed forms do nothing, and InitData runs the serial factory-default sequence.
 */
#include "core/ModbusSerial.h"

#include <string.h>

#include <utility>

#include "core/FactoryDefaults.h"
#include "core/zv_errors.h"

namespace {

constexpr u16 kCoilOn = 0xFF00;

// Fields are big-endian, high byte first, as in Modbus.
void Put16(std::vector<u8>& f, u16 v) {
    f.push_back(static_cast<u8>(v >> 8));
    f.push_back(static_cast<u8>(v & 0xFF));
}

}  // namespace

CModbusSerial::CModbusSerial(std::shared_ptr<CCommPort> port, unsigned char unit)
    : m_pPort(std::move(port)) {
    SetUnitID(unit);
}

// The port belongs to the port table; this framing only drops its share.
CModbusSerial::~CModbusSerial() {}

// Codes 1 to 4 and 6 become kErrModbusException plus the code, so 2 gives that base + 2; any other
// code counts as a bad reply.
int CModbusSerial::ExceptionError(u8 code) {
    switch (code) {
        case 1: case 2: case 3: case 4: case 6:
            return zv::kErrModbusException + code;
        default:
            return zv::kErrSerialBadReply;
    }
}

void CModbusSerial::CheckAddress(u16 address) const {
    // Address 0 is rejected because address - 1 would wrap to 0xFFFF.
    if (address == 0) throw zv::kErrBadAddress;
}

void CModbusSerial::RequireOpenPort() const {
    // A missing or closed port is reported as a time-out.
    if (!m_pPort || !m_pPort->IsOpen()) throw zv::kErrSerialTimeout;
}

CModbusSerial::Frame CModbusSerial::Request(u8 fc, u16 first, u16 second) const {
    Frame f;
    f.reserve(16);
    f.push_back(m_byUnitID);
    f.push_back(fc);
    Put16(f, first);
    Put16(f, second);
    return f;
}

void CModbusSerial::ReadCoils(u8 fc, u16 address, u16 count, u8* bits) {
    CheckAddress(address);
    if (fc != kFcReadCoils && fc != kFcReadDiscretes) throw zv::kErrBadCoilFc;
    RequireOpenPort();
    // Eight coils fit in a byte, rounded up, so 10 coils need 2 bytes.
    const size_t want = (static_cast<size_t>(count) + 7) / 8;
    Frame data = ReadExchange(Request(fc, u16(address - 1), count), want);
    // Fewer coil bytes than asked for would leave stale data behind.
    if (data.size() < want) throw zv::kErrSerialBadReply;
    // When count is 0, want is 0 and bits is not touched.
    if (want) memcpy(bits, data.data(), want);
}

void CModbusSerial::ReadRegs(u8 fc, u16 address, u16 count, u16* words) {
    CheckAddress(address);
    if (fc != kFcReadHoldings && fc != kFcReadInputs) throw zv::kErrBadRegFc;
    RequireOpenPort();
    Frame data = ReadExchange(Request(fc, u16(address - 1), count), 0);
    // Three registers need at least 6 data bytes.
    if (data.size() / 2 < count) throw zv::kErrSerialBadReply;
    for (size_t i = 0; i < count; ++i)
        words[i] = static_cast<u16>(data[2 * i] << 8 | data[2 * i + 1]);
}

void CModbusSerial::WriteCoil(u16 address, u8 on) {
    CheckAddress(address);
    RequireOpenPort();
    // Only bit 0 of on counts: it sends 0xFF00 for on and 0 for off.
    WriteExchange(Request(kFcWriteCoil, u16(address - 1), (on & 1) ? kCoilOn : 0));
}

void CModbusSerial::WriteReg(u16 address, u16 value) {
    CheckAddress(address);
    RequireOpenPort();
    WriteExchange(Request(kFcWriteReg, u16(address - 1), value));
}

void CModbusSerial::WriteCoils(u16 address, u16 count, u8* bits) {
    CheckAddress(address);
    RequireOpenPort();
    Frame f = Request(kFcWriteCoils, u16(address - 1), count);
    // bits must supply this many bytes, e.g. 2 for 10 coils.
    const u8 b = static_cast<u8>((count + 7) / 8);
    f.push_back(b);
    f.insert(f.end(), bits, bits + b);
    WriteExchange(f);
}

void CModbusSerial::WriteRegs(u16 address, u16 count, u16* words) {
    CheckAddress(address);
    RequireOpenPort();
    Frame f = Request(kFcWriteRegs, u16(address - 1), count);
    f.push_back(static_cast<u8>(2 * count));
    for (size_t i = 0; i < count; ++i) Put16(f, words[i]);
    WriteExchange(f);
}

void CModbusSerial::Diagnostics(u16 subfunction, u16 data) {
    RequireOpenPort();
    // There is no address check; subfunction and data go out as given.
    EchoExchange(Request(kFcDiagnostics, subfunction, data));
}

void CModbusSerial::InitData() { zv::InitDataSerial(*this); }

// The target-addressed forms do nothing on a serial line.
void CModbusSerial::ReadCoils(u8, u16, u16, u8*, u8*) {}
void CModbusSerial::WriteCoils(u16, u16, u8*, u8*) {}
void CModbusSerial::WriteCoil(u16, u8, u8*) {}
void CModbusSerial::WriteReg(u16, u16, u8*) {}
void CModbusSerial::ReadRegs(u8, u16, u16, u16*, u8*) {}
void CModbusSerial::WriteRegs(u16, u16, u16*, u8*) {}
void CModbusSerial::Diagnostics(u16, u16, u8*) {}
