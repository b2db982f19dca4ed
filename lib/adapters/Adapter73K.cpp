/*
 * Drives the 73K head station over the register link. Init fills the register map, reads
 * identification, slot count, slot ids and IO map mode through the Modbus object, then builds one
 * slot object per slot and places it in the IO image. Later calls reach adapter registers at wire
 * address + 1 through ReadRegs, WriteRegs or WriteOne. Internal and work register windows, the
 * logic start flag and the network fields pass bound tests before any request. Modbus_List writes
 * a text dump from the state Init left behind.
 */
#include "adapters/Adapter73K.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "adapters/SlotModels.h"
#include "modules/DeviceWords.h"

namespace {
// The config base of slot n is 0x3000 + 0x200 (n - 1), so slot 3 gets 0x3400.
constexpr u16 kConfigBase = 0x3000;
constexpr u16 kSlotStride = 0x200;
// Modbus types; they index next[] in PlaceSlots and the dump tables in Modbus_List.
constexpr u8 kTypeDI = 1, kTypeDO = 2, kTypeAO = 3, kTypeAI = 4;
constexpr u16 kWatchdogReg = 0x603B;
constexpr u16 kClearStatus = 0, kClearSliceDetect = 2, kClearWatchdog = 0;
// Network settings table: field (index, item) at entry item x 2 + index.
constexpr u16 kNetFields[8] = {0x6000, 0x6002, 0x6004, 0x6006, 0x6008, 0x600A, 0x600E, 0x6010};
// Bounds for NetFieldReg: index 1 with item 3 picks entry 7, which is 0x6010.
constexpr u8 kNetIndexMax = 1, kNetItemMax = 3;
}  // namespace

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
    // Both windows are 80 registers long; WindowAddr tests against this count.
    m_wInternalRegCount = 80;
    m_wInternalRegBase = 0x8675;
    m_wLogicStartReg = 0x8000;
    m_wWorkRegBase = 0x8880;

    // The adapter id lands in entry 0, and the slot ids fill entries 1 .. count further down.
    m_pModbus->ReadRegs(4, u16(m_wIDReg + 1), 1, &m_wModuleID[0]);
    m_pModbus->ReadRegs(4, u16(m_wRevisionReg + 1), 2, m_wRevision);
    m_pModbus->ReadRegs(4, u16(m_wDateReg + 1), 2, m_wDate);
    u16 count = 0;
    m_pModbus->ReadRegs(4, u16(m_wSlotCountReg + 1), 1, &count);
    // The count is checked before the slot-id read, so that read cannot run past the 16 slot
    // entries of m_wModuleID.
    if (count > kMaxSlots) throw zv::kErrBadSlot;
    m_wSlotCount = count;
    u16 status = 0;  // read for the device's sake; not used
    m_pModbus->ReadRegs(4, u16(m_wStatusReg1 + 1), 1, &status);
    m_pModbus->ReadRegs(4, u16(m_wStatusReg2 + 1), 1, &status);
    m_pModbus->ReadRegs(4, u16(m_wSlotIDReg + 1), count, &m_wModuleID[1]);
    m_pModbus->ReadRegs(4, u16(m_wIOMapModeReadReg + 1), 1, &m_wIOMapMode);
    // Slots from an earlier Init are freed, so Init can run again.
    for (CSlot* slot : m_Slots) delete slot;
    m_Slots.clear();
    PlaceSlots();
}

// No I/O: the ids and the mode are known. Dynamic Mode keeps one running
// address per Modbus type 1-4 (index 0 unused).
void CAdapter73K::PlaceSlots() {
    m_Slots.reserve(m_wSlotCount);
    u16 next[kTypeAI + 1] = {0, 0, 0, 0, 0};
    for (u16 n = 1; n <= m_wSlotCount; ++n) {
        CSlot* slot = CreateSlotByID(m_wModuleID[n], m_pModbus, u8(n), CSlot::kKind73K);
        m_Slots.push_back(slot);
        const u8 type = GetModbusTypeByID(m_wModuleID[n]);
        slot->SetConfigBase(u16(kConfigBase + kSlotStride * (n - 1)));
        slot->SetModbusType(type);
        if (m_wIOMapMode == 0) {
            // Fix Mode: slot 2 gets IO start 0x200, whatever its type.
            slot->SetIOStart(u16(kSlotStride * (n - 1)));
            continue;
        }
        // Dynamic Mode: slot 1 starts at 0, and a slot whose type is outside 1-4 keeps that start
        // or its own default.
        if (n == 1) slot->SetIOStart(0);
        if (type >= kTypeDI && type <= kTypeAI) {
            slot->SetIOStart(next[type]);
            // Example: three 8-channel AI slots get IO starts 0, 8 and 16; DI slots count up from
            // 0 separately.
            next[type] = u16(next[type] + slot->GetChannelCount());
        }
    }
}

// The 73K probe reads register 0x6001.
int CAdapter73K::ECheckConnection(u32 timeout_ms) { return m_pModbus->CheckConnection7355(timeout_ms); }

void CAdapter73K::ReadFirmwareRevision(u8* out) const { zv::RevisionBytes(m_wRevision[0], m_wRevision[1], out); }

void CAdapter73K::ReadFirmwareDate(u16* out) const { zv::FirmwareDateToBcd(m_wDate[0], m_wDate[1], out); }

void CAdapter73K::Restart() { m_pModbus->Diagnostics(1, 0xFF00); }

void CAdapter73K::Reset() { m_pModbus->Diagnostics(1, 0x55AA); }

void CAdapter73K::ReadStatus(u16* word1, u16* word2) {
    ReadRegs(4, u16(m_wStatusReg1 + 1), 1, word1);
    ReadRegs(4, u16(m_wStatusReg2 + 1), 1, word2);
}

void CAdapter73K::GetBusStateErrCode(u16* code1, u16* code2) { ReadStatus(code1, code2); }

void CAdapter73K::ClearStatus() { WriteOne(m_wStatusClearReg, kClearStatus); }

void CAdapter73K::ClearSliceDetectErr() { WriteOne(m_wStatusClearReg, kClearSliceDetect); }

void CAdapter73K::ClearWatchdogStatus() { WriteOne(kWatchdogReg, kClearWatchdog); }

void CAdapter73K::GetIOMapMode(u16* out) { ReadRegs(4, u16(m_wIOMapModeReadReg + 1), 1, out); }

void CAdapter73K::SetIOMapMode(u16 mode) { WriteOne(m_wIOMapModeWriteReg, mode); }

u16 CAdapter73K::WindowAddr(u16 base, u8 start, u8 count) const {
    // Example: start 75 with count 6 reaches 81 and throws, while start 79 with count 1 maps to
    // base + 80.
    if (unsigned(start) + unsigned(count) > m_wInternalRegCount) throw zv::kErrChannelRange;
    return u16(base + start + 1);
}

void CAdapter73K::SetInternalRegs(u8 start, u8 count, u16* words) {
    WriteRegs(WindowAddr(m_wInternalRegBase, start, count), count, words);
}

void CAdapter73K::GetInternalRegs(u8 start, u8 count, u16* words) {
    ReadRegs(3, WindowAddr(m_wInternalRegBase, start, count), count, words);
}

void CAdapter73K::SetInternalReg(u8 index, u16 value) { SetInternalRegs(index, 1, &value); }

void CAdapter73K::GetInternalReg(u8 index, u16* out) { GetInternalRegs(index, 1, out); }

void CAdapter73K::SetWorkInternalRegs(u8 start, u8 count, u16* words) {
    WriteRegs(WindowAddr(m_wWorkRegBase, start, count), count, words);
}

void CAdapter73K::GetWorkInternalRegs(u8 start, u8 count, u16* words) {
    ReadRegs(3, WindowAddr(m_wWorkRegBase, start, count), count, words);
}

void CAdapter73K::Logic_SetStartStatus(u16 value) {
    if (value > 1) throw zv::kErrBadValue;
    // Value 1 goes out as 0x0100.
    WriteOne(m_wLogicStartReg, u16(value << 8));
}

u16 CAdapter73K::Logic_GetStartStatus() {
    u16 word = 0;
    ReadRegs(3, u16(m_wLogicStartReg + 1), 1, &word);
    // The read-back word is taken without a shift, and only 0 or 1 is accepted.
    if (word > 1) throw zv::kErrBadReadBack;
    return word;
}

u16 CAdapter73K::NetFieldReg(u8 index, u8 item) const {
    if (index > kNetIndexMax || item > kNetItemMax) throw zv::kErrBadReadBack;
    // The entry is item × 2 + index, so item 2 with index 0 is 0x6008.
    return kNetFields[item * 2 + index];
}

void CAdapter73K::SetNetConfig(u8 index, u8 item, const char* text) {
    const u16 reg = NetFieldReg(index, item);
    in_addr a{};
    // A null text or a failed parse throws before any write.
    if (text == nullptr || inet_pton(AF_INET, text, &a) != 1) throw zv::kErrBadCount;
    const u8* b = reinterpret_cast<const u8*>(&a.s_addr);  // network order
    // Bytes a.b.c.d in network order become the words a << 8 | b and c << 8 | d.
    u16 words[2] = {u16(b[0] << 8 | b[1]), u16(b[2] << 8 | b[3])};
    WriteRegs(u16(reg + 1), 2, words);
}

int CAdapter73K::GetNetConfig(u8 index, u8 item, char* out) {
    const u16 reg = NetFieldReg(index, item);
    u16 words[2] = {0, 0};
    ReadRegs(3, u16(reg + 1), 2, words);
    char text[16];
    // Each word holds two octets, high byte first; the longest text, 15 characters plus the zero,
    // fills text exactly.
    const int n = std::snprintf(text, sizeof text, "%u.%u.%u.%u", words[0] >> 8, words[0] & 0xFF, words[1] >> 8,
                                words[1] & 0xFF);
    // Copying n + 1 bytes includes the terminating zero.
    std::memcpy(out, text, size_t(n) + 1);
    return n + 1;
}

// Lines of the dump by Modbus type 1-4: header, image line, config line
// (the digital one without a blank before the parenthesis).
void CAdapter73K::Modbus_List(const char* path) {
    // Checked before fopen, so no file is created.
    if (m_wSlotCount == 0) throw zv::kErrBadSlot;
    FILE* f = std::fopen(path, "wb+");
    if (f == nullptr) throw zv::kErrBadCount;
    static const char* const kHeader[] = {"", "DI", "DO", "AO", "AI"};
    static const char* const kImage[] = {"", "Input Coil", "R/W Coil", "Holding Register", "Input Register"};
    // ok carries the result of every fprintf, and the first failure stops the loop.
    bool ok = std::fprintf(f, "IO Image Mode = \"%s\".\r\n", m_wIOMapMode == 0 ? "Fix Mode" : "Dynamic Mode") > 0;
    for (u16 n = 1; ok && n <= m_wSlotCount; ++n) {
        const CSlot& slot = *m_Slots[n - 1];
        const u8 type = slot.GetModbusType();
        // Slots of other Modbus types get no lines.
        if (type < kTypeDI || type > kTypeAI) continue;
        const bool digital = type == kTypeDI || type == kTypeDO;
        ok = std::fprintf(f, "********** %s Slot[%d]: %x **********\r\n", kHeader[type], n, m_wModuleID[n]) > 0 &&
             std::fprintf(f, "[IO Image Map]-[%s] - Modbus Address = %d (0x%X)\r\n", kImage[type],
                          slot.GetIOStart(), slot.GetIOStart()) > 0 &&
             std::fprintf(f, digital ? "[Module Config Map] - Start Address = %d(0x%X)\r\n"
                                     : "[Module Config Map] - Start Address = %d (0x%X)\r\n",
                          slot.GetConfigBase(), slot.GetConfigBase()) > 0;
    }
    // The flush and the error state are both checked, and the file is closed before any throw.
    ok = std::fflush(f) == 0 && ok && std::ferror(f) == 0;
    if (std::fclose(f) != 0 || !ok) throw zv::kErrBadCount;
}
