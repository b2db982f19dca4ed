// 7K and 73K adapter objects on the wire: Init reads in order, slot ids,
// slot-count limits, firmware from the Init values, device commands, probe.
#include <memory>

#include "adapters/Adapter73K.h"
#include "adapters/Adapter7K.h"
#include "sim_link.h"

namespace {

// ---- 7K --------------------------------------------------------------------

class Adapter7KWire : public SimLink {
protected:
    Adapter7KWire() : SimLink("127.0.0.44") {}
    void SetUp() override {
        SimLink::SetUp();
        banks().set_holding(0x1003, 0x0123);
        banks().set_holdings(0x1010, {0x0C0D, 0x001F});
        adapter.reset(new CAdapter7K(Connect()));
    }
    // Slot count register 0x1110 = count; ids of slot 0 and 1 in front.
    void SetSlots(u16 count) {
        banks().set_holdings(0x110E, {0x0200, 0x1111, count});
        for (u16 n = 3; n <= 40; ++n) banks().set_holding(u16(0x110E + n), u16(0x2000 + n));
    }
    std::unique_ptr<CAdapter7K> adapter;
};

TEST_F(Adapter7KWire, InitReadsInOrderAndKeepsTheValues) {
    SetSlots(3);
    adapter->Init();
    const std::vector<std::string> want = {"01 03 10 03 00 01", "01 03 10 10 00 02", "01 03 11 10 00 01",
                                           "01 03 11 0E 00 04"};
    EXPECT_EQ(Sent(), want);
    EXPECT_EQ(adapter->ReadSlotAmount(), 3);
    EXPECT_EQ(adapter->ReadSlotID(0), 0x0200);
    EXPECT_EQ(adapter->ReadSlotID(1), 0x1111);
    EXPECT_EQ(adapter->ReadSlotID(2), 3);  // the slot-count register itself
    EXPECT_EQ(adapter->ReadSlotID(3), 0x2003);
    EXPECT_EQ(CodeOf([&] { adapter->ReadSlotID(4); }), 4003);

    // Firmware from the Init values, nothing sent.
    dev.ClearLog();
    u8 rev[4] = {9, 9, 9, 9};
    adapter->ReadFirmwareRevision(rev);
    EXPECT_EQ(std::vector<u8>(rev, rev + 4), (std::vector<u8>{1, 2, 3, 0}));
    EXPECT_EQ(adapter->oldReadFirmwareRevision(), 0x0123);
    u16 date[2] = {};
    adapter->ReadFirmwareDate(date);
    EXPECT_EQ(date[0], 0x0C0D);  // as read: no conversion
    EXPECT_EQ(date[1], 0x001F);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(Adapter7KWire, SlotCountLimits) {
    struct Case {
        u16 count;
        int code;
        size_t reads;
        const char* idRead;
    };
    const Case cases[] = {
        {0, 0, 4, "01 03 11 0E 00 01"},
        {33, 0, 4, "01 03 11 0E 00 22"},
        {34, 4003, 3, nullptr},
        {0xFFFF, 4003, 3, nullptr},
    };
    for (const Case& c : cases) {
        SetSlots(c.count);
        CAdapter7K a(Connect());
        dev.ClearLog();
        EXPECT_EQ(CodeOf([&] { a.Init(); }), c.code) << c.count;
        const auto sent = Sent();
        ASSERT_EQ(sent.size(), c.reads) << c.count;
        if (c.idRead) {
            EXPECT_EQ(sent.back(), c.idRead);
        }
        if (c.code == 0) {
            EXPECT_EQ(a.ReadSlotID(u8(c.count)), c.count == 0 ? 0x0200 : 0x2000 + c.count);
            EXPECT_EQ(CodeOf([&] { a.ReadSlotID(u8(c.count + 1)); }), 4003);
        } else {
            EXPECT_EQ(a.ReadSlotAmount(), 0) << "a refused count is not kept";
            EXPECT_EQ(CodeOf([&] { a.ReadSlotID(1); }), 4003);
        }
    }
}

TEST_F(Adapter7KWire, InitStopsAtTheFirstFailedRead) {
    SetSlots(2);
    dev.AddFault(zvsim::Rule::Make(zvsim::Rule::kException).Fc(3).Address(0x1010).Param(2));
    EXPECT_EQ(CodeOf([&] { adapter->Init(); }), 1002);
    EXPECT_EQ(Sent().size(), 2u);
}

// Restart sends data 0; Reset writes the factory defaults first (40
// requests), then sends data 0x55AA.
TEST_F(Adapter7KWire, RestartResetAndProbe) {
    adapter->Restart();
    EXPECT_EQ(Sent(), std::vector<std::string>{"01 08 00 01 00 00"});
    dev.ClearLog();
    EXPECT_EQ(CodeOf([&] { adapter->Reset(); }), 0);
    ASSERT_EQ(Sent().size(), 41u);
    EXPECT_EQ(Sent().back(), "01 08 00 01 55 AA");
    dev.ClearLog();
    EXPECT_EQ(adapter->ECheckConnection(300), 0);
    EXPECT_EQ(Sent(), std::vector<std::string>{"01 03 10 00 00 01"});
}

TEST_F(Adapter7KWire, DeleteClosesTheConnection) {
    ASSERT_TRUE(dev.WaitForAccepted(1, 2000));
    adapter.reset();
    EXPECT_TRUE(dev.WaitForClosed(1, 2000));
}

// ---- 73K -------------------------------------------------------------------

class Adapter73KWire : public SimLink {
protected:
    Adapter73KWire() : SimLink("127.0.0.45") {}
    void SetUp() override {
        SimLink::SetUp();
        dev.set_zero_quantity_ok(true);
        banks().set_input(0x6002, 0x7355);
        banks().set_inputs(0x602D, {0x0102, 0x0304});
        banks().set_inputs(0x602F, {0x0C0F, 0x001F});
        banks().set_input(0x6146, 1);
        adapter.reset(new CAdapter73K(Connect()));
    }
    void SetSlots(u16 count) {
        banks().set_input(0x6064, count);
        for (u16 n = 0; n < 20; ++n) banks().set_input(u16(0x606C + n), u16(0x8400 + n));
    }
    std::unique_ptr<CAdapter73K> adapter;
};

TEST_F(Adapter73KWire, InitReadsInOrderAndKeepsTheValues) {
    SetSlots(2);
    adapter->Init();
    const std::vector<std::string> want = {"01 04 60 02 00 01", "01 04 60 2D 00 02", "01 04 60 2F 00 02",
                                           "01 04 60 64 00 01", "01 04 60 65 00 01", "01 04 60 68 00 01",
                                           "01 04 60 6C 00 02", "01 04 61 46 00 01"};
    EXPECT_EQ(Sent(), want);
    EXPECT_EQ(adapter->ReadSlotAmount(), 2);
    EXPECT_EQ(adapter->IOMapModeAtInit(), 1);
    EXPECT_EQ(adapter->ReadSlotID(0), 0x7355);
    EXPECT_EQ(adapter->ReadSlotID(1), 0x8400);
    EXPECT_EQ(adapter->ReadSlotID(2), 0x8401);
    EXPECT_EQ(CodeOf([&] { adapter->ReadSlotID(3); }), 4003);

    // Firmware from the Init values, nothing sent.
    dev.ClearLog();
    u8 rev[4] = {};
    adapter->ReadFirmwareRevision(rev);
    EXPECT_EQ(std::vector<u8>(rev, rev + 4), (std::vector<u8>{1, 2, 3, 4}));
    u16 date[2] = {};
    adapter->ReadFirmwareDate(date);
    EXPECT_EQ(date[0], 0x1231);
    EXPECT_EQ(date[1], 0x2015);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(Adapter73KWire, DateAlreadyInBcdIsKept) {
    banks().set_inputs(0x602F, {0x1231, 0x2015});
    SetSlots(0);
    adapter->Init();
    u16 date[2] = {};
    adapter->ReadFirmwareDate(date);
    EXPECT_EQ(date[0], 0x1231);
    EXPECT_EQ(date[1], 0x2015);
}

TEST_F(Adapter73KWire, SlotCountLimits) {
    struct Case {
        u16 count;
        int code;
        size_t reads;
    };
    for (const Case& c : {Case{0, 0, 8}, Case{16, 0, 8}, Case{17, 4003, 4}, Case{0xFFFF, 4003, 4}}) {
        SetSlots(c.count);
        CAdapter73K a(Connect());
        dev.ClearLog();
        EXPECT_EQ(CodeOf([&] { a.Init(); }), c.code) << c.count;
        const auto sent = Sent();
        ASSERT_EQ(sent.size(), c.reads) << c.count;
        if (c.code == 0) {
            char idRead[32];
            std::snprintf(idRead, sizeof idRead, "01 04 60 6C 00 %02X", c.count);
            EXPECT_EQ(sent[6], idRead);
            EXPECT_EQ(a.ReadSlotID(0), 0x7355);
            EXPECT_EQ(CodeOf([&] { a.ReadSlotID(u8(c.count + 1)); }), 4003);
        } else {
            EXPECT_EQ(a.ReadSlotAmount(), 0) << "a refused count is not kept";
        }
    }
}

// A device that refuses the quantity-0 slot-id read ends Init with its code.
TEST_F(Adapter73KWire, RefusedZeroQuantityReadEndsInit) {
    dev.set_zero_quantity_ok(false);
    SetSlots(0);
    EXPECT_EQ(CodeOf([&] { adapter->Init(); }), 1003);
    EXPECT_EQ(Sent().size(), 7u);
}

TEST_F(Adapter73KWire, SubIdOfSlotsZeroAndOne) {
    adapter->SetSubID(0);
    EXPECT_EQ(adapter->ReadSlotSubID(0), 0);
    EXPECT_EQ(adapter->ReadSlotSubID(1), 0);
    EXPECT_EQ(CodeOf([&] { adapter->ReadSlotSubID(2); }), 4003);
}

TEST_F(Adapter73KWire, RestartResetAndProbe) {
    adapter->Restart();
    adapter->Reset();
    EXPECT_EQ(adapter->ECheckConnection(300), 0);
    const std::vector<std::string> want = {"01 08 00 01 FF 00", "01 08 00 01 55 AA", "01 03 60 01 00 01"};
    EXPECT_EQ(Sent(), want);
}

TEST_F(Adapter73KWire, DeleteClosesTheConnection) {
    ASSERT_TRUE(dev.WaitForAccepted(1, 2000));
    adapter.reset();
    EXPECT_TRUE(dev.WaitForClosed(1, 2000));
}

}  // namespace
