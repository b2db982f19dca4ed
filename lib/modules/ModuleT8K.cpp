/*
 * Builds T8K module objects and loads each one with its capability flags, channel counts and
 * register map. CreateT8K maps an id onto a model class; each model constructor hands its ModelRow
 * to the protected CModuleT8K constructor, which copies the row and sets one register map shared
 * by every model. The write primitives choose a single or a multiple write by count, and Restart
 * and Reset write 404 to their own registers.
 */
#include "modules/ModuleT8K.h"

#include "modules/DeviceWords.h"
#include "modules/T8KModels.h"

namespace {

constexpr u16 kRestartReg = 30057;  // 1-based: wire 0x7568
constexpr u16 kResetReg = 30058;    // 1-based: wire 0x7569
constexpr u16 kRestartValue = 404;
// Subtype recorded for a module reached through an id of 0x330 or more.
constexpr u32 kFlaggedSubType = 0x10000;
constexpr u16 kFlaggedGroup = 0x100;  // 0x33x = 0x23x + this

// One bit per capability; a row ORs its bits together and the constructor tests each bit to set
// one flag.
enum Cap : u16 { AI = 1 << 0, AO = 1 << 1, DI = 1 << 2, DO = 1 << 3, DIO = 1 << 4, CNT = 1 << 5, PULSE = 1 << 6, SAFE = 1 << 7 };

}  // namespace

struct CModuleT8K::ModelRow {
    u16 caps;
    u8 di, dio, cnt, dout, pulse, ai, ao;
};

namespace {

using Row = CModuleT8K::ModelRow;

// clang-format off
//                 capabilities                              DI DIO Cnt DO Pls AI AO
const Row kT8385 = {DI | CNT | SAFE,                         16, 0, 16, 0, 0,  0, 0};
const Row kT8383 = {DI | DIO | DO | CNT | PULSE | SAFE,      16, 8, 16, 8, 8,  0, 0};
const Row kT8387 = {DI | DO | CNT | PULSE | SAFE,             6, 0,  6, 6, 6,  0, 0};
const Row kT8375 = {AI | SAFE,                                0, 0,  0, 0, 0,  8, 0};
const Row kT8378 = {AO | SAFE,                                0, 0,  0, 0, 0,  0, 4};
// clang-format on

}  // namespace

CModuleT8K::CModuleT8K(const ModelRow& row, CModbus* link) {
    m_bAI = row.caps & AI;
    m_bAO = row.caps & AO;
    m_bDI = row.caps & DI;
    m_bDO = row.caps & DO;
    m_bDIO = row.caps & DIO;
    m_bCnt = row.caps & CNT;
    m_bPulse = row.caps & PULSE;
    m_bSafeStatus = row.caps & SAFE;
    m_byDICount = row.di;
    m_byDIOCount = row.dio;
    m_byCntCount = row.cnt;
    m_byDOCount = row.dout;
    m_byPulseCount = row.pulse;
    m_byAICount = row.ai;
    m_byAOCount = row.ao;

    // Wire addresses; GetSafeStatus and ClearSafeStatus add 1 to m_wSafeStatusReg before use.
    m_wFwRevBase = 0x7545;
    m_wFwDateBase = 0x7547;
    m_wSafeStatusReg = 0x7566;

    // Wire addresses of channel 0; the channel operations add the channel offset and 1 (At).
    // Several bases share a number, for example 0x0020 for DI filters, counter values, counter
    // clears and counter filters.
    m_wDIBase = 0x0000;
    m_wDIModeBase = 0x0000;
    m_wDIFilterBase = 0x0020;
    m_wCntValueBase = 0x0020;
    m_wCntClearBase = 0x0020;
    m_wCntOverflowBase = 0x0040;
    m_wCntFilterBase = 0x0020;
    m_wCntStartBase = 0x0000;
    m_wCntPowerOnBase = 0x0060;
    m_wCntSafeBase = 0x0080;
    m_wCntTriggerBase = 0x0040;
    m_wCntSaveBase = 0x00A0;
    m_wDIOModeBase = 0x0120;
    m_wDOBase = 0x0140;
    m_wDOSafeWordBase = 0x01E0;
    m_wDOModeBase = 0x0200;
    m_wDOPowerOnBase = 0x0160;
    m_wPulseWidth1Base = 0x01A0;
    m_wPulseWidth2Base = 0x01C0;
    m_wPulseCountBase = 0x0160;
    m_wPulseStartBase = 0x0180;
    m_wPulsePowerOnBase = 0x01A0;
    m_wPulseSafeBase = 0x01C0;
    m_wRLYTotalBase = 0x0140;
    m_wRLYCurrentBase = 0x0180;
    m_wRLYResetBase = 0x01E0;
    m_wDOSeqDelayBase = 0x0220;
    m_wAIRawBase = 0x02C0;
    m_wAIMinRawBase = 0x02E0;
    m_wAIResetMinBase = 0x02C0;
    m_wAIMaxRawBase = 0x0300;
    m_wAIResetMaxBase = 0x02E0;
    m_wAIRangeBase = 0x02C0;
    m_wAIValueBase = 0x0320;
    m_wAIMinBase = 0x0360;
    m_wAIMaxBase = 0x03A0;
    m_wAORawBase = 0x04A0;
    m_wAOSafeRawBase = 0x04E0;
    m_wAORangeBase = 0x0500;
    m_wAOPowerOnRawBase = 0x04C0;

    // From here the link is owned: the destructor deletes it.
    m_pModbus = link;
}

CT8385::CT8385(CModbus* link) : CModuleT8K(kT8385, link) {}
CT8383::CT8383(CModbus* link) : CModuleT8K(kT8383, link) {}
CT8387::CT8387(CModbus* link) : CModuleT8K(kT8387, link) {}
CT8375::CT8375(CModbus* link) : CModuleT8K(kT8375, link) {}
CT8378::CT8378(CModbus* link) : CModuleT8K(kT8378, link) {}

CModuleT8K* zv::CreateT8K(u16 id, CModbus* link) {
    // Ids of 0x330 and up are folded back by 0x100: 0x335 becomes 0x235, a CT8375, while 0x333
    // becomes 0x233, which matches no case.
    const u16 base = id >= 0x330 ? u16(id - kFlaggedGroup) : id;
    CModuleT8K* module = nullptr;
    switch (base) {
        case 0x230: module = new CT8385(link); break;
        case 0x232: module = new CT8383(link); break;
        case 0x234: module = new CT8387(link); break;
        case 0x235: module = new CT8375(link); break;
        case 0x236: module = new CT8378(link); break;
        // An unknown id builds nothing, so no module takes ownership of link.
        default: return nullptr;
    }
    // base differs from id only after folding, so 0x335 gets subtype 0x10000 and 0x235 gets 0.
    module->SetSubType(base != id ? kFlaggedSubType : 0);
    return module;
}

void CModuleT8K::WriteCoils(u16 start, u16 count, u8* bits) {
    // A count of 0 or 1 becomes one single-coil write of bit 0 of bits[0]; count 0 still writes
    // that coil.
    if (count <= 1)
        m_pModbus->WriteCoil(start, bits[0] & 1);
    else
        m_pModbus->WriteCoils(start, count, bits);
}

void CModuleT8K::WriteRegs(u16 start, u16 count, u16* words) {
    // Same rule for registers: a count of 0 or 1 writes words[0] alone.
    if (count <= 1)
        m_pModbus->WriteReg(start, words[0]);
    else
        m_pModbus->WriteRegs(start, count, words);
}

// Restart and Reset send the same value, 404, to different registers.
void CModuleT8K::Restart() { WriteReg(kRestartReg, kRestartValue); }
void CModuleT8K::Reset() { WriteReg(kResetReg, kRestartValue); }
void CModuleT8K::ReadFirmwareRevision(u8* out) { zv::ReadRevisionBytes(*this, m_wFwRevBase, out); }
void CModuleT8K::ReadFirmwareDate(u16* out) { zv::ReadFirmwareDateBcd(*this, m_wFwDateBase, out); }
