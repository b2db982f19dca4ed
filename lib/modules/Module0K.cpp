// V0K unit object: models, primitives (plain or relayed) and unit services.
#include "modules/Module0K.h"

#include <cstring>

#include "modules/ChannelWrites.h"
#include "modules/DeviceWords.h"
#include "modules/Module8K.h"

namespace {

constexpr u16 X = CModule0K::kNone;
constexpr u8 kFcReadHolding = 3;
constexpr u8 kFcReadInput = 4;
constexpr u16 kDiagRestart = 1;
constexpr u16 kRestartData = 0xFF00;
constexpr u16 kResetData = 0x55AA;
char* const kAnyTarget = nullptr;  // the target-id set does not read it

// clang-format off
const CModule0K::Map kMap0975 = {
    /* AI AO DI DO DIO RTD TC Cnt Pulse */ 1, 0, 1, 1, 1, 0, 0, 1, 1,
    /* 32-bit pulse width, logic start, safe status */ 1, 1, 1,
    /* DI DIO Cnt DO Pulse */ 8, 8, 8, 10, 10,
    /* AI AO RTD TC */ 4, 0, 0, 0,
    /* internal registers: count, base */ 24, 0x150,
    /* counter trigger words, save on power fail, DO power-on delay */ 0xEC, 0x90, 0x118,
    /* caller IDs, divisor */ 5, 1000.0f,
    /* firmware revision, date */ 0x1006, 0x1007,
    /* DI, DO, DO safe, AI values */ 0, 0, 0x18, 0x18,
    /* DI mode, DI filter, DO mode, DO power-on */ 0x60, 0x54, 0x48, 0xC,
    /* counter value, clear, overflow, filter, start */ 0, 0x54, 0x60, 0x54, 0x48,
    /* counter trigger, power-on, safe */ 0x6C, 0x78, 0x84,
    /* pulse width 1, width 2, count, start */ 0x30, 0x18, 0, 0x24,
    /* pulse power-on, safe */ 0x30, 0x3C,
    /* AI min, reset min, max, reset max, ranges, status */ 0x1C, 0x100, 0x20, 0x104, 0x200, 0x6C,
    /* safe status, logic start */ 0x100F, 0x1026,
    /* DIO modes */ 0x9C,
    /* relay reset time, total, current, reset */ 0x26, 0x24, 0x2301, 0x2301,
    /* caller IDs */ 8464,
    /* GPRS signal */ 0x1019,
    /* expansion counters */ {0x30F2, 0x24E9},
    /* expansion AI extremes */ {0x31CF, 0x31D7, 0x31DF, 0x31E7, 0x31EF, 0x31F7, 0x11C},
    /* expansion AI float */ 0x10,
    /* VC base, count, flag */ 0x30AE, 10, 1,
    /* work-internal */ 0x3227,
};

const CModule0K::Map kMap0983 = {
    /* AI AO DI DO DIO RTD TC Cnt Pulse */ 0, 0, 1, 1, 1, 0, 0, 1, 1,
    /* 32-bit pulse width, logic start, safe status */ 1, 1, 1,
    /* DI DIO Cnt DO Pulse */ 12, 4, 12, 12, 12,
    /* AI AO RTD TC */ 0, 0, 0, 0,
    /* internal registers: count, base */ 24, 0x150,
    /* counter trigger words, save on power fail, DO power-on delay */ 0xEC, 0x90, X,
    /* caller IDs, divisor */ 5, 1000.0f,
    /* firmware revision, date */ 0x1006, 0x1007,
    /* DI, DO, DO safe, AI values */ 0, 0, 0x18, X,
    /* DI mode, DI filter, DO mode, DO power-on */ 0x60, 0x54, 0x48, 0xC,
    /* counter value, clear, overflow, filter, start */ 0, 0x54, 0x60, 0x54, 0x48,
    /* counter trigger, power-on, safe */ 0x6C, 0x78, 0x84,
    /* pulse width 1, width 2, count, start */ 0x30, 0x18, 0, 0x24,
    /* pulse power-on, safe */ 0x30, 0x3C,
    /* AI min, reset min, max, reset max, ranges, status */ X, X, X, X, X, X,
    /* safe status, logic start */ 0x100F, 0x1026,
    /* DIO modes */ 0xA4,
    /* relay reset time, total, current, reset */ X, X, X, X,
    /* caller IDs */ 8464,
    /* GPRS signal */ 0x1019,
    /* expansion counters */ {0x30F2, 0x24E9},
    /* expansion AI extremes */ {0x31CF, 0x31D7, 0x31DF, 0x31E7, 0x31EF, 0x31F7, 0x11C},
    /* expansion AI float */ 0x10,
    /* VC base, count, flag */ 0x30AE, 10, 1,
    /* work-internal */ X,
};

// Reported module-type id -> model and sub-ID.
struct IdRow { u16 id; bool v0983; u32 subID; };
const IdRow kIds[] = {
    {0x100, false, 0x10001}, {0x105, false, 0x10001},
    {0x102, false, 1}, {0x104, false, 1}, {0x0975, false, 1},
    {0x106, false, 2}, {0x108, false, 2}, {0x10C, false, 2}, {0x110, false, 2},
    {0x109, false, 0x10002}, {0x10B, false, 0x10002}, {0x10E, false, 0x10002}, {0x112, false, 0x10002},
    {0x114, false, 0},
    {0x101, true, 0x10001},
    {0x0983, true, 1},
    {0x107, true, 2}, {0x10D, true, 2}, {0x111, true, 2},
    {0x10A, true, 0x10002}, {0x10F, true, 0x10002}, {0x113, true, 0x10002},
    {0x103, true, 0},
};
// clang-format on

}  // namespace

CModule0K::CModule0K(CModbus* framing, const Map& map) : m_pModbus(framing), m_map(map) {}

CV0975::CV0975(CModbus* framing) : CModule0K(framing, kMap0975) {}
CV0983::CV0983(CModbus* framing) : CModule0K(framing, kMap0983) {}

// The framing goes once, with the unit; the slot objects only share it.
CModule0K::~CModule0K() {
    delete m_pModbus;
    for (CModule8K* slot : m_vSlots) delete slot;
}

CModule0K* CModule0K::Create(u16 id, CModbus* framing) {
    for (const IdRow& row : kIds) {
        if (row.id != id) continue;
        CModule0K* unit = row.v0983 ? static_cast<CModule0K*>(new CV0983(framing)) : new CV0975(framing);
        unit->m_dwSubID = row.subID;
        return unit;
    }
    return nullptr;
}

void CModule0K::SetRelayMAC(const u8* mac) {
    std::memcpy(m_byRelayMAC, mac, sizeof m_byRelayMAC);
    m_bRelay = 1;
}

// ---- primitives ------------------------------------------------------------

// The plain set: relayed, the target-id set; else the plain framing.
void CModule0K::ReadCoils(u8 fc, u16 start, u16 count, u8* bits) {
    if (m_bRelay) return ReadCoils(fc, start, count, bits, kAnyTarget);
    m_pModbus->ReadCoils(fc, start, count, bits);
}

void CModule0K::WriteCoils(u16 start, u16 count, u8* bits) {
    if (m_bRelay) return WriteCoils(start, count, bits, kAnyTarget);
    if (count < 2)
        m_pModbus->WriteCoil(start, bits[0]);
    else
        m_pModbus->WriteCoils(start, count, bits);
}

void CModule0K::ReadRegs(u8 fc, u16 start, u16 count, u16* values) {
    if (m_bRelay) return ReadRegs(fc, start, count, values, kAnyTarget);
    m_pModbus->ReadRegs(fc, start, count, values);
}

void CModule0K::WriteReg(u16 address, u16 value) {
    if (m_bRelay) return WriteReg(address, value, kAnyTarget);
    m_pModbus->WriteReg(address, value);
}

void CModule0K::WriteRegs(u16 start, u16 count, u16* values) {
    if (m_bRelay) return WriteRegs(start, count, values, kAnyTarget);
    if (count < 2)
        m_pModbus->WriteReg(start, values[0]);
    else
        m_pModbus->WriteRegs(start, count, values);
}

// The target-id set: always to the unit's MAC.
void CModule0K::ReadCoils(u8 fc, u16 start, u16 count, u8* bits, char*) {
    m_pModbus->ReadCoils(fc, start, count, bits, m_byRelayMAC);
}

void CModule0K::WriteCoils(u16 start, u16 count, u8* bits, char*) {
    if (count < 2)
        m_pModbus->WriteCoil(start, bits[0], m_byRelayMAC);
    else
        m_pModbus->WriteCoils(start, count, bits, m_byRelayMAC);
}

void CModule0K::ReadRegs(u8 fc, u16 start, u16 count, u16* values, char*) {
    m_pModbus->ReadRegs(fc, start, count, values, m_byRelayMAC);
}

void CModule0K::WriteReg(u16 address, u16 value, char*) { m_pModbus->WriteReg(address, value, m_byRelayMAC); }

void CModule0K::WriteRegs(u16 start, u16 count, u16* values, char*) {
    if (count < 2)
        m_pModbus->WriteReg(start, values[0], m_byRelayMAC);
    else
        m_pModbus->WriteRegs(start, count, values, m_byRelayMAC);
}

// ---- unit services -----------------------------------------------------------

int CModule0K::ECheckConnection(u32 ms) {
    return m_bRelay ? m_pModbus->CheckConnection(ms, m_byRelayMAC) : m_pModbus->CheckConnection(ms);
}

void CModule0K::ReadFirmwareRevision(u8* out) { zv::ReadRevisionBytes(*this, m_map.wFwRevReg, out); }

void CModule0K::ReadFirmwareDate(u16* out) { zv::ReadFirmwareDateBcd(*this, m_map.wFwDateReg, out); }

void CModule0K::Diagnose(u16 data) {
    if (m_bRelay)
        m_pModbus->Diagnostics(kDiagRestart, data, m_byRelayMAC);
    else
        m_pModbus->Diagnostics(kDiagRestart, data);
}

void CModule0K::Restart() { Diagnose(kRestartData); }

void CModule0K::Reset() { Diagnose(kResetData); }

int CModule0K::ReadSlotSubID(u8 slot) {
    if (slot > 1) throw zv::kErrBadSlot;
    return int(m_dwSubID);
}

// ---- unit services on the unit's own registers ------------------------------

namespace {

void CheckRange(unsigned start, unsigned count, unsigned limit) {
    if (start + count > limit) throw zv::kErrChannelRange;
}

// A write of internal registers reaches register start at least (see
// ChannelWrites.h); each word holds one byte.
void CheckWrite(unsigned start, u8 count, unsigned limit, const u16* words) {
    CheckRange(start, zv::WrittenChannels(count), limit);
    for (u8 i = 0; i < zv::WrittenChannels(count); ++i)
        if (words[i] > 0xFF) throw zv::kErrBadCount;
}

// A caller-ID number: an optional leading '+', digits, ended by a word 0 or
// after all its words.
void CheckCallerID(const u16* number) {
    for (int i = 0; i < CModule0K::kCallerIDWords; ++i) {
        const u16 w = number[i];
        if (w == 0) return;
        const bool digit = w >= '0' && w <= '9';
        if (!digit && !(i == 0 && w == '+')) throw zv::kErrBadReadBack;
    }
}

}  // namespace

void CModule0K::SetInternalRegs(u8 start, u8 count, u16* words) {
    CheckWrite(start, count, m_map.byInternalCount, words);
    WriteRegs(u16(m_map.wInternalBase + start + 1), count, words);
}

void CModule0K::GetInternalRegs(u8 start, u8 count, u16* words) {
    CheckRange(start, count, m_map.byInternalCount);
    ReadRegs(kFcReadHolding, u16(m_map.wInternalBase + start + 1), count, words);
}

void CModule0K::SetWorkInternalRegs(u8 start, u8 count, u16* words) {
    if (!m_bExpansion) throw zv::kErrNoExpansionBus;
    if (m_map.wWorkInternalBase == kNone) throw zv::kErrNotSupported;
    CheckWrite(start, count, m_map.byInternalCount, words);
    WriteRegs(u16(m_map.wWorkInternalBase + start + 1), count, words);
}

void CModule0K::GetWorkInternalRegs(u8 start, u8 count, u16* words) {
    if (!m_bExpansion) throw zv::kErrNoExpansionBus;
    if (m_map.wWorkInternalBase == kNone) throw zv::kErrNotSupported;
    CheckRange(start, count, m_map.byInternalCount);
    ReadRegs(kFcReadHolding, u16(m_map.wWorkInternalBase + start + 1), count, words);
}

u16 CModule0K::ReadSlotAmount() {
    if (!m_bExpansion) throw zv::kErrNoExpansionBus;
    return m_wSlotTable[kWordAmount];
}

u16 CModule0K::ReadLastSlotIndex() {
    if (!m_bExpansion) throw zv::kErrNoExpansionBus;
    return m_wSlotTable[kWordLastIndex];
}

u16 CModule0K::ReadSlotID(u8 slot) {
    if (m_bExpansion) {
        if (slot > m_wSlotTable[kWordLastIndex]) throw zv::kErrBadSlot;
    } else if (slot != 0) {
        throw zv::kErrNoExpansionBus;
    }
    const u16 id = m_wSlotTable[slot];
    if (id == kNone) throw zv::kErrEmptySlot;
    return id;
}

void CModule0K::Exp_Status(u16* status) {
    if (!m_bExpansion) throw zv::kErrNoExpansionBus;
    ReadRegs(kFcReadInput, u16(m_wSlotTable[kWordExpStatusReg] + 1), m_wSlotTable[kWordLastIndex], status);
}

void CModule0K::Exp_Reconnect() {
    if (!m_bExpansion) throw zv::kErrNoExpansionBus;
    WriteReg(u16(m_wSlotTable[kWordReconnectReg] + 1), 1);
}

void CModule0K::ReadStatus(u16* first, u16* second) {
    if (!m_bExpansion) throw zv::kErrNoExpansionBus;
    ReadRegs(kFcReadInput, u16(m_wSlotTable[kWordStatusReg1] + 1), 1, first);
    ReadRegs(kFcReadInput, u16(m_wSlotTable[kWordStatusReg2] + 1), 1, second);
}

void CModule0K::ClearSafeStatus() {
    if (!m_map.bSafeStatus) throw zv::kErrNotSupported;
    WriteReg(u16(m_map.wSafeStatusReg + 1), 0);
}

int CModule0K::GetSafeStatus() {
    if (!m_map.bSafeStatus) throw zv::kErrNotSupported;
    u16 value = 0;
    ReadRegs(kFcReadHolding, u16(m_map.wSafeStatusReg + 1), 1, &value);
    if (value > 1) throw zv::kErrBadReadBack;
    return value;
}

// Number k starts at base + k: the numbers overlap, as the unit lays them out.
void CModule0K::SetCallerID(u8 index, u16* number) {
    if (index >= m_map.byCallerIDCount) throw zv::kErrChannelRange;
    CheckCallerID(number);
    WriteRegs(u16(m_map.wCallerIDBase + index + 1), kCallerIDWords, number);
}

void CModule0K::GetCallerID(u8 index, u16* number) {
    if (index >= m_map.byCallerIDCount) throw zv::kErrChannelRange;
    ReadRegs(kFcReadHolding, u16(m_map.wCallerIDBase + index + 1), kCallerIDWords, number);
}

// Signal quality 0-31, or 99 for unknown.
int CModule0K::GetGprsSignal() {
    u16 value = 0;
    ReadRegs(kFcReadInput, u16(m_map.wGprsSignalReg + 1), 1, &value);
    if (value != 99 && value >= 32) throw zv::kErrBadCount;
    return value;
}

// The status travels in the high byte; the read-back accepts 0 and 1 only.
void CModule0K::Logic_SetStartStatus(u16 status) {
    if (!m_map.bLogicStart) throw zv::kErrNotSupported;
    if (status > 1) throw zv::kErrBadValue;
    WriteReg(u16(m_map.wLogicStartReg + 1), u16(status << 8));
}

int CModule0K::Logic_GetStartStatus() {
    if (!m_map.bLogicStart) throw zv::kErrNotSupported;
    u16 value = 0;
    ReadRegs(kFcReadHolding, u16(m_map.wLogicStartReg + 1), 1, &value);
    if (value > 1) throw zv::kErrBadReadBack;
    return value;
}
