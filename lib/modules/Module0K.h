// V0K cellular unit: one connected unit, directly or through a relay host,
// with its own register map and up to ten expansion modules in slots.
//
// A relayed unit sends every request, its slots' too, as the unit's MAC in
// front of a Modbus/TCP frame over the one connection to the relay host.
// Addresses handed to the primitives are 1-based; the register map holds
// 0-based register numbers (0xFFFF: the model has no such block).
#pragma once
#include <vector>

#include "core/Modbus.h"
#include "core/zv_errors.h"
#include "core/zv_types.h"

class CModule8K;

class CModule0K {
public:
    // The unit's own register map, in the order of its entries.
    struct Map {
        u8 bAI, bAO, bDI, bDO, bDIO, bRTD, bTC, bCnt, bPulse;
        u8 bPulseWidth32;  // 32-bit pulse widths
        u8 bLogicStart;    // logic start status
        u8 bSafeStatus;
        u8 byDICount, byDIOCount, byCntCount, byDOCount, byPulseCount;
        u8 byAICount, byAOCount, byRTDCount, byTCCount;
        u8 byInternalCount;
        u16 wInternalBase;
        u16 wCntTriggerWordBase;  // counter trigger-type words
        u16 wCntSaveBase;         // counter save on power fail
        u16 wDOPowerOnDelayBase;
        u8 byCallerIDCount;
        float fScaleDivisor;
        u16 wFwRevReg, wFwDateReg;
        u16 wDIBase, wDOBase, wDOSafeBase, wAIValueBase;
        u16 wDIModeBase, wDIFilterBase, wDOModeBase, wDOPowerOnBase;
        u16 wCntValueBase, wCntClearBase, wCntOverflowBase, wCntFilterBase, wCntStartBase;
        u16 wCntTriggerBase, wCntPowerOnBase, wCntSafeBase;
        u16 wPulseWidth1Base, wPulseWidth2Base, wPulseCountBase, wPulseStartBase;
        u16 wPulsePowerOnBase, wPulseSafeBase;
        u16 wAIMinBase, wAIResetMinBase, wAIMaxBase, wAIResetMaxBase, wAIRangeBase, wAIStatusBase;
        u16 wSafeStatusReg, wLogicStartReg;
        u16 wDIOModeBase;
        u16 wRLYResetTimeBase, wRLYTotalBase, wRLYCurrentBase, wRLYResetBase;
        u16 wCallerIDBase;
        u16 wGprsSignalReg;
        u16 wExpCntBase[2];
        u16 wExpAIExtremeBase[7];
        u16 wExpAIFloatBase;
        u16 wVCBase;
        u8 byVCCount;
        u8 bVC;
        u16 wWorkInternalBase;
    };

    // Words of the expansion-bus table m_wSlotTable.
    enum SlotWord {
        kWordUnitType = 0,
        kWordAmount = 11,        // slot amount (1 without a bus)
        kWordAmountReg = 12,
        kWordLastIndexReg = 13,
        kWordLastIndex = 14,     // slot positions the unit reports, at most 10
        kWordCodesReg = 15,
        kWordStatusReg1 = 16,
        kWordStatusReg2 = 17,
        kWordReconnectReg = 18,
        kWordExpStatusReg = 19,
        kSlotTableWords = 20
    };
    static constexpr u16 kMaxSlots = 10;
    static constexpr u16 kNone = 0xFFFF;
    static constexpr int kCallerIDWords = 31;

    // Channel kinds of the slot rule.
    enum class Channel { kAI, kAO, kDI, kDO, kDIO, kRTD, kTC, kCounter, kPulse };

    virtual ~CModule0K();
    CModule0K(const CModule0K&) = delete;
    CModule0K& operator=(const CModule0K&) = delete;

    // The unit's model id (0x0975 or 0x0983), whatever id the unit reported.
    virtual u16 GetModuleType() = 0;

    // The unit object for a reported module-type id, owning framing, with
    // its sub-ID set; null for an id of no model (framing not taken).
    static CModule0K* Create(u16 id, CModbus* framing);
    // Every later request goes through the relay host to this MAC.
    void SetRelayMAC(const u8* mac);

    // Primitives: plain or relayed by m_bRelay. A write of count 0 or 1 is
    // one item (fc 5 or 6) with the first value.
    void ReadCoils(u8 fc, u16 start, u16 count, u8* bits);
    void WriteCoils(u16 start, u16 count, u8* bits);
    void ReadRegs(u8 fc, u16 start, u16 count, u16* values);
    void WriteReg(u16 address, u16 value);
    void WriteRegs(u16 start, u16 count, u16* values);
    // The same, always relayed to m_byRelayMAC; the last argument is not read.
    void ReadCoils(u8 fc, u16 start, u16 count, u8* bits, char* target);
    void WriteCoils(u16 start, u16 count, u8* bits, char* target);
    void ReadRegs(u8 fc, u16 start, u16 count, u16* values, char* target);
    void WriteReg(u16 address, u16 value, char* target);
    void WriteRegs(u16 start, u16 count, u16* values, char* target);

    // Unit services.
    int ECheckConnection(u32 ms);
    void ReadFirmwareRevision(u8* out);
    void ReadFirmwareDate(u16* out);
    void Restart();
    void Reset();
    int ReadSlotSubID(u8 slot);

    // Expansion bus: discovery at connect, the IO-image-map dump.
    void Init();
    int Modbus_List(char* path);

    // The slot rule for an operation on m_wCurSlot over channels
    // [start, start + count): null for the unit itself (its map's flag and
    // count), else the slot object; 4011 no bus, 4003 slot above the last
    // index, 4010 empty slot, 4007 no such channels, 4004 out of range.
    CModule8K* CheckChannels(Channel kind, u16 start, u16 count);

    // Unit services on the unit's own registers (never m_wCurSlot).
    void SetInternalRegs(u8 start, u8 count, u16* words);
    void GetInternalRegs(u8 start, u8 count, u16* words);
    void SetWorkInternalRegs(u8 start, u8 count, u16* words);
    void GetWorkInternalRegs(u8 start, u8 count, u16* words);
    u16 ReadSlotAmount();
    u16 ReadLastSlotIndex();
    u16 ReadSlotID(u8 slot);
    void Exp_Status(u16* status);
    void Exp_Reconnect();
    void ReadStatus(u16* first, u16* second);
    void ClearSafeStatus();
    int GetSafeStatus();
    void SetCallerID(u8 index, u16* number);
    void GetCallerID(u8 index, u16* number);
    int GetGprsSignal();
    void Logic_SetStartStatus(u16 status);
    int Logic_GetStartStatus();

    // Channel operations on m_wCurSlot (Module0K_Digital.cpp,
    // Module0K_Analog.cpp). Bit i of a mask stands for channel start + i.
#define ZV_V0K_WORDS(N, E) void N(u8 start, u8 count, u16* words);
#define ZV_V0K_DOUBLES(N, E) void N(u8 start, u8 count, double* values);
#define ZV_V0K_U32S(N, E) void N(u8 start, u8 count, u32* values);
#define ZV_V0K_MASK_SET(N, E) void N(u8 start, u8 count, u32 mask);
#define ZV_V0K_MASK_GET(N, E) u32 N(u8 start, u8 count);
#define ZV_V0K_ACTION(N, E) void N(u8 start, u8 count);
#define ZV_V0K_WIDTHS(N, E) void N(u8 start, u8 count, u32* first, u32* second);
#define ZV_V0K_CHANNEL(N, E) void N(u8 channel, u16* words);
#include "modules/V0KOperations.inc"
    // Analog outputs of expansion slots (no forwarding method).
    void AO_GetRanges(u8 start, u8 count, u16* bits);
    void AO_WriteRaws(u8 start, u8 count, u16* raws);
    void AO_ReadRaws(u8 start, u8 count, u16* raws);
    void AO_Writes(u8 start, u8 count, double* values);
    void AO_Reads(u8 start, u8 count, double* values);

    // State, read only.
    u32 SubID() const { return m_dwSubID; }
    bool Relayed() const { return m_bRelay != 0; }
    bool Expansion() const { return m_bExpansion != 0; }
    u16 CurSlot() const { return m_wCurSlot; }
    void SetCurSlot(u16 slot) { m_wCurSlot = slot; }
    const Map& RegisterMap() const { return m_map; }
    const u16* SlotTable() const { return m_wSlotTable; }
    const std::vector<CModule8K*>& Slots() const { return m_vSlots; }
    CModbus* GetModbus() const { return m_pModbus; }

protected:
    CModule0K(CModbus* framing, const Map& map);

    // The slot object at s >= 1: 4011, 4003, 4010 as the slot rule.
    CModule8K* SlotAt(u16 slot) const;
    // A new slot object for a module id at position j, sharing the framing.
    CModule8K* MakeSlot(u16 id, u16 j);
    // Diagnostics sub-function 1 with data, plain or relayed.
    void Diagnose(u16 data);
    u8* Mac() { return m_byRelayMAC; }

    // Steps of the channel operations.
    struct Block;
    // The block of an operation on m_wCurSlot after the slot rule, flag
    // and range checks: the unit's base, or the slot's alias word.
    u16 Resolve(const Block& b, u8 start, u8 count, CModule8K** slot = nullptr);
    u32 GetMask(const Block& b, u8 start, u8 count);
    // Word arrays: a setter checks every word (code at the first that fails
    // ok) before it writes; a getter reads fc 3 and then checks. A getter's
    // slot form reads fc 2 bits as words of 0 and 1, unchecked.
    void SetWords(const Block& b, u8 start, u8 count, u16* words, int code, bool (*ok)(u16));
    void GetWords(const Block& b, u8 start, u8 count, u16* words, int code, bool (*ok)(u16));
    void SetMask(const Block& b, u8 start, u8 count, u32 mask);
    // Bits of fc 2 at a 1-based address as words of 0 or 1.
    void ReadBitWords(u16 address, u8 count, u16* words);
    // The slot object for an AO operation: 4003 on the unit, 4007 where the
    // slot has no AO words.
    CModule8K* AOSlot(u8 start, u8 count);
    void AIExtremes(bool max, u8 start, u8 count, double* values);
    void SlotExtremes(CModule8K& slot, bool max, u8 start, u8 count, double* values);
    void RelayGate(u8 start, u8 count);

    u32 m_dwSubID = 0;
    u8 m_byRelayMAC[6] = {};
    u8 m_bRelay = 0;
    u8 m_bExpansion = 0;
    u16 m_wCurSlot = 0;
    CModbus* m_pModbus;
    Map m_map;
    std::vector<CModule8K*> m_vSlots;
    u16 m_wSlotTable[kSlotTableWords] = {};
};

class CV0975 : public CModule0K {
public:
    explicit CV0975(CModbus* framing = nullptr);
    u16 GetModuleType() override { return 0x0975; }
};

class CV0983 : public CModule0K {
public:
    explicit CV0983(CModbus* framing = nullptr);
    u16 GetModuleType() override { return 0x0983; }
};
