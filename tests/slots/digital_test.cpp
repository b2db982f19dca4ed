// Digital-input and digital-output slots on both kinds of adapter.
#include <string>
#include <vector>

#include "slot_fixture.h"

namespace {

using Frames = std::vector<std::string>;

class SlotDigital : public SlotWire {
protected:
    SlotDigital() : SlotWire("127.0.0.192") {}
};

// Input IO start 0x20 comes from word 6, and bit i of the result is channel i, so DI_Reads(4, 8)
// returns bits 4..11 shifted down. Spans past channel 15 fail with 4004 without a request,
// including start 250 with count 10, whose end passes 255.
TEST_F(SlotDigital, InputMasksAndRanges) {
    banks().set_holding(0x2006, 0x0020);
    const u16 pattern = 0xA5C3;
    for (int i = 0; i < 16; ++i) dev.banks(1).set_discrete(u16(0x20 + i), (pattern >> i) & 1);
    auto s = Make7K(0x8455, 1);
    EXPECT_EQ(s->DI_Reads(0, 16), pattern);
    EXPECT_EQ(s->DI_Reads(4, 8), (pattern >> 4) & 0xFFu);
    EXPECT_EQ(s->DI_Read(15), 1);
    EXPECT_EQ(s->DI_Read(2), 0);
    dev.ClearLog();
    for (auto [start, count] : {std::pair<u8, u8>{12, 8}, {250, 10}, {15, 2}})
        EXPECT_EQ(CodeOf([&] { s->DI_Reads(start, count); }), 4004) << int(start);
    EXPECT_EQ(CodeOf([&] { s->DI_Read(16); }), 4004);
    EXPECT_TRUE(Sent().empty());
}

// The fault pads the function 2 reply with extra bits, and only the requested bits count. Discrete
// 0x12 (channel 2) reads as bit 1 over channels 1..3 and as bit 2 over 0..3.
TEST_F(SlotDigital, PaddingBitsOfTheReplyAreDropped) {
    auto s = Make73K(0x8755, 1, 0x10, 0x3000);
    banks().set_discrete(0x12, true);
    dev.AddFault(zvsim::Rule::Make(zvsim::Rule::kPaddingBits).Fc(2).Times(0));
    EXPECT_EQ(s->DI_Reads(1, 3), 0x2u);
    EXPECT_EQ(s->DI_Read(0), 0);
    EXPECT_EQ(s->DI_Reads(0, 4), 0x4u);
}

// A 16-channel output keeps its safe values in word 18 (0x2012), one bit per channel. The write
// covers words 17 and 18 with word 17 unchanged, and channel 3 turns 0x0001 into 0x0009.
TEST_F(SlotDigital, SixteenChannelSafeValueIsWord18) {
    banks().set_holdings(0x2011, {0x1234, 0x0001});
    auto s = Make7K(0x3455, 1);
    ASSERT_OK(s->DO_SetSafeValue(3, 1));
    EXPECT_EQ(Sent(), (Frames{"01 03 20 11 00 02", "01 10 20 11 00 02 04 12 34 00 09"}));
    EXPECT_EQ(s->DO_GetSafeValue(3), 1);
    EXPECT_EQ(s->DO_GetSafeValues(0, 4), 0x9u);
}

// On eight channels, word 17's high byte holds the safe values and its low byte the safe actions,
// one bit per channel. Value 3 fails before any request, while action 2 fails only after word 17
// is read; neither writes.
TEST_F(SlotDigital, EightChannelSafeValueAndActionShareWord17) {
    auto s = Make7K(0x3255, 2);  // block 0x2020, word 17 at 0x2031
    ASSERT_OK(s->DO_SetSafeValue(0, 1));
    EXPECT_EQ(banks().holding(0x2031), 0x0100);
    ASSERT_OK(s->DO_SetSafeAction(0, 1));
    EXPECT_EQ(banks().holding(0x2031), 0x0101);
    ASSERT_OK(s->DO_SetSafeValue(1, 2));  // acts as 1
    EXPECT_EQ(banks().holding(0x2031), 0x0301);
    ASSERT_OK(s->DO_SetSafeValue(0, 0));
    EXPECT_EQ(banks().holding(0x2031), 0x0201);
    EXPECT_EQ(s->DO_GetSafeAction(0), 1);
    EXPECT_EQ(s->DO_GetSafeValue(1), 1);
    dev.ClearLog();
    EXPECT_EQ(CodeOf([&] { s->DO_SetSafeValue(1, 3); }), 4008);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(CodeOf([&] { s->DO_SetSafeAction(0, 2); }), 4008);
    EXPECT_EQ(Sent(), (Frames{"01 03 20 31 00 01"}));  // read, no write
    EXPECT_EQ(banks().holding(0x2031), 0x0201);
}

// Actions 1 and 0 on channels 2 and 3 set bit 2 and clear bit 3 of the low byte, so 0xFF08 becomes
// 0xFF04. A bad action in the array fails after the read, so nothing is written.
TEST_F(SlotDigital, SafeActionsAndSafeValueMerge) {
    banks().set_holding(0x2011, 0xFF08);
    auto s = Make7K(0x3255, 1);
    u16 set[2] = {1, 0};
    ASSERT_OK(s->DO_SetSafeActions(2, 2, set));
    EXPECT_EQ(banks().holding(0x2011), 0xFF04);
    u16 bad[2] = {1, 2};
    dev.ClearLog();
    EXPECT_EQ(CodeOf([&] { s->DO_SetSafeActions(0, 2, bad); }), 4008);
    EXPECT_EQ(Sent(), (Frames{"01 03 20 11 00 01"}));
    u16 got[3] = {9, 9, 9};
    ASSERT_OK(s->DO_GetSafeActions(1, 3, got));
    EXPECT_EQ(std::vector<u16>(got, got + 3), (std::vector<u16>{0, 1, 0}));

    // Safe values 2..5 from mask 0b0110: bits 3 and 4 of the high byte set,
    // 2 and 5 cleared, the rest and the low byte kept.
    banks().set_holding(0x2011, 0x8504);
    ASSERT_OK(s->DO_SetSafeValues(2, 4, 0x6));
    EXPECT_EQ(banks().holding(0x2011), 0x9904);
    dev.ClearLog();
    // Count 0 still reads word 17 and returns 0.
    EXPECT_EQ(s->DO_GetSafeValues(0, 0), 0u);
    EXPECT_EQ(Sent(), (Frames{"01 03 20 11 00 01"}));
    // High byte 0x99 holds 1, 1, 0, 0, 1 in bits 3..7, giving 0b10011 = 0x13.
    EXPECT_EQ(s->DO_GetSafeValues(3, 5), 0x13u);
}

// Output IO start 8 comes from word 7. Value 2 fails with 4008 only after that read, and channel 4
// fails with 4004. Because IO start is kept, the write to channel 3 sends only function 15 for
// coil 0x0B.
TEST_F(SlotDigital, WriteTestsTheValueAfterTheIOStartRead) {
    banks().set_holding(0x2007, 0x0008);
    auto s = Make7K(0x3755, 1);
    EXPECT_EQ(CodeOf([&] { s->DO_Write(0, 2); }), 4008);
    EXPECT_EQ(Sent(), (Frames{"01 03 20 07 00 01"}));
    EXPECT_EQ(CodeOf([&] { s->DO_Write(4, 1); }), 4004);
    dev.ClearLog();
    ASSERT_OK(s->DO_Write(3, 1));
    EXPECT_EQ(Sent(), (Frames{"01 0F 00 0B 00 01 01 01"}));
    EXPECT_TRUE(banks().coil(0x0B));
    EXPECT_EQ(s->DO_Read(3), 1);
    EXPECT_EQ(s->DO_Reads(0, 4), 0x8u);
}

// Kind 1 writes outputs from IO start 0x200 and keeps its settings from 0x3200. The coils hold
// safe actions at +0, safe values at +4 and power-on values at +8; the safe values are also
// holding registers at +4. Mask 0x5 over the four power-on coils sets channels 0 and 2.
TEST_F(SlotDigital, Kind1ConfigurationBlock) {
    auto s = Make73K(0x3755, 2, 0x200, 0x3200);
    ASSERT_OK(s->DO_Writes(1, 3, 0x5));
    ASSERT_OK(s->DO_SetPowerOnValues(0, 4, 0x5));
    EXPECT_EQ(Sent(), (Frames{"01 0F 02 01 00 03 01 05", "01 0F 32 08 00 04 01 05"}));
    EXPECT_EQ(std::vector<bool>({banks().coil(0x3208), banks().coil(0x3209), banks().coil(0x320A),
                                 banks().coil(0x320B)}),
              (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(s->DO_GetPowerOnValues(0, 4), 0x5u);

    dev.ClearLog();
    banks().set_coil(0x3202, true);
    EXPECT_EQ(s->Adp73K_DO_GetSafeActions(1, 2), 0x2u);
    u16 words[4] = {};
    banks().set_holdings(0x3204, {1, 0, 1, 7});
    ASSERT_OK(s->DO_GetSafeValues_W(0, 4, words));
    EXPECT_EQ(std::vector<u16>(words, words + 4), (std::vector<u16>{1, 0, 1, 7}));
    ASSERT_OK(s->DO_GetSafeValues(1, 2));
    EXPECT_EQ(Sent(), (Frames{"01 01 32 01 00 02", "01 03 32 04 00 04", "01 01 32 05 00 02"}));

    dev.ClearLog();
    u16 on[4] = {1, 0, 2, 0};
    // The word form of power-on values fails with 4008 on 2 before any request.
    EXPECT_EQ(CodeOf([&] { s->DO_SetPowerOnValues_W(0, 4, on); }), 4008);
    EXPECT_TRUE(Sent().empty());
    u16 safe[2] = {5, 1};  // word forms of the safe values are not tested
    ASSERT_OK(s->DO_SetSafeValues_W(2, 2, safe));
    ASSERT_OK(s->Adp73K_DO_SetSafeActions(0, 1, 1));
    ASSERT_OK(s->DO_SetSafeValues(3, 1, 1));
    EXPECT_EQ(Sent(), (Frames{"01 10 32 06 00 02 04 00 05 00 01", "01 0F 32 00 00 01 01 01",
                              "01 0F 32 07 00 01 01 01"}));
    // The single-channel safe value uses the per-slot block on kind 1 too.
    dev.ClearLog();
    ASSERT_OK(s->DO_GetSafeValue(0));
    EXPECT_EQ(Sent(), (Frames{"01 03 20 31 00 01"}));
}

}  // namespace
