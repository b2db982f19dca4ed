// 3K thermocouple (K3343) and RTD (K3345) channels on the wire: value
// conversions, read order, virtual AVG/DEV channels, sensor types, units and
// the channel classes.
#include "m3k_words.h"

namespace {

constexpr u16 kK3343 = 0x3343, kK3345 = 0x3345;

class M3KTemp : public M3kOpsLink {
protected:
    M3KTemp() : M3kOpsLink("127.0.0.173") {}
};

// TC values: high word first, one's complement, 0x7FFFFFFF the fault value
// at any type; types 8-10 count 0.0001, the others 0.1.
TEST_F(M3KTemp, ThermocoupleConversion) {
    struct Case {
        int ch;
        u32 raw;
        u16 type;
        double want;
    };
    const Case cases[] = {
        {0, 0x7FFFFFFF, 3, 2147483647.0}, {0, 0x7FFFFFFF, 9, 2147483647.0}, {8, 0x7FFFFFFF, 20, 2147483647.0},
        {0, 0x000000FA, 3, 25.0},         {0, 0x000000FA, 9, 0.025},        {0, 0xFFFFFF9B, 3, -10.0},
        {1, 0xFFFFFF9B, 10, -0.01},       {9, 0x000000FA, 21, 25.0},        {0, 0xFFFFFFFF, 3, -0.0},
    };
    auto m = Make(kK3343);
    for (const Case& c : cases) {
        map().Set("TC value", c.ch, c.raw);
        map().Set("TC sensor", c.ch, c.type);
        const double v = m->TC_Read(u8(c.ch));
        EXPECT_NEAR(v, c.want, 1e-9) << std::hex << c.raw << std::dec << " type " << c.type;
        EXPECT_EQ(std::signbit(v), std::signbit(c.want)) << std::hex << c.raw;
    }
    // The typed preset writes -100 as its one's complement.
    map().SetTc("TC maximum", 2, -100);
    EXPECT_EQ(m->TC_ReadMaxRaw(2), 0xFFFFFF9Bu);
}

// RTD values: one register, tenths; unsigned for types 14-17 only, signed
// for the other physical types and for the virtual AVG (20) and DEV (21)
// channels 6 to 11.
TEST_F(M3KTemp, RtdConversion) {
    struct Case {
        int ch;
        u16 raw, type;
        double want;
    };
    const Case cases[] = {
        {0, 0xFF9C, 2, -10.0},  {0, 0xFF9C, 13, -10.0}, {0, 0xFF9C, 14, 6543.6}, {0, 0xFF9C, 15, 6543.6},
        {0, 0xFF9C, 17, 6543.6}, {6, 0xFF9C, 21, -10.0}, {7, 0xFF9C, 20, -10.0},  {6, 0xFFF6, 21, -1.0},
        {11, 0xFFF6, 20, -1.0}, {7, 0x00FA, 20, 25.0},
    };
    auto m = Make(kK3345);
    for (const Case& c : cases) {
        map().Set("RTD value", c.ch, c.raw);
        map().Set("RTD sensor", c.ch, c.type);
        EXPECT_NEAR(m->RTD_Read(u8(c.ch)), c.want, 1e-9) << c.ch << " type " << c.type;
        double v = 0;
        ASSERT_OK(m->RTD_Reads(u8(c.ch), 1, &v));
        EXPECT_NEAR(v, c.want, 1e-9) << c.ch << " type " << c.type;
    }
}

// A singular read takes the value, then the type; the TC plurals read the
// types first, the RTD plurals the values first.
TEST_F(M3KTemp, ReadOrder) {
    auto tc = Make(kK3343);
    ASSERT_OK(tc->TC_Read(9));
    EXPECT_EQ(Ops(), (Ops_t{"4 18 2", "3 53 1"}));
    dev.ClearLog();
    map().Set("TC sensor", 3, 11);
    EXPECT_EQ(CodeOf([&] { tc->TC_ReadMin(3); }), 4009);
    EXPECT_EQ(Ops(), (Ops_t{"4 38 2", "3 47 1"}));
    dev.ClearLog();
    map().Set("TC sensor", 3, 10);
    double v[16] = {};
    ASSERT_OK(tc->TC_Reads(0, 16, v));
    ASSERT_OK(tc->TC_ReadMaxs(14, 2, v));
    EXPECT_EQ(Ops(), (Ops_t{"3 44 16", "4 0 32", "3 58 2", "4 92 4"}));

    auto rtd = Make(kK3345);
    ASSERT_OK(rtd->RTD_Reads(0, 12, v));
    ASSERT_OK(rtd->RTD_ReadMin(11));
    EXPECT_EQ(Ops(), (Ops_t{"4 0 12", "3 40 12", "4 23 1", "3 51 1"}));

    // A virtual channel whose type reads 0 fails after its value.
    dev.ClearLog();
    map().Set("RTD sensor", 7, 0);
    EXPECT_EQ(CodeOf([&] { rtd->RTD_Reads(6, 2, v); }), 4009);
    EXPECT_EQ(Ops(), (Ops_t{"4 6 2", "3 46 2"}));
}

// DEV puts a's bit in the low byte and b's in the high byte; AVG swaps the
// bytes of the channels' mask. Two single writes: the type, then the word.
TEST_F(M3KTemp, VirtualChannels) {
    auto m = Make(kK3343);
    ASSERT_OK(m->TC_SetChnDev(9, 1, 3));
    EXPECT_EQ(Sent(), (Ops_t{"01 06 00 35 00 15", "01 06 10 B7 08 02"}));
    dev.ClearLog();
    const u8 two[] = {0, 1};
    ASSERT_OK(m->TC_SetChnAvg(8, two, 2));
    EXPECT_EQ(Sent(), (Ops_t{"01 06 00 34 00 14", "01 06 10 B6 03 00"}));
    dev.ClearLog();
    ASSERT_OK(m->TC_SetChnAvg(15, two, 0));
    EXPECT_EQ(Ops(), (Ops_t{"6 59 20", "6 4285 0"}));

    dev.ClearLog();
    const u8 bad[] = {0, 1, 9};
    EXPECT_EQ(CodeOf([&] { m->TC_SetChnAvg(8, bad, 3); }), 4004);
    EXPECT_EQ(CodeOf([&] { m->TC_SetChnDev(9, 1, 8); }), 4004);
    EXPECT_EQ(CodeOf([&] { m->TC_SetChnDev(7, 1, 2); }), 4004);
    EXPECT_EQ(CodeOf([&] { m->TC_SetChnDev(16, 1, 2); }), 4004);
    EXPECT_TRUE(Ops().empty());

    // The second write fails: its code, with the type already written.
    map().Set("TC sensor", 10, 20);
    dev.AddFault(zvsim::Rule::Make(zvsim::Rule::kException).Fc(6).Address(4278 + 2).Param(4));
    EXPECT_EQ(CodeOf([&] { m->TC_SetChnDev(10, 0, 1); }), 1004);
    EXPECT_EQ(map().Get("TC sensor", 10), 21u);

    auto rtd = Make(kK3345);
    ASSERT_OK(rtd->RTD_SetChnDev(11, 5, 0));
    EXPECT_EQ(Ops(), (Ops_t{"6 51 21", "6 4283 288"}));
}

TEST_F(M3KTemp, SensorTypesPerClass) {
    auto m = Make(kK3343);
    ASSERT_OK(m->TC_SetSensorType(8, 20));
    ASSERT_OK(m->TC_SetSensorType(7, 10));
    EXPECT_EQ(Ops(), (Ops_t{"6 52 20", "6 51 10"}));
    dev.ClearLog();
    const u16 types[] = {1, 10, 21, 11};
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"physical type on a virtual channel", [&] { m->TC_SetSensorType(8, 5); }},
        {"physical type 11", [&] { m->TC_SetSensorType(0, 11); }},
        {"virtual type 11 in a block", [&] { m->TC_SetSensorTypes(6, 4, types); }},
    };
    for (const auto& c : calls) EXPECT_EQ(CodeOf(c.second), 4009) << c.first;
    EXPECT_EQ(CodeOf([&] { m->TC_SetSensorType(16, 20); }), 4004);
    EXPECT_TRUE(Ops().empty());

    auto rtd = Make(kK3345);
    ASSERT_OK(rtd->RTD_SetSensorType(5, 17));
    EXPECT_EQ(CodeOf([&] { rtd->RTD_SetSensorType(5, 18); }), 4009);
    map().Set("RTD sensor", 6, 0);
    u16 got[12] = {};
    EXPECT_EQ(CodeOf([&] { rtd->RTD_GetSensorTypes(0, 12, got); }), 4009);
    EXPECT_EQ(got[5], 17);
}

// A physical channel's unit follows its sensor type, read first; a virtual
// channel takes 0 or 1 without a read.
TEST_F(M3KTemp, EngineeringUnits) {
    auto m = Make(kK3343);
    map().Set("TC sensor", 0, 9);
    ASSERT_OK(m->TC_SetEngUnit(0, 2));
    EXPECT_EQ(Ops(), (Ops_t{"3 44 1", "6 28 2"}));
    dev.ClearLog();
    map().Set("TC sensor", 0, 3);
    EXPECT_EQ(CodeOf([&] { m->TC_SetEngUnit(0, 2); }), 4009);
    EXPECT_EQ(CodeOf([&] { m->TC_SetEngUnit(8, 2); }), 4009);
    EXPECT_EQ(Ops(), Ops_t{"3 44 1"});

    dev.ClearLog();
    const u16 units[] = {0, 1, 0, 1};
    ASSERT_OK(m->TC_SetEngUnits(6, 4, units));
    EXPECT_EQ(Ops(), (Ops_t{"3 50 1", "3 51 1", "16 34 4"}));

    // A failed type read fails the call before the write.
    dev.ClearLog();
    dev.AddFault(zvsim::Rule::Make(zvsim::Rule::kException).Fc(3).Address(44 + 2).Param(2));
    EXPECT_EQ(CodeOf([&] { m->TC_SetEngUnits(0, 4, units); }), 1002);
    EXPECT_EQ(Ops(), (Ops_t{"3 44 1", "3 45 1", "3 46 1"}));

    map().Set("TC unit", 1, 2);
    map().Set("TC unit", 9, 2);
    EXPECT_EQ(m->TC_GetEngUnit(1), 2);
    EXPECT_EQ(CodeOf([&] { m->TC_GetEngUnit(9); }), 4009);

    auto rtd = Make(kK3345);
    map().Set("RTD sensor", 0, 14);
    ASSERT_OK(rtd->RTD_SetEngUnit(0, 2));
    EXPECT_EQ(Ops(), (Ops_t{"3 40 1", "6 28 2"}));
    map().Set("RTD sensor", 1, 13);
    EXPECT_EQ(CodeOf([&] { rtd->RTD_SetEngUnit(1, 2); }), 4009);
}

// Statuses are physical only, math words virtual only; resets cover both.
TEST_F(M3KTemp, ChannelClasses) {
    auto m = Make(kK3343);
    u16 w[4] = {};
    EXPECT_EQ(CodeOf([&] { m->TC_SetChannelStatus(8, 1); }), 4004);
    EXPECT_EQ(CodeOf([&] { m->TC_SetMathPars(7, 2, w); }), 4004);
    EXPECT_EQ(CodeOf([&] { m->TC_GetMathPar(16); }), 4004);
    EXPECT_EQ(CodeOf([&] { m->TC_SetMathPars(8, 255, w); }), 4004);
    EXPECT_TRUE(Ops().empty());
    ASSERT_OK(m->TC_SetChannelStatuses(0, 8, 0xA5));
    EXPECT_EQ(map().Mask("TC status", 0, 8), 0xA5u);
    EXPECT_EQ(m->TC_GetChannelStatuses(2, 3), 0x1u);
    ASSERT_OK(m->TC_ResetMaxs(0, 16));
    ASSERT_OK(m->TC_ResetMin(15));
    EXPECT_EQ(Ops(), (Ops_t{"15 32 8", "1 34 3", "15 16 16", "5 15 65280"}));

    auto rtd = Make(kK3345);
    EXPECT_EQ(CodeOf([&] { rtd->RTD_SetMathPar(5, 7); }), 4004);
    ASSERT_OK(rtd->RTD_SetMathPar(6, 7));
    EXPECT_EQ(Ops(), Ops_t{"6 4278 7"});
    EXPECT_EQ(rtd->RTD_GetMathPar(6), 7);

    // Each family belongs to its own model.
    EXPECT_EQ(CodeOf([&] { rtd->TC_Read(0); }), 4007);
    EXPECT_EQ(CodeOf([&] { m->RTD_SetChnDev(6, 0, 1); }), 4007);
    EXPECT_EQ(CodeOf([&] { m->RTD_GetChannelStatus(200); }), 4007);
}

}  // namespace
