// 7K adapters from ZVEIO_Connect and ZVSIO_Connect (RTU, ASCII, behind a 3K
// gateway): slot objects, routing, the adapter-wide operations, transports
// shared with the slots, and independent peers.
#include <chrono>
#include <typeindex>

#include "adapters/SlotModels.h"
#include "peers/peers.h"
#include "sim/serial_sim.h"
#include "site.h"

namespace adaptertest {
namespace {

class Adapter7KSlots : public AdapterSite {
protected:
    Adapter7KSlots() : AdapterSite("127.0.20.6") {}
    void SetUp() override {
        AdapterSite::SetUp();
        std::vector<zvsim::SlotModule> m(8);
        m[2].words = {{17, 0x0008}};  // slot 3: safe action of channel 3 set
        // The ids list slots 1 to 8 in order, and the modules line up with them by index.
        a = Connect7K({0x8455, 0xABCD, 0x3755, 0x9753, 0x0858, 0x4355, 0x4358, 0x7353}, m);
        ASSERT_NE(a, nullptr);
    }
    CAdapter7K* a = nullptr;
};

// Slot objects exist right after connect, but each one learns its IO start only on its first
// channel access, and then keeps it.
TEST_F(Adapter7KSlots, SlotsAreKindZeroWithLazyIOStarts) {
    // The connect: probe, id probe, then four reads; the id read asks for 9.
    ASSERT_EQ(a->ReadSlotAmount(), 8);
    // Slot numbers here are 1-based and the call gives what the simulator serves at that id
    // register.
    EXPECT_EQ(a->ReadSlotID(2), 8) << "slot 2's id is the count register";
    const std::type_index want[] = {typeid(CDISlot8455), typeid(CSlot),         typeid(CDOSlot3755),
                                    typeid(CAISlot9753), typeid(CCntSlot0858), typeid(CRTDSlot4355),
                                    typeid(CTCSlot4358), typeid(CAOSlot7353)};
    // Slots are numbered 1 to 8, so want is indexed with n - 1.
    for (u8 n = 1; n <= 8; ++n) {
        const CSlot& s = a->Slot(n);
        EXPECT_EQ(std::type_index(typeid(s)), want[n - 1]) << int(n);
        EXPECT_EQ(s.GetKind(), 0) << int(n);
        EXPECT_EQ(s.GetIOStart(), CSlot::kUnknownIOStart) << int(n);
        EXPECT_EQ(s.GetSlotNumber(), n);
    }
    EXPECT_EQ(Code([&] { a->DI_Read(2, 0); }), 4007);
    EXPECT_EQ(Code([&] { a->DI_Reads(0, 0, 1); }), 4003);
    EXPECT_EQ(Code([&] { a->DI_Reads(9, 0, 1); }), 4003);
    u16 v[2];
    EXPECT_EQ(Code([&] { a->DO_GetSafeActions(9, 0, 1, v); }), 4003);
    EXPECT_EQ(a->ReadSlotAmount(), 8);
    EXPECT_TRUE(Sent().empty());

    // A DO slot reads its block word 7 once, then the coil.
    EXPECT_EQ(a->DO_Read(3, 0), 0);
    // 0x2047 is 0x2000 + (3 - 1) * 32 + 7, which is the slot-3 block word 7. Its reply, 0, becomes
    // the IO start, so channel 0 is coil 0.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"01 03 20 47 00 01", "01 01 00 00 00 01"}));
    EXPECT_EQ(a->Slot(3).GetIOStart(), 0);
}

// Opens a fresh connection on the same device and checks that its sixth and last frame reads nine
// registers from 0x110E.
TEST_F(Adapter7KSlots, InitReadsNineIds) {
    dev.ClearLog();
    int h = 0;
    ASSERT_EQ(Open(&h), 0);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[5], "01 03 11 0E 00 09");
}

// The slot-3 word starts at 0x0008, with channel 3 set. Writing {1, 0} to channels 2 and 3 sets
// bit 2 and clears bit 3, giving 0x0004 in one register write.
TEST_F(Adapter7KSlots, SafeActionsAsWords) {
    u16 actions[2] = {1, 0};
    ASSERT_OK(a->DO_SetSafeActions(3, 2, 2, actions));
    EXPECT_EQ(banks().holding(0x2051), 0x0004);
    EXPECT_EQ(Sent().back(), "01 10 20 51 00 01 02 00 04");
    u16 back[4] = {9, 9, 9, 9};
    ASSERT_OK(a->DO_GetSafeActions(3, 0, 4, back));
    EXPECT_EQ(std::vector<u16>(back, back + 4), (std::vector<u16>{0, 0, 1, 0}));
    // AO actions take two bits per channel, so action 3 on channel 1 fills bits 2-3 (0x000C) of
    // word 0x20F1, which is 0x2000 + 7 * 32 + 17.
    ASSERT_OK(a->AO_SetSafeAction(8, 1, 3));
    EXPECT_EQ(banks().holding(0x20F1) & 0x000C, 0x000C);
}

TEST_F(Adapter7KSlots, StatusAlarmAndClear) {
    struct Case {
        u16 word;
        u16 want[5];
    };
    // From the cases, the first part is bits 0-6 (0xA5 gives 0x25), the second is bit 7 and the
    // third is bit 15. The last two come from bits 8 and 14, as 0x4100 shows.
    for (const Case& c : {Case{0xC1A5, {0x25, 1, 1, 1, 1}}, Case{0, {0, 0, 0, 0, 0}},
                          Case{0x4100, {0, 0, 0, 1, 1}}, Case{0x807F, {0x7F, 0, 1, 0, 0}}}) {
        banks().set_holding(0x1119, c.word);
        u16 got[5] = {9, 9, 9, 9, 9};
        ASSERT_OK(a->ReadStatus(&got[0], &got[1], &got[2], &got[3], &got[4]));
        EXPECT_EQ(std::vector<u16>(got, got + 5), std::vector<u16>(c.want, c.want + 5)) << std::hex << c.word;
    }
    EXPECT_EQ(Sent().back(), "01 03 11 19 00 01");

    // The second register is the high half: {4, 1} gives 1 * 65536 + 4 = 65540.
    banks().set_holdings(0x1118, {4, 1});
    EXPECT_EQ(a->ReadAlarmedSlot(), 65540u);
    EXPECT_EQ(Sent().back(), "01 03 11 18 00 02");

    dev.ClearLog();
    ASSERT_OK(a->ClearStatus());
    ASSERT_EQ(dev.log().size(), 1u);
    // substr(6) skips the two transaction-id bytes. What remains is protocol 0, length 6, unit 1,
    // function 08 with subfunction 0x000A and data 0.
    EXPECT_EQ(zvsim::Hex(dev.log()[0].bytes).substr(6), "00 00 00 06 01 08 00 0A 00 00");
    const auto events = dev.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, zvsim::Event::kDiagnostics);
    EXPECT_EQ(events.back().address, 10);
    EXPECT_EQ(events.back().data, 0);
}

// An adapter reporting zero slots rejects every slot number with 4003, including 0, and sends
// nothing.
TEST_F(Adapter7KSlots, NoSlots) {
    dev.ClearLog();
    CAdapter7K* none = Connect7K({});
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->ReadSlotAmount(), 0);
    for (u8 slot : {0, 1, 2}) {
        EXPECT_EQ(Code([&] { none->DI_Reads(slot, 0, 1); }), 4003);
        EXPECT_EQ(Code([&] { none->Cnt_GetInit(slot); }), 4003);
        EXPECT_EQ(Code([&] { none->AO_SetSafeAction(slot, 0, 1); }), 4003);
    }
    EXPECT_TRUE(Sent().empty());
}

}  // namespace
}  // namespace adaptertest
