// Analog-input and analog-output slots: the conversions, the request forms
// of both kinds, the kind-0 safe block and the power-on values.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "slot_fixture.h"

namespace {

using Frames = std::vector<std::string>;

class SlotAnalog : public SlotWire {
protected:
    SlotAnalog() : SlotWire("127.0.0.193") {}
};
class SlotAnalogFrames : public SlotAnalog {};

// Each case puts the raw word in input register 0x0101, which is channel 1 from IO start 0x0100.
// For 0x9753 (4 to 20, raw 0..4095, offset 4), raw 2048 gives 4 + 2048 * 16 / 4095 = 12.0019536,
// and raw 0x8000 comes back unscaled as 32768.0. On 0x9783 the negative side divides by 2048, so
// -1024 gives -5.0, and the positive side by 2047, so 1024 gives 5.0024426. On 0x9780 a negative
// raw reads as 0.0.
TEST_F(SlotAnalog, InputConversions) {
    struct Case {
        u16 id;
        u16 raw;
        double want;
    };
    const Case cases[] = {
        {0x9753, 0, 4.0},        {0x9753, 4095, 20.0},          {0x9753, 2048, 12.001953601953602},
        {0x9753, 0x8000, 32768.0}, {0x9783, u16(-2048), -10.0},  {0x9783, u16(-1024), -5.0},
        {0x9783, 2047, 10.0},    {0x9783, 1024, 5.002442598925256}, {0x9783, 0x8000, 32768.0},
        {0x9780, u16(-100), 0.0}, {0x9780, 8191, 5.0},           {0x9785, 4095, 10.0},
    };
    for (const Case& c : cases) {
        banks().set_input(0x0101, c.raw);
        auto s = Make73K(c.id, 1, 0x0100, 0x3000);
        EXPECT_EQ(s->AI_Read(1), c.want) << std::hex << c.id << " raw " << c.raw;
        EXPECT_EQ(s->AI_ReadRaw(1), c.raw);
    }
}

TEST_F(SlotAnalog, OutputConversions) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        u16 id;
        double value;
        int code;
        u16 raw;
    };
    const Case cases[] = {
        {0x7385, 10.0, 0, 4095}, {0x7385, 5.0, 0, 2047},   {0x7385, 0.0, 0, 0},      {0x7385, 10.5, 4008, 0},
        {0x7385, -0.1, 4008, 0}, {0x7353, 4.0, 0, 0},      {0x7353, 12.0, 0, 2047},  {0x7353, 20.0, 0, 4095},
        {0x7353, 3.9, 4008, 0},  {0x7388, -10.0, 0, 0xF800}, {0x7388, -5.0, 0, u16(-1024)},
        {0x7388, -0.001, 0, 0},  {0x7388, 5.0, 0, 1023},   {0x7388, nan, 4008, 0},   {0x7385, nan, 4008, 0},
    };
    for (const Case& c : cases) {
        banks().set_holding(0x0040, 0x5555);
        auto s = Make73K(c.id, 1, 0x0040, 0x3000);
        EXPECT_EQ(CodeOf([&] { s->AO_Write(0, c.value); }), c.code) << std::hex << c.id << " " << c.value;
        if (c.code == 0) {
            EXPECT_EQ(banks().holding(0x0040), c.raw) << std::hex << c.id << " " << c.value;
        } else {
            EXPECT_TRUE(Sent().empty()) << c.value;
        }
    }
}

// Raw writes, multi-raw writes and safe raws above rawMax 4095 fail with 4008 before any request,
// including 0xFFFF. Power-on raws are stored unchecked, so 4096 lands in the second power-on
// register.
TEST_F(SlotAnalog, RawRangeOfWritesButNotOfPowerOnRaws) {
    auto s = Make73K(0x7385, 1, 0x0040, 0x3000);
    EXPECT_EQ(CodeOf([&] { s->AO_WriteRaw(0, 0xFFFF); }), 4008);
    EXPECT_EQ(CodeOf([&] { s->AO_WriteRaw(0, 4096); }), 4008);
    u16 raws[2] = {4095, 4096};
    EXPECT_EQ(CodeOf([&] { s->AO_WriteRaws(0, 2, raws); }), 4008);
    EXPECT_EQ(CodeOf([&] { s->AO_SetSafeRaw(1, 4096); }), 4008);
    EXPECT_TRUE(Sent().empty());
    ASSERT_OK(s->AO_SetPowerOnRaws(0, 2, raws));
    EXPECT_EQ(banks().holdings(0x3014, 2), (std::vector<u16>{4095, 4096}));
}

// Kind 1 addresses outputs from IO start 0x0040 and settings from the configuration base 0x3200,
// one register per channel: safe actions at +0x10, safe raws at +0x12, power-on raws at +0x14. A
// single value goes out as function 6 and several as function 16, with 10.0 becoming 0x0FFF.
TEST_F(SlotAnalogFrames, Kind1RequestForms) {
    auto s = Make73K(0x7385, 1, 0x0040, 0x3200);
    ASSERT_OK(s->AO_Write(1, 10.0));
    ASSERT_OK(s->AO_SetSafeRaw(1, 0x0123));
    ASSERT_OK(s->AO_SetSafeAction(0, 3));
    double two[2] = {0.0, 10.0};
    ASSERT_OK(s->AO_Writes(0, 2, two));
    ASSERT_OK(s->AO_SetSafeValue(0, 10.0));
    EXPECT_EQ(Sent(), (Frames{"01 06 00 41 0F FF", "01 06 32 13 01 23", "01 06 32 10 00 03",
                              "01 10 00 40 00 02 04 00 00 0F FF", "01 06 32 12 0F FF"}));
    dev.ClearLog();
    u16 w[2];
    ASSERT_OK(s->AO_GetPowerOnRaws(0, 2, w));
    ASSERT_OK(s->AO_GetSafeActions(0, 2, w));
    ASSERT_OK(s->AO_GetSafeRaws(0, 2, w));
    EXPECT_EQ(w[1], 0x0123);
    u16 act[2] = {1, 2};
    ASSERT_OK(s->AO_SetSafeActions(0, 2, act));
    EXPECT_EQ(Sent(), (Frames{"01 03 32 14 00 02", "01 03 32 10 00 02", "01 03 32 12 00 02",
                              "01 10 32 10 00 02 04 00 01 00 02"}));
    dev.ClearLog();
    // Safe action 3 was accepted above, but 4 fails with 4008 whether alone or inside an array,
    // and neither call sends a request.
    EXPECT_EQ(CodeOf([&] { s->AO_SetSafeAction(0, 4); }), 4008);
    act[1] = 4;
    EXPECT_EQ(CodeOf([&] { s->AO_SetSafeActions(0, 2, act); }), 4008);
    EXPECT_TRUE(Sent().empty());
    double p[2] = {5.0, 10.0};
    // Power-on values scale like writes, so 5.0 and 10.0 become 2047 and 4095, and reading 4095
    // back gives 10.0.
    ASSERT_OK(s->AO_SetPowerOnValues(0, 2, p));
    double back[2];
    ASSERT_OK(s->AO_GetPowerOnValues(0, 2, back));
    EXPECT_EQ(back[1], 10.0);
    EXPECT_EQ(banks().holdings(0x3214, 2), (std::vector<u16>{2047, 4095}));
}

// Word 7 of slot 1's block (0x2007) gives output IO start 32, so channel 1 is the 16 coils from
// 0x30. Function 15 sends them low byte first, so 0x0A5F goes out as 5F 0A. Each read repeats the
// function 1 request for 16 coils, and AO_Read scales the raw as 0x0A5F * 10 / 4095.
TEST_F(SlotAnalogFrames, Kind0ImageIsSixteenBitsAChannel) {
    banks().set_holding(0x2007, 32);
    auto s = Make7K(0x7385, 1);
    ASSERT_OK(s->AO_WriteRaw(1, 0x0A5F));
    EXPECT_EQ(Sent(), (Frames{"01 03 20 07 00 01", "01 0F 00 30 00 10 02 5F 0A"}));
    dev.ClearLog();
    EXPECT_EQ(s->AO_ReadRaw(1), 0x0A5F);
    EXPECT_EQ(s->AO_Read(1), 0x0A5F * 10.0 / 4095);
    EXPECT_EQ(Sent(), (Frames{"01 01 00 30 00 10", "01 01 00 30 00 10"}));

    // Inputs: one fc 2 read of 16 bits a channel, least significant first.
    banks().set_holding(0x2026, 0x40);
    // Channel c takes discrete inputs 0x40 + 16c through 0x40 + 16c + 15, and bit b of its raw
    // sits at 0x40 + 16c + b. Slot 2 reads its input IO start from word 6 of its block, at 0x2026.
    const u16 raws[4] = {0x0800, 0x8000, 0x0FFF, 0x0001};
    for (int c = 0; c < 4; ++c)
        for (int b = 0; b < 16; ++b) banks().set_discrete(u16(0x40 + 16 * c + b), (raws[c] >> b) & 1);
    auto ai = Make7K(0x9753, 2);
    double v[4];
    ASSERT_OK(ai->AI_Reads(0, 4, v));
    EXPECT_EQ(Sent(), (Frames{"01 03 20 26 00 01", "01 02 00 40 00 40"}));
    // 0x0800 scales as 4 + 2048 * 16 / 4095, and 0x8000 again passes through as 32768.0.
    EXPECT_EQ(v[0], 4.0 + 0x0800 * 16.0 / 4095);
    EXPECT_EQ(v[1], 32768.0);
    EXPECT_EQ(v[2], 20.0);
    u16 r[2];
    ASSERT_OK(ai->AI_ReadRaws(2, 2, r));
    EXPECT_EQ(r[0], 0x0FFF);
    EXPECT_EQ(r[1], 0x0001);
}

// Output slot 2's block starts at 0x2020, so its IO start comes from 0x2027 and channel 0 reads 16
// coils from 0x10.
TEST_F(SlotAnalogFrames, Kind0FirstReadTakesWord7) {
    banks().set_holding(0x2027, 0x0010);
    auto s = Make7K(0x7385, 2);
    ASSERT_OK(s->AO_ReadRaw(0));
    EXPECT_EQ(Sent(), (Frames{"01 03 20 27 00 01", "01 01 00 10 00 10"}));
}

// On a two-channel output, word 17 (0x2011) holds two safe-action bits per channel from bit 0, and
// words 18 and 19 hold the safe raws of channels 0 and 1. Setting action 3 on channel 1 reads and
// rewrites word 17 alone: 0x0001 | 3 << 2 = 0x000D.
TEST_F(SlotAnalogFrames, Kind0SafeBlockOfTwoChannels) {
    banks().set_holdings(0x2011, {0x0001, 0x0100, 0x0200});
    auto s = Make7K(0x7385, 1);
    ASSERT_OK(s->AO_SetSafeAction(1, 3));
    EXPECT_EQ(Sent(), (Frames{"01 03 20 11 00 01", "01 10 20 11 00 01 02 00 0D"}));
    EXPECT_EQ(s->AO_GetSafeAction(1), 3);
    u16 acts[2];
    ASSERT_OK(s->AO_GetSafeActions(0, 2, acts));
    EXPECT_EQ(acts[0], 1);
    dev.ClearLog();
    // A safe raw reads and writes all three words, so the actions and the other channel's raw go
    // back as read.
    ASSERT_OK(s->AO_SetSafeRaw(1, 0x0ABC));
    EXPECT_EQ(Sent(), (Frames{"01 03 20 11 00 03", "01 10 20 11 00 03 06 00 0D 01 00 0A BC"}));
    EXPECT_EQ(s->AO_GetSafeRaw(0), 0x0100);
    EXPECT_EQ(s->AO_GetSafeValue(1), 0x0ABC * 10.0 / 4095);

    // Values are tested after the block read; nothing is written.
    dev.ClearLog();
    EXPECT_EQ(CodeOf([&] { s->AO_SetSafeValue(0, 11.0); }), 4008);
    // Action 4 fails only after word 17 alone has been read.
    u16 bad[2] = {1, 4};
    EXPECT_EQ(CodeOf([&] { s->AO_SetSafeActions(0, 2, bad); }), 4008);
    EXPECT_EQ(Sent(), (Frames{"01 03 20 11 00 03", "01 03 20 11 00 01"}));
    // 10.0 and 0.0 scale to 4095 and 0 in words 18 and 19, and word 17 keeps 0x000D.
    double vals[2] = {10.0, 0.0};
    ASSERT_OK(s->AO_SetSafeValues(0, 2, vals));
    EXPECT_EQ(banks().holdings(0x2011, 3), (std::vector<u16>{0x000D, 4095, 0}));
}

// The four-channel 0x7785 has a safe raw only for channel 0, in word 18. Channel 1, a count of 2,
// and even start 1 with count 0 all fail with 4004 before any request. Writing channel 0 covers
// words 17 and 18 only, so word 19 keeps 0x7777.
TEST_F(SlotAnalogFrames, FourChannelsHaveOneSafeRaw) {
    banks().set_holdings(0x2011, {0x00FF, 0x0111, 0x7777});
    auto s = Make7K(0x7785, 1);
    u16 raws[2] = {0x0222, 0x0333};
    EXPECT_EQ(CodeOf([&] { s->AO_SetSafeRaw(1, 0x0222); }), 4004);
    EXPECT_EQ(CodeOf([&] { s->AO_SetSafeRaws(0, 2, raws); }), 4004);
    EXPECT_EQ(CodeOf([&] { s->AO_GetSafeRaws(1, 0, raws); }), 4004);
    EXPECT_TRUE(Sent().empty());
    ASSERT_OK(s->AO_SetSafeRaws(0, 1, raws));
    EXPECT_EQ(Sent(), (Frames{"01 03 20 11 00 02", "01 10 20 11 00 02 04 00 FF 02 22"}));
    EXPECT_EQ(banks().holding(0x2013), 0x7777);
}

// Kind 0 has no power-on raws and fails with 4007, but a channel span past the two channels fails
// with 4004 first. Kind 1 reads them from configuration base + 0x14.
TEST_F(SlotAnalogFrames, PowerOnValuesOnKind1Only) {
    auto s0 = Make7K(0x7385, 1);
    u16 w[2];
    EXPECT_EQ(CodeOf([&] { s0->AO_GetPowerOnRaws(0, 2, w); }), 4007);
    EXPECT_EQ(CodeOf([&] { s0->AO_SetPowerOnRaws(0, 2, w); }), 4007);
    EXPECT_EQ(CodeOf([&] { s0->AO_GetPowerOnRaws(1, 2, w); }), 4004);
    EXPECT_TRUE(Sent().empty());
    auto s1 = Make73K(0x7385, 1, 0x40, 0x3000);
    ASSERT_OK(s1->AO_GetPowerOnRaws(0, 2, w));
    EXPECT_EQ(Sent(), (Frames{"01 03 30 14 00 02"}));
}

}  // namespace
