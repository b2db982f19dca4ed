/*
 * Builds 3K module objects from a module id and gives each one its model's capabilities and
 * register map. Create looks the id up in kMakers, constructs the matching model class and marks a
 * legacy short id through the sub-type. The model's constructor calls FillModel, which copies one
 * column of two tables into the object's flag, count and base-address fields through member
 * pointers. The device-level methods then read firmware words at those bases or pass diagnostics
 * requests to m_pModbus.
 */
#include "module3k/Module3K.h"

#include "core/zv_errors.h"
#include "module3k/K3KModels.h"
#include "modules/DeviceWords.h"

// ---- model table -------------------------------------------------------------

namespace {

// This value fills the base of each block a model lacks. The operations in Channel3K.h test the
// capability flag with Need before they use a base.
constexpr u16 X = 0xFFFF;  // no such block

// Row pairs a pointer to a CModule3K member with that member's value for each of the nine models,
// so one loop fills every field of one type from a single column index.
template <class T>
struct Row {
    T CModule3K::*field;
    // The row is indexed by model, in the column order written above FillModel. The model value
    // must be below 9, or the read runs past the row.
    T column[9];
};

}  // namespace

// Columns: K3385, K3383, K3387, K3375, K3373, K3345, K3343, T3885, T3875.
void CModule3K::FillModel(Model model) {
    // Flags are 0 or 1, and counts are the limits that CheckChannel and CheckBlock test. For
    // example, K3383 (column 1) has m_byDOCount 12, so channel 11 passes and channel 12 gives
    // 4004.
    static const Row<u8> kFlags[] = {
        {&CModule3K::m_bAI, {0, 0, 0, 1, 1, 0, 0, 0, 1}},
        {&CModule3K::m_bAO, {0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {&CModule3K::m_bDI, {1, 1, 1, 0, 1, 0, 0, 1, 0}},
        {&CModule3K::m_bDO, {1, 1, 1, 0, 1, 1, 1, 1, 0}},
        {&CModule3K::m_bDIO, {0, 1, 0, 0, 1, 0, 0, 0, 0}},
        {&CModule3K::m_bRTD, {0, 0, 0, 0, 0, 1, 0, 0, 0}},
        {&CModule3K::m_bTC, {0, 0, 0, 0, 0, 0, 1, 0, 0}},
        {&CModule3K::m_bCnt, {1, 1, 1, 0, 1, 0, 0, 1, 0}},
        {&CModule3K::m_bPulse, {1, 1, 1, 0, 1, 1, 1, 1, 0}},
        {&CModule3K::m_bPulseWidth32, {0, 0, 0, 0, 1, 1, 1, 0, 0}},
        {&CModule3K::m_bLogic, {1, 1, 1, 1, 1, 1, 1, 0, 0}},
        {&CModule3K::m_bSafeStatus, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {&CModule3K::m_bRTDVirtual, {0, 0, 0, 0, 0, 1, 0, 0, 0}},
        {&CModule3K::m_bTCVirtual, {0, 0, 0, 0, 0, 0, 1, 0, 0}},
        // Channel counts.
        {&CModule3K::m_byDICount, {12, 12, 6, 0, 12, 0, 0, 12, 0}},
        {&CModule3K::m_byDIOCount, {0, 4, 0, 0, 12, 0, 0, 0, 0}},
        {&CModule3K::m_byCntCount, {12, 12, 6, 0, 12, 0, 0, 12, 0}},
        {&CModule3K::m_byDOCount, {8, 12, 6, 0, 12, 4, 4, 8, 0}},
        {&CModule3K::m_byPulseCount, {8, 12, 6, 0, 12, 4, 4, 8, 0}},
        {&CModule3K::m_byAICount, {0, 0, 0, 8, 4, 0, 0, 0, 8}},
        {&CModule3K::m_byAOCount, {0, 0, 0, 2, 0, 0, 0, 0, 2}},
        {&CModule3K::m_byRTDCount, {0, 0, 0, 0, 0, 6, 0, 0, 0}},
        {&CModule3K::m_byRTDVirtualCount, {0, 0, 0, 0, 0, 6, 0, 0, 0}},
        {&CModule3K::m_byTCCount, {0, 0, 0, 0, 0, 0, 8, 0, 0}},
        {&CModule3K::m_byTCVirtualCount, {0, 0, 0, 0, 0, 0, 8, 0, 0}},
        {&CModule3K::m_byInternalRegCount, {24, 24, 24, 24, 24, 24, 24, 24, 24}},
    };
    // These are the register bases per block. Address() adds index + 1, so for K3385 the DO safe
    // base 16 puts channel 0 at address 17.
    static const Row<u16> kBases[] = {
        {&CModule3K::m_wInternalRegBase, {376, 376, 376, 336, 336, 336, 336, 376, 336}},
        {&CModule3K::m_wCntTriggerWordBase, {340, 192, 96, X, 236, X, X, 0, X}},
        {&CModule3K::m_wCntPowerFailBase, {X, 144, 66, X, 144, X, X, X, X}},
        {&CModule3K::m_wDOSeqDelayBase, {X, X, 132, X, X, X, X, X, X}},
        {&CModule3K::m_wDOSafeWordBase, {272, 108, 54, X, 152, 84, 100, X, X}},
        {&CModule3K::m_wFwRevBase, {4141, 4141, 4141, 4141, 4102, 4102, 4102, 4141, 4141}},
        {&CModule3K::m_wFwDateBase, {4143, 4143, 4143, 4143, 4103, 4103, 4103, 4143, 4143}},
        {&CModule3K::m_wDIBase, {0, 0, 0, X, 256, X, X, 0, X}},
        {&CModule3K::m_wDOBase, {0, 0, 0, X, 0, 30, 40, 0, X}},
        {&CModule3K::m_wDOSafeBase, {16, 24, X, X, 24, 38, 48, 16, X}},
        {&CModule3K::m_wAIRawBase, {X, X, X, 0, 24, X, X, X, 0}},
        {&CModule3K::m_wAOBase, {X, X, X, 0, X, X, X, X, 0}},
        {&CModule3K::m_wAOSafeBase, {X, X, X, 4, X, X, X, X, 4}},
        {&CModule3K::m_wDIModeBase, {52, 72, 36, X, 96, X, X, 52, X}},
        {&CModule3K::m_wDIFilterBase, {40, 60, 30, X, 84, X, X, 40, X}},
        {&CModule3K::m_wDOModeBase, {32, 48, 24, X, 72, 24, 24, 32, X}},
        {&CModule3K::m_wDOPowerOnBase, {8, 12, 6, X, 12, 34, 44, 8, X}},
        {&CModule3K::m_wCntValueBase, {0, 0, 0, X, 0, X, X, 0, X}},
        {&CModule3K::m_wCntClearBase, {60, 84, 36, X, 84, X, X, 60, X}},
        {&CModule3K::m_wCntOverflowBase, {72, 96, 42, X, 96, X, X, 72, X}},
        {&CModule3K::m_wCntFilterBase, {40, 60, 30, X, 84, X, X, 40, X}},
        {&CModule3K::m_wCntStartBase, {48, 72, 30, X, 72, X, X, 48, X}},
        {&CModule3K::m_wCntTriggerBase, {84, 108, 48, X, 108, X, X, 84, X}},
        {&CModule3K::m_wCntPowerOnBase, {96, 120, 54, X, 120, X, X, 96, X}},
        {&CModule3K::m_wCntSafeBase, {108, 132, 60, X, 132, X, X, 108, X}},
        {&CModule3K::m_wPulseWidth1Base, {24, 36, 18, X, 48, 16, 16, 24, X}},
        {&CModule3K::m_wPulseWidth2Base, {16, 24, 12, X, 24, 8, 8, 16, X}},
        {&CModule3K::m_wPulseCountBase, {0, 0, 0, X, 0, 0, 0, 0, X}},
        {&CModule3K::m_wPulseStartBase, {24, 36, 12, X, 36, 42, 52, 24, X}},
        {&CModule3K::m_wPulsePowerOnBase, {32, 48, 18, X, 48, 46, 56, 32, X}},
        {&CModule3K::m_wPulseSafeBase, {40, 60, 24, X, 60, 50, 60, 40, X}},
        {&CModule3K::m_wAIMinBase, {X, X, X, 8, 32, X, X, X, 8}},
        {&CModule3K::m_wAIResetMinBase, {X, X, X, 0, 256, X, X, X, 0}},
        {&CModule3K::m_wAIMaxBase, {X, X, X, 16, 40, X, X, X, 16}},
        {&CModule3K::m_wAIResetMaxBase, {X, X, X, 8, 260, X, X, X, 8}},
        {&CModule3K::m_wAIRangeBase, {X, X, X, 12, 512, X, X, X, 12}},
        {&CModule3K::m_wAIStatusBase, {X, X, X, X, 108, X, X, X, X}},
        {&CModule3K::m_wAORangeBase, {X, X, X, 6, X, X, X, X, 6}},
        {&CModule3K::m_wAOPowerOnBase, {X, X, X, 2, X, X, X, X, 2}},
        {&CModule3K::m_wSafeStatusBase, {4143, 4143, 4143, 4143, 4111, 4111, 4111, 4143, 4143}},
        {&CModule3K::m_wLogicBase, {4252, 4252, 4252, 4252, 4134, 4132, 4132, X, X}},
        {&CModule3K::m_wDIOModeBase, {X, 156, X, X, 156, X, X, X, X}},
        {&CModule3K::m_wRTDResetMinBase, {X, X, X, X, X, 0, X, X, X}},
        {&CModule3K::m_wRTDResetMaxBase, {X, X, X, X, X, 12, X, X, X}},
        {&CModule3K::m_wRTDStatusBase, {X, X, X, X, X, 24, X, X, X}},
        {&CModule3K::m_wRTDValueBase, {X, X, X, X, X, 0, X, X, X}},
        {&CModule3K::m_wRTDMinBase, {X, X, X, X, X, 12, X, X, X}},
        {&CModule3K::m_wRTDMaxBase, {X, X, X, X, X, 24, X, X, X}},
        {&CModule3K::m_wRTDUnitBase, {X, X, X, X, X, 28, X, X, X}},
        {&CModule3K::m_wRTDSensorBase, {X, X, X, X, X, 40, X, X, X}},
        {&CModule3K::m_wRTDMathBase, {X, X, X, X, X, 4278, X, X, X}},
        {&CModule3K::m_wTCResetMinBase, {X, X, X, X, X, X, 0, X, X}},
        {&CModule3K::m_wTCResetMaxBase, {X, X, X, X, X, X, 16, X, X}},
        {&CModule3K::m_wTCStatusBase, {X, X, X, X, X, X, 32, X, X}},
        {&CModule3K::m_wTCValueBase, {X, X, X, X, X, X, 0, X, X}},
        {&CModule3K::m_wTCMinBase, {X, X, X, X, X, X, 32, X, X}},
        {&CModule3K::m_wTCMaxBase, {X, X, X, X, X, X, 64, X, X}},
        {&CModule3K::m_wTCUnitBase, {X, X, X, X, X, X, 28, X, X}},
        {&CModule3K::m_wTCSensorBase, {X, X, X, X, X, X, 44, X, X}},
        {&CModule3K::m_wTCMathBase, {X, X, X, X, X, X, 4278, X, X}},
        {&CModule3K::m_wRLYResetTimeBase, {X, X, 24, X, X, X, X, X, X}},
        {&CModule3K::m_wRLYTotalBase, {X, X, 12, X, X, X, X, X, X}},
        {&CModule3K::m_wRLYCurrentBase, {X, X, 120, X, X, X, X, X, X}},
        {&CModule3K::m_wRLYResetBase, {X, X, 120, X, X, X, X, X, X}},
        {&CModule3K::m_wAIFloatBase, {X, X, X, 256, 304, X, X, X, X}},
        {&CModule3K::m_wScaleX1Base, {X, X, X, 160, 1032, X, X, X, X}},
        {&CModule3K::m_wScaleX2Base, {X, X, X, 144, 1024, X, X, X, X}},
        {&CModule3K::m_wScaleY1Base, {X, X, X, 192, 1048, X, X, X, X}},
        {&CModule3K::m_wScaleY2Base, {X, X, X, 176, 1040, X, X, X, X}},
        {&CModule3K::m_wScaleSlopeBase, {X, X, X, 208, 1056, X, X, X, X}},
        {&CModule3K::m_wScaleOffsetBase, {X, X, X, 224, 1064, X, X, X, X}},
        {&CModule3K::m_wScaleModeBase, {X, X, X, 136, 284, X, X, X, X}},
        {&CModule3K::m_wWorkRegBase, {2920, 2920, 2920, X, X, X, X, X, X}},
    };
    // this->*row.field writes through the member pointer, so adding a field of an existing type
    // only needs a new row in its table.
    for (const auto& row : kFlags) this->*row.field = row.column[model];
    for (const auto& row : kBases) this->*row.field = row.column[model];
    // The divisor is the same for every model, so it stays outside the tables.
    m_fScaleDivisor = 1000.0f;
}

// ---- factory -------------------------------------------------------------------

namespace {

// Make gives every class the same function-pointer type for kMakers. The object is allocated with
// new, and Create hands it to its caller.
template <class T>
CModule3K* Make(CModbus* framing) {
    return new T(framing);
}

// One entry per model class: the ids that select it, and the one id among them that counts as
// legacy.
struct Maker {
    // Zeros pad the shorter lists. Create returns early for id 0, so a padding zero never matches.
    u16 ids[3];         // ids that create the class, 0 = unused
    u16 legacyId;       // legacy short id, 0 = none
    CModule3K* (*make)(CModbus*);
};

// A class can answer to several ids; for example, 0x3388 creates a CK3385 just as 0x3385 does. The
// two T models answer only to their own id.
const Maker kMakers[] = {
    {{0x3385, 0x3388, 0x150}, 0x150, Make<CK3385>},
    {{0x3383, 0x151, 0}, 0x151, Make<CK3383>},
    {{0x3387, 0x152, 0}, 0x152, Make<CK3387>},
    {{0x3375, 0x3378, 0x153}, 0x153, Make<CK3375>},
    {{0x3373, 0x154, 0}, 0x154, Make<CK3373>},
    {{0x3345, 0x155, 0}, 0x155, Make<CK3345>},
    {{0x3343, 0x156, 0}, 0x156, Make<CK3343>},
    {{0x3885, 0, 0}, 0, Make<CT3885>},
    {{0x3875, 0, 0}, 0, Make<CT3875>},
};

}  // namespace

// Create scans kMakers in order and returns on the first match. An unknown id gives nullptr rather
// than a thrown code.
CModule3K* CModule3K::Create(u16 id, CModbus* framing) {
    // Without this check, id 0 would match the padding in CK3383's third slot and create that
    // model.
    if (id == 0) return nullptr;
    for (const Maker& m : kMakers) {
        for (u16 known : m.ids) {
            if (known != id) continue;
            CModule3K* module = m.make(framing);
            // The sub-type is 0x10000 only when the id is the row's legacy id. For example, 0x151
            // gives a CK3383 with 0x10000, while 0x3383 gives one with 0.
            module->SetSubType(id == m.legacyId ? 0x10000 : 0);
            return module;
        }
    }
    return nullptr;
}

// ---- device-level methods --------------------------------------------------------

int CModule3K::ECheckConnection(u32 timeout_ms) { return m_pModbus->CheckConnection(timeout_ms); }

// The revision is read at the model's base: 4102 for K3373, K3345 and K3343, and 4141 for the
// others.
void CModule3K::ReadFirmwareRevision(u8* out) { zv::ReadRevisionBytes(*this, m_wFwRevBase, out); }

// The date base likewise follows the model: 4103 for K3373, K3345 and K3343, and 4143 for the
// rest.
void CModule3K::ReadFirmwareDate(u16* out) { zv::ReadFirmwareDateBcd(*this, m_wFwDateBase, out); }

// Restart and Reset send the same diagnostics sub-function 1 and differ only in the data word,
// 0xFF00 here and 0x55AA below.
void CModule3K::Restart() { m_pModbus->Diagnostics(1, 0xFF00); }

void CModule3K::Reset() { m_pModbus->Diagnostics(1, 0x55AA); }
