#include "adapters/Adapter73K.h"

#include "modules/DeviceWords.h"

// The link goes first, then the slots that borrowed it.
CAdapter73K::~CAdapter73K() {
    delete m_pModbus;
    for (CSlot* slot : m_Slots) delete slot;
}

void CAdapter73K::Init() {
    m_wIDReg = 0x6002;
    m_wRevisionReg = 0x602D;
    m_wDateReg = 0x602F;
    m_wSlotCountReg = 0x6064;
    m_wStatusReg1 = 0x6065;
    m_wStatusReg2 = 0x6068;
    m_wSlotIDReg = 0x606C;
    m_wIOMapModeReadReg = 0x6146;
    m_wIOMapModeWriteReg = 0x610A;
    m_wStatusClearReg = 0x611B;
    m_wInternalRegCount = 80;
    m_wInternalRegBase = 0x8675;
    m_wLogicStartReg = 0x8000;
    m_wWorkRegBase = 0x8880;

    m_pModbus->ReadRegs(4, u16(m_wIDReg + 1), 1, &m_wModuleID[0]);
    m_pModbus->ReadRegs(4, u16(m_wRevisionReg + 1), 2, m_wRevision);
    m_pModbus->ReadRegs(4, u16(m_wDateReg + 1), 2, m_wDate);
    u16 count = 0;
    m_pModbus->ReadRegs(4, u16(m_wSlotCountReg + 1), 1, &count);
    if (count > kMaxSlots) throw zv::kErrBadSlot;
    m_wSlotCount = count;
    u16 status = 0;  // read for the device's sake; not used
    m_pModbus->ReadRegs(4, u16(m_wStatusReg1 + 1), 1, &status);
    m_pModbus->ReadRegs(4, u16(m_wStatusReg2 + 1), 1, &status);
    m_pModbus->ReadRegs(4, u16(m_wSlotIDReg + 1), count, &m_wModuleID[1]);
    m_pModbus->ReadRegs(4, u16(m_wIOMapModeReadReg + 1), 1, &m_wIOMapMode);
    for (CSlot* slot : m_Slots) delete slot;
    m_Slots.clear();
}

// The 73K probe reads register 0x6001.
int CAdapter73K::ECheckConnection(u32 timeout_ms) { return m_pModbus->CheckConnection7355(timeout_ms); }

void CAdapter73K::ReadFirmwareRevision(u8* out) const { zv::RevisionBytes(m_wRevision[0], m_wRevision[1], out); }

void CAdapter73K::ReadFirmwareDate(u16* out) const { zv::FirmwareDateToBcd(m_wDate[0], m_wDate[1], out); }

void CAdapter73K::Restart() { m_pModbus->Diagnostics(1, 0xFF00); }

void CAdapter73K::Reset() { m_pModbus->Diagnostics(1, 0x55AA); }
