// The V0K expansion bus: discovery at connect, slot objects and their alias
// words, the slot rule and the IO-image-map dump.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "modules/K8KModels.h"
#include "v0k/v0k_site.h"

namespace {

using namespace v0ktest;
using zvsim::Rule;
using Ch = CModule0K::Channel;

// Builds a unit configuration from a reported id, the slot codes in slot order and the first
// revision word. Every other field keeps its default, and the codes vector is moved in.
zvsim::V0kConfig Bus(u16 id, std::vector<uint16_t> codes, u16 rev0 = 0x0104) {
    zvsim::V0kConfig c;
    c.id = id;
    c.revision[0] = rev0;
    c.slots = std::move(codes);
    return c;
}

// Each test of this fixture runs once per path given at the instantiation below, direct and
// relayed, so discovery must behave the same through the relay host.
class V0kInit : public ::testing::TestWithParam<Path> {};

// Sub-ID and firmware decide the bus; the requests of Init follow.
TEST_P(V0kInit, BusBySubIdAndFirmware) {
    struct Case {
        u16 id, rev0;
        bool bus;
    };
    // Each row pairs a reported id and first revision word with whether the unit must report a
    // bus. The same id can go either way by firmware, as 0x100 does with 0x0104 and 0x0200.
    const Case cases[] = {
        {0x100, 0x0104, true},  {0x100, 0x0200, false}, {0x101, 0x0101, true},
        {0x101, 0x0100, false}, {0x109, 0x0000, true},  {0x114, 0x0104, false},
    };
    Site site(GetParam());
    ASSERT_TRUE(site.Start());
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.id << " fw " << c.rev0);
        site.unit().ConfigureV0k(Bus(c.id, {}, c.rev0));
        // The log is cleared before each connect, so Sent() holds only this connect's requests and
        // the expected list can be exact.
        site.wire().ClearLog();
        int h = 0;
        ASSERT_EQ(site.Connect(&h), 0);
        CModule0K* unit = UnitOf(h);
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->Expansion(), c.bus);
        // Every connect reads one word at 0x1002 and two at 0x1006. Only a bus unit adds the
        // one-word read at 0x300D, and an answer of 0 ends discovery there.
        std::vector<std::string> want = {"01 04 10 02 00 01", "01 04 10 06 00 02"};
        if (c.bus) want.push_back("01 04 30 0D 00 01");  // slot amount 0: no more
        EXPECT_EQ(site.Sent(), want);
        // With a bus and no slots the amount word is 0; without a bus it is 1. Entry 0 of the
        // table holds the unit's own type in both cases.
        EXPECT_EQ(unit->SlotTable()[CModule0K::kWordAmount], c.bus ? 0 : 1);
        EXPECT_EQ(unit->SlotTable()[0], unit->GetModuleType());
        EXPECT_TRUE(unit->Slots().empty());
        // Slot 1 lies above the last index of an empty bus, hence 4003. Without a bus the bus
        // check comes first and gives 4011, the same order SlotRuleOrder checks.
        EXPECT_EQ(Code([&] { unit->ReadSlotID(1); }), c.bus ? 4003 : 4011);
        // Each handle is disconnected and forgotten so the next row connects afresh on the same
        // site.
        ZVEIO_Disconnect(h);
        site.Forget(h);
    }
}

TEST_P(V0kInit, SlotTableFromCodes) {
    Site site(GetParam());
    ASSERT_TRUE(site.Start());

    // Codes 0, 12, 4 (12 is no module).
    site.unit().ConfigureV0k(Bus(0x109, {0, 12, 4}));
    // Codes 0, 12 and 4 give the table words 0x8385, 0xFFFF and 0x8375 (kByCode rows 0 and 4) and
    // a last index of 3. They also give three slot entries, the one for code 12 being null.
    int h = 0;
    ASSERT_EQ(site.Connect(&h), 0);
    CModule0K* unit = UnitOf(h);
    const u16* t = unit->SlotTable();
    EXPECT_EQ(t[0], 0x0975);
    EXPECT_EQ(t[1], 0x8385);
    EXPECT_EQ(t[2], 0xFFFF);
    EXPECT_EQ(t[3], 0x8375);
    EXPECT_EQ(t[CModule0K::kWordLastIndex], 3);
    ASSERT_EQ(unit->Slots().size(), 3u);
    EXPECT_EQ(unit->Slots()[1], nullptr);
    EXPECT_EQ(unit->Slots()[2]->GetModuleType(), 0x8375);
    // ReadSlotID on the empty slot 2 gives 4010, while slot 0 reads back the unit's own type.
    EXPECT_EQ(Code([&] { unit->ReadSlotID(2); }), 4010);
    EXPECT_EQ(unit->ReadSlotID(3), 0x8375);
    EXPECT_EQ(unit->ReadSlotID(0), 0x0975);
    // After the amount read come a one-word read at 0x303E and then the codes from 0x302A. The
    // word count of the codes read follows the last index: 3 here and 10 in the clamped case
    // below.
    const std::vector<std::string> want = {"01 04 10 02 00 01", "01 04 10 06 00 02", "01 04 30 0D 00 01",
                                           "01 04 30 3E 00 01", "01 04 30 2A 00 03"};
    EXPECT_EQ(site.Sent(), want);

    // A last index of 12 is kept as 10; code 9 is an AI module with the RTD alias.
    zvsim::V0kConfig cfg = Bus(0x109, {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    site.unit().ConfigureV0k(cfg);
    site.wire().ClearLog();
    ASSERT_EQ(site.Connect(&h), 0);
    unit = UnitOf(h);
    EXPECT_EQ(unit->ReadLastSlotIndex(), 10);
    EXPECT_EQ(unit->ReadSlotAmount(), 12);
    EXPECT_EQ(unit->Slots().size(), 10u);
    EXPECT_EQ(site.Sent().back(), "01 04 30 2A 00 0A");
    // For code 9 the table word is 0x8348, while the slot object's type is 0x8375, the same as for
    // code 4.
    EXPECT_EQ(unit->SlotTable()[1], 0x8348);
    CModule8K* s1 = unit->Slots()[0];
    EXPECT_EQ(s1->GetModuleType(), 0x8375);
    EXPECT_EQ(SlotPeek::Alias(s1, CModule8K::kAliasRTDBase), 0x300);
    EXPECT_EQ(SlotPeek::Alias(s1, CModule8K::kAliasAIRaw), 0x300);
}

// An exception reply to the 0x303E read makes the whole connect return 1002. The handle keeps its
// -7, the connection is closed and no unit remains in zvio.m_v0K.
TEST_P(V0kInit, FailingReadFailsTheConnect) {
    Site site(GetParam());
    site.unit().ConfigureV0k(Bus(0x109, {0, 1}));
    ASSERT_TRUE(site.Start());
    site.wire().AddFault(Rule::Make(Rule::kException).Fc(4).Address(0x303E).Param(2));
    int h = -7;
    EXPECT_EQ(site.Connect(&h), 1002);
    EXPECT_EQ(h, -7);
    EXPECT_TRUE(site.wire().WaitForClosed(1, 2000));
    for (CModule0K* u : zvio.m_v0K) EXPECT_EQ(u, nullptr);
}

// PathName turns each Path value into the name suffix of the instantiated tests.
INSTANTIATE_TEST_SUITE_P(Paths, V0kInit, ::testing::Values(Path::kDirect, Path::kRelayed), PathName);

// ---- slot objects -----------------------------------------------------------------

// Flags and counts of a slot model: AI AO DI DIO DO counter pulse RTD TC.
struct Counts {
    // Holds one count per kind, in the order of kKinds; a 0 means the slot model lacks that kind.
    u8 n[9];
};
// This order must match Counts::n, since the test indexes both arrays with the same k.
const Ch kKinds[9] = {Ch::kAI, Ch::kAO, Ch::kDI, Ch::kDIO, Ch::kDO, Ch::kCounter, Ch::kPulse, Ch::kRTD, Ch::kTC};

// kByCode is indexed by slot code, and codes 4 and 9 carry identical rows. A code of 12 has no row
// and stands for an empty slot.
struct SlotRow {
    u16 type;
    Counts counts;
};
// By slot code 0-9.
const SlotRow kByCode[10] = {
    {0x8385, {{0, 0, 16, 0, 0, 16, 0, 0, 0}}}, {0x8388, {{0, 0, 0, 0, 16, 0, 16, 0, 0}}},
    {0x8383, {{0, 0, 16, 8, 8, 16, 8, 0, 0}}}, {0x8387, {{0, 0, 6, 0, 6, 6, 6, 0, 0}}},
    {0x8375, {{8, 0, 0, 0, 0, 0, 0, 0, 0}}},   {0x8378, {{0, 4, 0, 0, 0, 0, 0, 0, 0}}},
    {0x8373, {{4, 0, 8, 4, 4, 8, 4, 0, 0}}},   {0x8345, {{0, 0, 0, 0, 0, 0, 0, 6, 0}}},
    {0x8343, {{0, 0, 0, 0, 0, 0, 0, 0, 8}}},   {0x8375, {{8, 0, 0, 0, 0, 0, 0, 0, 0}}},
};

// The alias words, one row each: value base + step * j (0 for j >= 3 where
// marked), received by the codes in the mask (bit c = slot code c).
struct AliasRow {
    // This is the alias word index, 0 to 35, as read back by SlotPeek::Alias.
    int index;
    u16 base, step;
    // When set, slot positions 3 and above get 0 instead of base + step * j.
    bool lowOnly;
    // Bit c set means slot code c receives this word; every other code is expected to hold 0xFFFF
    // there.
    u16 codes;
};
// kDigIn covers codes 0, 2, 3 and 6; kDigOut covers codes 1, 2, 3 and 6; kAnaIn covers codes 4, 6
// and 9; kAll covers all ten codes.
constexpr u16 kDigIn = 1 << 0 | 1 << 2 | 1 << 3 | 1 << 6;
constexpr u16 kDigOut = 1 << 1 | 1 << 2 | 1 << 3 | 1 << 6;
constexpr u16 kAnaIn = 1 << 4 | 1 << 6 | 1 << 9;
constexpr u16 kAll = 0x3FF;
using M = CModule8K;
// At position j = 2, DI STATUS is 0x100 + 0x10 * 2 = 0x120 and COUNTER EXT1 is 0x3102 + 0x20 * 2 =
// 0x3142. At j = 3 the low-only COUNTER EXT1 drops to 0, as SpotValues checks by hand.
const AliasRow kAliases[] = {
    {M::kAliasDIStatus, 0x100, 0x10, false, kDigIn},
    {M::kAliasDIODirection, 0x1A0, 0x10, false, 1 << 2 | 1 << 6},
    {M::kAliasDOStatus, 0x200, 0x10, false, kDigOut},
    {M::kAliasDOMode, 0x240, 0x10, false, kDigOut},
    {M::kAliasPulseStart, 0x2A0, 0x10, false, kDigOut},
    {M::kAliasDIMode, 0x2E0, 0x10, false, kDigIn},
    {M::kAliasCounterReset, 0x340, 0x10, false, kDigIn},
    {M::kAliasCounter, 0x3F0, 0x20, false, kDigIn},
    {M::kAliasCounterExt1, 0x3102, 0x20, true, kDigIn},
    {M::kAliasCounterExt2, 0x24B9, 0x10, true, kDigIn},
    {M::kAliasAIRaw, 0x300, 0x18, false, kAnaIn},
    {M::kAliasAIMax, 0x530, 8, false, kAnaIn},
    {M::kAliasAIMin, 0x580, 8, false, kAnaIn},
    {M::kAliasAIMode, 0x380, 8, false, kAnaIn},
    {M::kAliasAIUnits, 0x4980, 0x40, false, kAnaIn},
    {M::kAliasAIExtreme + 0, 0x3067, 1, true, kAnaIn},
    {M::kAliasAIExtreme + 1, 0x3071, 1, true, kAnaIn},
    {M::kAliasAIExtreme + 2, 0x307B, 1, true, kAnaIn},
    {M::kAliasAIExtreme + 3, 0x3085, 1, true, kAnaIn},
    {M::kAliasAIExtreme + 4, 0x308F, 1, true, kAnaIn},
    {M::kAliasAIExtreme + 5, 0x3099, 1, true, kAnaIn},
    {M::kAliasAIExtreme + 6, 0x30A3, 1, true, kAnaIn},
    {M::kAliasAOBase, 0x300, 0xC, true, 1 << 5},
    {M::kAliasAOWord + 0, 0x3067, 1, true, 1 << 5},
    {M::kAliasAOWord + 1, 0x3071, 1, true, 1 << 5},
    {M::kAliasAOWord + 2, 0x307B, 1, true, 1 << 5},
    {M::kAliasAOWord + 3, 0x3085, 1, true, 1 << 5},
    {M::kAliasAOWord + 4, 0x308F, 1, true, 1 << 5},
    {M::kAliasAORange, 0x380, 8, true, 1 << 5},
    {M::kAliasRTDBase, 0x300, 0x18, false, 1 << 7 | 1 << 9},
    {M::kAliasTCBase, 0x300, 0x18, false, 1 << 8},
    {M::kAliasName, 0x3300, 0xC0, false, kAll},
    {M::kAliasNameLogic1, 0x3300 + 0x780, 0xC0, false, kAll},
    {M::kAliasNameLogic0, 0x3300 + 0xF00, 0xC0, false, kAll},
};

// Every code at slots 1, 2, 3, 4, 5 and 10: type, flags and counts through
// the slot rule, all 36 alias words, the slot index and the shared framing.
TEST(V0kSlots, EveryCodeAtEveryPosition) {
    Site site(Path::kDirect);
    ASSERT_TRUE(site.Start());
    for (u16 code = 0; code < 10; ++code) {
        // All ten slots hold one code, so every position sees the same model and only j changes
        // the alias words.
        site.unit().ConfigureV0k(Bus(0x10A, std::vector<uint16_t>(10, code)));
        int h = 0;
        ASSERT_EQ(site.Connect(&h), 0);
        CModule0K* unit = UnitOf(h);
        ASSERT_EQ(unit->Slots().size(), 10u);
        // j is the zero-based position, so these are slots 1 to 5 and slot 10; SetCurSlot below
        // takes the one-based number.
        for (u16 j : {0, 1, 2, 3, 4, 9}) {
            SCOPED_TRACE(::testing::Message() << "code " << code << " slot " << j + 1);
            CModule8K* slot = unit->Slots()[j];
            ASSERT_NE(slot, nullptr);
            EXPECT_EQ(slot->GetModuleType(), kByCode[code].type);
            EXPECT_EQ(SlotPeek::Index(slot), j);
            // Each slot is marked as sharing its framing, and that framing is the very object the
            // unit's GetModbus returns.
            EXPECT_TRUE(SlotPeek::Shared(slot));
            EXPECT_EQ(SlotPeek::Framing(slot), unit->GetModbus());
            unit->SetCurSlot(u16(j + 1));
            for (int k = 0; k < 9; ++k) {
                const u8 n = kByCode[code].counts.n[k];
                // A kind the model lacks gives 4007 even for one channel. A kind it has passes
                // from channel 0 for all n channels and returns the slot, but fails with 4004 when
                // the range is shifted one past the end.
                if (n == 0) {
                    EXPECT_EQ(Code([&] { unit->CheckChannels(kKinds[k], 0, 1); }), 4007) << k;
                } else {
                    EXPECT_EQ(unit->CheckChannels(kKinds[k], 0, n), slot) << k;
                    EXPECT_EQ(Code([&] { unit->CheckChannels(kKinds[k], 1, n); }), 4004) << k;
                }
            }
            // Alias words that no row assigns to this code are expected as 0xFFFF.
            u16 want[36];
            for (u16& w : want) w = 0xFFFF;
            for (const AliasRow& a : kAliases)
                if (a.codes & (1 << code)) want[a.index] = (a.lowOnly && j >= 3) ? 0 : u16(a.base + a.step * j);
            for (int i = 0; i < 36; ++i) EXPECT_EQ(SlotPeek::Alias(slot, i), want[i]) << "alias " << i;
        }
        // The current slot is set back to the unit, slot 0, before the disconnect.
        unit->SetCurSlot(0);
        ZVEIO_Disconnect(h);
        site.Forget(h);
    }
}

// Values read off the tables by hand, for positions the loop above derives.
TEST(V0kSlots, SpotValues) {
    Site site(Path::kDirect);
    // Codes 0, 5, 2, 2 and 4 put code 5 at position 1, code 2 at positions 2 and 3, and code 4 at
    // position 4.
    site.unit().ConfigureV0k(Bus(0x10A, {0, 5, 2, 2, 4}));
    ASSERT_TRUE(site.Start());
    int h = 0;
    ASSERT_EQ(site.Connect(&h), 0);
    CModule0K* unit = UnitOf(h);
    const auto& s = unit->Slots();
    ASSERT_EQ(s.size(), 5u);
    EXPECT_EQ(SlotPeek::Alias(s[2], M::kAliasDIStatus), 0x120);
    EXPECT_EQ(SlotPeek::Alias(s[2], M::kAliasDOStatus), 0x220);
    EXPECT_EQ(SlotPeek::Alias(s[2], M::kAliasCounter), 0x430);
    EXPECT_EQ(SlotPeek::Alias(s[2], M::kAliasCounterExt1), 0x3142);
    EXPECT_EQ(SlotPeek::Alias(s[2], M::kAliasCounterExt2), 0x24D9);
    // Position 3 is past the low-only range, so both counter extension words are 0.
    EXPECT_EQ(SlotPeek::Alias(s[3], M::kAliasCounterExt1), 0);
    EXPECT_EQ(SlotPeek::Alias(s[3], M::kAliasCounterExt2), 0);
    // 0x380 + 8 * 4 = 0x3A0 and 0x300 + 0x18 * 4 = 0x360. The AI extreme words are low-only and
    // are therefore 0 at this position.
    EXPECT_EQ(SlotPeek::Alias(s[4], M::kAliasAIMode), 0x3A0);
    EXPECT_EQ(SlotPeek::Alias(s[4], M::kAliasAIRaw), 0x360);
    for (int k = 0; k < 7; ++k) EXPECT_EQ(SlotPeek::Alias(s[4], M::kAliasAIExtreme + k), 0);
    // For code 5 at position 1: 0x300 + 0xC = 0x30C, 0x380 + 8 = 0x388, and each AO word is its
    // base plus 1.
    EXPECT_EQ(SlotPeek::Alias(s[1], M::kAliasAOBase), 0x30C);
    EXPECT_EQ(SlotPeek::Alias(s[1], M::kAliasAORange), 0x388);
    const u16 ao[5] = {0x3068, 0x3072, 0x307C, 0x3086, 0x3090};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(SlotPeek::Alias(s[1], M::kAliasAOWord + k), ao[k]);
}

// 4011 without a bus, then 4003, 4010, 4007 and 4004, in that order; slot 0
// is the unit with its own map.
TEST(V0kSlots, SlotRuleOrder) {
    Site site(Path::kDirect);
    ASSERT_TRUE(site.Start());
    // Id 0x114 has no bus, so any nonzero slot fails with 4011 before the kind or the count of 200
    // is looked at.
    site.unit().ConfigureV0k(Bus(0x114, {0, 12}));
    int plain = 0;
    ASSERT_EQ(site.Connect(&plain), 0);
    CModule0K* u = UnitOf(plain);
    u->SetCurSlot(11);
    EXPECT_EQ(Code([&] { u->CheckChannels(Ch::kTC, 0, 200); }), 4011);
    u->SetCurSlot(0);
    // Slot 0 is the unit itself: CheckChannels returns null for it, DI ends at 8 channels on this
    // model, and TC is absent.
    EXPECT_EQ(u->CheckChannels(Ch::kDI, 0, 8), nullptr);
    EXPECT_EQ(Code([&] { u->CheckChannels(Ch::kDI, 0, 9); }), 4004);
    EXPECT_EQ(Code([&] { u->CheckChannels(Ch::kTC, 0, 1); }), 4007);

    // Codes {0, 12} give a last index of 2, with code 0 at slot 1 and slot 2 empty.
    site.unit().ConfigureV0k(Bus(0x10A, {0, 12}));
    int h = 0;
    ASSERT_EQ(site.Connect(&h), 0);
    u = UnitOf(h);
    struct Case {
        u16 slot;
        Ch kind;
        u16 start, count;
        int want;
    };
    // Each row fails at exactly one rule: slot 3 is above the last index, slot 2 is empty and slot
    // 1 has no TC. For DI, 10 + 7 = 17 passes the 16 channels while 10 + 6 = 16 fits. Slot 0 of
    // this model takes 12 DI but no AI, and a want of 0 is a call that passes.
    const Case cases[] = {
        {3, Ch::kTC, 0, 200, 4003}, {2, Ch::kTC, 0, 200, 4010}, {1, Ch::kTC, 0, 200, 4007},
        {1, Ch::kDI, 10, 7, 4004},  {1, Ch::kDI, 10, 6, 0},      {0, Ch::kDI, 0, 12, 0},
        {0, Ch::kAI, 0, 1, 4007},
    };
    for (const Case& c : cases) {
        u->SetCurSlot(c.slot);
        EXPECT_EQ(Code([&] { u->CheckChannels(c.kind, c.start, c.count); }), c.want) << c.slot;
    }
}

// Units with 3 and 10 slots come and go, direct and relayed; the framing
// is released once (the sanitizer build checks it).
TEST(V0kSlots, ConnectAndDisconnectWithSlots) {
    for (Path path : {Path::kDirect, Path::kRelayed}) {
        Site site(path);
        ASSERT_TRUE(site.Start());
        for (size_t n : {3u, 10u}) {
            // The unit gets n slots, each of code 2.
            site.unit().ConfigureV0k(Bus(0x109, std::vector<uint16_t>(n, 2)));
            int h = 0;
            ASSERT_EQ(site.Connect(&h), 0);
            u16 w = 0;
            // Input register 0x300D read through the exported call gives back the slot amount n.
            EXPECT_EQ(ZVIO_ReadRegs(h, 4, 0x300D, 1, &w), 0);
            EXPECT_EQ(w, n);
            EXPECT_EQ(ZVEIO_Disconnect(h), 0);
            site.Forget(h);
        }
        // Each site connects twice, so two closed connections are awaited.
        EXPECT_TRUE(site.wire().WaitForClosed(2, 2000));
    }
}

// ---- IO-image-map dump ---------------------------------------------------------------

std::string ReadFile(const std::string& path) {
    // Binary mode keeps the \r\n line ends byte for byte, which the dump comparisons depend on.
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Each test gets a fresh directory under /tmp and a started site. TearDown removes the map file
// first and then the directory, since rmdir removes it only once it is empty.
class V0kDump : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the created name back into tmpl, so tmpl must be a writable array.
        char tmpl[] = "/tmp/v0k-dump-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_TRUE(site.Start());
    }
    void TearDown() override {
        std::remove(path().c_str());
        ::rmdir(dir.c_str());
    }
    std::string path() const { return dir + "/map.txt"; }
    // Reconfigures the single simulated unit and connects it. A failed connect is reported, but
    // UnitOf is still called with whatever h holds.
    CModule0K* Connect(zvsim::V0kConfig cfg) {
        site.unit().ConfigureV0k(cfg);
        int h = 0;
        EXPECT_EQ(site.Connect(&h), 0);
        return UnitOf(h);
    }

    // The site uses the direct path only; it is constructed before SetUp calls Start.
    Site site{Path::kDirect};
    std::string dir;
};

TEST_F(V0kDump, GoldenFile) {
    CModule0K* unit = Connect(Bus(0x109, {0, 12, 4}));
    std::string p = path();
    // Modbus_List takes a writable char pointer, hence &p[0] on a local copy of the path.
    EXPECT_EQ(unit->Modbus_List(&p[0]), 0);
    // The dump must match the golden file byte for byte, \r\n included.
    EXPECT_EQ(ReadFile(p), ReadFile(V0K_GOLDEN_DIR "/dump_slots_0_12_4.txt"));
}

TEST_F(V0kDump, HeadersOfTheOtherModels) {
    // Codes 5, 6, 7, 8, 9 and 2: the headers carry the kByCode types, but code 9 at slot 5 is
    // headed Not Exist.
    CModule0K* unit = Connect(Bus(0x109, {5, 6, 7, 8, 9, 2}));
    std::string p = path();
    EXPECT_EQ(unit->Modbus_List(&p[0]), 0);
    const std::string text = ReadFile(p);
    const std::string want =
        "********** Slot[1]: 8378 **********\r\n"
        "********** Slot[2]: 8373 **********\r\n"
        "********** Slot[3]: 8345 **********\r\n"
        "********** Slot[4]: 8343 **********\r\n"
        "********** Slot[5]: Not Exist **********\r\n"
        "********** Slot[6]: 8383 **********\r\n";
    // This guard keeps the substr below from running on a file shorter than the expected headers.
    ASSERT_GE(text.size(), want.size());
    EXPECT_EQ(text.substr(0, want.size()), want);
    // The K8383 adds the DIO direction after the names (j = 5).
    const std::string last = "[IO Image Map]-[DIO DIRECTION] - Modbus Address = 496 (0x1F0)\r\n";
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
}

TEST_F(V0kDump, FailuresWriteNothing) {
    CModule0K* plain = Connect(Bus(0x114, {0}));
    std::string p = path();
    // Without a bus the dump fails with 4011, and no file is created at p.
    EXPECT_EQ(Code([&] { plain->Modbus_List(&p[0]); }), 4011);
    EXPECT_NE(::access(p.c_str(), F_OK), 0);
    CModule0K* unit = Connect(Bus(0x109, {0}));
    std::string missing = dir + "/no-such-dir/map.txt";
    // A path inside a directory that does not exist gives 1003.
    EXPECT_EQ(Code([&] { unit->Modbus_List(&missing[0]); }), 1003);
}

}  // namespace
