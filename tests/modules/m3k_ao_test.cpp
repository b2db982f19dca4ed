// 3K analog outputs on the wire: engineering values through the channel's
// range (read on every call), raw words, safe and power-on blocks.
#include <limits>

#include "m3k_words.h"

namespace {

class M3KAnalogOut : public M3kOpsLink {
protected:
    M3KAnalogOut() : M3kOpsLink("127.0.0.171") {}
};

// One value written to channel 0 on each range: the range read first, then
// one write of the truncated raw value; a value off the span writes nothing.
TEST_F(M3KAnalogOut, WriteConvertsThroughTheRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        u16 range;
        double v;
        int code;
        u16 raw;
    };
    const Case cases[] = {
        {0, 10.0, 0, 4095}, {0, 5.0, 0, 2047},    {0, 0.0, 0, 0},      {0, 10.0001, 4008, 0},
        {0, -0.1, 4008, 0}, {0, nan, 4008, 0},    {1, 4.0, 0, 0},      {1, 20.0, 0, 4095},
        {1, 12.0, 0, 2047}, {1, 3.99, 4008, 0},   {1, 20.001, 4008, 0}, {1, nan, 4008, 0},
    };
    for (const Case& c : cases) {
        auto m = Make(0x3375);
        banks().set_holding(6, c.range);
        banks().set_holding(0, 0xBEEF);
        EXPECT_EQ(CodeOf([&] { m->AO_Write(0, c.v); }), c.code) << c.range << " " << c.v;
        if (c.code == 0) {
            char w[40];
            std::snprintf(w, sizeof w, "01 06 00 00 %02X %02X", c.raw >> 8, c.raw & 0xFF);
            EXPECT_EQ(Sent(), (Ops_t{"01 03 00 06 00 01", w})) << c.v;
        } else {
            EXPECT_EQ(Sent(), Ops_t{"01 03 00 06 00 01"}) << c.v;
            EXPECT_EQ(banks().holding(0), 0xBEEF);
        }
    }
}

// A plural checks every value before it writes any, on each channel's own
// range, and writes the block in one request.
TEST_F(M3KAnalogOut, PluralWritesOnceOrNotAtAll) {
    auto m = Make(0x3375);
    banks().set_holdings(6, {0, 0});
    const double bad[] = {5.0, 11.0};
    EXPECT_EQ(CodeOf([&] { m->AO_Writes(0, 2, bad); }), 4008);
    EXPECT_EQ(Ops(), Ops_t{"3 6 2"});

    dev.ClearLog();
    banks().set_holdings(6, {0, 1});
    const double good[] = {5.0, 12.0};
    EXPECT_EQ(CodeOf([&] { m->AO_Writes(0, 2, good); }), 0);
    EXPECT_EQ(Ops(), (Ops_t{"3 6 2", "16 0 2"}));
    EXPECT_EQ(banks().holdings(0, 2), (std::vector<uint16_t>{2047, 2047}));
}

TEST_F(M3KAnalogOut, ReadConvertsAndChecks) {
    struct Case {
        u16 range, raw;
        int code;
        double v;
        size_t requests;
    };
    const Case cases[] = {
        {1, 4095, 0, 20.0, 2}, {0, 0, 0, 0.0, 2},       {0, 4095, 0, 10.0, 2}, {1, 0, 0, 4.0, 2},
        {0, 4096, 4009, 0, 2}, {2, 100, 4009, 0, 1},
    };
    for (const Case& c : cases) {
        auto m = Make(0x3375);
        banks().set_holding(7, c.range);
        banks().set_holding(1, c.raw);
        double v = -1;
        EXPECT_EQ(CodeOf([&] { v = m->AO_Read(1); }), c.code) << c.range << " " << c.raw;
        if (c.code == 0) {
            EXPECT_DOUBLE_EQ(v, c.v);
        }
        EXPECT_EQ(Ops().size(), c.requests);
    }
}

// Safe values live at holding 4 + ch and power-on values at 2 + ch; both
// convert through the output's range at 6 + ch.
TEST_F(M3KAnalogOut, SafeAndPowerOnBlocks) {
    auto m = Make(0x3375);
    banks().set_holdings(6, {0, 1});
    ASSERT_OK(m->AO_SetSafeValue(1, 20.0));
    ASSERT_OK(m->AO_SetPowerOnValue(1, 4.0));
    u16 safe[] = {100, 4095};
    ASSERT_OK(m->AO_SetSafeRaws(0, 2, safe));
    EXPECT_EQ(Ops(), (Ops_t{"3 7 1", "6 5 4095", "3 7 1", "6 3 0", "16 4 2"}));
    double got[2] = {};
    ASSERT_OK(m->AO_GetSafeValues(0, 2, got));
    EXPECT_DOUBLE_EQ(got[0], 100 * 10.0 / 4095);
    EXPECT_DOUBLE_EQ(got[1], 20.0);

    // A bad raw word read back fails the call with the words already stored.
    banks().set_holdings(2, {4096, 7});
    u16 raws[2] = {1, 1};
    EXPECT_EQ(CodeOf([&] { m->AO_GetPowerOnRaws(0, 2, raws); }), 4009);
    EXPECT_EQ(raws[1], 7);
}

TEST_F(M3KAnalogOut, CallerErrorsSendNothing) {
    auto m = Make(0x3375);
    u16 two[] = {1, 1};
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"range 2", [&] { m->AO_SetRange(0, 2); }},
        {"raw 4096", [&] { m->AO_WriteRaw(0, 4096); }},
        {"channel 2", [&] { m->AO_WriteRaw(2, 0); }},
        {"block 1+2", [&] { m->AO_WriteRaws(1, 2, two); }},
        {"block 255+2", [&] { m->AO_SetRanges(255, 2, two); }},
        {"value channel 2", [&] { m->AO_Write(2, 1.0); }},
    };
    const int want[] = {4008, 4008, 4004, 4004, 4004, 4004};
    for (size_t i = 0; i < std::size(calls); ++i) {
        EXPECT_EQ(CodeOf(calls[i].second), want[i]) << calls[i].first;
        EXPECT_TRUE(Ops().empty()) << calls[i].first;
    }
}

// A model without analog outputs refuses every operation before it looks at
// the channel.
TEST_F(M3KAnalogOut, ModelsWithoutOutputs) {
    for (u16 id : {0x3373, 0x3385, 0x3343}) {
        auto m = Make(id);
        u16 w[2] = {};
        double d[2] = {};
        const std::function<void()> calls[] = {
            [&] { m->AO_WriteRaw(0, 0); },          [&] { m->AO_ReadRaw(200); },
            [&] { m->AO_WriteRaws(0, 2, w); },      [&] { m->AO_GetSafeRaws(0, 1, w); },
            [&] { m->AO_SetPowerOnRaw(0, 1); },     [&] { m->AO_GetRanges(0, 2, w); },
            [&] { m->AO_Write(0, 1.0); },           [&] { m->AO_Reads(0, 2, d); },
            [&] { m->AO_SetSafeValues(0, 0, d); },  [&] { m->AO_GetPowerOnValue(9); },
        };
        for (const auto& call : calls) EXPECT_EQ(CodeOf(call), 4007) << std::hex << id;
        EXPECT_TRUE(Ops().empty());
    }
}

}  // namespace
