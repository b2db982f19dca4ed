// The counter slot: command bits of the control word, the selected 32-bit
// values, counter reads and the pulse operations.
#include <string>
#include <vector>

#include "slot_fixture.h"

namespace {

using Frames = std::vector<std::string>;

class SlotCounter : public SlotWire {
protected:
    SlotCounter() : SlotWire("127.0.0.194") {}
    // Gives the CCntSlot for the pulse operations, or nullptr when the slot is another class.
    CCntSlot* Counter(std::unique_ptr<CSlot>& s) { return dynamic_cast<CCntSlot*>(s.get()); }
};

// Each command reads control word 11 of slot 2's block (0x202B) and writes it back with its bit
// added, on kind 0 and kind 1 alike. With 0x0100 preset, ResetHSC writes 0x8100, sent as 81 00.
TEST_F(SlotCounter, CommandBitsKeepTheOthers) {
    struct Case {
        const char* what;
        void (CSlot::*op)();
        u16 bit;
    };
    const Case cases[] = {
        {"ResetHSC", &CSlot::Cnt_ResetHSC, 0x8000},
        {"ResetCurrentCounter", &CSlot::Cnt_ResetCurrentCounter, 0x4000},
        {"PresetCurrentCounter", &CSlot::Cnt_PresetCurrentCounter, 0x2000},
        {"ClearStatus", &CSlot::Cnt_ClearStatus, 0x1000},
    };
    for (const Case& c : cases) {
        for (u8 kind : {0, 1}) {
            banks().set_holding(0x202B, 0x0100);
            auto s = kind ? Make73K(0x0858, 2, 0, 0x3200) : Make7K(0x0858, 2);
            (s.get()->*c.op)();
            char write[64];
            std::snprintf(write, sizeof write, "01 10 20 2B 00 01 02 %02X 00", 0x01 | c.bit >> 8);
            EXPECT_EQ(Sent(), (Frames{"01 03 20 2B 00 01", write})) << c.what;
        }
    }
}

// A set writes three words from word 20 (0x2034): selector 8, then the low and high halves, so
// 0x12345 goes out as 0x2345, 0x0001. A get writes the selector alone first and then reads the
// three words. The compare value uses selector 10 with the same layout.
TEST_F(SlotCounter, SelectedValues) {
    auto s = Make7K(0x0853, 2);
    ASSERT_OK(s->Cnt_SetInitCounter(0x12345));
    EXPECT_EQ(Sent(), (Frames{"01 10 20 34 00 03 06 00 08 23 45 00 01"}));
    dev.ClearLog();
    EXPECT_EQ(s->Cnt_GetInitCounter(), 0x12345u);
    EXPECT_EQ(Sent(), (Frames{"01 10 20 34 00 01 02 00 08", "01 03 20 34 00 03"}));
    ASSERT_OK(s->Cnt_SetCompareCounter(0xFFFF0001));
    EXPECT_EQ(banks().holdings(0x2034, 3), (std::vector<u16>{10, 0x0001, 0xFFFF}));
    dev.ClearLog();
    EXPECT_EQ(s->Cnt_GetCompareCounter(), 0xFFFF0001u);
    EXPECT_EQ(Sent().front(), "01 10 20 34 00 01 02 00 0A");
}

TEST_F(SlotCounter, CounterReadsSelectTheValueFirst) {
    // The holdings are word 10, control word 11 and word 12. A stored-counter read first sets the
    // control word's high byte to 0x01, and a current-counter read sets it to 0x00. The status
    // read needs no selection and returns word 12.
    banks().set_holdings(0x202A, {0x5678, 0x0000, 0x00C3});
    auto s = Make7K(0x0858, 2);
    // Words 11 x 65536 + 10 of the second read (11 is the control word).
    EXPECT_EQ(s->Cnt_ReadStoredCounter(), 0x01005678u);
    EXPECT_EQ(Sent(), (Frames{"01 03 20 2B 00 01", "01 10 20 2B 00 01 02 01 00", "01 03 20 2A 00 02"}));
    dev.ClearLog();
    EXPECT_EQ(s->Cnt_ReadCurrentCounter(), 0x5678u);
    EXPECT_EQ(Sent()[1], "01 10 20 2B 00 01 02 00 00");
    dev.ClearLog();
    EXPECT_EQ(s->Cnt_ReadStatus(), 0x00C3);
    EXPECT_EQ(Sent(), (Frames{"01 03 20 2A 00 03"}));
}

// When the selecting write fails with 1004, neither method sends its read; the stored-counter call
// has still read the control word first.
TEST_F(SlotCounter, FailedWriteSendsNoRead) {
    auto s = Make7K(0x0858, 2);
    dev.AddFault(zvsim::Rule::Make(zvsim::Rule::kException).Fc(16).Param(4).Times(0));
    EXPECT_EQ(CodeOf([&] { s->Cnt_ReadStoredCounter(); }), 1004);
    EXPECT_EQ(CodeOf([&] { s->Cnt_GetInitCounter(); }), 1004);
    EXPECT_EQ(Sent(), (Frames{"01 03 20 2B 00 01", "01 10 20 2B 00 01 02 01 00", "01 10 20 34 00 01 02 00 08"}));
}

// With one channel, channel 1 or two duties fail with 4004 before any request. A duty replaces the
// high byte of control word 11, so 50 goes as 0x32 and the low byte is kept.
TEST_F(SlotCounter, PulseOperations) {
    banks().set_holding(0x202B, 0x0100);
    auto s = Make7K(0x0858, 2);
    CCntSlot* c = Counter(s);
    ASSERT_TRUE(c);
    EXPECT_EQ(CodeOf([&] { c->Pulse_WriteDuty(1, 50); }), 4004);
    u8 duties[2] = {7, 8};
    EXPECT_EQ(CodeOf([&] { c->Pulse_WriteDutys(0, 2, duties); }), 4004);
    EXPECT_TRUE(Sent().empty());
    ASSERT_OK(c->Pulse_WriteDuty(0, 50));
    EXPECT_EQ(Sent(), (Frames{"01 03 20 2B 00 01", "01 10 20 2B 00 01 02 32 00"}));
    EXPECT_EQ(c->Pulse_ReadDuty(0), 50);
    ASSERT_OK(c->Pulse_WriteDutys(0, 1, duties));
    u8 d = 0;
    ASSERT_OK(c->Pulse_ReadDutys(0, 1, &d));
    EXPECT_EQ(d, 7);
    ASSERT_OK(c->Pulse_WriteFreq(0, 0x20001));
    EXPECT_EQ(c->Pulse_ReadFreq(0), 0x20001u);
    u32 f[1] = {0x30003};
    ASSERT_OK(c->Pulse_WriteFreqs(0, 1, f));
    u32 back = 0;
    ASSERT_OK(c->Pulse_ReadFreqs(0, 1, &back));
    EXPECT_EQ(back, 0x30003u);
    // Frequencies share the three words at 0x2034 with the init counter and leave selector 8
    // there, so 0x30003 is stored as 0x0003, 0x0003.
    EXPECT_EQ(banks().holdings(0x2034, 3), (std::vector<u16>{8, 0x0003, 0x0003}));
    // Nothing to read or write: no request.
    dev.ClearLog();
    ASSERT_OK(c->Pulse_ReadFreqs(1, 0, nullptr));
    ASSERT_OK(c->Pulse_WriteDutys(0, 0, nullptr));
    EXPECT_TRUE(Sent().empty());
}

}  // namespace
