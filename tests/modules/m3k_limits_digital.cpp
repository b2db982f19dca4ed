// Limits of the digital, relay, counter and pulse operations: count 0,
// start + count past 255, padding bits of coil replies, short replies.
#include <functional>

#include "m3k_link.h"

namespace {

using Strings = std::vector<std::string>;

class M3kLimits : public M3kLink {
protected:
    M3kLimits() : M3kLink("127.0.0.46") {}
};

// A plural setter with count 0 makes its checks (and the trigger words'
// revision read) and writes nothing.
TEST_F(M3kLimits, CountZeroWritesNothing) {
    u16 w[2] = {1, 1};
    u32 d[2] = {1, 1};
    struct Case {
        const char* what;
        u16 id;
        std::function<void(CModule3K&)> call;
    };
    const Case cases[] = {
        {"DO_Writes", 0x3385, [](CModule3K& m) { m.DO_Writes(0, 0, 0xFF); }},
        {"DI_SetFilters", 0x3385, [&](CModule3K& m) { m.DI_SetFilters(0, 0, w); }},
        {"DO_SetSafeValues_W", 0x3387, [&](CModule3K& m) { m.DO_SetSafeValues_W(0, 0, w); }},
        {"RLY_ResetCnts", 0x3387, [](CModule3K& m) { m.RLY_ResetCnts(0, 0); }},
        {"Cnt_Clears", 0x3385, [](CModule3K& m) { m.Cnt_Clears(0, 0); }},
        {"Cnt_ClearOverflows", 0x3385, [](CModule3K& m) { m.Cnt_ClearOverflows(0, 0); }},
        {"Pulse_SetOutputCounts", 0x3385, [&](CModule3K& m) { m.Pulse_SetOutputCounts(0, 0, d); }},
        {"Pulse_SetSignalWidths", 0x3385, [&](CModule3K& m) { m.Pulse_SetSignalWidths(0, 0, w, w); }},
        {"Pulse_SetSignalWidths32", 0x3373, [&](CModule3K& m) { m.Pulse_SetSignalWidths32(0, 0, d, d); }},
    };
    for (const Case& c : cases) {
        auto m = Make(c.id);
        EXPECT_EQ(CodeOf([&] { c.call(*m); }), 0) << c.what;
        EXPECT_TRUE(Sent().empty()) << c.what;
    }
    auto m = Make(0x3385, "3.0");
    EXPECT_EQ(CodeOf([&] { m->Cnt_SetTriggerTypeWords(0, 0, w); }), 0);
    EXPECT_EQ(Sent(), Strings{Req(4, 4141, 2)});
    dev.ClearLog();
    EXPECT_EQ(CodeOf([&] { m->Cnt_SetTriggerTypeWords(12, 0, w); }), 0);  // the block ends at the count
    EXPECT_EQ(CodeOf([&] { m->DO_Writes(9, 0, 0); }), 4004);
}

// start + count is computed beyond 8 bits: each call would pass as a wrapped u8.
TEST_F(M3kLimits, StartPlusCountDoesNotWrap) {
    u32 d[16] = {};
    struct Case {
        const char* what;
        u16 id;
        std::function<void(CModule3K&)> call;
    };
    const Case cases[] = {
        {"DO_Writes(250, 10)", 0x3385, [](CModule3K& m) { m.DO_Writes(250, 10, 0x3FF); }},
        {"DIO_SetIOModes(255, 1)", 0x3373, [](CModule3K& m) { m.DIO_SetIOModes(255, 1, 1); }},
        {"Cnt_SetSaveStatusesOnPowerFail(5, 255)", 0x3387,
         [](CModule3K& m) { m.Cnt_SetSaveStatusesOnPowerFail(5, 255, 1); }},
        {"Pulse_SetOutputCounts(250, 10)", 0x3385, [&](CModule3K& m) { m.Pulse_SetOutputCounts(250, 10, d); }},
        {"DI_Reads(255, 2)", 0x3385, [](CModule3K& m) { m.DI_Reads(255, 2); }},
    };
    for (const Case& c : cases) {
        auto m = Make(c.id);
        EXPECT_EQ(CodeOf([&] { c.call(*m); }), 4004) << c.what;
        EXPECT_TRUE(Sent().empty()) << c.what;
    }
}

// Bits of the last reply byte past the count are not the caller's.
TEST_F(M3kLimits, PaddingBitsAreMasked) {
    auto m = Make(0x3385);
    map().SetMask("DO", 0, 3, 0x5);
    dev.AddFault(zvsim::Rule::Make(zvsim::Rule::kPaddingBits).Times(0));
    EXPECT_EQ(m->DO_Reads(0, 3), 0x5u);  // the device answers 0xFD
    map().SetMask("DO", 0, 8, 0x3);
    EXPECT_EQ(m->DO_Read(0), 1);         // 0x03: bit 0 only
    map().SetMask("DO", 0, 8, 0xFE);
    EXPECT_EQ(m->DO_Read(0), 0);
    map().SetMask("counter overflow", 0, 12, 0x801);
    EXPECT_EQ(m->Cnt_GetOverflows(0, 12), 0x801u);
    map().SetMask("DI", 0, 12, 0x0);
    EXPECT_EQ(m->DI_Reads(0, 5), 0u);
}

// Fewer values than asked: 2004, the caller's array untouched.
TEST_F(M3kLimits, ShortRepliesLeaveResultsUntouched) {
    auto m = Make(0x3385);
    dev.AddFault(zvsim::Rule::Make(zvsim::Rule::kFewerValues).Fc(4).Address(0));
    u32 values[2] = {7, 7};
    EXPECT_EQ(CodeOf([&] { m->Cnt_Reads(0, 2, values); }), 2004);
    EXPECT_EQ(values[0], 7u);
    EXPECT_EQ(values[1], 7u);
    u16 filters[3] = {9, 9, 9};
    dev.AddFault(zvsim::Rule::Make(zvsim::Rule::kFewerValues).Fc(3).Address(40));
    EXPECT_EQ(CodeOf([&] { m->DI_GetFilters(0, 3, filters); }), 2004);
    EXPECT_EQ(filters[2], 9);
}

}  // namespace
