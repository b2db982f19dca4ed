// 73K bus adapter: a Modbus/TCP head station with up to 16 plug-in slot
// modules in one IO image. Init reads the identification registers and the
// slot table (input registers). Slot 0 is the adapter itself. Register
// numbers below are wire addresses; the link gets + 1.
#pragma once
#include <vector>

#include "adapters/AdapterRoutes.h"
#include "adapters/Slot.h"
#include "core/Modbus.h"
#include "core/zv_errors.h"
#include "core/zv_types.h"
#include "modules/RegisterLink.h"

class CAdapter73K : public CRegisterLink {
public:
    static constexpr u16 kMaxSlots = 16;

    explicit CAdapter73K(CModbus* framing = nullptr) : CRegisterLink(framing) {}
    virtual ~CAdapter73K();
    CAdapter73K(const CAdapter73K&) = delete;
    CAdapter73K& operator=(const CAdapter73K&) = delete;

    // Eight reads in order: id, revision, date, slot count, two status
    // registers, slot ids (sent also for 0 slots), IO map mode. The first
    // failing read ends it with the link's code; a slot count above 16
    // throws 4003 right after its read. Then one slot object per slot
    // (kind 1), placed in the IO image without further I/O: config base
    // 0x3000 + 0x200 (n - 1); Fix Mode (mode 0) IO start 0x200 (n - 1);
    // Dynamic Mode packs the slots of each Modbus type 1-4 in slot order,
    // and a type-5 slot keeps its IO start (0 for slot 1).
    void Init();

    // Module-type id of a slot (0: the adapter); above the slot count 4003.
    u16 ReadSlotID(u8 slot) const {
        if (slot > m_wSlotCount) throw zv::kErrBadSlot;
        return m_wModuleID[slot];
    }
    // Sub-ID for slot 0 or 1; higher slots throw 4003.
    i32 ReadSlotSubID(u8 slot) const {
        if (slot > 1) throw zv::kErrBadSlot;
        return m_nSubID;
    }
    void SetSubID(i32 v) { m_nSubID = v; }
    u16 ReadSlotAmount() const { return m_wSlotCount; }
    // The IO map mode read at Init (the dump prints it); GetIOMapMode reads
    // the device.
    u16 IOMapModeAtInit() const { return m_wIOMapMode; }
    // The slot object of a slot number (1 .. count, else 4003).
    CSlot& Slot(u8 slot) const { return AdapterSlot(m_Slots, slot); }

    int ECheckConnection(u32 timeout_ms);
    void ReadFirmwareRevision(u8* out) const;
    void ReadFirmwareDate(u16* out) const;
    void Restart();
    void Reset();

    // Adapter-wide operations; register writes go through WriteRegs (one
    // register fc 6, more fc 16).
    void ReadStatus(u16* word1, u16* word2);
    void GetBusStateErrCode(u16* code1, u16* code2);
    void ClearStatus();
    void ClearSliceDetectErr();
    void ClearWatchdogStatus();
    void GetIOMapMode(u16* out);
    // Written unchanged; the open adapter's slots stay where Init put them.
    void SetIOMapMode(u16 mode);
    // Windows of 80 holding registers: start + count above 80, or an index
    // of 80 or more, throws 4004 before any request. A write of count 0
    // sends nothing; a read of count 0 asks for 0 registers.
    void SetInternalRegs(u8 start, u8 count, u16* words);
    void GetInternalRegs(u8 start, u8 count, u16* words);
    void SetInternalReg(u8 index, u16 value);
    void GetInternalReg(u8 index, u16* out);
    void SetWorkInternalRegs(u8 start, u8 count, u16* words);
    void GetWorkInternalRegs(u8 start, u8 count, u16* words);
    // Value 0 or 1, written to the high byte (4008 above 1); a read-back
    // word other than 0 and 1 throws 4009.
    void Logic_SetStartStatus(u16 value);
    u16 Logic_GetStartStatus();
    // Network settings field (index 0-1, item 0-3, else 4009): one IPv4
    // address in two registers. Text that is no dotted IPv4 address throws
    // 1003 before any request. GetNetConfig writes the dotted text to out
    // (16 bytes) and returns its length with the terminating zero.
    void SetNetConfig(u8 index, u8 item, const char* text);
    int GetNetConfig(u8 index, u8 item, char* out);
    // Text dump of the IO image to path (created or truncated). No slots:
    // 4003, no file touched; a path that cannot be opened, or a failing
    // write or close: 1003.
    void Modbus_List(const char* path);

    // Slot-addressed operations (AdapterRoutes.h).
    ZV_SLOT_OPS(ZV_ADAPTER73K_FORWARD)

protected:
    i32 m_nSubID = 0;
    std::vector<CSlot*> m_Slots;  // entry n-1 belongs to slot n
    u16 m_wRevision[2] = {0, 0};
    u16 m_wDate[2] = {0, 0};
    u16 m_wSlotCount = 0;
    u16 m_wModuleID[kMaxSlots + 1] = {};
    u16 m_wIOMapMode = 0;  // 0 "Fix Mode", else "Dynamic Mode"

    // Register map, filled by Init.
    u16 m_wIDReg = 0;
    u16 m_wRevisionReg = 0;
    u16 m_wDateReg = 0;
    u16 m_wSlotCountReg = 0;
    u16 m_wStatusReg1 = 0;
    u16 m_wStatusReg2 = 0;
    u16 m_wSlotIDReg = 0;
    u16 m_wIOMapModeReadReg = 0;
    u16 m_wIOMapModeWriteReg = 0;
    u16 m_wStatusClearReg = 0;
    u16 m_wInternalRegCount = 0;
    u16 m_wInternalRegBase = 0;
    u16 m_wLogicStartReg = 0;
    u16 m_wWorkRegBase = 0;

private:
    void PlaceSlots();
    // 1-based address of a window's register start, after the bound test.
    u16 WindowAddr(u16 base, u8 start, u8 count) const;
    u16 NetFieldReg(u8 index, u8 item) const;
    void WriteOne(u16 reg, u16 value) { WriteRegs(u16(reg + 1), 1, &value); }
};
