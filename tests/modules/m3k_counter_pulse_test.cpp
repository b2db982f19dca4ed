// 3K counters and pulse outputs on the wire: the trigger-type words'
// firmware rule, 32-bit values high word first, clears, power-fail
// statuses, and the two signal-width forms.
#include "m3k_link.h"

namespace {

using Strings = std::vector<std::string>;

class M3kCounterPulse : public M3kLink {
protected:
    M3kCounterPulse() : M3kLink("127.0.0.45") {}
};

// The revision is read after the flag and channel checks, on every call.
TEST_F(M3kCounterPulse, TriggerTypeWordsNeedFirmware3) {
    // The model is 0x3385 at revision 2.5. That is below 3, so the trigger-type word setter
    // refuses with 4007, and it does so only after it has read the revision.
    auto m = Make(0x3385, "2.5");
    EXPECT_EQ(CodeOf([&] { m->Cnt_SetTriggerTypeWord(0, 2); }), 4007);
    // The refused call still sends the revision read: function 4, input registers at wire address
    // 4141, two registers, and no write.
    EXPECT_EQ(Sent(), Strings{Req(4, 4141, 2)});

    // The revision changes on the same object and the next call reads it again, so the firmware
    // verdict is not cached between calls.
    map().SetRevision("3.0");
    dev.ClearLog();
    EXPECT_EQ(CodeOf([&] { m->Cnt_SetTriggerTypeWord(0, 2); }), 0);
    // At 3.0 the write goes out as a single-register write (function 6) at address 0x0154 with
    // value 2.
    EXPECT_EQ(Sent(), (Strings{Req(4, 4141, 2), "01 06 01 54 00 02"}));

    dev.ClearLog();
    // Value 3 fails with 1003 after the revision read and before any write, so the value is
    // checked after the firmware.
    EXPECT_EQ(CodeOf([&] { m->Cnt_SetTriggerTypeWord(0, 3); }), 1003);
    EXPECT_EQ(Sent(), Strings{Req(4, 4141, 2)});
    dev.ClearLog();
    // Channel 12 fails with 4004 and nothing is sent, so the channel is checked before the
    // revision read.
    EXPECT_EQ(CodeOf([&] { m->Cnt_SetTriggerTypeWord(12, 0); }), 4004);
    EXPECT_TRUE(Sent().empty());

    map().Set("counter trigger-word", 0, 1);
    map().Set("counter trigger-word", 1, 3);
    u16 words[2] = {};
    // The plural getter reports 1003 because word 1 holds 3, yet it still copies the values it
    // read into the caller's array.
    EXPECT_EQ(CodeOf([&] { m->Cnt_GetTriggerTypeWords(0, 2, words); }), 1003);
    EXPECT_EQ(words[1], 3);
    EXPECT_EQ(CodeOf([&] { m->Cnt_GetTriggerTypeWord(0); }), 0);
    EXPECT_EQ(CodeOf([&] { m->Cnt_GetTriggerTypeWord(1); }), 1003);
}

TEST_F(M3kCounterPulse, CounterValuesAndClears) {
    auto m = Make(0x3385);
    // Channel 1's value sits in input registers 2 and 3, high word first: 0xFFFF << 16 | 0xFFFE
    // gives 4294967294.
    banks().set_inputs(2, {0xFFFF, 0xFFFE});
    EXPECT_EQ(m->Cnt_Read(1), 4294967294u);
    map().Set("counter value", 2, 0x12345678);
    u32 values[2] = {};
    // Channels 1 and 2 come back in one read of four input registers from address 2.
    ASSERT_OK(m->Cnt_Reads(1, 2, values));
    EXPECT_EQ(values[1], 0x12345678u);
    ASSERT_OK(m->Cnt_Clear(1));
    ASSERT_OK(m->Cnt_ClearOverflow(1));
    // Clearing writes coil 0x3D (61) ON for channel 1. Clearing an overflow writes coil 0x49 (73)
    // OFF. Cnt_Clears(2, 3) writes three coils from 0x3E in one function-15 frame with data byte
    // 0xFF.
    ASSERT_OK(m->Cnt_Clears(2, 3));
    EXPECT_EQ(Sent(), (Strings{Req(4, 2, 2), Req(4, 2, 4), "01 05 00 3D FF 00", "01 05 00 49 00 00",
                               "01 0F 00 3E 00 03 01 FF"}));
    map().SetMask("counter overflow", 0, 12, 0xFFF);
    // All twelve overflow flags start set and are cleared in one call; the read-back mask is then
    // 0.
    ASSERT_OK(m->Cnt_ClearOverflows(0, 12));
    EXPECT_EQ(map().Mask("counter overflow", 0, 12), 0u);
    EXPECT_EQ(m->Cnt_GetOverflows(0, 12), 0u);
    map().Set("counter filter", 0, 0);
    // A stored filter of 0 fails the read-back check with 4009. The same value as an argument is
    // refused with 4008.
    EXPECT_EQ(CodeOf([&] { m->Cnt_GetFilter(0); }), 4009);
    EXPECT_EQ(CodeOf([&] { m->Cnt_SetFilter(0, 0); }), 4008);
    // The trigger types are stored bit by bit, so the mask 0xA5A reads back unchanged over the 12
    // channels.
    ASSERT_OK(m->Cnt_SetTriggerTypes(0, 12, 0xA5A));
    EXPECT_EQ(map().Mask("counter trigger", 0, 12), 0xA5Au);
}

// Power-fail statuses: the DI flag and count, on the K3383, K3387 and K3373.
TEST_F(M3kCounterPulse, PowerFailStatuses) {
    auto k3385 = Make(0x3385);
    // The K3385 has no power-fail statuses: 4007.
    EXPECT_EQ(CodeOf([&] { k3385->Cnt_SetSaveStatusesOnPowerFail(0, 1, 1); }), 4007);
    auto m = Make(0x3387);
    // The K3387 has six such channels, so channel 6 is out of range (4004) and nothing goes on the
    // wire.
    EXPECT_EQ(CodeOf([&] { m->Cnt_SetSaveStatusesOnPowerFail(6, 1, 1); }), 4004);
    EXPECT_EQ(CodeOf([&] { m->Cnt_GetSaveStatusesOnPowerFail(6, 0); }), 4004);  // start below the count
    EXPECT_TRUE(Sent().empty());
    ASSERT_OK(m->Cnt_SetSaveStatusesOnPowerFail(0, 6, 0x3F));
    // The six statuses go out as a function-15 write of six coils from 0x42 (66), packed into one
    // byte 0x3F.
    EXPECT_EQ(Sent(), Strings{"01 0F 00 42 00 06 01 3F"});
    EXPECT_EQ(m->Cnt_GetSaveStatusesOnPowerFail(0, 6), 0x3Fu);
}

TEST_F(M3kCounterPulse, OutputCountsHighWordFirst) {
    auto m = Make(0x3385);
    ASSERT_OK(m->Pulse_SetOutputCount(1, 0x12345));
    // Channel 1's count goes to holding 2 and 3 (2 per channel) as 0x0001 then 0x2345, high word
    // first.
    EXPECT_EQ(Sent(), Strings{"01 10 00 02 00 02 04 00 01 23 45"});
    // Byte 5 is the low byte of the Modbus TCP header's length field. Unit, function, address,
    // quantity, byte count and 4 data bytes make 11.
    EXPECT_EQ(dev.log().at(0).bytes[5], 0x0B);
    EXPECT_EQ(m->Pulse_GetOutputCount(1), 0x12345u);
    // The extremes 0xFFFFFFFF, 0 and 0x80000001 check that neither word is truncated or
    // sign-extended on the way back.
    u32 counts[3] = {0xFFFFFFFF, 0, 0x80000001};
    ASSERT_OK(m->Pulse_SetOutputCounts(5, 3, counts));
    u32 back[3] = {};
    ASSERT_OK(m->Pulse_GetOutputCounts(5, 3, back));
    EXPECT_EQ(std::vector<u32>(back, back + 3), std::vector<u32>(counts, counts + 3));
    // Channel 7 is the third of the three counts written from channel 5; its words are 0x8000 then
    // 0x0001.
    EXPECT_EQ(map().Words("pulse count", 7), (std::vector<u16>{0x8000, 0x0001}));
}

TEST_F(M3kCounterPulse, SignalWidthForms) {
    auto k3385 = Make(0x3385);
    ASSERT_OK(k3385->Pulse_SetSignalWidth(1, 5, 7));
    // The 16-bit form sends two single-register writes, width 1 first: 5 at 0x19 (24 + channel),
    // then 7 at 0x11 (16 + channel).
    EXPECT_EQ(Sent(), (Strings{"01 06 00 19 00 05", "01 06 00 11 00 07"}));
    dev.ClearLog();
    EXPECT_EQ(CodeOf([&] { k3385->Pulse_SetSignalWidth32(1, 1, 1); }), 4007);
    // A zero width is refused with 4008 before any frame is sent.
    EXPECT_EQ(CodeOf([&] { k3385->Pulse_SetSignalWidth(1, 5, 0); }), 4008);
    u16 a[2] = {1, 1}, b[2] = {1, 0};
    // The plural form refuses the whole call when any one width is 0, here b[1], and writes none
    // of the channels.
    EXPECT_EQ(CodeOf([&] { k3385->Pulse_SetSignalWidths(0, 2, a, b); }), 4008);
    EXPECT_TRUE(Sent().empty());

    map().Set("pulse width-1", 2, 9);
    map().Set("pulse width-2", 2, 0);
    u16 w1 = 0, w2 = 5;
    // The read-back of width 2 = 0 gives 4009, but both outputs are still filled: w2 goes from 5
    // to 0.
    EXPECT_EQ(CodeOf([&] { k3385->Pulse_GetSignalWidth(2, &w1, &w2); }), 4009);
    EXPECT_EQ(w1, 9);
    EXPECT_EQ(w2, 0);
    // Channel 2's widths are read one register each, from holding 26 then 18.
    EXPECT_EQ(Sent(), (Strings{Req(3, 26, 1), Req(3, 18, 1)}));

    auto k3373 = Make(0x3373);
    // The K3373 has only the 32-bit form, so the 16-bit setter gives 4007.
    EXPECT_EQ(CodeOf([&] { k3373->Pulse_SetSignalWidth(1, 5, 7); }), 4007);
    EXPECT_EQ(CodeOf([&] { k3373->Pulse_SetSignalWidth32(1, 0x10002, 3); }), 0);
    // Width 1 of channel 1 goes to holding 0x32 (50) as 0x0001 0x0002, and width 2 goes to 0x1A
    // (26) as 0 then 3, both high word first.
    EXPECT_EQ(Sent(), (Strings{"01 10 00 32 00 02 04 00 01 00 02", "01 10 00 1A 00 02 04 00 00 00 03"}));
    u32 r1 = 0, r2 = 0;
    ASSERT_OK(k3373->Pulse_GetSignalWidth32(1, &r1, &r2));
    EXPECT_EQ(r1, 0x10002u);
    EXPECT_EQ(r2, 3u);
    u32 p[2] = {1, 2}, q[2] = {3, 0};
    EXPECT_EQ(CodeOf([&] { k3373->Pulse_SetSignalWidths32(0, 2, p, q); }), 4008);

    // An exception on the second write: its code, width 1 written.
    dev.ClearLog();
    // The simulator answers the function-16 write at address 26 (width 2 of channel 1) with an
    // exception.
    dev.AddFault(zvsim::Rule::Make(zvsim::Rule::kException).Fc(16).Address(26).Param(4));
    EXPECT_EQ(CodeOf([&] { k3373->Pulse_SetSignalWidth32(1, 0x30004, 8); }), 1004);
    // Both frames went out, and the exception on the second write is what makes the call return
    // 1004.
    EXPECT_EQ(Sent().size(), 2u);
    EXPECT_EQ(map().Get("pulse width-1", 1), 0x30004u);
    // Width 1 took its new value, while width 2 kept the 3 written earlier; the first write is not
    // undone.
    EXPECT_EQ(map().Get("pulse width-2", 1), 3u);
}

// On the T3885 the trigger-type words and the pulse counts share holding 0.
TEST_F(M3kCounterPulse, T3885SharedBlock) {
    auto m = Make(0x3885, "3.0");
    ASSERT_OK(m->Cnt_SetTriggerTypeWord(0, 1));
    // On the T3885, trigger-type word 0 is written at holding 0.
    EXPECT_EQ(Sent(), (Strings{Req(4, 4141, 2), "01 06 00 00 00 01"}));
    // Pulse count 0 reads holding 0 and 1 high word first, so the word 1 just written there reads
    // back as 0x0001 << 16 = 65536.
    EXPECT_EQ(m->Pulse_GetOutputCount(0), 65536u);
}

}  // namespace
