// 73K adapters from ZVEIO_Connect: slot objects and their placement in the
// IO image (Fix and Dynamic Mode), and the slot-addressed operations handed
// to them.
#include <typeindex>

#include "adapters/SlotModels.h"
#include "site.h"

namespace adaptertest {
namespace {

// The start GetIOStart reports for a slot given no image address.
constexpr u16 kUnknown = CSlot::kUnknownIOStart;

class Adapter73KSlots : public AdapterSite {
protected:
    Adapter73KSlots() : AdapterSite("127.0.20.1") {}
};

TEST_F(Adapter73KSlots, PlacementInFixAndDynamicMode) {
    struct Case {
        const char* what;
        u16 mode;
        std::vector<u16> ids;
        std::vector<u16> starts;
        std::vector<u8> types;
        std::vector<std::type_index> classes;
    };
    const std::type_index di8455 = typeid(CDISlot8455), ai9755 = typeid(CAISlot9755), di8255 = typeid(CDISlot8255),
                          do3755 = typeid(CDOSlot3755);
    // Dynamic Mode keeps one running address per Modbus type: DI 0x8455 takes 16 inputs, so DI
    // 0x8255 starts at 16 while AI and DO start at 0. Mode 7 places like mode 1, the AI taking
    // registers 0-3 and the RTD 4-5. A type-5 slot gets kUnknown after another slot, 0 as the
    // first, and takes no room: DO 0x3255 starts at 4, right after DO 0x3755.
    const Case cases[] = {
        {"Dynamic Mode: one counter per type", 1, {0x8455, 0x9755, 0x8255, 0x3755}, {0, 0, 16, 0}, {1, 4, 1, 2},
         {di8455, ai9755, di8255, do3755}},
        {"Fix Mode: 0x200 per slot whatever its type", 0, {0x8455, 0x9755, 0x8255, 0x3755},
         {0, 0x200, 0x400, 0x600}, {1, 4, 1, 2}, {di8455, ai9755, di8255, do3755}},
        {"Dynamic Mode: AI, RTD and TC share the input registers", 7, {0x9755, 0x4355, 0x9253}, {0, 4, 6},
         {4, 4, 4}, {ai9755, typeid(CRTDSlot4355), typeid(CAISlot9253)}},
        {"Dynamic Mode: a type-5 slot takes no address", 1, {0x3755, 0x3203, 0x3255}, {0, kUnknown, 4}, {2, 5, 2},
         {do3755, typeid(CDOSlot3203), typeid(CDOSlot3255)}},
        {"Dynamic Mode: a type-5 first slot starts at 0", 1, {0x0858, 0x8755}, {0, 0}, {5, 1},
         {typeid(CCntSlot0858), typeid(CDISlot8755)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dev.ClearLog();
        CAdapter73K* a = Connect73K(c.ids, c.mode);
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(a->ReadSlotAmount(), c.ids.size());
        for (u8 n = 1; n <= c.ids.size(); ++n) {
            const CSlot& s = a->Slot(n);
            EXPECT_EQ(s.GetIOStart(), c.starts[n - 1]) << "slot " << int(n);
            EXPECT_EQ(s.GetModbusType(), c.types[n - 1]) << "slot " << int(n);
            // The config start depends only on the slot number: 0x3000 + 0x200 * (n - 1), e.g.
            // 0x3400 for slot 3.
            EXPECT_EQ(s.GetConfigBase(), 0x3000 + 0x200 * (n - 1)) << "slot " << int(n);
            EXPECT_EQ(std::type_index(typeid(s)), c.classes[n - 1]) << "slot " << int(n);
            EXPECT_EQ(s.GetKind(), 1);
            EXPECT_EQ(s.GetSlotNumber(), n);
            EXPECT_EQ(s.GetModbus(), a->GetModbus()) << "slots borrow the adapter's framing";
        }
        // handle is the one the fixture's connect stored for this case.
        EXPECT_EQ(ZVEIO_Disconnect(handle), 0);
    }
}

// The probe and eight Init reads, whatever the slot count: placement reads
// nothing.
TEST_F(Adapter73KSlots, InitCostsEightReadsForSixteenSlots) {
    zvsim::Adapter73kConfig cfg;
    cfg.count = 16;
    cfg.slot_ids.assign(16, 0x9755);
    cfg.io_mode = 1;
    dev.Configure73k(cfg);
    int h = 0;
    // Opened directly, not through Connect73K, which would clear the log counted below.
    ASSERT_EQ(Open(&h), 0);
    // Nine requests: the probe and eight Init reads, the same however many slots.
    EXPECT_EQ(dev.log().size(), 9u);
    CAdapter73K* a = nullptr;
    ASSERT_TRUE(zvio.MappingConnectionHandle_K73K(h, &a));
    // Sixteen AI slots at four registers each: slot 16 starts at 15 * 4 = 60.
    EXPECT_EQ(a->Slot(16).GetIOStart(), 60);
}

TEST_F(Adapter73KSlots, UnknownIdIsAPlaceholderAndTheOthersWork) {
    std::vector<zvsim::SlotModule> m(3);
    m[0].values = {1, 0, 1, 1};
    m[2].values = {0, 1};
    CAdapter73K* a = Connect73K({0x8755, 0x0000, 0x3755}, 0, m);
    ASSERT_NE(a, nullptr);
    // Id 0x0000 makes a plain CSlot; its operations fail with 4007 and, like ReadSlotID here, send
    // no request.
    EXPECT_EQ(std::type_index(typeid(a->Slot(2))), std::type_index(typeid(CSlot)));
    EXPECT_EQ(a->ReadSlotID(2), 0x0000);
    EXPECT_EQ(Code([&] { a->DI_Reads(2, 0, 1); }), 4007);
    EXPECT_EQ(Code([&] { a->DO_Write(2, 0, 1); }), 4007);
    EXPECT_EQ(Code([&] { a->AI_Read(2, 0); }), 4007);
    EXPECT_TRUE(Sent().empty());
    // Fix Mode: slot 1 at 0 reads four inputs with fc 2 and slot 3 at 0x400 two coils with fc 1;
    // the values 1, 0, 1, 1 give 0b1101, channel 0 in bit 0.
    EXPECT_EQ(a->DI_Reads(1, 0, 4), 0b1101u);
    EXPECT_EQ(a->DO_Reads(3, 0, 2), 0b10u);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"01 02 00 00 00 04", "01 01 04 00 00 02"}));
}

class Adapter73KRouting : public AdapterSite {
protected:
    Adapter73KRouting() : AdapterSite("127.0.20.2") {}
    void SetUp() override {
        AdapterSite::SetUp();
        std::vector<zvsim::SlotModule> m(5);
        m[0].values = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        m[1].values = {100, 200, 300, 4095};
        m[4].coils = {2};  // safe action of channel 2
        // DI, AI, TC, counter and DO in slots 1-5, Fix Mode, so their config starts run from
        // 0x3000 to 0x3800.
        a = Connect73K({0x8455, 0x9755, 0x4358, 0x0858, 0x3755}, 0, m);
        ASSERT_NE(a, nullptr);
    }
    CAdapter73K* a = nullptr;
};

TEST_F(Adapter73KRouting, SlotOperationsReachTheirSlot) {
    EXPECT_EQ(a->DI_Reads(1, 0, 16), 0x8001u);
    u16 raws[4] = {};
    ASSERT_OK(a->AI_ReadRaws(2, 0, 4, raws));
    EXPECT_EQ(std::vector<u16>(raws, raws + 4), (std::vector<u16>{100, 200, 300, 4095}));
    ASSERT_OK(a->TC_SetSensorType(3, u16(130)));
    EXPECT_EQ(a->DO_GetSafeActions(5, 1, 2), 0b10u);
    ASSERT_OK(a->Cnt_SetInit(4, 0x12345));
    // Sensor type 130 (0x82) goes to 0x3420, slot 3's config start plus 0x20; safe actions of
    // channels 1-2 are read as coils from 0x3801, slot 5's config start plus the first channel;
    // the counter init is written at 0x2074, outside slot 4's config range, with 0x12345 sent as
    // 0x2345 before 0x0001.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"01 02 00 00 00 10", "01 04 02 00 00 04",
                                                "01 10 34 20 00 01 02 00 82", "01 01 38 01 00 02",
                                                "01 10 20 74 00 03 06 00 08 23 45 00 01"}));
    EXPECT_EQ(a->Cnt_GetInit(4), 0x12345u) << "the counter block on the 73K";
}

TEST_F(Adapter73KRouting, SlotNumberOutsideTheAdapter) {
    // 0 and 6 fall outside slots 1-5 and 255 is the top of the u8 range; each family's call is
    // rejected with 4003 before any request.
    for (u8 slot : {0, 6, 255}) {
        EXPECT_EQ(Code([&] { a->DI_Reads(slot, 0, 1); }), 4003) << int(slot);
        EXPECT_EQ(Code([&] { a->Cnt_SetInit(slot, 1); }), 4003) << int(slot);
        u16 v = 0;
        EXPECT_EQ(Code([&] { a->RTD_GetEngUnit(slot, &v); }), 4003) << int(slot);
    }
    EXPECT_TRUE(Sent().empty());
    // An operation the slot's family lacks: the slot's 4007, nothing sent.
    EXPECT_EQ(Code([&] { a->DO_Write(1, 0, 1); }), 4007);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(Adapter73KRouting, NoSlotsAndAFailedInit) {
    CAdapter73K* none = Connect73K({}, 0);
    ASSERT_NE(none, nullptr);
    // ReadSlotID accepts slot 0 with no slots configured, unlike the slot operations below.
    EXPECT_EQ(none->ReadSlotID(0), 0x7355);
    EXPECT_EQ(Code([&] { none->DI_Reads(1, 0, 1); }), 4003);
    EXPECT_EQ(Code([&] { none->Cnt_ReadCurrent(1); }), 4003);
    EXPECT_EQ(Code([&] { none->DO_GetSafeActions(1, 0, 1); }), 4003);
    EXPECT_TRUE(Sent().empty());

    // A failed Init read (an exception on the second status read, silence
    // on the id read): the connect returns its code, closes its connection
    // and files nothing. The connect's time-out is that of every Init read:
    // seconds where all are answered, 2 s where one is silent.
    ASSERT_EQ(ZVEIO_Disconnect(60001), 0);
    // Frees both handles the fixture's connects took, so the last open can expect 60001 back.
    ASSERT_EQ(ZVEIO_Disconnect(60002), 0);
    struct Fault {
        zvsim::Rule rule;
        int code;
        u32 ms;
    };
    // An exception on the second status read gives 1004 within the usual reply time; silence on
    // the id read gives 2001 once the 2000 ms time-out passes.
    const Fault faults[] = {
        {zvsim::Rule::Make(zvsim::Rule::kException).Fc(4).Address(0x6068).Param(4), 1004, zvtest::kReplyMs},
        {zvsim::Rule::Make(zvsim::Rule::kSilence).Fc(4).Address(0x606C), 2001, 2000},
    };
    for (const Fault& f : faults) {
        // The count before this connect, so WaitForClosed confirms that the failed connect's own
        // connection was closed.
        const int accepted = dev.accepted();
        dev.AddFault(f.rule);
        int h = -1;
        EXPECT_EQ(Open(&h, f.ms), f.code);
        EXPECT_EQ(h, -1);
        EXPECT_TRUE(dev.WaitForClosed(accepted + 1, 2000));
        EXPECT_TRUE(zvio.m_v73K.empty() || zvio.m_v73K[0] == nullptr);
    }
    int h = -1;
    EXPECT_EQ(Open(&h), 0);
    // Neither failed connect kept a handle: the next connect again gets 60001.
    EXPECT_EQ(h, 60001);
}

}  // namespace
}  // namespace adaptertest
