// V0K expansion bus: discovery, slot objects with their alias words, the
// slot rule and the IO-image-map dump.
#include <cstdio>
#include <memory>

#include "modules/K8KModels.h"
#include "modules/Module0K.h"

// Discovers the unit's expansion bus and builds one slot object per occupied position, filling
// each with the alias words: the registers in the unit's own space through which that slot's
// channels are reached. Init sets m_bExpansion from the firmware and sub-ID. It then reads the
// slot amount, last index and slot codes into m_wSlotTable and hands each known id to MakeSlot,
// whose objects share the unit's framing. SlotAt and CheckChannels apply the slot rule that later
// operations on m_wCurSlot use. Modbus_List writes the alias words of each slot's label blocks to
// a file. Until Init finds a bus, m_bExpansion stays 0 and every slot operation gives 4011.
static_assert(CModule8K::kAliasCount <= 36, "alias words of a slot object");

namespace {

constexpr u8 kFcReadInput = 4;
// Low four bits of the unit's sub-ID: 1 lets the firmware decide whether there is a bus, 2 always
// means a bus, any other value means none.
constexpr u8 kExpansionBits = 0xF;
constexpr u16 kAmountReg = 0x300D;
constexpr u16 kLastIndexReg = 0x303E;
constexpr u16 kCodesReg = 0x302A;
constexpr u16 kStatusReg1 = 0x300E;
constexpr u16 kStatusReg2 = 0x300F;
constexpr u16 kReconnectReg = 0x3173;
constexpr u16 kExpStatusReg = 0x3016;
// Module id given to slot code 9; it is built as a CK8375 but gets both the AI and RTD alias
// groups.
constexpr u16 kIdCode9 = 0x8348;

// Alias groups a slot model receives.
enum Group : u8 {
    // MakeSlot writes only the alias words of the groups set in a model's mask; the words of other
    // groups are not written there.
    kDigitalIn = 1 << 0,  // DI status and mode, counters
    kDioDir = 1 << 1,
    kDigitalOut = 1 << 2,  // DO status and mode, pulse start
    kAnalogIn = 1 << 3,
    kAnalogOut = 1 << 4,
    kRtd = 1 << 5,
    kTc = 1 << 6,
};

// Slot code -> module id in the table, the object built, alias groups.
struct SlotModel {
    // Stored in slot-table word s for position s; Modbus_List and later look-ups go by this id.
    u16 id;
    CModule8K* (*make)(CModbus*);
    u8 groups;
};

template <class T>
CModule8K* Make(CModbus* framing) {
    return new T(framing);
}

// clang-format off
const SlotModel kSlotModels[] = {
    {0x8385, Make<CK8385>, kDigitalIn},
    {0x8388, Make<CK8388>, kDigitalOut},
    {0x8383, Make<CK8383>, kDigitalIn | kDioDir | kDigitalOut},
    {0x8387, Make<CK8387>, kDigitalIn | kDigitalOut},
    {0x8375, Make<CK8375>, kAnalogIn},
    {0x8378, Make<CK8378>, kAnalogOut},
    {0x8373, Make<CK8373>, kDigitalIn | kDioDir | kDigitalOut | kAnalogIn},
    {0x8345, Make<CK8345>, kRtd},
    {0x8343, Make<CK8343>, kTc},
    {kIdCode9, Make<CK8375>, kAnalogIn | kRtd},
};
// clang-format on

const SlotModel* ModelOf(u16 id) {
    // Linear search, first match wins; null for an unlisted id, which MakeSlot turns into an empty
    // slot.
    for (const SlotModel& m : kSlotModels)
        if (m.id == id) return &m;
    return nullptr;
}

// Labels of the dump, each with the alias word it prints.
struct Label {
    // The printed address is the alias word plus this offset, e.g. AI FLOAT VALUE is the AI raw
    // alias + 8.
    const char* text;
    int alias;
    u16 plus;
};

using A = CModule8K;
constexpr Label kDI[] = {{"DI STATUS", A::kAliasDIStatus, 0},
                         {"COUNTER", A::kAliasCounter, 0},
                         {"COUNTER RESET", A::kAliasCounterReset, 0},
                         {"DI MODE", A::kAliasDIMode, 0}};
constexpr Label kDO[] = {{"DO STATUS", A::kAliasDOStatus, 0},
                         {"PULSE START", A::kAliasPulseStart, 0},
                         {"DO MODE", A::kAliasDOMode, 0}};
constexpr Label kDIO[] = {{"DIO DIRECTION", A::kAliasDIODirection, 0}};
constexpr Label kAI[] = {{"AI MODE", A::kAliasAIMode, 0},
                         {"AI RAW VALUE", A::kAliasAIRaw, 0},
                         {"AI FLOAT VALUE", A::kAliasAIRaw, 8},
                         {"AI MAX VALUE", A::kAliasAIMax, 0},
                         {"AI MIN VALUE", A::kAliasAIMin, 0},
                         {"ALIAS NAME AI UNITS", A::kAliasAIUnits, 0}};
constexpr Label kNames[] = {{"ALIAS NAME", A::kAliasName, 0},
                            {"ALIAS NAME LOGIC 1", A::kAliasNameLogic1, 0},
                            {"ALIAS NAME LOGIC 0", A::kAliasNameLogic0, 0}};

// Pointer plus length lets one row hold label arrays of different sizes; L takes N from the array
// type.
struct LabelList {
    const Label* labels;
    size_t n;
};
template <size_t N>
constexpr LabelList L(const Label (&a)[N]) {
    return {a, N};
}

// The label blocks a module id prints, in order; none: header only.
struct DumpRow {
    u16 id;
    // Entries left out are zero-initialised (null, 0), so the print loop skips them; a row written
    // as {} prints only its slot header.
    LabelList blocks[4];
};
// An id missing here, such as kIdCode9, is printed as "Not Exist" even when a slot object was
// built for it.
const DumpRow kDump[] = {
    {0x8385, {L(kDI), L(kNames)}},
    {0x8388, {L(kDO), L(kNames)}},
    {0x8387, {L(kDI), L(kDO), L(kNames)}},
    {0x8383, {L(kDI), L(kDO), L(kNames), L(kDIO)}},
    {0x8375, {L(kAI), L(kNames)}},
    {0x8378, {}},
    {0x8373, {}},
    {0x8345, {}},
    {0x8343, {}},
};

}  // namespace

// Discovers the bus: the firmware and sub-ID decide whether there is one,
// then the slot amount, the last slot index (at most 10) and the slot codes.
void CModule0K::Init() {
    u8 fw[4];
    ReadFirmwareRevision(fw);
    // Sub-ID of the unit itself, slot 0.
    const u32 bits = u32(ReadSlotSubID(0)) & kExpansionBits;
    if (bits == 1) {
        // Example: a 0x0975 with fw[0]=1, fw[1]=4 has a bus and one with fw[1]=3 has none; a
        // 0x0983 only needs fw[1] nonzero.
        if (GetModuleType() == 0x0975)
            m_bExpansion = fw[0] != 0 && fw[1] > 3;
        else
            m_bExpansion = fw[0] != 0 && fw[1] != 0;
    } else {
        m_bExpansion = bits == 2;
    }
    // Set before the early return, so a unit without a bus still reports amount 1 and type, and is
    // addressed as slot 0.
    m_wSlotTable[kWordAmount] = 1;
    m_wSlotTable[kWordUnitType] = GetModuleType();
    m_wCurSlot = 0;
    if (!m_bExpansion) return;

    u16* t = m_wSlotTable;
    t[kWordAmountReg] = kAmountReg;
    t[kWordLastIndexReg] = kLastIndexReg;
    t[kWordCodesReg] = kCodesReg;
    t[kWordStatusReg1] = kStatusReg1;
    t[kWordStatusReg2] = kStatusReg2;
    t[kWordReconnectReg] = kReconnectReg;
    t[kWordExpStatusReg] = kExpStatusReg;

    // The table holds 0-based register numbers and the primitives take 1-based addresses, hence
    // +1; function 4 reads input registers.
    ReadRegs(kFcReadInput, u16(t[kWordAmountReg] + 1), 1, &t[kWordAmount]);
    t[kWordLastIndex] = 0;
    // With amount 0 the last index stays 0, so SlotAt rejects every slot number from 1 up with
    // 4003.
    if (t[kWordAmount] == 0) return;
    ReadRegs(kFcReadInput, u16(t[kWordLastIndexReg] + 1), 1, &t[kWordLastIndex]);
    // Clamped because codes[] and the slot-table words 1 to 10 have room for ten positions only.
    if (t[kWordLastIndex] > kMaxSlots) t[kWordLastIndex] = kMaxSlots;
    t[kWordUnitType] = GetModuleType();

    const u16 last = t[kWordLastIndex];
    u16 codes[kMaxSlots] = {};
    // No slot positions: nothing to read (a read of 0 registers is no request).
    if (last > 0) ReadRegs(kFcReadInput, u16(t[kWordCodesReg] + 1), last, codes);
    // A slot code is an index into kSlotModels, so that table's order is fixed: code 2 gives
    // 0x8383, code 9 kIdCode9, and a code of 10 or more marks the position kNone.
    for (u16 s = 1; s <= last; ++s) t[s] = codes[s - 1] < 10 ? kSlotModels[codes[s - 1]].id : kNone;

    // m_vSlots owns its objects; the previous ones are deleted before a repeated Init rebuilds the
    // list.
    for (CModule8K* slot : m_vSlots) delete slot;
    m_vSlots.clear();
    // m_vSlots[s - 1] holds position s; MakeSlot receives the 0-based position j.
    for (u16 s = 1; s <= last; ++s) m_vSlots.push_back(t[s] == kNone ? nullptr : MakeSlot(t[s], u16(s - 1)));
}

// Alias words at position j: registers in the unit's space. Positions 3-9
// have no counter-extension, AI-extreme or AO words: they hold 0.
CModule8K* CModule0K::MakeSlot(u16 id, u16 j) {
    const SlotModel* model = ModelOf(id);
    if (model == nullptr) return nullptr;
    // Holds the new object until its alias words are filled, then release hands ownership to the
    // caller.
    std::unique_ptr<CModule8K> slot(model->make(m_pModbus));
    slot->m_bSharedModbus = true;
    slot->m_wSlotIndex = j;
    u16* a = slot->m_wAlias;
    // Only positions 0 to 2 have counter-extension, AI-extreme and AO words.
    const bool low = j < 3;
    const u8 g = model->groups;
    if (g & kDigitalIn) {
        // Example: j = 2 puts DI status at 0x100 + 0x20 = 0x120 and the counter at 0x3F0 + 0x40 =
        // 0x430.
        a[A::kAliasDIStatus] = u16(0x100 + 0x10 * j);
        a[A::kAliasDIMode] = u16(0x2E0 + 0x10 * j);
        a[A::kAliasCounterReset] = u16(0x340 + 0x10 * j);
        a[A::kAliasCounter] = u16(0x3F0 + 0x20 * j);
        a[A::kAliasCounterExt1] = low ? u16(0x3102 + 0x20 * j) : 0;
        a[A::kAliasCounterExt2] = low ? u16(0x24B9 + 0x10 * j) : 0;
    }
    if (g & kDioDir) a[A::kAliasDIODirection] = u16(0x1A0 + 0x10 * j);
    if (g & kDigitalOut) {
        a[A::kAliasDOStatus] = u16(0x200 + 0x10 * j);
        a[A::kAliasDOMode] = u16(0x240 + 0x10 * j);
        a[A::kAliasPulseStart] = u16(0x2A0 + 0x10 * j);
    }
    // The AI-extreme and AO words: five or seven blocks, ten registers apart.
    if (g & kAnalogIn) {
        a[A::kAliasAIRaw] = u16(0x300 + 0x18 * j);
        a[A::kAliasAIMax] = u16(0x530 + 8 * j);
        a[A::kAliasAIMin] = u16(0x580 + 8 * j);
        a[A::kAliasAIMode] = u16(0x380 + 8 * j);
        a[A::kAliasAIUnits] = u16(0x4980 + 0x40 * j);
        for (int k = 0; k < 7; ++k) a[A::kAliasAIExtreme + k] = low ? u16(0x3067 + 10 * k + j) : 0;
    }
    if (g & kAnalogOut) {
        a[A::kAliasAOBase] = low ? u16(0x300 + 0xC * j) : 0;
        for (int k = 0; k < 5; ++k) a[A::kAliasAOWord + k] = low ? u16(0x3067 + 10 * k + j) : 0;
        a[A::kAliasAORange] = low ? u16(0x380 + 8 * j) : 0;
    }
    if (g & kRtd) a[A::kAliasRTDBase] = u16(0x300 + 0x18 * j);
    if (g & kTc) a[A::kAliasTCBase] = u16(0x300 + 0x18 * j);
    // Names are 0xC0 apart; for j = 1 the name is 0x33C0, logic 1 is 0x3B40 and logic 0 is 0x42C0.
    a[A::kAliasName] = u16(0x3300 + 0xC0 * j);
    a[A::kAliasNameLogic1] = u16(a[A::kAliasName] + 0x780);
    a[A::kAliasNameLogic0] = u16(a[A::kAliasName] + 0xF00);
    return slot.release();
}

CModule8K* CModule0K::SlotAt(u16 slot) const {
    if (!m_bExpansion) throw zv::kErrNoExpansionBus;
    if (slot > m_wSlotTable[kWordLastIndex]) throw zv::kErrBadSlot;
    // Slot 0 wraps slot - 1 to a huge size_t and fails the size test, so it yields null and 4010;
    // so does a vector shorter than the last index.
    CModule8K* obj = size_t(slot - 1) < m_vSlots.size() ? m_vSlots[slot - 1] : nullptr;
    if (obj == nullptr) throw zv::kErrEmptySlot;
    return obj;
}

CModule8K* CModule0K::CheckChannels(Channel kind, u16 start, u16 count) {
    // Flag and count of each channel kind, in the unit's map and in a slot
    // object, in the order of Channel.
    struct Fields {
        u8 Map::*flag;
        u8 Map::*count;
        bool CModule8K::*slotFlag;
        u8 CModule8K::*slotCount;
    };
    using S = CModule8K;
    // Indexed by int(kind), so the rows must keep the order of Channel.
    static const Fields kFields[] = {
        {&Map::bAI, &Map::byAICount, &S::m_bAI, &S::m_byAICount},
        {&Map::bAO, &Map::byAOCount, &S::m_bAO, &S::m_byAOCount},
        {&Map::bDI, &Map::byDICount, &S::m_bDI, &S::m_byDICount},
        {&Map::bDO, &Map::byDOCount, &S::m_bDO, &S::m_byDOCount},
        {&Map::bDIO, &Map::byDIOCount, &S::m_bDIO, &S::m_byDIOCount},
        {&Map::bRTD, &Map::byRTDCount, &S::m_bRTD, &S::m_byRTDCount},
        {&Map::bTC, &Map::byTCCount, &S::m_bTC, &S::m_byTCCount},
        {&Map::bCnt, &Map::byCntCount, &S::m_bCnt, &S::m_byCntCount},
        {&Map::bPulse, &Map::byPulseCount, &S::m_bPulse, &S::m_byPulseCount},
    };
    const Fields& f = kFields[int(kind)];
    // Slot 0 means the unit itself and uses its map; any other slot passes SlotAt's checks first.
    CModule8K* slot = m_wCurSlot == 0 ? nullptr : SlotAt(m_wCurSlot);
    const bool flag = slot ? slot->*f.slotFlag : m_map.*f.flag != 0;
    const unsigned have = slot ? slot->*f.slotCount : m_map.*f.count;
    if (!flag) throw zv::kErrNotSupported;
    // The sum is taken in unsigned so it cannot wrap: start 6, count 3 against 8 channels gives 9
    // > 8, so 4004.
    if (unsigned(start) + count > have) throw zv::kErrChannelRange;
    return slot;
}

// A file that cannot be opened, written or closed gives 1003: the dump is
// not reported as written when it was not.
int CModule0K::Modbus_List(char* path) {
    if (!m_bExpansion) throw zv::kErrNoExpansionBus;
    // "wb+" truncates an existing file; a null path gives 1003 like an open failure.
    FILE* f = path != nullptr ? std::fopen(path, "wb+") : nullptr;
    if (f == nullptr) throw zv::kErrBadCount;
    bool ok = true;
    for (u16 s = 1; s <= m_wSlotTable[kWordLastIndex]; ++s) {
        const u16 id = m_wSlotTable[s];
        const DumpRow* row = nullptr;
        for (const DumpRow& r : kDump)
            if (r.id == id) row = &r;
        if (row == nullptr) {
            // Once ok is false, && skips every later fprintf, so nothing more is written after the
            // first failure.
            ok = ok && std::fprintf(f, "********** Slot[%d]: Not Exist **********\r\n", s) > 0;
            continue;
        }
        ok = ok && std::fprintf(f, "********** Slot[%d]: %x **********\r\n", s, id) > 0;
        const CModule8K* slot = size_t(s - 1) < m_vSlots.size() ? m_vSlots[s - 1] : nullptr;
        if (slot == nullptr) continue;
        for (const LabelList& block : row->blocks) {
            for (size_t i = 0; i < block.n; ++i) {
                const Label& l = block.labels[i];
                // The sum is cut to 16 bits; an alias word that was never filled prints as 0 plus
                // the offset.
                const unsigned value = u16(slot->m_wAlias[l.alias] + l.plus);
                ok = ok && std::fprintf(f, "[IO Image Map]-[%s] - Modbus Address = %u (0x%X)\r\n", l.text, value,
                                        value) > 0;
            }
        }
    }
    // The flush comes before ferror so that buffered write errors are counted; fclose is the first
    // operand, so it always runs.
    ok = std::fflush(f) == 0 && ok && !std::ferror(f);
    ok = std::fclose(f) == 0 && ok;
    if (!ok) throw zv::kErrBadCount;
    return 0;
}
