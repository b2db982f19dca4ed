// 7K and 73K adapter objects on the wire: Init reads in order, slot ids,
// firmware from the Init values, device commands, probe.
#include <memory>

#include "adapters/Adapter73K.h"
#include "adapters/Adapter7K.h"
#include "sim_link.h"

namespace {

// ---- 7K --------------------------------------------------------------------

class Adapter7KWire : public SimLink {
protected:
    // Fixture whose SetUp fills the registers Init reads before the adapter is built on the
    // framing.
    Adapter7KWire() : SimLink("127.0.0.44") {}
    void SetUp() override {
        SimLink::SetUp();
        // 0x1003 holds the firmware revision word and 0x1010 the two date words, the first two
        // reads Init makes.
        banks().set_holding(0x1003, 0x0123);
        banks().set_holdings(0x1010, {0x0C0D, 0x001F});
        // The adapter is built only after the registers are set, so Init sees these values.
        adapter.reset(new CAdapter7K(Connect()));
    }
    // Slot count register 0x1110 = count; ids of slot 0 and 1 in front.
    void SetSlots(u16 count) {
        // Slot ids start at 0x110E, which puts the count register 0x1110 at index 2 of the id
        // list.
        banks().set_holdings(0x110E, {0x0200, 0x1111, count});
        // Words above the count get 0x2000 + n, so 0x1111 (n = 3) holds 0x2003.
        for (u16 n = 3; n <= 40; ++n) banks().set_holding(u16(0x110E + n), u16(0x2000 + n));
    }
    std::unique_ptr<CAdapter7K> adapter;
};

TEST_F(Adapter7KWire, InitReadsInOrderAndKeepsTheValues) {
    SetSlots(3);
    ASSERT_OK(adapter->Init());
    const std::vector<std::string> want = {"01 03 10 03 00 01", "01 03 10 10 00 02", "01 03 11 10 00 01",
                                           "01 03 11 0E 00 04"};
    // With count 3 the id read at 0x110E asks for 4 words, count + 1, so ids 0 to 3 are kept.
    EXPECT_EQ(Sent(), want);
    EXPECT_EQ(adapter->ReadSlotAmount(), 3);
    EXPECT_EQ(adapter->ReadSlotID(0), 0x0200);
    EXPECT_EQ(adapter->ReadSlotID(1), 0x1111);
    EXPECT_EQ(adapter->ReadSlotID(2), 3);  // the slot-count register itself
    EXPECT_EQ(adapter->ReadSlotID(3), 0x2003);
    // Index 4 lies past the four ids read, so 4003 comes back.
    EXPECT_EQ(CodeOf([&] { adapter->ReadSlotID(4); }), 4003);

    // Firmware from the Init values, nothing sent.
    dev.ClearLog();
    u8 rev[4] = {9, 9, 9, 9};
    ASSERT_OK(adapter->ReadFirmwareRevision(rev));
    // Revision 0x0123 becomes {1, 2, 3, 0}: digits 1, 2, 3 in order and a zero fourth byte,
    // replacing every 9.
    EXPECT_EQ(std::vector<u8>(rev, rev + 4), (std::vector<u8>{1, 2, 3, 0}));
    // The old call returns the revision word as read.
    EXPECT_EQ(adapter->oldReadFirmwareRevision(), 0x0123);
    u16 date[2] = {};
    ASSERT_OK(adapter->ReadFirmwareDate(date));
    EXPECT_EQ(date[0], 0x0C0D);  // as read: no conversion
    EXPECT_EQ(date[1], 0x001F);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(Adapter7KWire, InitStopsAtTheFirstFailedRead) {
    SetSlots(2);
    // An exception on the function 3 read at 0x1010 makes Init's second read fail.
    dev.AddFault(zvsim::Rule::Make(zvsim::Rule::kException).Fc(3).Address(0x1010).Param(2));
    EXPECT_EQ(CodeOf([&] { adapter->Init(); }), 1002);
    // Only two requests are sent: Init returns 1002 at the failed read and makes none of the later
    // ones.
    EXPECT_EQ(Sent().size(), 2u);
}

// Restart sends data 0; Reset writes the factory defaults first (40
// requests), then sends data 0x55AA.
TEST_F(Adapter7KWire, RestartResetAndProbe) {
    ASSERT_OK(adapter->Restart());
    // Restart is function 8, sub-function 1, with data 0.
    EXPECT_EQ(Sent(), std::vector<std::string>{"01 08 00 01 00 00"});
    dev.ClearLog();
    EXPECT_EQ(CodeOf([&] { adapter->Reset(); }), 0);
    // Reset sends 40 default writes before the final restart request.
    ASSERT_EQ(Sent().size(), 41u);
    EXPECT_EQ(Sent().back(), "01 08 00 01 55 AA");
    dev.ClearLog();
    EXPECT_EQ(adapter->ECheckConnection(zvtest::kReplyMs), 0);
    // The probe returns 0 after a single one-register read of 0x1000.
    EXPECT_EQ(Sent(), std::vector<std::string>{"01 03 10 00 00 01"});
}

// ---- 73K -------------------------------------------------------------------

class Adapter73KWire : public SimLink {
protected:
    Adapter73KWire() : SimLink("127.0.0.45") {}
    void SetUp() override {
        SimLink::SetUp();
        // A read with quantity 0 is answered, which Init needs when the slot count is 0.
        dev.set_zero_quantity_ok(true);
        // 0x6002 becomes slot id 0, 0x602D holds the revision, 0x602F the date, and 0x6146 the IO
        // map mode.
        banks().set_input(0x6002, 0x7355);
        banks().set_inputs(0x602D, {0x0102, 0x0304});
        banks().set_inputs(0x602F, {0x0C0F, 0x001F});
        banks().set_input(0x6146, 1);
        adapter.reset(new CAdapter73K(Connect()));
    }
    void SetSlots(u16 count) {
        // The slot count is at 0x6064, and ids 1 to count are read from 0x606C.
        banks().set_input(0x6064, count);
        for (u16 n = 0; n < 20; ++n) banks().set_input(u16(0x606C + n), u16(0x8400 + n));
    }
    std::unique_ptr<CAdapter73K> adapter;
};

TEST_F(Adapter73KWire, InitReadsInOrderAndKeepsTheValues) {
    SetSlots(2);
    ASSERT_OK(adapter->Init());
    const std::vector<std::string> want = {"01 04 60 02 00 01", "01 04 60 2D 00 02", "01 04 60 2F 00 02",
                                           "01 04 60 64 00 01", "01 04 60 65 00 01", "01 04 60 68 00 01",
                                           "01 04 60 6C 00 02", "01 04 61 46 00 01"};
    // The 0x606C read asks for count words (2 here), and the 0x6146 mode read comes last.
    EXPECT_EQ(Sent(), want);
    EXPECT_EQ(adapter->ReadSlotAmount(), 2);
    EXPECT_EQ(adapter->IOMapModeAtInit(), 1);
    EXPECT_EQ(adapter->ReadSlotID(0), 0x7355);
    EXPECT_EQ(adapter->ReadSlotID(1), 0x8400);
    EXPECT_EQ(adapter->ReadSlotID(2), 0x8401);
    // Ids exist for slot 0 and slots 1 to count, so index 3 with count 2 gives 4003.
    EXPECT_EQ(CodeOf([&] { adapter->ReadSlotID(3); }), 4003);

    // Firmware from the Init values, nothing sent.
    dev.ClearLog();
    u8 rev[4] = {};
    ASSERT_OK(adapter->ReadFirmwareRevision(rev));
    // The two revision words 0x0102 and 0x0304 give one byte each for 1, 2, 3, 4.
    EXPECT_EQ(std::vector<u8>(rev, rev + 4), (std::vector<u8>{1, 2, 3, 4}));
    u16 date[2] = {};
    ASSERT_OK(adapter->ReadFirmwareDate(date));
    // The binary words are rewritten: 0x0C (12), 0x1F (31) and 0x0F (15) come back as the BCD
    // words 0x1231 and 0x2015.
    EXPECT_EQ(date[0], 0x1231);
    EXPECT_EQ(date[1], 0x2015);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(Adapter73KWire, DateAlreadyInBcdIsKept) {
    // Words that already read as BCD are kept rather than converted a second time.
    banks().set_inputs(0x602F, {0x1231, 0x2015});
    SetSlots(0);
    ASSERT_OK(adapter->Init());
    u16 date[2] = {};
    ASSERT_OK(adapter->ReadFirmwareDate(date));
    EXPECT_EQ(date[0], 0x1231);
    EXPECT_EQ(date[1], 0x2015);
}

// A device that refuses the quantity-0 slot-id read ends Init with its code.
TEST_F(Adapter73KWire, RefusedZeroQuantityReadEndsInit) {
    dev.set_zero_quantity_ok(false);
    SetSlots(0);
    EXPECT_EQ(CodeOf([&] { adapter->Init(); }), 1003);
    // The seventh request, the zero-quantity id read at 0x606C, is refused, so the 0x6146 read is
    // never sent.
    EXPECT_EQ(Sent().size(), 7u);
}

TEST_F(Adapter73KWire, SubIdOfSlotsZeroAndOne) {
    // After SetSubID(0), slots 0 and 1 both report sub id 0, and slot 2 gives 4003.
    ASSERT_OK(adapter->SetSubID(0));
    EXPECT_EQ(adapter->ReadSlotSubID(0), 0);
    EXPECT_EQ(adapter->ReadSlotSubID(1), 0);
    EXPECT_EQ(CodeOf([&] { adapter->ReadSlotSubID(2); }), 4003);
}

TEST_F(Adapter73KWire, RestartResetAndProbe) {
    ASSERT_OK(adapter->Restart());
    ASSERT_OK(adapter->Reset());
    EXPECT_EQ(adapter->ECheckConnection(zvtest::kReplyMs), 0);
    // The 73K restart sends data 0xFF00 rather than 0, reset is a single request with 0x55AA, and
    // the probe reads holding register 0x6001.
    const std::vector<std::string> want = {"01 08 00 01 FF 00", "01 08 00 01 55 AA", "01 03 60 01 00 01"};
    EXPECT_EQ(Sent(), want);
}

}  // namespace
