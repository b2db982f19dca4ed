/*
 * Drives the 7K adapter through holding registers: Init reads revision, date, slot count and
 * module ids, then creates one kKind7K slot object per slot; the other calls decode cached or
 * freshly read words.
 */
#include "adapters/Adapter7K.h"

// The link goes first, then the slots that borrowed it.
CAdapter7K::~CAdapter7K() {
    delete m_pModbus;
    for (CSlot* slot : m_Slots) delete slot;
}

void CAdapter7K::Init() {
    m_pModbus->ReadRegs(3, kRevisionReg + 1, 1, &m_wRevision);
    m_pModbus->ReadRegs(3, kDateReg + 1, 2, m_wDate);
    u16 count = 0;
    m_pModbus->ReadRegs(3, kSlotCountReg + 1, 1, &count);
    if (count > kMaxSlots) throw zv::kErrBadSlot;
    m_wSlotCount = count;
    // The slot-count register lies inside this block (entry 2).
    m_pModbus->ReadRegs(3, kModuleIdReg + 1, u16(count + 1), m_wModuleID);
    for (CSlot* slot : m_Slots) delete slot;
    m_Slots.clear();
    m_Slots.reserve(count);
    for (u16 n = 1; n <= count; ++n)
        m_Slots.push_back(CreateSlotByID(m_wModuleID[n], m_pModbus, u8(n), CSlot::kKind7K));
}

int CAdapter7K::ECheckConnection(u32 timeout_ms) { return m_pModbus->CheckConnection(timeout_ms); }

void CAdapter7K::ReadFirmwareRevision(u8* out) const {
    // A revision word of 0x01A3 gives the bytes 1, 10 and 3.
    out[0] = u8(m_wRevision >> 8);
    out[1] = u8((m_wRevision >> 4) & 0xF);
    out[2] = u8(m_wRevision & 0xF);
    out[3] = 0;
}

void CAdapter7K::ReadFirmwareDate(u16* out) const {
    out[0] = m_wDate[0];
    out[1] = m_wDate[1];
}

void CAdapter7K::Restart() { m_pModbus->Diagnostics(1, 0); }

// Factory defaults first, then the reset command.
void CAdapter7K::Reset() {
    m_pModbus->InitData();
    m_pModbus->Diagnostics(1, 0x55AA);
}

void CAdapter7K::ReadStatus(u16* a, u16* b, u16* c, u16* d, u16* e) {
    u16 w = 0;
    // One status word is split into bits 0-6, then bits 7, 15, 8 and 14, in that order.
    ReadRegs(3, kStatusReg + 1, 1, &w);
    *a = w & 0x7F;
    *b = (w >> 7) & 1;
    *c = (w >> 15) & 1;
    *d = (w >> 8) & 1;
    *e = (w >> 14) & 1;
}

void CAdapter7K::ClearStatus() { m_pModbus->Diagnostics(10, 0); }

u32 CAdapter7K::ReadAlarmedSlot() {
    u16 w[2] = {0, 0};
    ReadRegs(3, kAlarmReg + 1, 2, w);
    // Word 1 is the high half: words 0x0004 and 0x0001 give 0x00010004.
    return u32(w[1]) << 16 | w[0];
}
