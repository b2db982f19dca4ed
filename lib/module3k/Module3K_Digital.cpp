// 3K digital inputs and outputs, the K3387's relay counters and sequence
// delays, and the DIO channels' I/O modes. Each operation checks, in order,
// the capability flag, its model test, the channels and the caller's values,
// then sends one request (DI_Read(s): the revision read first) and checks
// what it read.
#include "module3k/Channel3K.h"
#include "module3k/Module3K.h"

using namespace zv3k;

namespace {

constexpr u16 kType3383 = 0x3383, kType3387 = 0x3387, kType3373 = 0x3373;
constexpr u8 kDIOAliasStart = 8, kDIOAliasEnd = 12;  // K3383: channels 8-11 alias 0-3

constexpr Range kNonZero = {1, 0xFFFF, zv::kErrBadValue};
constexpr Range kNonZeroRead = {1, 0xFFFF, zv::kErrBadReadBack};
constexpr Range kMode = {0, 1, zv::kErrBadValue};
constexpr Range kModeRead = {0, 1, zv::kErrBadReadBack};
constexpr Range kSeqDelay = {0, 300, zv::kErrBadValue};
constexpr Range kSeqDelayRead = {0, 300, zv::kErrBadReadBack};

}  // namespace

// ---- digital inputs ----------------------------------------------------------

// The revision, read before every input read: firmware 3 moves the
// K3373's inputs to 0, and the base is never set back.
void CModule3K::FollowDIFirmware() {
    u8 rev[4] = {};
    ReadFirmwareRevision(rev);
    if (GetModuleType() == kType3373 && IsFirmware3(rev)) m_wDIBase = 0;
}

u8 CModule3K::DI_Read(u8 ch) {
    Need(m_bDI);
    CheckChannel(ch, m_byDICount);
    FollowDIFirmware();
    return ReadBit(*this, 2, m_wDIBase, ch);
}

u32 CModule3K::DI_Reads(u8 start, u8 count) {
    Need(m_bDI);
    CheckBlock(start, count, m_byDICount);
    FollowDIFirmware();
    return ReadMask(*this, 2, m_wDIBase, start, count);
}

ZV_3K_REG_FAMILY(DI_SetFilter, DI_GetFilter, DI_SetFilters, DI_GetFilters, m_bDI, m_byDICount, m_wDIFilterBase,
                 kNonZero, kNonZeroRead)
ZV_3K_REG_FAMILY(DI_SetMode, DI_GetMode, DI_SetModes, DI_GetModes, m_bDI, m_byDICount, m_wDIModeBase, kMode,
                 kModeRead)

// ---- digital outputs -----------------------------------------------------------

ZV_3K_COIL_FAMILY(DO_Write, DO_Read, DO_Writes, DO_Reads, m_bDO, m_byDOCount, m_wDOBase)
ZV_3K_COIL_FAMILY(DO_SetPowerOnValue, DO_GetPowerOnValue, DO_SetPowerOnValues, DO_GetPowerOnValues, m_bDO,
                  m_byDOCount, m_wDOPowerOnBase)
ZV_3K_REG_FAMILY(DO_SetMode, DO_GetMode, DO_SetModes, DO_GetModes, m_bDO, m_byDOCount, m_wDOModeBase, kMode,
                 kModeRead)

// The K3387's safe values live in its safe-word block alone: the coil forms
// report 4007 there, after the channel test.
void CModule3K::DO_SetSafeValue(u8 ch, u8 value) {
    Need(m_bDO);
    CheckChannel(ch, m_byDOCount);
    Need(GetModuleType() != kType3387);
    WriteBit(*this, m_wDOSafeBase, ch, value);
}

u8 CModule3K::DO_GetSafeValue(u8 ch) {
    Need(m_bDO);
    CheckChannel(ch, m_byDOCount);
    Need(GetModuleType() != kType3387);
    return ReadBit(*this, 1, m_wDOSafeBase, ch);
}

void CModule3K::DO_SetSafeValues(u8 start, u8 count, u32 mask) {
    Need(m_bDO);
    CheckBlock(start, count, m_byDOCount);
    Need(GetModuleType() != kType3387);
    WriteMask(*this, m_wDOSafeBase, start, count, mask);
}

u32 CModule3K::DO_GetSafeValues(u8 start, u8 count) {
    Need(m_bDO);
    CheckBlock(start, count, m_byDOCount);
    Need(GetModuleType() != kType3387);
    return ReadMask(*this, 1, m_wDOSafeBase, start, count);
}

// Word-form safe values: 0 or 1 (the K3387 also 2); a bad value is 4004.
// A model without the safe-word block (T3885) reports 4007.
void CModule3K::DO_SetSafeValues_W(u8 start, u8 count, u16* values) {
    Need(m_bDO);
    Need(m_wDOSafeWordBase != 0xFFFF);
    CheckBlock(start, count, m_byDOCount);
    const Range r = {0, u16(GetModuleType() == kType3387 ? 2 : 1), zv::kErrChannelRange};
    PutRegs(*this, m_wDOSafeWordBase, start, count, values, r);
}

void CModule3K::DO_GetSafeValues_W(u8 start, u8 count, u16* values) {
    Need(m_bDO);
    Need(m_wDOSafeWordBase != 0xFFFF);
    CheckBlock(start, count, m_byDOCount);
    TakeRegs(*this, m_wDOSafeWordBase, start, count, values, kAny);
}

// Power-on sequence delays: the K3387 only, with no flag test.
void CModule3K::DO_SetPowerOnSeqDelaytimes(u8 start, u8 count, u16* delays) {
    Need(GetModuleType() == kType3387);
    CheckBlock(start, count, m_byDOCount);
    PutRegs(*this, m_wDOSeqDelayBase, start, count, delays, kSeqDelay);
}

void CModule3K::DO_GetPowerOnSeqDelaytimes(u8 start, u8 count, u16* delays) {
    Need(GetModuleType() == kType3387);
    CheckBlock(start, count, m_byDOCount);
    TakeRegs(*this, m_wDOSeqDelayBase, start, count, delays, kSeqDelayRead);
}

// ---- relay counters (K3387) ------------------------------------------------------

void CModule3K::RLY_ResetCnt(u8 ch) {
    Need(m_bDO);
    Need(GetModuleType() == kType3387);
    CheckChannel(ch, m_byDOCount);
    u16 pair[2] = {0, 1};
    WriteRegs(Address(m_wRLYResetBase, 2 * ch), 2, pair);
}

void CModule3K::RLY_ResetCnts(u8 start, u8 count) {
    Need(m_bDO);
    Need(GetModuleType() == kType3387);
    CheckBlock(start, count, m_byDOCount);
    Fits(2 * count, kMaxWords);
    u16 pairs[kMaxWords] = {};
    for (int i = 0; i < count; ++i) pairs[2 * i + 1] = 1;
    WriteRegs(Address(m_wRLYResetBase, 2 * start), u16(2 * count), pairs);
}

u32 CModule3K::RLY_CurrentCntRead(u8 ch) {
    Need(m_bDO);
    Need(GetModuleType() == kType3387);
    CheckChannel(ch, m_byDOCount);
    return Read32(*this, 3, m_wRLYCurrentBase, ch);
}

void CModule3K::RLY_CurrentCntReads(u8 start, u8 count, u32* values) {
    Need(m_bDO);
    Need(GetModuleType() == kType3387);
    CheckBlock(start, count, m_byDOCount);
    Read32s(*this, 3, m_wRLYCurrentBase, start, count, values);
}

u32 CModule3K::RLY_TotalCntRead(u8 ch) {
    Need(m_bDO);
    Need(GetModuleType() == kType3387);
    CheckChannel(ch, m_byDOCount);
    return Read32(*this, 4, m_wRLYTotalBase, ch);
}

void CModule3K::RLY_TotalCntReads(u8 start, u8 count, u32* values) {
    Need(m_bDO);
    Need(GetModuleType() == kType3387);
    CheckBlock(start, count, m_byDOCount);
    Read32s(*this, 4, m_wRLYTotalBase, start, count, values);
}

void CModule3K::RLY_GetResetTime(u8 ch, u16* words) {
    Need(m_bDO);
    Need(GetModuleType() == kType3387);
    CheckChannel(ch, m_byDOCount);
    ReadRegs(4, u16(m_wRLYResetTimeBase + 6 * ch + 1), 6, words);
}

// ---- DIO I/O modes ---------------------------------------------------------------

// K3383: channels below 8 are themselves (below the DIO count), 8-11 alias
// 0-3. K3373 and others: the channel against the DIO count.
int CModule3K::DIOIndex(u8 ch) {
    if (GetModuleType() == kType3383 && ch >= kDIOAliasStart) {
        CheckChannel(ch, kDIOAliasEnd);
        return ch - kDIOAliasStart;
    }
    CheckChannel(ch, m_byDIOCount);
    return ch;
}

// K3383: a block from 8 within 8-11, else within the DIO count. K3373:
// start + 1 below the DIO count and the block within it.
int CModule3K::DIOBlockIndex(u8 start, u8 count) {
    if (GetModuleType() == kType3383 && start >= kDIOAliasStart) {
        CheckBlock(start, count, kDIOAliasEnd);
        return start - kDIOAliasStart;
    }
    if (GetModuleType() == kType3373 && int(start) + 1 >= m_byDIOCount) throw zv::kErrChannelRange;
    CheckBlock(start, count, m_byDIOCount);
    return start;
}

void CModule3K::DIO_SetIOMode(u8 ch, u8 mode) {
    Need(m_bDIO);
    WriteBit(*this, m_wDIOModeBase, DIOIndex(ch), mode);
}

u8 CModule3K::DIO_GetIOMode(u8 ch) {
    Need(m_bDIO);
    return ReadBit(*this, 1, m_wDIOModeBase, DIOIndex(ch));
}

void CModule3K::DIO_SetIOModes(u8 start, u8 count, u32 mask) {
    Need(m_bDIO);
    WriteMask(*this, m_wDIOModeBase, DIOBlockIndex(start, count), count, mask);
}

u32 CModule3K::DIO_GetIOModes(u8 start, u8 count) {
    Need(m_bDIO);
    return ReadMask(*this, 1, m_wDIOModeBase, DIOBlockIndex(start, count), count);
}
