// 3K analog inputs on the wire: the raw path through the range codes on
// older firmware, the device's floats and the scaled minima and maxima on
// newer firmware, range codes per model, the K3373's statuses and resets.
#include "m3k_words.h"

namespace {

constexpr u16 kK3375 = 0x3375, kK3373 = 0x3373, kT3875 = 0x3875;

// K3375 scaling bases (holding): X1, X2, Y1, Y2, slope, offset, mode.
constexpr u16 kX1 = 160, kX2 = 144, kY1 = 192, kY2 = 176, kSlope = 208, kOffset = 224, kMode = 136;

class M3KAnalogIn : public M3kOpsLink {
protected:
    M3KAnalogIn() : M3kOpsLink("127.0.0.172") {}

    // A K3375 scaling parameter of channel ch, given as value x 1000.
    void Par(u16 base, int ch, i32 milli) { banks().set_holdings(u16(base + 2 * ch), LowFirstWords(milli)); }
};

// Older firmware: the revision, the raw word, then the range; each code's
// conversion at the ends of its span.
TEST_F(M3KAnalogIn, RawPathConvertsByRange) {
    struct Case {
        u16 id, range, raw;
        double want;
    };
    const Case cases[] = {
        {kK3375, 3, 0x8000, -10.0}, {kK3375, 3, 0x7FFF, 10.0},   {kK3375, 3, 0, 0.0},
        {kK3375, 0, 0x8000, -150.0}, {kK3375, 0, 0x7FFF, 150.0}, {kK3375, 1, 0x8000, -500.0},
        {kK3375, 1, 0x7FFF, 500.0},  {kK3375, 2, 0x8000, -5.0},  {kK3375, 2, 0x7FFF, 5.0},
        {kK3375, 2, 0xFFFF, -5.0 / 32768}, {kK3375, 4, 65535, 20.0}, {kK3375, 5, 65535, 20.0},
        {kK3375, 5, 0, 4.0},         {kK3373, 6, 65535, 150.0},  {kK3373, 7, 65535, 500.0},
        {kK3373, 8, 65535, 5.0},     {kT3875, 9, 65535, 10.0},   {kT3875, 9, 32768, 5.000076},
    };
    for (const Case& c : cases) {
        auto m = Make(c.id, "2.5");
        const bool k3373 = c.id == kK3373;
        banks().set_input(k3373 ? 24 + 1 : 1, c.raw);
        banks().set_holding(k3373 ? 512 + 1 : 12 + 1, c.range);
        double v = 0;
        ASSERT_EQ(CodeOf([&] { v = m->AI_Read(1); }), 0) << std::hex << c.id << " " << c.raw;
        EXPECT_NEAR(v, c.want, 1e-6) << std::hex << c.id << " range " << c.range << " raw " << c.raw;
        const Ops_t want = k3373 ? Ops_t{"4 4102 2", "4 25 1", "3 513 1"} : Ops_t{"4 4141 2", "4 1 1", "3 13 1"};
        EXPECT_EQ(Ops(), want);
    }
}

// Codes a model does not accept give 4008 when set (nothing sent) and when
// read back; a T3875 accepts any code but converts only 0-9.
TEST_F(M3KAnalogIn, RangeCodesPerModel) {
    struct Case {
        u16 id, code;
        int set;
    };
    const Case cases[] = {
        {kK3375, 5, 0}, {kK3375, 6, 4008}, {kK3373, 6, 0}, {kK3373, 9, 0},
        {kK3373, 10, 4008}, {kT3875, 12, 0}, {kT3875, 0xFFFF, 0},
    };
    for (const Case& c : cases) {
        auto m = Make(c.id, "2.5");
        const u16 base = c.id == kK3373 ? 512 : 12;
        EXPECT_EQ(CodeOf([&] { m->AI_SetRange(0, c.code); }), c.set) << std::hex << c.id << " " << c.code;
        EXPECT_EQ(Ops().size(), c.set == 0 ? 1u : 0u);
        if (c.set == 0) {
            EXPECT_EQ(banks().holding(base), c.code);
        }
        banks().set_holding(base, c.code);
        EXPECT_EQ(CodeOf([&] { m->AI_GetRange(0); }), c.set) << std::hex << c.id << " " << c.code;
    }

    auto k3375 = Make(kK3375, "2.5");
    banks().set_holding(12, 9);
    EXPECT_EQ(CodeOf([&] { k3375->AI_Read(0); }), 4008);
    EXPECT_EQ(Ops().size(), 3u);  // after the range read

    // A code without a conversion fails at its channel; earlier ones stay.
    auto t3875 = Make(kT3875, "2.5");
    banks().set_holdings(12, {0, 10});
    banks().set_inputs(0, {0x7FFF, 0});
    double v[2] = {-1, -1};
    EXPECT_EQ(CodeOf([&] { t3875->AI_Reads(0, 2, v); }), 4009);
    EXPECT_DOUBLE_EQ(v[0], 150.0);
    EXPECT_DOUBLE_EQ(v[1], -1);
}

// Newer firmware (b0 > 2 and b1 > 2): the device's floats, low half first,
// holding on the K3373 and input elsewhere; no range read.
TEST_F(M3KAnalogIn, NewerFirmwareReadsFloats) {
    auto k3373 = Make(kK3373, "3.3");
    banks().set_holdings(306, {0x0000, 0x4120});
    EXPECT_DOUBLE_EQ(k3373->AI_Read(1), 10.0);
    EXPECT_EQ(Ops(), (Ops_t{"4 4102 2", "3 306 2"}));

    auto k3375 = Make(kK3375, "3.3");
    banks().set_inputs(256, {0x0000, 0x4120});
    banks().set_inputs(258, FloatWords(-2.5f));
    double v[2] = {};
    ASSERT_OK(k3375->AI_Reads(0, 2, v));
    EXPECT_DOUBLE_EQ(v[0], 10.0);
    EXPECT_DOUBLE_EQ(v[1], -2.5);
    EXPECT_EQ(Ops(), (Ops_t{"4 4141 2", "4 256 4"}));

    // 3.2 is firmware 3 but not newer: the raw path, no mode or parameter.
    auto old = Make(kK3375, "3.2");
    banks().set_holding(13, 2);
    banks().set_input(17, 0x7FFF);
    banks().set_holding(kMode + 1, 1);
    EXPECT_DOUBLE_EQ(old->AI_ReadMax(1), 5.0);
    EXPECT_EQ(Ops(), (Ops_t{"4 4141 2", "4 17 1", "3 13 1"}));
}

// Newer minima and maxima: ranges, modes, recorded raws, then the six
// parameters, only when a mode is not 0.
TEST_F(M3KAnalogIn, ScaledMaximum) {
    auto m = Make(kK3375, "3.3");
    banks().set_holding(13, 2);
    banks().set_holding(kMode + 1, 1);
    banks().set_input(17, 0x7FFF);
    Par(kX1, 1, 0);
    Par(kX2, 1, 10000);
    Par(kY1, 1, 0);
    Par(kY2, 1, 100000);
    EXPECT_DOUBLE_EQ(m->AI_ReadMax(1), 50.0);
    EXPECT_EQ(Ops(), (Ops_t{"4 4141 2", "3 13 1", "3 137 1", "4 17 1", "3 162 2", "3 146 2", "3 194 2",
                            "3 178 2", "3 210 2", "3 226 2"}));

    dev.ClearLog();
    banks().set_holding(kMode + 1, 0);
    EXPECT_DOUBLE_EQ(m->AI_ReadMax(1), 5.0);
    EXPECT_EQ(Ops().size(), 4u);
}

// A plural reads the parameters once, at its first scaled channel, for the
// whole block.
TEST_F(M3KAnalogIn, PluralScalesEachChannelByItsMode) {
    auto m = Make(kK3375, "3.3");
    banks().set_holdings(12, {2, 2, 2});
    banks().set_holdings(kMode, {0, 2, 1});
    banks().set_inputs(16, {0x7FFF, 0x7FFF, 0x7FFF});
    Par(kSlope, 1, 2000);
    Par(kOffset, 1, -1000);
    Par(kX2, 2, 10000);
    Par(kY2, 2, 100000);
    double v[3] = {};
    ASSERT_OK(m->AI_ReadMaxs(0, 3, v));
    EXPECT_DOUBLE_EQ(v[0], 5.0);
    EXPECT_DOUBLE_EQ(v[1], 9.0);
    EXPECT_DOUBLE_EQ(v[2], 50.0);
    EXPECT_EQ(Ops(), (Ops_t{"4 4141 2", "3 12 3", "3 136 3", "4 16 3", "3 160 6", "3 144 6", "3 192 6",
                            "3 176 6", "3 208 6", "3 224 6"}));

    // Two-point scaling with X2 = X1 has no line: 4009 at that channel, the
    // earlier channels stored.
    Par(kX1, 2, 5000);
    Par(kX2, 2, 5000);
    double w[3] = {-1, -1, -1};
    EXPECT_EQ(CodeOf([&] { m->AI_ReadMaxs(0, 3, w); }), 4009);
    EXPECT_DOUBLE_EQ(w[0], 5.0);
    EXPECT_DOUBLE_EQ(w[1], 9.0);
    EXPECT_DOUBLE_EQ(w[2], -1);

    // A failed parameter read fails the call; channels before the first
    // scaled one are stored.
    dev.AddFault(zvsim::Rule::Make(zvsim::Rule::kException).Fc(3).Address(kY1).Param(4));
    double u[3] = {-1, -1, -1};
    EXPECT_EQ(CodeOf([&] { m->AI_ReadMaxs(0, 3, u); }), 1004);
    EXPECT_DOUBLE_EQ(u[0], 5.0);
    EXPECT_DOUBLE_EQ(u[1], -1);
}

// All eight channels scaled: still one request per parameter.
TEST_F(M3KAnalogIn, EightScaledChannelsInTenRequests) {
    auto m = Make(kK3375, "3.3");
    for (int ch = 0; ch < 8; ++ch) {
        banks().set_holding(u16(kMode + ch), 1);
        Par(kX2, ch, 1000 * (ch + 1));
        Par(kY2, ch, 1000);
    }
    double v[8] = {};
    ASSERT_OK(m->AI_ReadMaxs(0, 8, v));
    EXPECT_EQ(Ops().size(), 10u);
    EXPECT_DOUBLE_EQ(v[7], 0.0);
}

// A T3875 has no float, mode or scaling block: on newer firmware it keeps
// the raw path (its missing bases would wrap to low addresses).
TEST_F(M3KAnalogIn, T3875StaysOnTheRawPath) {
    auto m = Make(kT3875, "3.3");
    banks().set_holdings(12, {3, 3, 3, 3, 3, 3, 3, 3});
    banks().set_inputs(0, {0x7FFF, 0x8000});
    banks().set_input(9, 0x7FFF);
    EXPECT_DOUBLE_EQ(m->AI_Read(1), -10.0);
    EXPECT_EQ(Ops(), (Ops_t{"4 4141 2", "4 1 1", "3 13 1"}));
    dev.ClearLog();
    double v[8] = {};
    ASSERT_OK(m->AI_Reads(0, 8, v));
    EXPECT_DOUBLE_EQ(v[0], 10.0);
    EXPECT_EQ(Ops(), (Ops_t{"4 4141 2", "4 0 8", "3 12 8"}));
    dev.ClearLog();
    EXPECT_DOUBLE_EQ(m->AI_ReadMin(1), 10.0);
    EXPECT_EQ(Ops(), (Ops_t{"4 4141 2", "4 9 1", "3 13 1"}));
}

TEST_F(M3KAnalogIn, K3373ChannelStatuses) {
    auto m = Make(kK3373);
    const u16 two[] = {5, 6};
    ASSERT_OK(m->AI_SetChannelStatuses(10, 2, two));
    EXPECT_EQ(Ops(), Ops_t{"16 118 2"});
    EXPECT_EQ(banks().holdings(118, 2), (std::vector<uint16_t>{5, 6}));
    dev.ClearLog();
    EXPECT_EQ(CodeOf([&] { m->AI_SetChannelStatuses(11, 1, two); }), 4004);
    EXPECT_EQ(CodeOf([&] { m->AI_SetChannelStatus(4, 1); }), 4004);
    EXPECT_EQ(CodeOf([&] { m->AI_GetChannelStatus(3); }), 0);
    EXPECT_EQ(Ops(), Ops_t{"3 111 1"});

    for (u16 id : {kK3375, kT3875, u16(0x3385)}) {
        auto other = Make(id);
        u16 w[2];
        EXPECT_EQ(CodeOf([&] { other->AI_SetChannelStatus(200, 1); }), 4007) << std::hex << id;
        EXPECT_EQ(CodeOf([&] { other->AI_GetChannelStatuses(0, 2, w); }), 4007) << std::hex << id;
        EXPECT_TRUE(Ops().empty());
    }
}

// Resets write their coils on; the recorded raw values read the revision
// first, at the same address on either firmware.
TEST_F(M3KAnalogIn, ResetsAndRecordedRaws) {
    auto m = Make(kK3373);
    ASSERT_OK(m->AI_ResetMaxs(0, 4));
    ASSERT_OK(m->AI_ResetMin(2));
    EXPECT_EQ(Sent(), (Ops_t{"01 0F 01 04 00 04 01 FF", "01 05 01 02 FF 00"}));
    for (const char* rev : {"2.1", "3.3"}) {
        auto r = Make(kK3373, rev);
        banks().set_inputs(32, {1, 2, 3, 4});
        u16 v[4] = {};
        ASSERT_OK(r->AI_ReadMinRaws(0, 4, v));
        EXPECT_EQ(v[3], 4);
        EXPECT_EQ(Ops(), (Ops_t{"4 4102 2", "4 32 4"}));
    }
}

}  // namespace
