// V0K digital, counter, pulse and relay operations on the unit and on its
// slots, directly and through the relay host: the checks in order with
// nothing sent before they pass, the requests on the wire and the values.
#include "v0k/v0k_ops.h"

namespace {

using namespace v0ktest;
using zvsim::Rule;
using Strings = std::vector<std::string>;

class V0kDigital : public V0kOps {
protected:
    V0kDigital() : V0kOps("127.0.15.1", "127.0.15.2") {}
};

TEST_P(V0kDigital, MasksOnTheUnitAndOnASlot) {
    CModule0K* u = Connect(0x109, {0, 1, 2});  // slot 3: K8383, DO STATUS 0x220
    EXPECT_EQ(On(u, 0, [&] { u->DO_Writes(2, 3, 0x5); }), 0);
    EXPECT_EQ(On(u, 0, [&] { u->DO_Writes(2, 1, 0x6); }), 0);
    EXPECT_EQ(On(u, 3, [&] { u->DO_Writes(0, 4, 0x5); }), 0);
    EXPECT_EQ(Sent(), (Strings{"01 0F 00 02 00 03 01 05", "01 05 00 02 00 00", "01 0F 02 20 00 04 01 05"}));
    EXPECT_TRUE(banks().coil(0x220));
    EXPECT_FALSE(banks().coil(0x221));

    // Eight inputs: bits 8-31 clear. A slot's counter start bits live at
    // its COUNTER RESET coils.
    for (uint16_t a : {0, 2, 7}) banks().set_discrete(a, true);
    banks().set_coil(0x340, true);
    Clear();
    u32 mask = 0;
    EXPECT_EQ(On(u, 0, [&] { mask = u->DI_Reads(0, 8); }), 0);
    EXPECT_EQ(mask, 0x85u);
    EXPECT_EQ(On(u, 1, [&] { mask = u->Cnt_GetStartStatuses(0, 2); }), 0);
    EXPECT_EQ(mask, 0x1u);
    EXPECT_EQ(On(u, 1, [&] { u->Cnt_Clears(1, 2); }), 0);
    EXPECT_EQ(Sent(), (Strings{"01 02 00 00 00 08", "01 01 03 40 00 02", "01 0F 03 41 00 02 01 FF"}));
}

// The slot rule first, then the flag, then the range; nothing is sent.
TEST_P(V0kDigital, SlotRuleFlagAndRangeInOrder) {
    CModule0K* plain = Connect(0x114);
    CModule0K* bus = Connect(0x109, {1, 12, 0});  // K8388 (no DI), empty, K8385
    struct Case {
        const char* what;
        CModule0K* unit;
        u16 slot;
        u8 start, count;
        int want;
    };
    const Case cases[] = {
        {"no bus", plain, 3, 0, 1, 4011},     {"above the last index", bus, 4, 0, 1, 4003},
        {"empty slot", bus, 2, 0, 1, 4010},   {"slot without DI", bus, 1, 0, 1, 4007},
        {"slot range", bus, 3, 10, 7, 4004},  {"unit range", plain, 0, 0, 9, 4004},
        {"slot in range", bus, 3, 10, 6, 0},
    };
    for (const Case& c : cases) {
        Clear();
        u32 mask = 0xDEAD;
        EXPECT_EQ(On(c.unit, c.slot, [&] { mask = c.unit->DI_Reads(c.start, c.count); }), c.want) << c.what;
        EXPECT_EQ(Sent().size(), c.want ? 0u : 1u) << c.what;
    }
    // Unit-only operations refuse any slot, even an existing one.
    Clear();
    EXPECT_EQ(On(bus, 1, [&] { bus->DO_SetSafeValues(0, 1, 1); }), 4007);
    EXPECT_EQ(On(bus, 3, [&] { bus->Cnt_SetSafeValues(0, 1, 1); }), 4007);
    EXPECT_TRUE(Sent().empty());
}

TEST_P(V0kDigital, DirectionBitsAndModeWords) {
    CModule0K* u75 = Connect(0x109, {2});  // slot 1: K8383, DIO DIRECTION 0x1A0, DI MODE 0x2E0
    u32 mask = 0;
    EXPECT_EQ(On(u75, 0, [&] { mask = u75->DIO_GetIOModes(0, 2); }), 0);
    EXPECT_EQ(On(u75, 1, [&] { mask = u75->DIO_GetIOModes(1, 2); }), 0);
    EXPECT_EQ(Sent(), (Strings{"01 01 00 9C 00 02", "01 02 01 A1 00 02"}));
    CModule0K* u83 = Connect(0x103);
    EXPECT_EQ(On(u83, 0, [&] { mask = u83->DIO_GetIOModes(0, 2); }), 0);
    EXPECT_EQ(Sent(), (Strings{"01 01 00 A4 00 02"}));

    // A slot's mode words are its input bits; the unit's holding registers,
    // checked after the read (the array keeps what was read).
    banks().set_discrete(0x2E1, true);
    u16 w[3] = {9, 9, 9};
    EXPECT_EQ(On(u75, 1, [&] { u75->DI_GetModes(0, 3, w); }), 0);
    EXPECT_EQ(std::vector<u16>(w, w + 3), (std::vector<u16>{0, 1, 0}));
    banks().set_holdings(0x60, {1, 2, 0});
    EXPECT_EQ(On(u75, 0, [&] { u75->DI_GetModes(0, 3, w); }), 4009);
    EXPECT_EQ(std::vector<u16>(w, w + 3), (std::vector<u16>{1, 2, 0}));
    EXPECT_EQ(On(u75, 1, [&] { u75->DI_SetModes(0, 1, w); }), 4007);  // setters: unit only

    // Trigger-type words: a 3 is 1003, written or read back.
    Clear();
    u16 t[2] = {2, 3};
    EXPECT_EQ(On(u75, 0, [&] { u75->Cnt_SetTriggerTypeWords(0, 2, t); }), 1003);
    EXPECT_TRUE(Sent().empty());
    banks().set_holdings(0xEC, {0, 3});
    EXPECT_EQ(On(u75, 0, [&] { u75->Cnt_GetTriggerTypeWords(0, 2, t); }), 1003);

    // Power-on sequence delays: at most 300; none on the CV0983.
    u16 d[2] = {300, 0};
    EXPECT_EQ(On(u75, 0, [&] { u75->DO_SetPowerOnSeqDelaytimes(0, 2, d); }), 0);
    EXPECT_EQ(banks().holding(0x118), 300);
    d[1] = 301;
    EXPECT_EQ(On(u75, 0, [&] { u75->DO_SetPowerOnSeqDelaytimes(0, 2, d); }), 4008);
    EXPECT_EQ(On(u83, 0, [&] { u83->DO_GetPowerOnSeqDelaytimes(0, 2, d); }), 4007);
}

TEST_P(V0kDigital, CounterValuesFromTheSelectedBlock) {
    CModule0K* u = Connect(0x109, {0, 12, 12, 0});  // K8385 in slots 1 and 4
    // Channels 2 and 3: select words {0, 5}; 3 comes from the alternate block.
    banks().set_holdings(0x24EB, {0, 5});
    banks().set_inputs(0x30F6, {0xAAAA, 0xAAAA, 0x0003, 0x0004});
    banks().set_inputs(0x0004, {0x0001, 0x0002, 0xBBBB, 0xBBBB});
    u32 v[2] = {};
    EXPECT_EQ(On(u, 0, [&] { u->Cnt_Reads(2, 2, v); }), 0);
    EXPECT_EQ(v[0], 0x00010002u);
    EXPECT_EQ(v[1], 0x00030004u);
    EXPECT_EQ(Sent(), (Strings{"01 03 24 EB 00 02", "01 04 30 F6 00 04", "01 04 00 04 00 04"}));

    // Slot 1 (position 0): select words, COUNTER, alternate block.
    Clear();
    EXPECT_EQ(On(u, 1, [&] { u->Cnt_Reads(1, 2, v); }), 0);
    EXPECT_EQ(Sent(), (Strings{"01 03 24 BA 00 02", "01 04 03 F2 00 04", "01 04 31 04 00 04"}));
    // Slot 4 has no extension words: its counters only.
    Clear();
    EXPECT_EQ(On(u, 4, [&] { u->Cnt_Reads(0, 1, v); }), 0);
    EXPECT_EQ(Sent(), (Strings{"01 04 04 50 00 02"}));

    // A failing request ends the operation: no later request.
    Clear();
    Fault(Rule::Make(Rule::kException).Fc(4).Address(0x30F6).Param(2));
    EXPECT_EQ(On(u, 0, [&] { u->Cnt_Reads(2, 2, v); }), 1002);
    EXPECT_EQ(Sent().size(), 2u);

    // Without a bus: the counters in one request.
    CModule0K* plain = Connect(0x114);
    EXPECT_EQ(On(plain, 0, [&] { plain->Cnt_Reads(2, 2, v); }), 0);
    EXPECT_EQ(Sent(), (Strings{"01 04 00 04 00 04"}));
}

TEST_P(V0kDigital, PulseCountsAndSignalWidths) {
    CModule0K* u = Connect(0x114);
    u32 counts[2] = {0x12345678, 1};
    EXPECT_EQ(On(u, 0, [&] { u->Pulse_SetOutputCounts(0, 2, counts); }), 0);
    EXPECT_EQ(Sent(), (Strings{"01 10 00 00 00 04 08 12 34 56 78 00 00 00 01"}));
    u32 back[2] = {};
    EXPECT_EQ(On(u, 0, [&] { u->Pulse_GetOutputCounts(0, 2, back); }), 0);
    EXPECT_EQ(back[1], 1u);
    EXPECT_EQ(back[0], 0x12345678u);

    // Two writes, first widths then second; a 0 anywhere sends nothing.
    Clear();
    u32 first[1] = {5}, second[1] = {0x10007};
    EXPECT_EQ(On(u, 0, [&] { u->Pulse_SetSignalWidths32(1, 1, first, second); }), 0);
    EXPECT_EQ(Sent(), (Strings{"01 10 00 32 00 02 04 00 00 00 05", "01 10 00 1A 00 02 04 00 01 00 07"}));
    Clear();
    u32 zero[1] = {0};
    EXPECT_EQ(On(u, 0, [&] { u->Pulse_SetSignalWidths32(0, 1, first, zero); }), 4008);
    EXPECT_TRUE(Sent().empty());
    Fault(Rule::Make(Rule::kException).Fc(16).Address(0x30).Param(4));
    EXPECT_EQ(On(u, 0, [&] { u->Pulse_SetSignalWidths32(0, 1, first, second); }), 1004);
    EXPECT_EQ(Sent().size(), 1u);

    // Read back: both arrays filled, then 4009 for a 0.
    banks().set_holdings(0x30, {0, 9, 0, 0});
    banks().set_holdings(0x18, {0, 8, 0, 7});
    u32 a[2] = {}, b[2] = {};
    EXPECT_EQ(On(u, 0, [&] { u->Pulse_GetSignalWidths32(0, 2, a, b); }), 4009);
    EXPECT_EQ(a[0], 9u);
    EXPECT_EQ(b[0], 8u);
    EXPECT_EQ(b[1], 7u);

    // Count 0: nothing to build, nothing sent.
    Clear();
    EXPECT_EQ(On(u, 0, [&] { u->Pulse_SetOutputCounts(3, 0, counts); }), 0);
    EXPECT_EQ(On(u, 0, [&] { u->Pulse_SetSignalWidths32(3, 0, first, second); }), 0);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(On(u, 1, [&] { u->Pulse_SetOutputCounts(0, 0, counts); }), 4007);
}

TEST_P(V0kDigital, RelayCounters) {
    CModule0K* u = Connect(0x114);
    banks().set_inputs(0x24, {0x00C1, 0xE500});
    u32 v[2] = {};
    EXPECT_EQ(On(u, 0, [&] { u->RLY_TotalCntReads(0, 2, v); }), 0);
    EXPECT_EQ(v[0], 0xE5C100u);
    banks().set_holdings(0x2302, {0x0201, 0x0300});
    EXPECT_EQ(On(u, 0, [&] { u->RLY_CurrentCntReads(1, 1, v); }), 0);
    EXPECT_EQ(v[0], 0x030102u);
    EXPECT_EQ(Sent(), (Strings{"01 04 00 24 00 02", "01 04 00 25 00 02", "01 03 23 02 00 02"}));

    // Reset: one write per channel; a failure keeps the earlier ones.
    Clear();
    Fault(Rule::Make(Rule::kException).Fc(16).Address(0x2302).Param(4));
    EXPECT_EQ(On(u, 0, [&] { u->RLY_ResetCnts(0, 3); }), 1004);
    EXPECT_EQ(Sent(), (Strings{"01 10 23 01 00 02 04 00 00 00 01", "01 10 23 02 00 02 04 00 00 00 01"}));
    EXPECT_EQ(banks().holding(0x2302), 1);

    // Six reset-time words, nothing past them; the channel bounded by DO.
    banks().set_inputs(0x27, {1, 2, 3, 4, 5, 6});
    u16 t[7] = {0, 0, 0, 0, 0, 0, 0xBEEF};
    EXPECT_EQ(On(u, 0, [&] { u->RLY_GetResetTime(1, t); }), 0);
    EXPECT_EQ(std::vector<u16>(t, t + 7), (std::vector<u16>{1, 2, 3, 4, 5, 6, 0xBEEF}));
    EXPECT_EQ(On(u, 0, [&] { u->RLY_GetResetTime(10, t); }), 4004);

    CModule0K* u83 = Connect(0x103);
    EXPECT_EQ(On(u83, 0, [&] { u83->RLY_TotalCntReads(0, 1, v); }), 4007);
    EXPECT_EQ(On(u83, 0, [&] { u83->RLY_GetResetTime(0, t); }), 4007);
    EXPECT_TRUE(Sent().empty());
}

V0K_BOTH_PATHS(V0kDigital);

}  // namespace
