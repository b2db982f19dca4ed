// 3K module object on the wire: register access, firmware words, device
// commands, probe statuses, ownership of the framing.
#include <memory>

#include "module3k/K3KModels.h"
#include "sim_link.h"

namespace {

class M3KWire : public SimLink {
protected:
    M3KWire() : SimLink("127.0.0.42") {}
    std::unique_ptr<CModule3K> Make(u16 id, u32 ms = zvtest::kReplyMs) {
        return std::unique_ptr<CModule3K>(CModule3K::Create(id, Connect(ms)));
    }
};

// Revision words at the model's base, read as four bytes, and the two
// firmware tests on them.
TEST_F(M3KWire, FirmwareRevisionAndRules) {
    struct Case {
        u16 id, base, w0, w1;
        std::vector<u8> bytes;
        bool firmware3, newer;
    };
    const Case cases[] = {
        {0x3385, 4141, 0x0302, 0x0105, {3, 2, 1, 5}, true, false},
        {0x3385, 4141, 0x0303, 0x0000, {3, 3, 0, 0}, true, true},
        {0x3373, 4102, 0x0210, 0x0000, {2, 0x10, 0, 0}, false, false},
        {0x3885, 4141, 0x0403, 0x0201, {4, 3, 2, 1}, true, true},
    };
    for (const Case& c : cases) {
        auto m = Make(c.id);
        banks().set_inputs(c.base, {c.w0, c.w1});
        dev.ClearLog();
        u8 rev[4] = {};
        ASSERT_OK(m->ReadFirmwareRevision(rev));
        EXPECT_EQ(std::vector<u8>(rev, rev + 4), c.bytes) << std::hex << c.id;
        EXPECT_EQ(CModule3K::IsFirmware3(rev), c.firmware3);
        EXPECT_EQ(CModule3K::IsNewerFirmware(rev), c.newer);
        char want[32];
        std::snprintf(want, sizeof want, "01 04 %02X %02X 00 02", c.base >> 8, c.base & 0xFF);
        EXPECT_EQ(Sent(), std::vector<std::string>{want});
    }
}

// Date words at the model's date base, which overlaps the revision on the
// K3373, K3345 and K3343.
TEST_F(M3KWire, FirmwareDateWords) {
    struct Case {
        u16 id, base, r0, r1, out0, out1;
    };
    const Case cases[] = {
        {0x3385, 4143, 0x0C0D, 0x001F, 0x1231, 0x2013},
        {0x3385, 4143, 0x1231, 0x2013, 0x1231, 0x2013},
        {0x3343, 4103, 0x0C0D, 0x001F, 0x1231, 0x2013},
        {0x3875, 4143, 0x0C0D, 0x1FFF, 0x1225, 0x2013},
    };
    for (const Case& c : cases) {
        auto m = Make(c.id);
        banks().set_inputs(c.base, {c.r0, c.r1});
        u16 out[2] = {};
        ASSERT_OK(m->ReadFirmwareDate(out));
        EXPECT_EQ(out[0], c.out0) << std::hex << c.id << " " << c.r0 << " " << c.r1;
        EXPECT_EQ(out[1], c.out1) << std::hex << c.id << " " << c.r0 << " " << c.r1;
    }
}

TEST_F(M3KWire, RestartAndResetFrames) {
    auto m = Make(0x3385);
    ASSERT_OK(m->Restart());
    ASSERT_OK(m->Reset());
    const std::vector<std::string> want = {"01 08 00 01 FF 00", "01 08 00 01 55 AA"};
    EXPECT_EQ(Sent(), want);
    const auto events = dev.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, zvsim::Event::kRestart);
    EXPECT_EQ(events[1].kind, zvsim::Event::kReset);
}

// Reads go out unchanged: the function code as given, the address - 1.
TEST_F(M3KWire, ReadsPassThrough) {
    auto m = Make(0x3383);
    banks().set_input(0x1002, 0x3383);
    banks().set_discrete(5, true);
    u16 w = 0;
    u8 bits[2] = {};
    ASSERT_OK(m->ReadRegs(4, 0x1003, 1, &w));
    ASSERT_OK(m->ReadCoils(2, 1, 9, bits));
    EXPECT_EQ(w, 0x3383);
    EXPECT_EQ(bits[0], 0x20);
    const std::vector<std::string> want = {"01 04 10 02 00 01", "01 02 00 00 00 09"};
    EXPECT_EQ(Sent(), want);
}

// Probe: holding register 0x1000; answered 0, silence 2, peer closed 1.
// Only the silent probe has the short deadline.
TEST_F(M3KWire, ProbeStatuses) {
    auto answered = Make(0x3385);
    EXPECT_EQ(answered->ECheckConnection(zvtest::kReplyMs), 0);
    EXPECT_EQ(Sent(), std::vector<std::string>{"01 03 10 00 00 01"});

    dev.AddFault(zvsim::Rule::Make(zvsim::Rule::kSilence).Fc(3).Address(0x1000));
    auto silent = Make(0x3385);
    EXPECT_EQ(silent->ECheckConnection(200), 2);

    dev.AddFault(zvsim::Rule::Make(zvsim::Rule::kCloseAfter).Fc(3).Address(0x1000));
    auto closed = Make(0x3385);
    EXPECT_EQ(closed->ECheckConnection(zvtest::kReplyMs), 1);
}

// An unknown id creates nothing and leaves the framing with the caller,
// still working.
TEST_F(M3KWire, UnknownIdKeepsTheFraming) {
    CModbusTCP* framing = Connect();
    ASSERT_NE(framing, nullptr);
    EXPECT_EQ(CModule3K::Create(0x157, framing), nullptr);
    u16 w;
    EXPECT_EQ(CodeOf([&] { framing->ReadRegs(4, 1, 1, &w); }), 0);
    delete framing;
    EXPECT_TRUE(dev.WaitForClosed(1, 2000));
}

}  // namespace
