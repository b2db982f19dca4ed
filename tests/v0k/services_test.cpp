// The V0K unit services on the unit object: checks in order, nothing sent
// before they pass, and the wire bytes of what is sent.
#include "v0k/v0k_site.h"

namespace {

using namespace v0ktest;

// Each test starts a direct-path site. Connect reconfigures the simulated unit, connects and
// empties the wire log, so Sent and Last show only the frames that the services under test
// produced.
class V0kServices : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(site.Start()); }

    // A connected unit of the id; bus slots by code.
    CModule0K* Connect(u16 id, std::vector<uint16_t> codes = {}) {
        zvsim::V0kConfig c;
        c.id = id;
        c.slots = std::move(codes);
        site.unit().ConfigureV0k(c);
        int h = 0;
        EXPECT_EQ(site.Connect(&h), 0);
        // The log is cleared after the connect so that the frames of the connect handshake are not
        // counted.
        site.wire().ClearLog();
        return UnitOf(h);
    }
    // Frames from the length field on (the transaction id cut).
    std::vector<std::string> Sent() {
        std::vector<std::string> out;
        // Starting at offset 2 drops the transaction id and keeps the Modbus/TCP protocol id,
        // length, unit id, function code and data. For example, "00 00 00 06 01 03 ..." is
        // protocol 0, length 6, unit 1, fc 3.
        for (const zvsim::Frame& f : site.wire().log()) out.push_back(Hex(f.bytes, 2, f.bytes.size()));
        return out;
    }
    std::string Last() {
        auto s = Sent();
        // Returns an empty string when nothing was sent, so a comparison fails instead of indexing
        // an empty vector.
        return s.empty() ? "" : s.back();
    }
    zvsim::Banks& banks() { return site.unit().banks(); }

    Site site{Path::kDirect};
};

TEST_F(V0kServices, InternalRegisters) {
    CModule0K* u = Connect(0x114);
    u16 w[4] = {1, 2, 3, 4};
    // Index 20 lands at register 0x0164. Index 20 with 4 words passes and index 21 with 4 words
    // gives 4004, so index plus count may not pass 24.
    EXPECT_EQ(Code([&] { u->SetInternalRegs(20, 4, w); }), 0);
    EXPECT_EQ(Last(), "00 00 00 0F 01 10 01 64 00 04 08 00 01 00 02 00 03 00 04");
    site.wire().ClearLog();
    EXPECT_EQ(Code([&] { u->SetInternalRegs(21, 4, w); }), 4004);
    u16 big[2] = {5, 256};
    // A word of 256 is refused with 1003. Both refusals come after the log was cleared and send no
    // frame.
    EXPECT_EQ(Code([&] { u->SetInternalRegs(0, 2, big); }), 1003);
    EXPECT_TRUE(Sent().empty());
    u16 r[4] = {};
    EXPECT_EQ(Code([&] { u->GetInternalRegs(20, 4, r); }), 0);
    EXPECT_EQ(r[3], 4);
    EXPECT_EQ(Last(), "00 00 00 06 01 03 01 64 00 04");
    EXPECT_EQ(Code([&] { u->GetInternalRegs(24, 1, r); }), 4004);
}

TEST_F(V0kServices, WorkInternalRegisters) {
    u16 w[2] = {7, 8};
    CModule0K* plain = Connect(0x114);
    // A unit without a bus (0x114) gives 4011 and 0x10A gives 4007. Only the 0x10A refusals are
    // covered by the empty-log check, because Connect clears the log.
    EXPECT_EQ(Code([&] { plain->SetWorkInternalRegs(0, 2, w); }), 4011);
    EXPECT_EQ(Code([&] { plain->GetWorkInternalRegs(0, 2, w); }), 4011);
    CModule0K* v0983 = Connect(0x10A);
    EXPECT_EQ(Code([&] { v0983->SetWorkInternalRegs(0, 2, w); }), 4007);
    EXPECT_EQ(Code([&] { v0983->GetWorkInternalRegs(0, 2, w); }), 4007);
    EXPECT_TRUE(Sent().empty());
    CModule0K* v0975 = Connect(0x109);
    // Index 1 on 0x109 is written with fc 16 at 0x3228 and reaches the simulated holding bank.
    // Index 23 with 2 words is out of range.
    EXPECT_EQ(Code([&] { v0975->SetWorkInternalRegs(1, 2, w); }), 0);
    EXPECT_EQ(Last(), "00 00 00 0B 01 10 32 28 00 02 04 00 07 00 08");
    EXPECT_EQ(banks().holding(0x3228), 7);
    EXPECT_EQ(Code([&] { v0975->SetWorkInternalRegs(23, 2, w); }), 4004);
}

TEST_F(V0kServices, BusQueries) {
    CModule0K* plain = Connect(0x114);
    EXPECT_EQ(Code([&] { plain->ReadSlotAmount(); }), 4011);
    EXPECT_EQ(Code([&] { plain->ReadLastSlotIndex(); }), 4011);
    // Slot 0 still answers without a bus. Every other bus query gives 4011 and sends nothing.
    EXPECT_EQ(plain->ReadSlotID(0), 0x0975);
    EXPECT_EQ(Code([&] { plain->ReadSlotID(1); }), 4011);
    u16 a = 0, b = 0, st[3] = {};
    EXPECT_EQ(Code([&] { plain->Exp_Status(st); }), 4011);
    EXPECT_EQ(Code([&] { plain->Exp_Reconnect(); }), 4011);
    EXPECT_EQ(Code([&] { plain->ReadStatus(&a, &b); }), 4011);
    EXPECT_TRUE(Sent().empty());

    // With slot codes {0, 12}, the amount and the last index are both 2. Slot 3 gives 4003 and
    // slot 2 gives 4010.
    CModule0K* two = Connect(0x109, {0, 12});
    EXPECT_EQ(two->ReadSlotAmount(), 2);
    EXPECT_EQ(two->ReadLastSlotIndex(), 2);
    EXPECT_EQ(two->ReadSlotID(1), 0x8385);
    EXPECT_EQ(Code([&] { two->ReadSlotID(3); }), 4003);
    EXPECT_EQ(Code([&] { two->ReadSlotID(2); }), 4010);

    zvsim::V0kConfig c;
    c.id = 0x109;
    c.slots = {0, 1, 2};
    c.status1 = 0x11;
    c.status2 = 0x22;
    c.slot_status = {5, 6, 7};
    // The unit is configured here directly instead of through Connect, to set the status words and
    // the per-slot status.
    site.unit().ConfigureV0k(c);
    int h = 0;
    ASSERT_EQ(site.Connect(&h), 0);
    CModule0K* three = UnitOf(h);
    site.wire().ClearLog();
    // Exp_Status reads three input registers from 0x3016, and st[2] gets the third slot status, 7.
    EXPECT_EQ(Code([&] { three->Exp_Status(st); }), 0);
    EXPECT_EQ(st[2], 7);
    EXPECT_EQ(Last(), "00 00 00 06 01 04 30 16 00 03");
    EXPECT_EQ(Code([&] { three->Exp_Reconnect(); }), 0);
    EXPECT_EQ(Last(), "00 00 00 06 01 06 31 73 00 01");
    site.wire().ClearLog();
    EXPECT_EQ(Code([&] { three->ReadStatus(&a, &b); }), 0);
    EXPECT_EQ(a, 0x11);
    EXPECT_EQ(b, 0x22);
    // ReadStatus sends two single-register fc 4 reads, 0x300E then 0x300F, in that order.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"00 00 00 06 01 04 30 0E 00 01", "00 00 00 06 01 04 30 0F 00 01"}));
}

TEST_F(V0kServices, SafeStatusAndLogicStartStatus) {
    CModule0K* u = Connect(0x114);
    EXPECT_EQ(Code([&] { u->ClearSafeStatus(); }), 0);
    EXPECT_EQ(Last(), "00 00 00 06 01 06 10 0F 00 00");
    struct Case {
        u16 reg;
        int safe, logic;  // code or value
    };
    // Register values 0 and 1 are returned as they are. Values 2 and 0x0100 give 4009 from both
    // reads.
    const Case reads[] = {{0, 0, 0}, {1, 1, 1}, {2, 4009, 4009}, {0x0100, 4009, 4009}};
    for (const Case& c : reads) {
        banks().set_holding(0x100F, c.reg);
        banks().set_holding(0x1026, c.reg);
        int safe = -1, logic = -1;
        const int sc = Code([&] { safe = u->GetSafeStatus(); });
        const int lc = Code([&] { logic = u->Logic_GetStartStatus(); });
        // Merges the error code and the value into one comparison, which works because success is
        // code 0.
        EXPECT_EQ(sc ? sc : safe, c.safe) << c.reg;
        EXPECT_EQ(lc ? lc : logic, c.logic) << c.reg;
    }
    EXPECT_EQ(Code([&] { u->Logic_SetStartStatus(1); }), 0);
    // A start status of 1 is written as the word 0x0100 with fc 6 at 0x1026.
    EXPECT_EQ(Last(), "00 00 00 06 01 06 10 26 01 00");
    site.wire().ClearLog();
    // The value 2 is refused with 4008 before any frame is sent.
    EXPECT_EQ(Code([&] { u->Logic_SetStartStatus(2); }), 4008);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(V0kServices, CallerIdNumbers) {
    CModule0K* u = Connect(0x114);
    // Builds the 31-word number one character per word, padded with zeros.
    auto number = [](const char* text) {
        std::vector<u16> w(31, 0);
        for (size_t i = 0; text[i] != '\0' && i < 31; ++i) w[i] = u16(u8(text[i]));
        return w;
    };
    struct Case {
        const char* what;
        std::vector<u16> words;
        int want;
    };
    std::vector<u16> full(31, '7');
    std::vector<u16> afterEnd = number("+49");
    afterEnd[5] = 'x';  // not examined after the terminating 0
    const Case cases[] = {
        {"plus, digits, end", number("+4930123"), 0},
        {"31 digits, no end", full, 0},
        {"words after the end", afterEnd, 0},
        {"a later plus", number("49+30"), 4009},
        {"a space", number("49 30"), 4009},
        {"a letter", number("49a"), 4009},
    };
    for (const Case& c : cases) {
        site.wire().ClearLog();
        std::vector<u16> w = c.words;
        EXPECT_EQ(Code([&] { u->SetCallerID(2, w.data()); }), c.want) << c.what;
        // An accepted number sends exactly one frame and a refused one sends none.
        EXPECT_EQ(Sent().size(), c.want ? 0u : 1u) << c.what;
    }
    std::vector<u16> w = number("+4930123");
    ASSERT_EQ(Code([&] { u->SetCallerID(2, w.data()); }), 0);
    // fc 16, 31 words at the caller-ID base + index.
    EXPECT_EQ(Hex(site.wire().log().back().bytes, 6, 7), "01 10 21 12 00 1F 3E");
    // Index 2 starts at 0x2112, and its first word holds '+'. The frame header above shows fc 16,
    // 31 words (0x1F) and 62 data bytes (0x3E).
    EXPECT_EQ(banks().holding(0x2112), '+');
    std::vector<u16> back(31, 0xEEEE);
    EXPECT_EQ(Code([&] { u->GetCallerID(2, back.data()); }), 0);
    EXPECT_EQ(back, w);
    // Both directions refuse index 5 with 4004.
    EXPECT_EQ(Code([&] { u->SetCallerID(5, w.data()); }), 4004);
    EXPECT_EQ(Code([&] { u->GetCallerID(5, back.data()); }), 4004);
}

TEST_F(V0kServices, GprsSignal) {
    CModule0K* u = Connect(0x114);
    for (u16 v : {0, 31, 99, 32, 98}) {
        banks().set_input(0x1019, v);
        int got = -1;
        const int code = Code([&] { got = u->GetGprsSignal(); });
        // Values 0–31 and 99 are returned, while 32 and 98 give 1003. Each read is a single fc 4
        // read of input 0x1019.
        if (v < 32 || v == 99) {
            EXPECT_EQ(code, 0) << v;
            EXPECT_EQ(got, v);
        } else {
            EXPECT_EQ(code, 1003) << v;
        }
    }
    EXPECT_EQ(Last(), "00 00 00 06 01 04 10 19 00 01");
}

// Relayed, the services go to the unit's MAC too.
TEST(V0kServicesRelayed, ThroughTheHost) {
    Site site(Path::kRelayed);
    zvsim::V0kConfig c;
    c.id = 0x109;
    c.slots = {0};
    site.unit().ConfigureV0k(c);
    ASSERT_TRUE(site.Start());
    int h = 0;
    ASSERT_EQ(site.Connect(&h), 0);
    CModule0K* u = UnitOf(h);
    site.wire().ClearLog();
    EXPECT_EQ(Code([&] { u->Exp_Reconnect(); }), 0);
    const auto f = site.wire().log().at(0).bytes;
    // A relayed frame starts with the unit's 6-byte address. The unit id and the Modbus PDU begin
    // at offset 12.
    EXPECT_EQ(Hex(f, 0, 6), "02 11 22 33 44 55");
    EXPECT_EQ(Hex(f, 12, 6), "01 06 31 73 00 01");
    // The write still reaches holding register 0x3173 of the simulated unit.
    EXPECT_EQ(site.unit().banks().holding(0x3173), 1);
}

}  // namespace
