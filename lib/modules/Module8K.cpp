#include "modules/Module8K.h"

#include <arpa/inet.h>

#include <cstdio>

#include "core/zv_errors.h"
#include "modules/DeviceWords.h"

// ---- function-code selection -------------------------------------------

u8 CModule8K::TakeWriteOffset() {
    if (m_bStdFcOnce) {
        m_bStdFcOnce = false;
        return 0;
    }
    return m_byFcOffset;
}

u8 CModule8K::TakeReadCode(u8 fc) {
    if (m_bStdFcOnce) {
        m_bStdFcOnce = false;
        return fc;
    }
    return u8(fc + m_byFcOffset);
}

// ---- primitives ----------------------------------------------------------

void CModule8K::ReadCoils(u8 fc, u16 start, u16 count, u8* bits) {
    m_pModbus->ReadCoils(TakeReadCode(fc), start, count, bits);
}

void CModule8K::ReadRegs(u8 fc, u16 start, u16 count, u16* words) {
    m_pModbus->ReadRegs(TakeReadCode(fc), start, count, words);
}

void CModule8K::WriteCoils(u16 start, u16 count, u8* bits) {
    const u8 offset = TakeWriteOffset();
    if (count < 2)
        m_pModbus->WriteCoil_K8K(offset, start, bits[0]);
    else
        m_pModbus->WriteCoils_K8K(offset, start, count, bits);
}

void CModule8K::WriteReg(u16 address, u16 value) {
    m_pModbus->WriteReg_K8K(TakeWriteOffset(), address, value);
}

void CModule8K::WriteRegs(u16 start, u16 count, u16* words) {
    const u8 offset = TakeWriteOffset();
    if (count < 2)
        m_pModbus->WriteReg_K8K(offset, start, words[0]);
    else
        m_pModbus->WriteRegs_K8K(offset, start, count, words);
}

// ---- module services -----------------------------------------------------

// The probe, restart and reset always use the private codes and leave the
// one-shot flag as it is.
int CModule8K::ECheckConnection(u32 ms) { return m_pModbus->CheckConnection_K8K(ms, m_byFcOffset); }

void CModule8K::Restart() { m_pModbus->Diagnostics_K8K(m_byFcOffset, 1, 0xFF00); }

void CModule8K::Reset() { m_pModbus->Diagnostics_K8K(m_byFcOffset, 1, 0x55AA); }

// Through the primitive: private code 104 unless the flag is set.
void CModule8K::ReadFirmwareRevision(u8* out) { zv::ReadRevisionBytes(*this, m_wFwRevBase, out); }

void CModule8K::ReadFirmwareDate(u16* out) { zv::ReadFirmwareDateBcd(*this, m_wFwDateBase, out); }

// The address a.b.c.d lies in two registers as a*256 + b, c*256 + d.
// Text the address parser rejects gives the all-ones address.
void CModule8K::ChangeIP(char* text) {
    if (text == nullptr) throw zv::kErrBadCount;
    const in_addr_t addr = inet_addr(text);
    const u8* b = reinterpret_cast<const u8*>(&addr);
    u16 w[2] = {u16(b[0] << 8 | b[1]), u16(b[2] << 8 | b[3])};
    WriteRegs(u16(m_wIPBase + 1), 2, w);
}

// The module serves its address in two input registers, each holding two
// bytes low byte first: a.b.c.d is b*256 + a, d*256 + c.
void CModule8K::ReadIP(char* out) {
    if (out == nullptr) throw zv::kErrBadCount;
    u16 w[2];
    ReadRegs(4, u16(m_wIPBase + 1), 2, w);
    std::snprintf(out, 16, "%u.%u.%u.%u", unsigned(w[0] & 0xFF), unsigned(w[0] >> 8), unsigned(w[1] & 0xFF),
                  unsigned(w[1] >> 8));
}

void CModule8K::ClearSafeStatus() {
    if (!m_bSafeStatus) throw zv::kErrNotSupported;
    WriteReg(u16(m_wSafeStatusReg + 1), 0);
}

int CModule8K::GetSafeStatus() {
    if (!m_bSafeStatus) throw zv::kErrNotSupported;
    u16 value = 0;
    ReadRegs(3, u16(m_wSafeStatusReg + 1), 1, &value);
    if (value > 1) throw zv::kErrBadReadBack;
    return value;
}
