// V0K analog operations: range codes and bits, device floats, the unit's
// and the slots' scalings, analog outputs of AO slots and the VC values,
// directly and through the relay host.
#include "v0k/v0k_ops.h"

namespace {

using namespace v0ktest;
using Strings = std::vector<std::string>;

class V0kAnalog : public V0kOps {
protected:
    V0kAnalog() : V0kOps("127.0.15.3", "127.0.15.4") {}
};

TEST_P(V0kAnalog, UnitValuesByRangeCode) {
    CModule0K* u = Connect(0x114);
    struct Case {
        u16 code, raw;
        double want;
    };
    const Case cases[] = {{0, 0x7FFF, 150},  {0, 0x8000, -150}, {0, 0, 0},         {3, 0x7FFF, 10},
                          {5, 0, 4},         {5, 0xFFFF, 20},   {9, 0xFFFF, 10},   {4, 0x7FFF, 20.0 * 0x7FFF / 65535}};
    for (const Case& c : cases) {
        banks().set_holding(0x201, c.code);
        banks().set_input(0x19, c.raw);
        Clear();
        double v = 0;
        ASSERT_EQ(On(u, 0, [&] { u->AI_Reads(1, 1, &v); }), 0) << c.code;
        EXPECT_NEAR(v, c.want, 1e-9) << c.code << " " << c.raw;
        // Without a bus: raws, then ranges; no statuses, no floats.
        EXPECT_EQ(Sent(), (Strings{"01 04 00 19 00 01", "01 03 02 01 00 01"}));
    }
    banks().set_holding(0x201, 10);
    double v = 0;
    EXPECT_EQ(On(u, 0, [&] { u->AI_Reads(1, 1, &v); }), 4008);
    u16 codes[1] = {10};
    EXPECT_EQ(On(u, 0, [&] { u->AI_SetRanges(0, 1, codes); }), 4008);
    EXPECT_EQ(On(u, 0, [&] { u->AI_GetRanges(1, 1, codes); }), 4008);
}

TEST_P(V0kAnalog, UnitValuesWithABus) {
    CModule0K* u = Connect(0x109);
    banks().set_holdings(0x11D, {2, 0});             // statuses of channels 1, 2
    banks().set_inputs(0x12, {0x0000, 0x4120});      // channel 1's float: 10.0
    banks().set_holdings(0x201, {0, 9});
    banks().set_inputs(0x19, {0, 0xFFFF});
    double v[2] = {};
    EXPECT_EQ(On(u, 0, [&] { u->AI_Reads(1, 2, v); }), 0);
    EXPECT_EQ(v[0], 10.0);
    EXPECT_EQ(v[1], 10.0);
    EXPECT_EQ(Sent(),
              (Strings{"01 03 01 1D 00 02", "01 04 00 12 00 04", "01 04 00 19 00 02", "01 03 02 01 00 02"}));
    banks().set_holding(0x11E, 3);
    v[0] = 0;
    EXPECT_EQ(On(u, 0, [&] { u->AI_Reads(1, 2, v); }), 4008);
    EXPECT_EQ(v[0], 10.0);  // earlier channels stored
}

TEST_P(V0kAnalog, UnitExtremesTwoPointScaling) {
    CModule0K* u = Connect(0x109);
    const int32_t p[4] = {4000, 20000, 0, 100000};
    const u16 bases[4] = {0x31CF, 0x31D7, 0x31DF, 0x31E7};
    for (int k = 0; k < 4; ++k) banks().set_holdings(bases[k], LowFirst(p[k]));
    banks().set_holding(0x11C, 1);
    banks().set_holding(0x200, 4);
    banks().set_input(0x20, 39321);  // 12.0 by code 4
    double v = 0;
    EXPECT_EQ(On(u, 0, [&] { u->AI_ReadMaxs(0, 1, &v); }), 0);
    EXPECT_NEAR(v, 50.0, 1e-9);
    EXPECT_EQ(Sent().size(), 9u);
    // A zero input span is not divided by.
    banks().set_holdings(0x31D7, LowFirst(int32_t(4000)));
    EXPECT_EQ(On(u, 0, [&] { u->AI_ReadMins(0, 1, &v); }), 4009);
    // Slope and offset in thousandths.
    banks().set_holding(0x11C, 2);
    banks().set_holdings(0x31EF, LowFirst(int32_t(-2000)));
    banks().set_holdings(0x31F7, LowFirst(int32_t(500)));
    EXPECT_EQ(On(u, 0, [&] { u->AI_ReadMaxs(0, 1, &v); }), 0);
    EXPECT_NEAR(v, -23.5, 1e-9);
}

TEST_P(V0kAnalog, SlotValuesAndExtremes) {
    CModule0K* u = Connect(0x109, {4, 12, 12, 12, 4});  // K8375 in slots 1 and 5
    // Floats 8 registers after AI RAW VALUE, plus 2 x start.
    banks().set_inputs(0x30A, LowFirst(2.5f));
    double v[2] = {};
    EXPECT_EQ(On(u, 1, [&] { u->AI_Reads(1, 1, v); }), 0);
    EXPECT_EQ(v[0], 2.5);
    EXPECT_EQ(Sent(), (Strings{"01 04 03 0A 00 02"}));

    // Range bit 1, raw 0: 4; status 2, slope 2, offset 1: 9.
    banks().set_discrete(0x380, true);
    banks().set_input(0x530, 0);
    Clear();
    EXPECT_EQ(On(u, 1, [&] { u->AI_ReadMaxs(0, 1, v); }), 0);
    EXPECT_EQ(v[0], 4.0);
    EXPECT_EQ(Sent().size(), 9u);
    banks().set_input(0x3067, 2);
    banks().set_inputs(0x3099, LowFirst(2.0f));
    banks().set_inputs(0x30A3, LowFirst(1.0f));
    EXPECT_EQ(On(u, 1, [&] { u->AI_ReadMaxs(0, 1, v); }), 0);
    EXPECT_EQ(v[0], 9.0);
    banks().set_input(0x3067, 1);  // A1 = A2 = 0
    EXPECT_EQ(On(u, 1, [&] { u->AI_ReadMaxs(0, 1, v); }), 4009);

    // Slot 5 has no AI-extreme words: raws and range bits, unscaled.
    banks().set_input(0x530 + 8 * 4, 0xFFFF);
    Clear();
    EXPECT_EQ(On(u, 5, [&] { u->AI_ReadMaxs(0, 1, v); }), 0);
    EXPECT_EQ(v[0], 10.0);
    EXPECT_EQ(Sent(), (Strings{"01 04 05 50 00 01", "01 02 03 A0 00 01"}));
}

TEST_P(V0kAnalog, ChannelStatusesBoundedByTheDioCount) {
    CModule0K* u = Connect(0x114);
    u16 w[2] = {1, 1};
    EXPECT_EQ(On(u, 0, [&] { u->AI_SetChannelStatuses(6, 2, w); }), 0);
    EXPECT_EQ(On(u, 0, [&] { u->AI_SetChannelStatuses(7, 1, w); }), 4004);
    EXPECT_EQ(On(u, 0, [&] { u->AI_GetChannelStatuses(6, 3, w); }), 4004);
    EXPECT_EQ(Sent(), (Strings{"01 10 00 72 00 02 04 00 01 00 01"}));
}

TEST_P(V0kAnalog, AnalogOutputsOfASlot) {
    CModule0K* u = Connect(0x109, {5, 12, 12, 5});  // K8378 in slots 1 and 4
    struct Case {
        bool bit;
        double v;
        int want;
        u16 raw;
    };
    const Case cases[] = {
        {false, 10.0, 0, 4095}, {false, 5.0, 0, 2047}, {false, 0.0, 0, 0},   {false, 10.1, 4008, 0},
        {false, -0.5, 4008, 0}, {false, NAN, 4008, 0}, {true, 20.0, 0, 4095}, {true, 4.0, 0, 0},
        {true, 3.9, 4008, 0},   {true, INFINITY, 4008, 0},
    };
    for (const Case& c : cases) {
        banks().set_discrete(0x381, c.bit);
        banks().set_holding(0x301, 0xEEEE);
        Clear();
        double v[1] = {c.v};
        EXPECT_EQ(On(u, 1, [&] { u->AO_Writes(1, 1, v); }), c.want) << c.v;
        EXPECT_EQ(banks().holding(0x301), c.want ? 0xEEEE : c.raw) << c.v;
        // Range bits, enable words, then the write.
        EXPECT_EQ(Sent().size(), c.want ? 2u : 3u) << c.v;
    }

    // Calibration: output 0-10 over input 0-20 (thousandths): 10 -> 5.
    banks().set_discrete(0x381, false);
    banks().set_input(0x3068, 1);
    const int32_t cal[4] = {0, 10000, 0, 20000};
    for (int k = 0; k < 4; ++k) banks().set_inputs(u16(0x3071 + 10 * k + 2), LowFirst(cal[k]));
    double v[1] = {10.0};
    EXPECT_EQ(On(u, 1, [&] { u->AO_Writes(1, 1, v); }), 0);
    EXPECT_EQ(banks().holding(0x301), 2047);
    banks().set_inputs(0x308F + 2, LowFirst(int32_t(0)));  // C4 = C3
    Clear();
    EXPECT_EQ(On(u, 1, [&] { u->AO_Writes(1, 1, v); }), 4008);
    EXPECT_EQ(Sent().size(), 6u);  // bits, enables, four parameter blocks; no write

    // The unit has no AO; slot 4 has no AO words; count 0 sends nothing.
    Clear();
    EXPECT_EQ(On(u, 0, [&] { u->AO_Writes(0, 1, v); }), 4003);
    EXPECT_EQ(On(u, 4, [&] { u->AO_Writes(0, 1, v); }), 4007);
    EXPECT_EQ(On(u, 4, [&] { u->AO_ReadRaws(0, 1, nullptr); }), 4007);
    EXPECT_EQ(On(u, 1, [&] { u->AO_Writes(0, 0, v); }), 0);
    EXPECT_EQ(On(u, 1, [&] { u->AO_Writes(0, 5, v); }), 4004);
    EXPECT_TRUE(Sent().empty());

    // Raws: at most 4095 each way.
    u16 raws[2] = {4095, 4096};
    EXPECT_EQ(On(u, 1, [&] { u->AO_WriteRaws(0, 2, raws); }), 4008);
    banks().set_holdings(0x300, {1, 4096});
    EXPECT_EQ(On(u, 1, [&] { u->AO_ReadRaws(0, 2, raws); }), 4009);
    EXPECT_EQ(raws[1], 4096);
}

TEST_P(V0kAnalog, VcValues) {
    CModule0K* bus = Connect(0x109, {0});
    banks().set_inputs(0x30AE, LowFirst(12.5f));
    double v[2] = {};
    EXPECT_EQ(On(bus, 1, [&] { bus->VC_Reads(0, 2, v); }), 4003);
    EXPECT_EQ(On(bus, 0, [&] { bus->VC_Reads(0, 11, v); }), 4004);
    EXPECT_EQ(On(bus, 0, [&] { bus->VC_Reads(0, 2, v); }), 0);
    EXPECT_EQ(v[0], 12.5);
    EXPECT_EQ(Sent(), (Strings{"01 04 30 AE 00 04"}));
    CModule0K* plain = Connect(0x114);
    EXPECT_EQ(On(plain, 0, [&] { plain->VC_Reads(0, 2, v); }), 4011);
}

V0K_BOTH_PATHS(V0kAnalog);

}  // namespace
