// The 14 K8K model classes against their register maps, typed here from the
// published tables, independently of the library's own grouping.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "modules/K8KModels.h"

namespace {

using Fields = std::map<std::string, long>;

// Reads every field of a model object by name.
template <class T>
struct Peek : T {
    // Derives from each model to reach its fields. The null framing is never used, since Get only
    // reads members.
    Peek() : T(nullptr) {}
    Fields Get() {
        Fields f;
// Each field is stored under its own name, cast to long: flags become 0 or 1 and the float divisor
// is truncated.
#define F(name) f[#name] = long(this->name)
        F(m_byFcOffset); F(m_wSlotIndex); F(m_fScaleDivisor);
        F(m_bAI); F(m_bAO); F(m_bDI); F(m_bDO); F(m_bDIO); F(m_bRTD); F(m_bTC); F(m_bCnt); F(m_bPulse);
        F(m_bNoPulseWidth); F(m_bSafeStatus); F(m_bRTDCombine);
        F(m_byDICount); F(m_byDIOCount); F(m_byCntCount); F(m_byDOCount); F(m_byPulseCount);
        F(m_byAICount); F(m_byAOCount); F(m_byRTDCount); F(m_byRTDVirtualCount); F(m_byTCCount);
        F(m_wCntTriggerBase); F(m_wCntSaveBase); F(m_wDOSeqDelayBase); F(m_wDOSafeWordBase);
        F(m_wFwRevBase); F(m_wFwDateBase); F(m_wDIBase); F(m_wDOBase); F(m_wAIRawBase); F(m_wAORawBase);
        F(m_wAOSafeRawBase); F(m_wDIModeBase); F(m_wDIFilterBase); F(m_wDOModeBase); F(m_wDOPowerOnBase);
        F(m_wCntValueBase); F(m_wCntClearBase); F(m_wCntOverflowBase); F(m_wCntFilterBase);
        F(m_wCntStartBase); F(m_wCntPowerOnBase); F(m_wCntSafeBase); F(m_wPulseWidth1Base);
        F(m_wPulseWidth2Base); F(m_wPulseCountBase); F(m_wPulseStartBase); F(m_wPulsePowerOnBase);
        F(m_wPulseSafeBase); F(m_wAIMinRawBase); F(m_wAIResetMinBase); F(m_wAIMaxRawBase);
        F(m_wAIResetMaxBase); F(m_wAIRangeBase); F(m_wAIStatusBase); F(m_wAORangeBase);
        F(m_wAOPowerOnRawBase); F(m_wSafeStatusReg); F(m_wDIOModeBase); F(m_wRTDResetMinBase);
        F(m_wRTDResetMaxBase); F(m_wRTDStatusBase); F(m_wRTDRawBase); F(m_wRTDMinRawBase);
        F(m_wRTDMaxRawBase); F(m_wRTDUnitBase); F(m_wRTDSensorBase); F(m_wRTDCombineBase);
        F(m_wTCResetMinBase); F(m_wTCResetMaxBase); F(m_wTCStatusBase); F(m_wTCValueBase);
        F(m_wTCMinBase); F(m_wTCMaxBase); F(m_wTCUnitBase); F(m_wTCSensorBase); F(m_wRLYTotalBase);
        F(m_wRLYCurrentBase); F(m_wRLYResetBase); F(m_wAOValueBase); F(m_wAIValueBase);
        F(m_wScaleEngLowBase); F(m_wScaleEngHighBase); F(m_wScaleLowBase); F(m_wScaleHighBase);
        F(m_wScaleSlopeBase); F(m_wScaleOffsetBase); F(m_wScaleModeBase);
        F(m_bStdFcOnce); F(m_dwSubType); F(m_wIPBase); F(m_wAOStatusBase);
#undef F
        // The 36 m_wAlias entries are stored as alias0..alias35, so they fall to the 0xFFFF
        // default in DefaultOf.
        for (int i = 0; i < 36; ++i) f["alias" + std::to_string(i)] = this->m_wAlias[i];
        return f;
    }
};

// What a field holds when the tables do not name it for a model.
long DefaultOf(const std::string& name) {
    // Checked before the m_b prefix rule below, which would otherwise give m_byFcOffset 0.
    if (name == "m_byFcOffset") return 100;
    if (name == "m_fScaleDivisor") return 1000;
    if (name == "m_dwSubType") return 0;
    // rfind(prefix, 0) == 0 is a prefix test. It catches m_b flags, m_by counts and m_bStdFcOnce.
    if (name.rfind("m_b", 0) == 0) return 0;  // flags and counts
    return 0xFFFF;                             // bases, slot index, aliases
}

using Set = std::vector<std::pair<const char*, long>>;

// Concatenates the parts in order. In EveryFieldOfTheRow a field named twice takes its last value.
Set Join(std::initializer_list<Set> parts) {
    Set all;
    for (const Set& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Every class.
const Set kEvery = {{"m_wFwRevBase", 0x802B}, {"m_wFwDateBase", 0x802D}, {"m_wIPBase", 0x8000}};
// Left out of the CK8345 and CK8343 rows, so their safe-status register stays at the 0xFFFF
// default.
const Set kSafeReg = {{"m_wSafeStatusReg", 0x813A}};

// Digital tables: common column and the K8349J column.
const Set kDI = {{"m_wDIBase", 0x0000}, {"m_wDIModeBase", 0x2000}, {"m_wDIFilterBase", 0x2050}};
// The counter save base and filter base share 0x2050 with kDI's filter base, the block where
// K8kDefaults writes its filters of 1.
const Set kCnt = {{"m_wCntSaveBase", 0x2050},  {"m_wCntValueBase", 0x0010}, {"m_wCntClearBase", 0x0110},
                  {"m_wCntOverflowBase", 0x2040}, {"m_wCntFilterBase", 0x2050}, {"m_wCntStartBase", 0x0100},
                  {"m_wCntPowerOnBase", 0x2010}, {"m_wCntSafeBase", 0x2020},  {"m_wCntTriggerBase", 0x2030}};
const Set kDO = {{"m_wDOBase", 0x0000}, {"m_wDOModeBase", 0x1040}, {"m_wDOPowerOnBase", 0x1000},
                 {"m_wDOSafeWordBase", 0x1010}, {"m_wPulseStartBase", 0x0010}, {"m_wPulsePowerOnBase", 0x1020},
                 {"m_wPulseSafeBase", 0x1030}};
// The K8349J column moves the filters to 0x20A0 and the counter and output blocks further up, as
// kCntJ and kDOJ show.
const Set kDIJ = {{"m_wDIBase", 0x0000}, {"m_wDIModeBase", 0x2000}, {"m_wDIFilterBase", 0x20A0}};
const Set kCntJ = {{"m_wCntSaveBase", 0x2050},  {"m_wCntValueBase", 0x0020}, {"m_wCntClearBase", 0x0120},
                   {"m_wCntOverflowBase", 0x2080}, {"m_wCntFilterBase", 0x20A0}, {"m_wCntStartBase", 0x0100},
                   {"m_wCntPowerOnBase", 0x2020}, {"m_wCntSafeBase", 0x2040},  {"m_wCntTriggerBase", 0x2060}};
const Set kDOJ = {{"m_wDOBase", 0x0000}, {"m_wDOModeBase", 0x1080}, {"m_wDOPowerOnBase", 0x1000},
                  {"m_wDOSafeWordBase", 0x1020}, {"m_wPulseStartBase", 0x0020}, {"m_wPulsePowerOnBase", 0x1040},
                  {"m_wPulseSafeBase", 0x1060}};

// The width and count bases differ from model to model, so each row builds its own set.
Set Widths(long w1, long w2, long count) {
    return {{"m_wPulseWidth1Base", w1}, {"m_wPulseWidth2Base", w2}, {"m_wPulseCountBase", count}};
}

// Analog-input columns.
const Set kAI8375 = {{"m_wAIRawBase", 0x0000},      {"m_wAIValueBase", 0x0008},     {"m_wAIMinRawBase", 0x1008},
                     {"m_wAIMaxRawBase", 0x1010},   {"m_wAIResetMinBase", 0x1000},  {"m_wAIResetMaxBase", 0x1008},
                     {"m_wAIRangeBase", 0x1000},    {"m_wAIStatusBase", 0x10E8},    {"m_wScaleModeBase", 0x1000},
                     {"m_wScaleEngLowBase", 0x1008}, {"m_wScaleEngHighBase", 0x1018}, {"m_wScaleLowBase", 0x1028},
                     {"m_wScaleHighBase", 0x1038},  {"m_wScaleSlopeBase", 0x1048},  {"m_wScaleOffsetBase", 0x1058}};
// 4624 is 0x1210, one block of 8 past the minimum base 0x1208.
const Set kAI8373 = {{"m_wAIRawBase", 0x0200},      {"m_wAIValueBase", 0x0208},     {"m_wAIMinRawBase", 0x1208},
                     {"m_wAIMaxRawBase", 4624},     {"m_wAIResetMinBase", 0x1200},  {"m_wAIResetMaxBase", 0x1208},
                     {"m_wAIRangeBase", 0x1200},    {"m_wAIStatusBase", 0x12E8},    {"m_wScaleModeBase", 0x1200},
                     {"m_wScaleEngLowBase", 0x1208}, {"m_wScaleEngHighBase", 0x1218}, {"m_wScaleLowBase", 0x1228},
                     {"m_wScaleHighBase", 0x1238},  {"m_wScaleSlopeBase", 0x1248},  {"m_wScaleOffsetBase", 0x1258}};
// Here 4624 (0x1210) serves as the AI minimum, reset-maximum and engineering-low base all at once.
const Set kAI8349J = {{"m_wAIRawBase", 0x0200},     {"m_wAIValueBase", 0x0210},     {"m_wAIMinRawBase", 4624},
                      {"m_wAIMaxRawBase", 0x1220},  {"m_wAIResetMinBase", 0x1200},  {"m_wAIResetMaxBase", 4624},
                      {"m_wAIRangeBase", 0x1200},   {"m_wAIStatusBase", 0x13A0},    {"m_wScaleModeBase", 0x1200},
                      {"m_wScaleEngLowBase", 4624}, {"m_wScaleEngHighBase", 0x1230}, {"m_wScaleLowBase", 0x1250},
                      {"m_wScaleHighBase", 0x1270}, {"m_wScaleSlopeBase", 0x1290},  {"m_wScaleOffsetBase", 0x12A0}};

// 5632 is 0x1600. The minimum and maximum raw bases coincide with the reset bases. The unit and
// sensor bases vary: 0x1600 and 0x160C on the K8348 family, 0x1700 and 0x170C on the K8349J.
Set Rtd(long unit, long sensor) {
    return {{"m_wRTDResetMinBase", 5632}, {"m_wRTDResetMaxBase", 0x160C}, {"m_wRTDStatusBase", 0x1618},
            {"m_wRTDRawBase", 0x0600},    {"m_wRTDMinRawBase", 5632},     {"m_wRTDMaxRawBase", 0x160C},
            {"m_wRTDUnitBase", unit},     {"m_wRTDSensorBase", sensor}};
}

// Shared by the CK8348 and CK8348J rows, which must match field for field and report the same
// type, 0x8348.
const Set k8348 = Join({kEvery, kSafeReg, kDI, kCnt, kDO, Widths(0x1060, 0x1070, 0x1080), kAI8373, Rtd(5632, 0x160C),
                        {{"m_wDIOModeBase", 0x1050}, {"m_bAI", 1}, {"m_bDI", 1}, {"m_bDIO", 1}, {"m_bCnt", 1},
                         {"m_bDO", 1}, {"m_bPulse", 1}, {"m_bRTD", 1}, {"m_bSafeStatus", 1}, {"m_byAICount", 5},
                         {"m_byDICount", 12}, {"m_byDIOCount", 12}, {"m_byCntCount", 12}, {"m_byDOCount", 12},
                         {"m_byPulseCount", 12}, {"m_byRTDCount", 3}}});

// name becomes the test name; type is the expected GetModuleType; read returns the fields through
// Peek; make builds the model for use through the base pointer; set lists only the fields that
// differ from DefaultOf.
struct ModelCase {
    const char* name;
    long type;
    std::function<Fields()> read;
    std::function<CModule8K*()> make;
    Set set;
};

// Expands to the first four initializers of a ModelCase, with the class name stringized.
#define MODEL(T, type) #T, type, [] { return Peek<T>().Get(); }, []() -> CModule8K* { return new T(nullptr); }

// A function-local static, built on first use, shared by the tests and the name generator of the
// instantiation.
const std::vector<ModelCase>& Cases() {
    static const std::vector<ModelCase> cases = {
        {MODEL(CK8385, 0x8385),
         Join({kEvery, kSafeReg, kDI, kCnt,
               {{"m_bDI", 1}, {"m_bCnt", 1}, {"m_bSafeStatus", 1}, {"m_byDICount", 16}, {"m_byCntCount", 16}}})},
        {MODEL(CK8388, 0x8388),
         Join({kEvery, kSafeReg, kDO, Widths(0x1070, 0x1080, 0x1050),
               {{"m_bDO", 1}, {"m_bPulse", 1}, {"m_bSafeStatus", 1}, {"m_byDOCount", 16}, {"m_byPulseCount", 16}}})},
        {MODEL(CK8383, 0x8383),
         Join({kEvery, kSafeReg, kDI, kCnt, kDO, Widths(0x1070, 0x1080, 0x1050),
               {{"m_wDIOModeBase", 0x1000}, {"m_bDI", 1}, {"m_bDIO", 1}, {"m_bCnt", 1}, {"m_bDO", 1},
                {"m_bPulse", 1}, {"m_bSafeStatus", 1}, {"m_byDICount", 16}, {"m_byDIOCount", 8},
                {"m_byCntCount", 16}, {"m_byDOCount", 8}, {"m_byPulseCount", 8}}})},
        {MODEL(CK8387, 0x8387),
         Join({kEvery, kSafeReg, kDI, kCnt, kDO, Widths(0x1070, 0x1080, 0x1050),
               {{"m_wDOSeqDelayBase", 0x21E6}, {"m_wRLYTotalBase", 0x0040}, {"m_bDI", 1}, {"m_bCnt", 1},
                {"m_bDO", 1}, {"m_bPulse", 1}, {"m_bSafeStatus", 1}, {"m_byDICount", 6}, {"m_byCntCount", 6},
                {"m_byDOCount", 6}, {"m_byPulseCount", 6}}})},
        {MODEL(CK8375, 0x8375),
         Join({kEvery, kSafeReg, kAI8375, {{"m_bAI", 1}, {"m_byAICount", 8}}})},
        {MODEL(CK8378, 0x8378),
         Join({kEvery, kSafeReg,
               {{"m_wAORawBase", 0x0400}, {"m_wAOPowerOnRawBase", 0x040C}, {"m_wAOSafeRawBase", 0x0410},
                {"m_wAORangeBase", 0x0414}, {"m_wAOValueBase", 0x0000}, {"m_wAOStatusBase", 0x0540},
                {"m_wScaleModeBase", 0x0420}, {"m_wScaleEngLowBase", 0x0500}, {"m_wScaleEngHighBase", 0x0508},
                {"m_wScaleLowBase", 0x0510}, {"m_wScaleHighBase", 0x0518}, {"m_bAO", 1}, {"m_bSafeStatus", 1},
                {"m_byAOCount", 4}}})},
        {MODEL(CK8373, 0x8373),
         Join({kEvery, kSafeReg, kDI, kCnt, kDO, Widths(0x1060, 0x1070, 0x1050), kAI8373,
               {{"m_wDIOModeBase", 0x1000}, {"m_bAI", 1}, {"m_bDI", 1}, {"m_bDIO", 1}, {"m_bCnt", 1},
                {"m_bDO", 1}, {"m_bPulse", 1}, {"m_bSafeStatus", 1}, {"m_byAICount", 4}, {"m_byDICount", 8},
                {"m_byDIOCount", 4}, {"m_byCntCount", 8}, {"m_byDOCount", 4}, {"m_byPulseCount", 4}}})},
        {MODEL(CK8345, 0x8345),
         Join({kEvery, Rtd(5632, 0x160C), {{"m_bRTD", 1}, {"m_byRTDCount", 6}}})},
        {MODEL(CK8343, 0x8343),
         Join({kEvery,
               {{"m_wTCResetMinBase", 6144}, {"m_wTCResetMaxBase", 0x1810}, {"m_wTCStatusBase", 0x1820},
                {"m_wTCValueBase", 0x0800}, {"m_wTCMinBase", 6144}, {"m_wTCMaxBase", 0x1820},
                {"m_wTCUnitBase", 6144}, {"m_wTCSensorBase", 0x1810}, {"m_bTC", 1}, {"m_byTCCount", 8}}})},
        {MODEL(CK8348, 0x8348), k8348},
        {MODEL(CK8348J, 0x8348), k8348},
        {MODEL(CK8349J, 0x8349),
         Join({kEvery, kSafeReg, kDIJ, kCntJ, kDOJ, Widths(0x10A0, 0x10C0, 0x10E0), kAI8349J, Rtd(0x1700, 0x170C),
               {{"m_wDIOModeBase", 0x0300}, {"m_bAI", 1}, {"m_bDI", 1}, {"m_bDIO", 1}, {"m_bCnt", 1},
                {"m_bDO", 1}, {"m_bPulse", 1}, {"m_bRTD", 1}, {"m_bSafeStatus", 1}, {"m_byAICount", 10},
                {"m_byDICount", 24}, {"m_byDIOCount", 24}, {"m_byCntCount", 8}, {"m_byDOCount", 24},
                {"m_byPulseCount", 8}, {"m_byRTDCount", 3}}})},
        {MODEL(CK8085, 0x8085),
         Join({kEvery, kSafeReg, kDI, kCnt,
               {{"m_bDI", 1}, {"m_bCnt", 1}, {"m_bSafeStatus", 1}, {"m_byDICount", 12}, {"m_byCntCount", 12}}})},
        {MODEL(CK8083, 0x8083),
         Join({kEvery, kSafeReg, kDI, kCnt, kDO, Widths(0x1070, 0x1080, 0x1050),
               {{"m_wDIOModeBase", 0x1050}, {"m_bDI", 1}, {"m_bDIO", 1}, {"m_bCnt", 1}, {"m_bDO", 1},
                {"m_bPulse", 1}, {"m_bSafeStatus", 1}, {"m_byDICount", 8}, {"m_byDIOCount", 4},
                {"m_byCntCount", 8}, {"m_byDOCount", 4}, {"m_byPulseCount", 4}}})},
    };
    return cases;
}
#undef MODEL

class K8KModelTable : public ::testing::TestWithParam<size_t> {};

// want starts with DefaultOf for every field that Get reads, then takes the row's values. Every
// field the row leaves out must therefore hold its default.
TEST_P(K8KModelTable, EveryFieldOfTheRow) {
    const ModelCase& c = Cases()[GetParam()];
    const Set& set = c.set;
    const Fields got = c.read();
    Fields want;
    for (const auto& kv : got) want[kv.first] = DefaultOf(kv.first);
    for (const auto& kv : set) {
        // A name in a Set that Get does not read stops this row, so a field name that matches
        // nothing cannot be silently ignored.
        ASSERT_TRUE(want.count(kv.first)) << "unknown field " << kv.first;
        want[kv.first] = kv.second;
    }
    for (const auto& kv : want) EXPECT_EQ(got.at(kv.first), kv.second) << c.name << " " << kv.first;
}

TEST_P(K8KModelTable, ModuleTypeAndFreshState) {
    const ModelCase& c = Cases()[GetParam()];
    // Through the base pointer, as the connects hold it.
    std::unique_ptr<CModule8K> m(c.make());
    EXPECT_EQ(m->GetModuleType(), c.type);
    EXPECT_EQ(m->GetSubType(), 0u);
    EXPECT_FALSE(m->GetStdFcOnce());
}

// The range 0..14 must equal the size of Cases(). The class names are the parameter names, so a
// failure names the model.
INSTANTIATE_TEST_SUITE_P(AllModels, K8KModelTable, ::testing::Range<size_t>(0, 14),
                         [](const ::testing::TestParamInfo<size_t>& i) { return Cases()[i.param].name; });

// Models without a safe-status register refuse before sending anything (a
// null framing would crash on any request).
TEST(K8KSafeStatus, ModelsWithoutItRefuseWithoutRequest) {
    CK8345 rtd(nullptr);
    CK8343 tc(nullptr);
    CK8375 ai(nullptr);
    // CK8375 is in this list, yet its row holds m_wSafeStatusReg 0x813A.
    for (CModule8K* m : std::vector<CModule8K*>{&rtd, &tc, &ai}) {
        try {
            m->GetSafeStatus();
            ADD_FAILURE() << "no error";
        } catch (int code) {
            EXPECT_EQ(code, 4007);
        }
        try {
            m->ClearSafeStatus();
            ADD_FAILURE() << "no error";
        } catch (int code) {
            EXPECT_EQ(code, 4007);
        }
    }
}

}  // namespace
