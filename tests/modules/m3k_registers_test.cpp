// 3K internal registers (firmware rules), work registers, logic start
// status and safe status on the wire.
#include "m3k_words.h"

namespace {

constexpr u16 kK3385 = 0x3385, kK3373 = 0x3373;

class M3KRegisters : public M3kOpsLink {
protected:
    M3KRegisters() : M3kOpsLink("127.0.0.174") {}
};

// Firmware 3: every model, any value, at its own base; the revision is read
// first, also when the index is then refused.
TEST_F(M3KRegisters, InternalRegistersOnFirmware3) {
    // Each model with its internal-register base: 376 for the 3385, 3383, 3387 and 3885, and 336
    // for the rest. Index 23 therefore lands at 399 or at 359.
    const std::pair<u16, u16> models[] = {{0x3385, 376}, {0x3383, 376}, {0x3387, 376}, {0x3375, 336}, {0x3373, 336},
                                          {0x3345, 336}, {0x3343, 336}, {0x3885, 376}, {0x3875, 336}};
    for (auto [id, base] : models) {
        auto m = Make(id, "3.0");
        ASSERT_OK(m->SetInternalReg(23, 500));
        EXPECT_EQ(map().Get("internal-register", 23), 500u) << std::hex << id;
        // Index 24 is refused with 4004 where 23 went through, so 23 is the last index accepted,
        // and the refusal still costs a revision read.
        EXPECT_EQ(CodeOf([&] { m->SetInternalReg(24, 0); }), 4004);
        const std::string rev = id == 0x3373 || id == 0x3345 || id == 0x3343 ? "4 4102 2" : "4 4141 2";
        // There are three ops per model: the revision read, a single-register write of 500 at base
        // + 23, then the second call's revision read with no write after it. The K3373, K3345 and
        // K3343 read their revision at 4102, the others at 4141.
        EXPECT_EQ(Ops(), (Ops_t{rev, "6 " + std::to_string(base + 23) + " 500", rev})) << std::hex << id;
    }
    auto k3385 = Make(kK3385, "3.0");
    ASSERT_OK(k3385->SetInternalReg(23, 500));
    // Index 0 is the revision read, so index 1 is the write itself: unit 01, function 06, address
    // 0x018F = 376 + 23, value 0x01F4 = 500.
    EXPECT_EQ(Sent()[1], "01 06 01 8F 01 F4");
    const u16 big[] = {1, 2};
    EXPECT_EQ(CodeOf([&] { k3385->SetInternalRegs(250, 10, big); }), 4004);
}

// Older firmware: the K3373 only, values 0 and 1; a revision with b0 = 0 or
// b1 < 2 succeeds with nothing sent after the revision read.
TEST_F(M3KRegisters, InternalRegistersOnOlderFirmware) {
    auto k3385 = Make(kK3385, "2.5");
    u16 v = 77;
    EXPECT_EQ(CodeOf([&] { k3385->GetInternalReg(0, &v); }), 4007);
    EXPECT_EQ(Ops().size(), 1u);

    const u16 values[] = {0, 1, 2, 1};
    // 2.1 has b1 below 2 and 0.5 has b0 of 0, so both calls return 0 without writing or reading a
    // register. That leaves v at 77.
    for (const char* rev : {"2.1", "0.5"}) {
        auto m = Make(kK3373, rev);
        EXPECT_EQ(CodeOf([&] { m->SetInternalRegs(0, 4, values); }), 0) << rev;
        EXPECT_EQ(CodeOf([&] { m->GetInternalReg(0, &v); }), 0) << rev;
        EXPECT_EQ(v, 77) << rev;
        EXPECT_EQ(Ops(), (Ops_t{"4 4102 2", "4 4102 2"})) << rev;
    }

    auto m = Make(kK3373, "2.2");
    // At 2.2 the indices 0..3 fit but the value 2 is refused with 1003. Start 22 with count 3
    // reaches index 24 and gets 4004 instead.
    EXPECT_EQ(CodeOf([&] { m->SetInternalRegs(0, 4, values); }), 1003);
    EXPECT_EQ(CodeOf([&] { m->SetInternalRegs(22, 3, values); }), 4004);
    EXPECT_EQ(Ops(), (Ops_t{"4 4102 2", "4 4102 2"}));
    ASSERT_OK(m->SetInternalRegs(0, 2, values));
    EXPECT_EQ(map().Get("internal-register", 1), 1u);
    map().Set("internal-register", 5, 9);  // reads are not checked
    ASSERT_OK(m->GetInternalReg(5, &v));
    EXPECT_EQ(v, 9);
}

TEST_F(M3KRegisters, WorkRegisters) {
    auto m = Make(kK3385);
    const u16 values[] = {0, 255, 1, 2, 256};
    // Four registers from index 20 go out as one multi-register write at 2940, so index 0 sits at
    // 2920.
    ASSERT_OK(m->SetWorkInternalRegs(20, 4, values));
    EXPECT_EQ(Ops(), Ops_t{"16 2940 4"});
    EXPECT_EQ(map().Get("work-register", 21), 255u);
    u16 got[4] = {};
    ASSERT_OK(m->GetWorkInternalRegs(20, 4, got));
    EXPECT_EQ(got[3], 2);
    dev.ClearLog();
    // Indices 20..24 pass the end, and 4004 wins over the 256 in the same call, so the range is
    // checked before the values. Start 1 with count 5 fits, so the 256 there brings 1003.
    EXPECT_EQ(CodeOf([&] { m->SetWorkInternalRegs(20, 5, values); }), 4004);
    EXPECT_EQ(CodeOf([&] { m->SetWorkInternalRegs(1, 5, values); }), 1003);
    EXPECT_TRUE(Ops().empty());

    for (u16 id : {0x3373, 0x3375, 0x3343, 0x3885}) {
        auto other = Make(id);
        EXPECT_EQ(CodeOf([&] { other->SetWorkInternalRegs(0, 1, values); }), 4007) << std::hex << id;
        EXPECT_EQ(CodeOf([&] { other->GetWorkInternalRegs(0, 1, got); }), 4007) << std::hex << id;
        EXPECT_TRUE(Ops().empty());
    }
}

// The start status goes out in the high byte, which the getter, accepting
// only 0 and 1, then refuses.
TEST_F(M3KRegisters, LogicStartStatus) {
    auto m = Make(kK3385);
    // Start status 1 goes out as 0x0100 to address 0x109C (4252) on the K3385.
    ASSERT_OK(m->Logic_SetStartStatus(1));
    EXPECT_EQ(Sent(), Ops_t{"01 06 10 9C 01 00"});
    EXPECT_EQ(CodeOf([&] { m->Logic_GetStartStatus(); }), 4009);
    map().Set("logic", 0, 1);
    EXPECT_EQ(m->Logic_GetStartStatus(), 1);
    dev.ClearLog();
    EXPECT_EQ(CodeOf([&] { m->Logic_SetStartStatus(2); }), 4008);
    EXPECT_TRUE(Ops().empty());

    auto k3345 = Make(0x3345);
    // The K3345 keeps the same word at 4132, and 0 goes out as 0.
    ASSERT_OK(k3345->Logic_SetStartStatus(0));
    EXPECT_EQ(Ops(), Ops_t{"6 4132 0"});

    auto t3885 = Make(0x3885);
    EXPECT_EQ(CodeOf([&] { t3885->Logic_SetStartStatus(1); }), 4007);
    EXPECT_EQ(CodeOf([&] { t3885->Logic_GetStartStatus(); }), 4007);
    EXPECT_TRUE(Ops().empty());
}

TEST_F(M3KRegisters, SafeStatus) {
    auto m = Make(kK3373);
    map().Set("safe-status", 0, 1);
    ASSERT_OK(m->ClearSafeStatus());
    EXPECT_EQ(Ops(), Ops_t{"6 4111 0"});
    EXPECT_EQ(map().Get("safe-status", 0), 0u);
    map().Set("safe-status", 0, 1);
    EXPECT_EQ(m->GetSafeStatus(), 1);
    // Only 0 and 1 are returned; a stored 2 is refused with 4009.
    map().Set("safe-status", 0, 2);
    EXPECT_EQ(CodeOf([&] { m->GetSafeStatus(); }), 4009);
}

}  // namespace
