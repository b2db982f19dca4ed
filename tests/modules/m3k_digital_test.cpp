// 3K digital inputs and outputs, relay counters, sequence delays and DIO
// modes on the wire: the order of the checks, the frames, read-back checks.
#include <functional>

#include "m3k_link.h"

namespace {

using Strings = std::vector<std::string>;

// Fixture for the digital tests; its simulated device is at 127.0.0.44.
class M3kDigital : public M3kLink {
protected:
    M3kDigital() : M3kLink("127.0.0.44") {}
};

TEST_F(M3kDigital, SafeValuesCoilAndWordForms) {
    auto k3387 = Make(0x3387);
    EXPECT_EQ(CodeOf([&] { k3387->DO_SetSafeValue(7, 1); }), 4004);  // the channel first
    EXPECT_EQ(CodeOf([&] { k3387->DO_SetSafeValue(2, 1); }), 4007);  // relays: word form only
    // The K3387 refuses the coil form of safe values (4007) when the channels are in range. With
    // count 7 the range check fails first (4004).
    EXPECT_EQ(CodeOf([&] { k3387->DO_GetSafeValues(0, 6); }), 4007);
    EXPECT_EQ(CodeOf([&] { k3387->DO_GetSafeValues(0, 7); }), 4004);
    EXPECT_TRUE(Sent().empty());
    u16 safe[3] = {2, 0, 1};
    EXPECT_EQ(CodeOf([&] { k3387->DO_SetSafeValues_W(0, 3, safe); }), 0);
    // The word form writes three holding registers from 0x36 (54) with values 2, 0 and 1.
    EXPECT_EQ(Sent(), Strings{"01 10 00 36 00 03 06 00 02 00 00 00 01"});
    // The length field counts unit, function, address, quantity, byte count and 6 data bytes: 13.
    EXPECT_EQ(dev.log().at(0).bytes[5], 0x0D);

    auto k3385 = Make(0x3385);
    EXPECT_EQ(CodeOf([&] { k3385->DO_SetSafeValues_W(0, 3, safe); }), 4004);  // 2 is the relays' only
    // A word of 7 is preset for channel 1 to see what the getter does with a value no setter
    // accepts.
    map().SetWords("DO safe-word", 1, {7});
    u16 read[3] = {};
    EXPECT_EQ(CodeOf([&] { k3385->DO_GetSafeValues_W(0, 3, read); }), 0);  // passed through unchecked
    EXPECT_EQ(read[1], 7);
    // On the K3385 the same safe-value words are read from holding 272, not 54; the address
    // depends on the model.
    EXPECT_EQ(Sent(), Strings{Req(3, 272, 3)});

    auto t3885 = Make(0x3885);
    u16 valid[3] = {1, 0, 1};
    // The T3885 has no word form in either direction: 4007 even for valid values.
    EXPECT_EQ(CodeOf([&] { t3885->DO_SetSafeValues_W(0, 3, valid); }), 4007);
    EXPECT_EQ(CodeOf([&] { t3885->DO_GetSafeValues_W(0, 3, valid); }), 4007);
    map().SetMask("DO safe", 0, 8, 0xA5);
    EXPECT_EQ(t3885->DO_GetSafeValues(0, 8), 0xA5u);
    // Its coil form reads eight coils from 16, and the mask 0xA5 comes back as is.
    EXPECT_EQ(Sent(), Strings{Req(1, 16, 8)});
}

TEST_F(M3kDigital, PowerOnSequenceDelaysOfTheRelayModel) {
    auto m = Make(0x3387);
    // 300 is the highest delay accepted; 301 is not.
    u16 ok[2] = {300, 0}, bad[2] = {301, 0};
    EXPECT_EQ(CodeOf([&] { m->DO_SetPowerOnSeqDelaytimes(0, 2, ok); }), 0);
    // The delays go to holding 0x84 (132) as 0x012C (300) and 0.
    EXPECT_EQ(Sent(), Strings{"01 10 00 84 00 02 04 01 2C 00 00"});
    dev.ClearLog();
    EXPECT_EQ(CodeOf([&] { m->DO_SetPowerOnSeqDelaytimes(0, 2, bad); }), 4008);
    EXPECT_TRUE(Sent().empty());
    map().Set("DO sequence-delay", 1, 301);
    u16 read[2] = {};
    // A stored 301 fails the read-back check with 4009, yet both values are copied into the array.
    EXPECT_EQ(CodeOf([&] { m->DO_GetPowerOnSeqDelaytimes(0, 2, read); }), 4009);
    EXPECT_EQ(read[0], 300);
    EXPECT_EQ(read[1], 301);

    auto k3385 = Make(0x3385);
    EXPECT_EQ(CodeOf([&] { k3385->DO_SetPowerOnSeqDelaytimes(0, 2, ok); }), 4007);
    EXPECT_EQ(CodeOf([&] { k3385->DO_GetPowerOnSeqDelaytimes(200, 9, read); }), 4007);  // whatever the channels
    EXPECT_TRUE(Sent().empty());
}

TEST_F(M3kDigital, RelayCounters) {
    auto m = Make(0x3387);
    EXPECT_EQ(CodeOf([&] { m->RLY_ResetCnts(1, 2); }), 0);
    // Resetting channels 1 and 2 writes four registers from 0x7A (122 = 120 + 2 × 1), and each
    // channel's pair is set to 0x0000 0x0001.
    EXPECT_EQ(Sent(), Strings{"01 10 00 7A 00 04 08 00 00 00 01 00 00 00 01"});
    // The length field: 7 fixed bytes plus 8 data bytes make 15.
    EXPECT_EQ(dev.log().at(0).bytes[5], 0x0F);

    dev.ClearLog();
    // Total counts are input registers from 12, two per channel and high word first. Channel 0
    // gives 0x00010002; channel 1 gives 0xFFFF << 16 | 0xFFFE.
    banks().set_inputs(12, {0x0001, 0x0002, 0xFFFF, 0xFFFE});
    u32 totals[3] = {0, 0, 0xABCD};
    ASSERT_OK(m->RLY_TotalCntReads(0, 2, totals));
    EXPECT_EQ(totals[0], 0x00010002u);
    EXPECT_EQ(totals[1], 4294967294u);
    // Only two totals are requested, so the third element keeps its sentinel.
    EXPECT_EQ(totals[2], 0xABCDu);
    map().Set("relay current", 5, 0x00070008);
    // Channel 5's current count is holding 130 and 131 (120 + 2 × 5).
    EXPECT_EQ(m->RLY_CurrentCntRead(5), 0x00070008u);
    ASSERT_OK(m->RLY_ResetCnt(5));
    EXPECT_EQ(m->RLY_CurrentCntRead(5), 1u);  // the current count's registers
    EXPECT_EQ(Sent(), (Strings{Req(4, 12, 4), Req(3, 130, 2), "01 10 00 82 00 02 04 00 00 00 01", Req(3, 130, 2)}));

    dev.ClearLog();
    // Channel 5's reset time is six words in input registers from 54.
    map().SetWords("relay reset-time", 5, {1, 2, 3, 4, 5, 6});
    u16 t[7] = {0, 0, 0, 0, 0, 0, 0x5A5A};
    ASSERT_OK(m->RLY_GetResetTime(5, t));
    // The seventh element keeps 0x5A5A, so exactly six words are copied.
    EXPECT_EQ(std::vector<u16>(t, t + 7), (std::vector<u16>{1, 2, 3, 4, 5, 6, 0x5A5A}));
    EXPECT_EQ(Sent(), Strings{Req(4, 54, 6)});
    // Channel 6 is past the relay channels: 4004.
    EXPECT_EQ(CodeOf([&] { m->RLY_GetResetTime(6, t); }), 4004);

    auto k3385 = Make(0x3385);
    EXPECT_EQ(CodeOf([&] { k3385->RLY_GetResetTime(5, t); }), 4007);
    // The K3385 has no relays: 4007 for each relay call, with nothing sent.
    EXPECT_EQ(CodeOf([&] { k3385->RLY_ResetCnt(0); }), 4007);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(M3kDigital, DIOModeChannelRules) {
    auto k3383 = Make(0x3383);
    // The K3383 maps channel 9 to channel 1's coil, 0x9D (157). The mode coils start at 156.
    EXPECT_EQ(CodeOf([&] { k3383->DIO_SetIOMode(9, 1); }), 0);  // 8-11 alias 0-3
    EXPECT_EQ(Sent(), Strings{"01 05 00 9D FF 00"});
    dev.ClearLog();
    // Channels 4 to 7 and anything from 12 up are not DIO channels: 4004.
    for (u8 ch : {5, 12}) EXPECT_EQ(CodeOf([&] { k3383->DIO_SetIOMode(ch, 1); }), 4004) << int(ch);
    // Start 2 with count 3 reaches channel 4, so the whole call is refused.
    EXPECT_EQ(CodeOf([&] { k3383->DIO_SetIOModes(2, 3, 0x7); }), 4004);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(CodeOf([&] { k3383->DIO_SetIOModes(8, 4, 0xF); }), 0);
    // Start 8 is mapped to 0, so four coils are written from 0x9C (156) with the mask 0xF.
    EXPECT_EQ(Sent(), Strings{"01 0F 00 9C 00 04 01 0F"});
    EXPECT_EQ(k3383->DIO_GetIOModes(0, 4), 0xFu);
    // Reads take the alias too: 0-3 and 11 return the modes just written.
    EXPECT_EQ(k3383->DIO_GetIOMode(11), 1);

    auto k3373 = Make(0x3373);
    // On the K3373 the plural refuses start 11 even for one channel, and refuses 255.
    for (u8 start : {11, 255}) EXPECT_EQ(CodeOf([&] { k3373->DIO_SetIOModes(start, 1, 1); }), 4004) << int(start);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(CodeOf([&] { k3373->DIO_SetIOModes(10, 2, 0x3); }), 0);
    // Start 10 with count 2 is accepted and writes two coils from 0xA6 (166).
    EXPECT_EQ(Sent(), Strings{"01 0F 00 A6 00 02 01 03"});
    EXPECT_EQ(CodeOf([&] { k3373->DIO_SetIOMode(11, 0); }), 0);  // the singular takes channel 11
}

// The K3373 reads its inputs from 0 once a DI read has seen firmware 3, for
// the rest of the object's life; the revision is read on every call.
TEST_F(M3kDigital, K3373InputBaseFollowsTheFirmware) {
    auto m = Make(0x3373, "2.1");
    map().Set("DI", 3, 1);
    EXPECT_EQ(m->DI_Read(3), 1);
    // Below firmware 3, channel 3 is read as discrete input 259 (256 + 3) after the revision read
    // at input 4102.
    EXPECT_EQ(Sent(), (Strings{Req(4, 4102, 2), Req(2, 259, 1)}));

    map().SetRevision("3.0");
    dev.ClearLog();
    map().Set("DI firmware-3", 3, 1);
    EXPECT_EQ(m->DI_Reads(3, 1), 1u);
    // Once a call has seen 3.0, the same channel is read from discrete input 3.
    EXPECT_EQ(Sent(), (Strings{Req(4, 4102, 2), Req(2, 3, 1)}));

    map().SetRevision("2.1");
    dev.ClearLog();
    ASSERT_OK(m->DI_Read(3));
    EXPECT_EQ(Sent(), (Strings{Req(4, 4102, 2), Req(2, 3, 1)}));  // never set back

    auto fresh = Fresh();
    ASSERT_OK(fresh->DI_Read(3));
    // A new object starts again from the 256 base, so the switch is held by each object, not by
    // the device.
    EXPECT_EQ(Sent(), (Strings{Req(4, 4102, 2), Req(2, 259, 1)}));

    auto k3385 = Make(0x3385, "3.3");
    // Start 6 with count 7 reaches 13 inputs, past the 12 channels; this fails with 4004 before
    // the revision read.
    EXPECT_EQ(CodeOf([&] { k3385->DI_Reads(6, 7); }), 4004);
    EXPECT_TRUE(Sent().empty());
    ASSERT_OK(k3385->DI_Reads(0, 12));
    // A valid read on the K3385 also reads its revision, at 4141, before reading twelve inputs
    // from 0.
    EXPECT_EQ(Sent(), (Strings{Req(4, 4141, 2), Req(2, 0, 12)}));
}

TEST_F(M3kDigital, ValuesAndReadBackChecks) {
    auto m = Make(0x3385);
    // Only the lowest bit of the value counts: 2 turns coil 0 off and 3 turns coil 1 on.
    ASSERT_OK(m->DO_Write(0, 2));  // even: off
    ASSERT_OK(m->DO_Write(1, 3));
    EXPECT_EQ(Sent(), (Strings{"01 05 00 00 00 00", "01 05 00 01 FF 00"}));
    dev.ClearLog();
    EXPECT_EQ(CodeOf([&] { m->DI_SetFilter(0, 0); }), 4008);
    u16 modes[3] = {0, 1, 2};
    EXPECT_EQ(CodeOf([&] { m->DO_SetModes(0, 3, modes); }), 4008);
    EXPECT_EQ(CodeOf([&] { m->DI_SetMode(0, 2); }), 4008);
    // Filter 0 and mode 2 are refused as arguments (4008), and none of the three calls sends a
    // frame.
    EXPECT_TRUE(Sent().empty());

    map().Set("DI filter", 4, 0);
    EXPECT_EQ(CodeOf([&] { m->DI_GetFilter(4); }), 4009);
    u16 filters[6] = {};
    EXPECT_EQ(CodeOf([&] { m->DI_GetFilters(2, 3, filters); }), 4009);
    // Channels 2 and 3 keep the default filter 1 and channel 4 holds the preset 0. The call
    // reports 4009 for channel 4 but copies all three values.
    EXPECT_EQ(std::vector<u16>(filters, filters + 3), (std::vector<u16>{1, 1, 0}));
    map().Set("DO mode", 1, 2);
    u16 got[2] = {9, 9};
    EXPECT_EQ(CodeOf([&] { m->DO_GetModes(0, 2, got); }), 4009);
    EXPECT_EQ(got[0], 0);
    // DO mode 2 on channel 1 fails the read-back check, yet both modes are copied and the 9s are
    // overwritten.
    EXPECT_EQ(got[1], 2);
    map().Set("DI mode", 0, 1);
    EXPECT_EQ(m->DI_GetMode(0), 1);

    map().SetMask("DO power-on", 0, 8, 0x81);
    EXPECT_EQ(m->DO_GetPowerOnValues(0, 8), 0x81u);
    // Bit 7 of the mask 0x81 is channel 7's power-on value.
    EXPECT_EQ(m->DO_GetPowerOnValue(7), 1);
    ASSERT_OK(m->DO_SetPowerOnValues(2, 3, 0x5));
    // Writing 1, 0, 1 to channels 2 to 4 sets bits 2 and 4 and leaves the rest: 0x81 | 0x14 =
    // 0x95.
    EXPECT_EQ(map().Mask("DO power-on", 0, 8), 0x95u);
}

// A model without digital channels reports 4007 before it looks at the channel.
TEST_F(M3kDigital, ModelWithoutDigitalChannels) {
    // Model 0x3375 has no digital, counter, pulse or relay channels.
    auto m = Make(0x3375);
    u16 w[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    u32 d[8] = {};
    // Each call uses channel 200, which is out of range everywhere, so a 4004 in place of 4007
    // would show that the channel was checked first.
    const std::vector<std::function<void()>> calls = {
        [&] { m->DI_Read(200); },
        [&] { m->DI_Reads(200, 1); },
        [&] { m->DI_SetFilters(200, 2, w); },
        [&] { m->DO_Write(200, 1); },
        [&] { m->DO_Writes(200, 2, 3); },
        [&] { m->DO_SetSafeValues_W(200, 1, w); },
        [&] { m->DIO_SetIOMode(200, 1); },
        [&] { m->Cnt_Read(200); },
        [&] { m->Cnt_SetTriggerTypeWord(200, 1); },
        [&] { m->Cnt_SetSaveStatusesOnPowerFail(200, 1, 1); },
        [&] { m->Pulse_SetOutputCounts(200, 2, d); },
        [&] { m->Pulse_SetSignalWidth(200, 1, 1); },
        [&] { m->Pulse_SetSignalWidth32(200, 1, 1); },
        [&] { m->RLY_ResetCnts(200, 1); },
    };
    // The index is printed so a failure names the call.
    for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(CodeOf(calls[i]), 4007) << "call " << i;
    EXPECT_TRUE(Sent().empty());
}

}  // namespace
