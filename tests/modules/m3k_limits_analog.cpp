// Limits of the analog, temperature and module-register operations: a
// plural setter of count 0 writes nothing (the value setters not even their
// range read), and start + count is taken in int, so a u8 sum never wraps
// into range.
#include "m3k_words.h"

namespace {

// One row of a limits table: the model and revision to configure, the call to make, the code it
// must return, and the requests it must send.
struct LimitCase {
    const char* what;
    u16 id;
    const char* revision;
    std::function<void(CModule3K&)> call;
    int code;
    std::vector<std::string> ops;  // requests sent
};

class M3kLimitsAnalog : public M3kOpsLink {
protected:
    M3kLimitsAnalog() : M3kOpsLink("127.0.0.176") {}

    // Each case gets a new object on a device reconfigured to its model and revision, so one
    // case's state cannot reach the next.
    template <size_t N>
    void Check(const LimitCase (&cases)[N]) {
        for (const LimitCase& c : cases) {
            auto m = Make(c.id, c.revision);
            EXPECT_EQ(CodeOf([&] { c.call(*m); }), c.code) << c.what;
            EXPECT_EQ(Ops(), c.ops) << c.what;
        }
    }
};

TEST_F(M3kLimitsAnalog, CountZeroWritesNothing) {
    // One element each: a count of 0 must not read even that.
    static u16 p[1] = {0xFFFF};
    static const double v[1] = {99.0};
    // The revision reads as Ops shows them: function 4 at input 4102 on the K3373 and at 4141 on
    // the K3385.
    const std::string rev3373 = "4 4102 2", rev3385 = "4 4141 2";
    // With count 0, SetInternalRegs still reads the revision, and every other setter here sends
    // nothing at all.
    const LimitCase cases[] = {
        {"AO_WriteRaws", 0x3375, "3.3", [](CModule3K& m) { m.AO_WriteRaws(0, 0, p); }, 0, {}},
        {"AO_Writes", 0x3375, "3.3", [](CModule3K& m) { m.AO_Writes(0, 0, v); }, 0, {}},
        {"AO_SetSafeValues", 0x3375, "3.3", [](CModule3K& m) { m.AO_SetSafeValues(2, 0, v); }, 0, {}},
        {"AO_SetPowerOnValues", 0x3875, "3.3", [](CModule3K& m) { m.AO_SetPowerOnValues(0, 0, v); }, 0, {}},
        {"AI_SetRanges", 0x3375, "3.3", [](CModule3K& m) { m.AI_SetRanges(0, 0, p); }, 0, {}},
        {"AI_ResetMins", 0x3375, "3.3", [](CModule3K& m) { m.AI_ResetMins(0, 0); }, 0, {}},
        {"AI_SetChannelStatuses", 0x3373, "3.3", [](CModule3K& m) { m.AI_SetChannelStatuses(0, 0, p); }, 0, {}},
        {"TC_SetEngUnits", 0x3343, "3.3", [](CModule3K& m) { m.TC_SetEngUnits(0, 0, p); }, 0, {}},
        {"TC_SetSensorTypes", 0x3343, "3.3", [](CModule3K& m) { m.TC_SetSensorTypes(16, 0, p); }, 0, {}},
        {"RTD_SetMathPars", 0x3345, "3.3", [](CModule3K& m) { m.RTD_SetMathPars(6, 0, p); }, 0, {}},
        {"RTD_SetChannelStatuses", 0x3345, "3.3", [](CModule3K& m) { m.RTD_SetChannelStatuses(0, 0, 1); }, 0, {}},
        {"SetWorkInternalRegs", 0x3385, "3.3", [](CModule3K& m) { m.SetWorkInternalRegs(0, 0, p); }, 0, {}},
        {"SetInternalRegs at 3.0", 0x3385, "3.0", [](CModule3K& m) { m.SetInternalRegs(0, 0, p); }, 0, {rev3385}},
        {"SetInternalRegs at 2.2", 0x3373, "2.2", [](CModule3K& m) { m.SetInternalRegs(24, 0, p); }, 0, {rev3373}},
    };
    Check(cases);
}

TEST_F(M3kLimitsAnalog, StartPlusCountDoesNotWrap) {
    static const u16 p[1] = {1};
    static const double v[1] = {1.0};
    // Each start + count would land back in range as a u8: 8 + 255 = 263 wraps to 7, 250 + 10 to
    // 4, and 255 + 1 to 0.
    const LimitCase cases[] = {
        {"TC_SetMathPars", 0x3343, "3.3", [](CModule3K& m) { m.TC_SetMathPars(8, 255, p); }, 4004, {}},
        {"RTD_SetEngUnits", 0x3345, "3.3", [](CModule3K& m) { m.RTD_SetEngUnits(250, 10, p); }, 4004, {}},
        {"AI_SetChannelStatuses", 0x3373, "3.3", [](CModule3K& m) { m.AI_SetChannelStatuses(255, 1, p); }, 4004, {}},
        {"AI_SetRanges", 0x3375, "3.3", [](CModule3K& m) { m.AI_SetRanges(255, 2, p); }, 4004, {}},
        {"AO_Writes", 0x3375, "3.3", [](CModule3K& m) { m.AO_Writes(255, 3, v); }, 4004, {}},
        {"SetWorkInternalRegs", 0x3385, "3.3", [](CModule3K& m) { m.SetWorkInternalRegs(250, 10, p); }, 4004, {}},
        {"SetInternalRegs", 0x3385, "3.0", [](CModule3K& m) { m.SetInternalRegs(250, 10, p); }, 4004, {"4 4141 2"}},
    };
    Check(cases);
}

}  // namespace
