// Slot object base: one plug-in module of a bus adapter. The adapter owns
// its slot objects and lends them its framing.
//
// Every operation of CSlot itself throws 4007; a family class supports
// what it overrides. An instance of CSlot stands for a module id that the
// catalogue does not know.
//
// Addressing. Kind 1 (73K adapter): channels in the adapter's IO image from
// IO start on, settings in a configuration block from config base on. Kind 0
// (7K adapter): a block of 32 holding registers per slot at
// 0x2000 + 32 (slot - 1), whose word 6 (inputs) or 7 (outputs) gives IO start
// in a bit image; an analog channel there is 16 bits, least significant
// first. IO start 0xFFFF is "not known yet": the first operation that needs
// it reads the word (on either kind) and keeps it; a failed read leaves it
// unknown.
//
// Addresses here are wire addresses, computed in 32 bits: a first address
// above 0xFFFE, or first + quantity above 0x10000, throws 1002 and sends
// nothing. The framing gets address + 1. Register writes go out as fc 16
// and coil writes as fc 15, also for one element; only the kind-1
// single-channel analog-output writes use fc 6.
#pragma once
#include "adapters/SlotOps.h"
#include "core/Modbus.h"
#include "core/zv_errors.h"
#include "core/zv_types.h"

class CSlot;
CSlot* CreateSlotByID(u16 id, CModbus* link, u8 slot, u8 kind);

class CSlot {
public:
    static constexpr u16 kUnknownIOStart = 0xFFFF;
    static constexpr u8 kKind7K = 0;
    static constexpr u8 kKind73K = 1;

    CSlot() {}
    virtual ~CSlot() {}
    CSlot(const CSlot&) = delete;
    CSlot& operator=(const CSlot&) = delete;

#define ZV_SLOT_DECLARE(ret, name, params, args) virtual ret name params;
    ZV_SLOT_OPS(ZV_SLOT_DECLARE)
#undef ZV_SLOT_DECLARE

    // Set by the 73K adapter after creation.
    void SetIOStart(u16 v) { m_wIOStart = v; }
    void SetConfigBase(u16 v) { m_wConfigBase = v; }
    void SetModbusType(u8 v) { m_byModbusType = v; }

    u8 GetKind() const { return m_byKind; }
    u8 GetChannelCount() const { return m_byChannels; }
    u16 GetIOStart() const { return m_wIOStart; }
    u8 GetModbusType() const { return m_byModbusType; }
    u16 GetConfigBase() const { return m_wConfigBase; }
    u8 GetSlotNumber() const { return m_bySlot; }
    CModbus* GetModbus() const { return m_pModbus; }

protected:
    friend CSlot* CreateSlotByID(u16 id, CModbus* link, u8 slot, u8 kind);

    static constexpr u16 kBlockBase = 0x2000;
    static constexpr u16 kBlockWords = 32;
    static constexpr u16 kWordInputStart = 6;
    static constexpr u16 kWordOutputStart = 7;
    static constexpr u16 kWordSafe = 17;
    static constexpr u8 kFcCoils = 1;
    static constexpr u8 kFcInputs = 2;
    static constexpr u8 kFcHolding = 3;
    static constexpr u8 kFcInputRegs = 4;
    static constexpr int kMaxImageBits = 16 * 16;  // 16 analog channels
    // Slot-wide temperature settings: config base + 16n + offset.
    static constexpr u16 kTempSensorType = 0;
    static constexpr u16 kTempEngUnit = 1;

    // 4004 unless channel < limit / start + count <= limit (no wrap).
    void CheckChannel(u8 channel, u8 limit) const;
    void CheckRange(u8 start, u8 count, u8 limit) const;
    void CheckChannel(u8 channel) const { CheckChannel(channel, m_byChannels); }
    void CheckRange(u8 start, u8 count) const { CheckRange(start, count, m_byChannels); }

    // Wire address of word w of the slot's block.
    u32 BlockWord(u16 w) const { return kBlockBase + kBlockWords * u32(m_bySlot - 1) + w; }
    // IO start, read from word 6 or 7 of the block while unknown.
    u32 IOStart(u16 word);

    // Requests; first is the wire address.
    void ReadBits(u8 fc, u32 first, u32 count, u8* bits);
    u32 ReadMask(u8 fc, u32 first, u8 count);
    void ReadWords(u8 fc, u32 first, u32 count, u16* words);
    u16 ReadWord(u8 fc, u32 first);
    void WriteBits(u32 first, u32 count, const u8* bits);
    void WriteMask(u32 first, u8 count, u32 mask);
    void WriteWords(u32 first, u32 count, const u16* words);
    void WriteWord(u32 first, u16 value) { WriteWords(first, 1, &value); }
    void WriteSingle(u32 first, u16 value);  // fc 6

    // Raws of channels start.. in the IO image: kind 1 one register each
    // (fc `regFc`), kind 0 16 bits each (fc `bitFc`). `lazy`: IO start may
    // be read from block word `word`.
    void ReadImageRaws(u8 regFc, u8 bitFc, u16 word, bool lazy, u8 start, u8 count, u16* out);
    // Kind 0 analog image write: 16 coils per channel, fc 15.
    void WriteImageBits(u32 first, u8 count, const u16* raws);

    // Temperature families: engineering value of a raw with the slot-wide
    // resolution code, read once into `cache` (0xFF: unread).
    double TempValue(u16 raw, u8& cache, const double resolution[3]);
    void TempReadRaws(u8 start, u8 count, u16* out);
    u16 TempReadRaw(u8 channel);
    void TempReads(u8 start, u8 count, double* out, u8& cache, const double resolution[3]);
    double TempRead(u8 channel, u8& cache, const double resolution[3]);
    void TempGetSetting(u16 offset, u16* out);
    void TempSetSetting(u16 offset, u16 value, bool accepted);

    u8 m_byKind = 0;
    u8 m_byChannels = 0;
    u16 m_wIOStart = kUnknownIOStart;
    u8 m_byModbusType = 0;
    u16 m_wConfigBase = 0;
    CModbus* m_pModbus = nullptr;
    u8 m_bySlot = 0;
};

// Mask of the low `count` bits (count up to 32).
inline u32 SlotMask(u32 count) { return count >= 32 ? 0xFFFFFFFFu : (u32(1) << count) - 1; }
