// The nine 3K model classes and the factory against the model table, kept
// as text in sim/m3k_table.h and parsed by the simulator's 3K map.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "module3k/K3KModels.h"
#include "sim/m3k_map.h"

namespace {

// Every field of a model object, under the row label of the table.
template <class T>
struct Peek : T {
    Peek() : T(nullptr) {}
    std::map<std::string, long> Get() {
        std::map<std::string, long> f;
// Each field is stored under the table's row label and converted to long, so flags become 0 or 1
// and the float divisor is truncated. A label spelt differently from the table's row shows up as a
// size mismatch or a missing key in the test.
#define F(label, name) f[label] = long(this->name)
        F("AI flag", m_bAI); F("AO flag", m_bAO); F("DI flag", m_bDI); F("DO flag", m_bDO);
        F("DIO flag", m_bDIO); F("RTD flag", m_bRTD); F("TC flag", m_bTC); F("counter flag", m_bCnt);
        F("pulse flag", m_bPulse); F("32-bit pulse-width flag", m_bPulseWidth32); F("logic flag", m_bLogic);
        F("safe-status flag", m_bSafeStatus); F("RTD virtual flag", m_bRTDVirtual);
        F("TC virtual flag", m_bTCVirtual);
        F("DI count", m_byDICount); F("DIO count", m_byDIOCount); F("counter count", m_byCntCount);
        F("DO count", m_byDOCount); F("pulse count", m_byPulseCount); F("AI count", m_byAICount);
        F("AO count", m_byAOCount); F("RTD count", m_byRTDCount); F("RTD virtual count", m_byRTDVirtualCount);
        F("TC count", m_byTCCount); F("TC virtual count", m_byTCVirtualCount);
        F("internal-register count", m_byInternalRegCount);
        F("internal-register base (HR)", m_wInternalRegBase);
        F("counter trigger-word base (HR)", m_wCntTriggerWordBase);
        F("counter power-fail base (coil)", m_wCntPowerFailBase);
        F("DO sequence-delay base (HR)", m_wDOSeqDelayBase); F("DO safe-word base (HR)", m_wDOSafeWordBase);
        F("revision base (IR)", m_wFwRevBase); F("date base (IR)", m_wFwDateBase); F("DI base (DI)", m_wDIBase);
        F("DO base (coil)", m_wDOBase); F("DO safe base (coil)", m_wDOSafeBase);
        F("AI raw base (IR)", m_wAIRawBase); F("AO base (HR)", m_wAOBase); F("AO safe base (HR)", m_wAOSafeBase);
        F("DI mode base (HR)", m_wDIModeBase); F("DI filter base (HR)", m_wDIFilterBase);
        F("DO mode base (HR)", m_wDOModeBase); F("DO power-on base (coil)", m_wDOPowerOnBase);
        F("counter value base (IR)", m_wCntValueBase); F("counter clear base (coil)", m_wCntClearBase);
        F("counter overflow base (coil)", m_wCntOverflowBase); F("counter filter base (HR)", m_wCntFilterBase);
        F("counter start base (coil)", m_wCntStartBase); F("counter trigger base (coil)", m_wCntTriggerBase);
        F("counter power-on base (coil)", m_wCntPowerOnBase); F("counter safe base (coil)", m_wCntSafeBase);
        F("pulse width-1 base (HR)", m_wPulseWidth1Base); F("pulse width-2 base (HR)", m_wPulseWidth2Base);
        F("pulse count base (HR)", m_wPulseCountBase); F("pulse start base (coil)", m_wPulseStartBase);
        F("pulse power-on base (coil)", m_wPulsePowerOnBase); F("pulse safe base (coil)", m_wPulseSafeBase);
        F("AI minimum base (IR)", m_wAIMinBase); F("AI minimum-reset base (coil)", m_wAIResetMinBase);
        F("AI maximum base (IR)", m_wAIMaxBase); F("AI maximum-reset base (coil)", m_wAIResetMaxBase);
        F("AI range base (HR)", m_wAIRangeBase); F("AI status base (HR)", m_wAIStatusBase);
        F("AO range base (HR)", m_wAORangeBase); F("AO power-on base (HR)", m_wAOPowerOnBase);
        F("safe-status base (HR)", m_wSafeStatusBase); F("logic base (HR)", m_wLogicBase);
        F("DIO mode base (coil)", m_wDIOModeBase);
        F("RTD minimum-reset base (coil)", m_wRTDResetMinBase);
        F("RTD maximum-reset base (coil)", m_wRTDResetMaxBase); F("RTD status base (coil)", m_wRTDStatusBase);
        F("RTD value base (IR)", m_wRTDValueBase); F("RTD minimum base (IR)", m_wRTDMinBase);
        F("RTD maximum base (IR)", m_wRTDMaxBase); F("RTD unit base (HR)", m_wRTDUnitBase);
        F("RTD sensor base (HR)", m_wRTDSensorBase); F("RTD math base (HR)", m_wRTDMathBase);
        F("TC minimum-reset base (coil)", m_wTCResetMinBase); F("TC maximum-reset base (coil)", m_wTCResetMaxBase);
        F("TC status base (coil)", m_wTCStatusBase); F("TC value base (IR)", m_wTCValueBase);
        F("TC minimum base (IR)", m_wTCMinBase); F("TC maximum base (IR)", m_wTCMaxBase);
        F("TC unit base (HR)", m_wTCUnitBase); F("TC sensor base (HR)", m_wTCSensorBase);
        F("TC math base (HR)", m_wTCMathBase);
        F("relay reset-time base (IR)", m_wRLYResetTimeBase); F("relay total base (IR)", m_wRLYTotalBase);
        F("relay current base (HR)", m_wRLYCurrentBase); F("relay reset base (HR)", m_wRLYResetBase);
        F("AI float base (IR; HR on the K3373)", m_wAIFloatBase);
        F("scaling X1 base (HR)", m_wScaleX1Base); F("scaling X2 base (HR)", m_wScaleX2Base);
        F("scaling Y1 base (HR)", m_wScaleY1Base); F("scaling Y2 base (HR)", m_wScaleY2Base);
        F("scaling slope base (HR)", m_wScaleSlopeBase); F("scaling offset base (HR)", m_wScaleOffsetBase);
        F("scaling mode base (HR)", m_wScaleModeBase); F("work-register base (HR)", m_wWorkRegBase);
        // The table has no row for this label; ParseColumn adds it with 1000.
        F("scaling divisor", m_fScaleDivisor);
#undef F
        return f;
    }
};

using Column = std::map<std::string, long>;

// Column `col` of the table; a dash is 0 for a count and 0xFFFF otherwise.
Column ParseColumn(int col) {
    Column out;
    // Each row pairs a label with one text cell per model column, and the cell is picked by the
    // same index as kModels.
    for (const auto& row : zvsim::M3kTableRows()) {
        const std::string& label = row.first;
        // at() throws if a row has fewer cells than col + 1, so every row needs nine cells.
        const std::string& v = row.second.at(size_t(col));
        // A count row is one whose label ends in " count". For example, "DI count" with a dash
        // gives 0, while "pulse count base (HR)" does not end that way, so its dash gives 0xFFFF.
        // The size > 6 check keeps compare inside the string.
        const bool isCount = label.size() > 6 && label.compare(label.size() - 6, 6, " count") == 0;
        // Any cell other than the dash goes through std::stol, which throws on text that is not a
        // number.
        out[label] = v == "—" ? (isCount ? 0 : 0xFFFF) : std::stol(v);
    }
    // This is set after the loop, so it replaces any table value under that label and every model
    // is expected to hold 1000.
    out["scaling divisor"] = 1000;
    return out;
}

// The name labels failures and names each parameterised test; read returns the model's fields
// keyed by row label.
struct ModelCase {
    const char* name;
    long type;
    std::map<std::string, long> (*read)();
};

// This wraps the temporary Peek so that each class gets a plain function pointer that fits
// ModelCase::read.
template <class T>
std::map<std::string, long> Read() {
    return Peek<T>().Get();
}

// The position in this array is both the model index and the table column index, so the order must
// match the table's column order.
const ModelCase kModels[] = {
    {"CK3385", 0x3385, Read<CK3385>}, {"CK3383", 0x3383, Read<CK3383>}, {"CK3387", 0x3387, Read<CK3387>},
    {"CK3375", 0x3375, Read<CK3375>}, {"CK3373", 0x3373, Read<CK3373>}, {"CK3345", 0x3345, Read<CK3345>},
    {"CK3343", 0x3343, Read<CK3343>}, {"CT3885", 0x3885, Read<CT3885>}, {"CT3875", 0x3875, Read<CT3875>},
};

class M3KModelTable : public ::testing::TestWithParam<int> {};

TEST_P(M3KModelTable, EveryFieldOfTheRow) {
    const ModelCase& c = kModels[GetParam()];
    const Column want = ParseColumn(GetParam());
    const Column got = c.read();
    // Both maps are keyed by label, so equal sizes plus every wanted label being found means the
    // two key sets are the same.
    ASSERT_EQ(want.size(), got.size()) << "every row of the table is a field";
    for (const auto& kv : want) {
        // ASSERT stops at the first missing label instead of calling at() on it, which would
        // throw.
        ASSERT_TRUE(got.count(kv.first)) << kv.first;
        EXPECT_EQ(got.at(kv.first), kv.second) << c.name << ": " << kv.first;
    }
}

// Range(0, 9) yields the indices 0 to 8, one per kModels entry. The lambda uses the class name as
// the test suffix, for example CK3385.
INSTANTIATE_TEST_SUITE_P(AllModels, M3KModelTable, ::testing::Range(0, 9),
                         [](const ::testing::TestParamInfo<int>& i) { return kModels[i.param].name; });

// Every id of the class table: the class (by module type) and the sub-type.
TEST(M3KCreate, EveryIdGivesItsClassAndSubType) {
    struct Case {
        u16 id;
        int type;
        u32 subType;
    };
    // Each model appears under its own type with sub-type 0 and under one id from 0x150 to 0x156
    // with sub-type 0x10000. The ids 0x3388 and 0x3378 create the 0x3385 and 0x3375 classes with
    // sub-type 0.
    const Case cases[] = {
        {0x3385, 0x3385, 0}, {0x3388, 0x3385, 0}, {0x150, 0x3385, 0x10000},
        {0x3383, 0x3383, 0}, {0x151, 0x3383, 0x10000},
        {0x3387, 0x3387, 0}, {0x152, 0x3387, 0x10000},
        {0x3375, 0x3375, 0}, {0x3378, 0x3375, 0}, {0x153, 0x3375, 0x10000},
        {0x3373, 0x3373, 0}, {0x154, 0x3373, 0x10000},
        {0x3345, 0x3345, 0}, {0x155, 0x3345, 0x10000},
        {0x3343, 0x3343, 0}, {0x156, 0x3343, 0x10000},
        {0x3885, 0x3885, 0}, {0x3875, 0x3875, 0},
    };
    for (const Case& c : cases) {
        // A null framing is passed because only the type and sub-type are checked; unique_ptr
        // deletes the object after each case.
        std::unique_ptr<CModule3K> m(CModule3K::Create(c.id, nullptr));
        // ASSERT stops the test before m is dereferenced when Create returns null.
        ASSERT_NE(m, nullptr) << std::hex << c.id;
        EXPECT_EQ(m->GetModuleType(), c.type) << std::hex << c.id;
        EXPECT_EQ(m->GetSubType(), c.subType) << std::hex << c.id;
    }
    // 0x14F and 0x157 sit just outside the 0x150 to 0x156 range, and 0x3386 sits between known
    // model ids. Create must return null for each of them.
    for (u16 id : {0x157, 0x14F, 0x0, 0x3386, 0x8385, 0x0200, 0x7355}) {
        EXPECT_EQ(CModule3K::Create(id, nullptr), nullptr) << std::hex << id;
    }
}

TEST(M3KFirmware, Firmware3AndNewerFirmwareTests) {
    struct Case {
        u8 rev[4];
        bool firmware3, newer;
    };
    // Going by these cases, IsFirmware3 holds from major 3 upward and IsNewerFirmware from 3.3
    // upward. So 3.0 and 3.2 are firmware 3 but not newer, 4.3 passes both, and 2.9 and 0.0 pass
    // neither.
    const Case cases[] = {
        {{3, 2, 1, 5}, true, false},  // 3.2: firmware 3, not newer
        {{3, 3, 0, 0}, true, true},   {{3, 0, 0, 0}, true, false}, {{2, 9, 0, 0}, false, false},
        {{4, 3, 0, 0}, true, true},   {{0, 0, 0, 0}, false, false},
    };
    for (const Case& c : cases) {
        // The bytes are cast to int so that failures print the version as numbers rather than as
        // characters.
        EXPECT_EQ(CModule3K::IsFirmware3(c.rev), c.firmware3) << int(c.rev[0]) << "." << int(c.rev[1]);
        EXPECT_EQ(CModule3K::IsNewerFirmware(c.rev), c.newer) << int(c.rev[0]) << "." << int(c.rev[1]);
    }
}

}  // namespace
