// The 3K exports' handle test: one export of each form and the written-out
// ones, against handles outside the 3K range, past the vector, of a
// disconnected module and of another family.
#include <climits>
#include <cstring>
#include <functional>

#include "k3_link.h"

namespace {

using namespace k3;

// What a call may write: its guard stays as filled unless the call works.
struct Guard {
    // The 64 bytes an export may write into; every pointer view below aliases the start of this
    // one array.
    u8 bytes[64];
    // Every byte is filled with 0x5A, so a write of any width changes at least one byte unless it
    // happens to write 0x5A itself.
    Guard() { std::memset(bytes, 0x5A, sizeof bytes); }
    // True only when all 64 bytes still hold the fill; it checks byte by byte, so a write past the
    // first element is caught too.
    bool Untouched() const {
        for (u8 b : bytes)
            if (b != 0x5A) return false;
        return true;
    }
    u8* b() { return bytes; }
    u16* w() { return reinterpret_cast<u16*>(bytes); }
    u32* d() { return reinterpret_cast<u32*>(bytes); }
    double* v() { return reinterpret_cast<double*>(bytes); }
};

// One export call: form labels failure messages and decides the 60001 expectation through IsWPair,
// and run takes the handle and the guard to write into.
struct Call {
    const char* form;
    std::function<int(int, Guard&)> run;
};

// Valid calls on a K3385 at channel 0 where the model has the operation.
std::vector<Call> Calls() {
    // Each lambda passes fixed arguments and points any output at the guard, so one list serves
    // every handle the tests try; pointer pairs such as g.w() and g.w() + 1 put the two results in
    // adjacent words.
    return {
        {"R1", [](int h, Guard&) { return Cnt3K_Clear(h, 0); }},
        {"RN", [](int h, Guard&) { return Cnt3K_Clears(h, 0, 2); }},
        {"S8", [](int h, Guard&) { return Pulse3K_SetSafeValue(h, 0, 1); }},
        {"S16", [](int h, Guard&) { return DI3K_SetFilter(h, 0, 3); }},
        {"S32", [](int h, Guard&) { return Pulse3K_SetOutputCount(h, 0, 5); }},
        {"SD", [](int h, Guard&) { return AO3K_SetPowerOnValue(h, 0, 1.0); }},
        {"G8", [](int h, Guard& g) { return Cnt3K_GetOverflow(h, 0, g.b()); }},
        {"G16", [](int h, Guard& g) { return DI3K_GetFilter(h, 0, g.w()); }},
        {"G32", [](int h, Guard& g) { return Cnt3K_Read(h, 0, g.d()); }},
        {"GD", [](int h, Guard& g) { return AI3K_ReadMax(h, 0, g.v()); }},
        {"MS", [](int h, Guard&) { return Cnt3K_SetSafeValues(h, 0, 2, 1); }},
        {"MG", [](int h, Guard& g) { return Cnt3K_GetSafeValues(h, 0, 2, g.d()); }},
        {"W16", [](int h, Guard& g) { return DI3K_GetFilters(h, 0, 2, g.w()); }},
        {"W32", [](int h, Guard& g) { return Cnt3K_Reads(h, 0, 2, g.d()); }},
        {"WD", [](int h, Guard& g) { return TC3K_ReadMaxs(h, 0, 2, g.v()); }},
        {"Logic3K_SetStartStatus", [](int h, Guard&) { return Logic3K_SetStartStatus(h, 0); }},
        {"Logic3K_GetStartStatus", [](int h, Guard& g) { return Logic3K_GetStartStatus(h, g.w()); }},
        {"Module3K_ClearSafeStatus", [](int h, Guard&) { return Module3K_ClearSafeStatus(h); }},
        {"Module3K_GetSafeStatus", [](int h, Guard& g) { return Module3K_GetSafeStatus(h, g.w()); }},
        {"Module3K_GetInternalReg", [](int h, Guard& g) { return Module3K_GetInternalReg(h, 0, g.w()); }},
        {"Module3K_GetWorkInternalRegs", [](int h, Guard& g) { return Module3K_GetWorkInternalRegs(h, 0, 2, g.w()); }},
        {"RLY3K_GetResetTime", [](int h, Guard& g) { return RLY3K_GetResetTime(h, 0, g.w()); }},
        {"Pulse3K_SetSignalWidth", [](int h, Guard&) { return Pulse3K_SetSignalWidth(h, 0, 1, 1); }},
        {"Pulse3K_GetSignalWidth", [](int h, Guard& g) { return Pulse3K_GetSignalWidth(h, 0, g.w(), g.w() + 1); }},
        {"Pulse3K_GetSignalWidths", [](int h, Guard& g) { return Pulse3K_GetSignalWidths(h, 0, 2, g.w(), g.w() + 2); }},
        {"Pulse3K_SetSignalWidth32", [](int h, Guard&) { return Pulse3K_SetSignalWidth32(h, 0, 1, 1); }},
        {"Pulse3K_GetSignalWidth32", [](int h, Guard& g) { return Pulse3K_GetSignalWidth32(h, 0, g.d(), g.d() + 1); }},
        {"Pulse3K_GetSignalWidths32", [](int h, Guard& g) { return Pulse3K_GetSignalWidths32(h, 0, 2, g.d(), g.d() + 2); }},
        {"TC3K_SetChnDev", [](int h, Guard&) { return TC3K_SetChnDev(h, 8, 0, 1); }},
        {"RTD3K_SetChnAvg", [](int h, Guard& g) { return RTD3K_SetChnAvg(h, 6, g.b(), 1); }},
        {"DO_SetSafeValues_W", [](int h, Guard& g) { return DO_SetSafeValues_W(h, 0, 0, 2, g.w()); }},
        {"DO_GetSafeValues_W", [](int h, Guard& g) { return DO_GetSafeValues_W(h, 0, 0, 2, g.w()); }},
    };
}

// Among the labels in Calls, only DO_SetSafeValues_W and DO_GetSafeValues_W contain "_W"; the
// short form labels have no underscore at all.
bool IsWPair(const char* form) { return std::strstr(form, "_W") != nullptr; }

class K3Handles : public SimLink {
protected:
    // dev comes from SimLink on its own address; other is a second simulated device for tests that
    // need more than one module.
    K3Handles() : SimLink("127.0.0.233"), other("127.0.0.234") {}
    void SetUp() override {
        // The base setup runs first, then other is started; a start failure ends the setup with
        // its error text.
        SimLink::SetUp();
        std::string err;
        ASSERT_TRUE(other.Start(&err)) << err;
    }
    zvsim::TcpDevice other;
};

// A handle that names no live 3K module must be refused before any request is sent and before any
// output byte is written.
TEST_F(K3Handles, HandlesOutsideTheRangeGive4002WithNothingSentOrWritten) {
    // Before any 3K connect, the first 3K handle names nothing.
    for (const Call& c : Calls()) {
        Guard g;
        EXPECT_EQ(c.run(20001, g), 4002) << c.form;
        EXPECT_TRUE(g.Untouched()) << c.form;
    }

    Model(dev, kK3385);
    ASSERT_EQ(Handle(dev), 20001);
    // 20000 is just below the first handle and 20002 is one past the only connected module; the
    // others lie far outside it, including -1 and both int extremes.
    const int bad[] = {20000, 30000, -1, INT_MIN, INT_MAX, 40001, 80001, 100001, 140001, 20002, 29999};
    for (const Call& c : Calls()) {
        for (int h : bad) {
            Guard g;
            EXPECT_EQ(c.run(h, g), 4002) << c.form << " on " << h;
            EXPECT_TRUE(g.Untouched()) << c.form << " on " << h;
        }
        // A 73K adapter handle: 4001 from the _W pair, 4002 from the rest.
        Guard g;
        // Only the two DO_*_W exports give 4001 for this handle and every other form gives 4002;
        // in both cases the guard stays untouched.
        EXPECT_EQ(c.run(60001, g), IsWPair(c.form) ? 4001 : 4002) << c.form;
        EXPECT_TRUE(g.Untouched()) << c.form;
    }
    // Handle cleared the log, so any request sent by any of these calls would show here.
    EXPECT_TRUE(dev.log().empty());
    EXPECT_EQ(ZVEIO_Disconnect(20001), 0);
}

TEST_F(K3Handles, DisconnectedAndPastTheLastModule) {
    zvsim::TcpDevice third("127.0.0.235");
    std::string err;
    ASSERT_TRUE(third.Start(&err)) << err;
    // Three modules get handles in connect order, 20001 to 20003; the middle one is then
    // disconnected to leave a gap in the vector.
    Model(dev, kK3385);
    Model(other, kK3385);
    Model(third, kK3385);
    const int h1 = Handle(dev), h2 = Handle(other), h3 = Handle(third);
    ASSERT_EQ(h1, 20001);
    ASSERT_EQ(h2, 20002);
    ASSERT_EQ(h3, 20003);
    ASSERT_EQ(ZVEIO_Disconnect(h2), 0);
    // Clearing the log makes the later check see only requests sent after the disconnect.
    other.ClearLog();

    u16 filters[2] = {7, 7};
    // The gap gives 4002 for a getter and a setter alike, the array keeps its 7s, and nothing
    // reaches the disconnected device.
    EXPECT_EQ(DI3K_GetFilters(h2, 0, 2, filters), 4002);
    EXPECT_EQ(DI3K_SetFilter(h2, 0, 3), 4002);
    EXPECT_EQ(filters[0], 7);
    EXPECT_TRUE(other.log().empty());
    // The modules on both sides of the gap still work, each sending exactly one request for its
    // two filters.
    EXPECT_EQ(DI3K_GetFilters(h1, 0, 2, filters), 0);
    EXPECT_EQ(DI3K_GetFilters(h3, 0, 2, filters), 0);
    EXPECT_EQ(dev.log().size(), 1u);
    EXPECT_EQ(third.log().size(), 1u);
    // One past the last module is refused the same way as the gap.
    EXPECT_EQ(DI3K_GetFilters(h3 + 1, 0, 2, filters), 4002);
    EXPECT_EQ(ZVEIO_Disconnect(h1), 0);
    EXPECT_EQ(ZVEIO_Disconnect(h3), 0);
}

TEST_F(K3Handles, AnotherFamilysLiveHandleIs4002NotUnknownModel) {
    zvsim::K8kConfig k8k;
    // A K8K configuration at its defaults; the K8K connect must give that family's first handle,
    // 100001.
    dev.ConfigureK8k(k8k);
    std::string addr = dev.addr();
    int h = 0;
    ASSERT_EQ(ZVEIO_K8K_Connect(&addr[0], dev.port(), serialtest::kReplyMs, &h, nullptr), 0);
    ASSERT_EQ(h, 100001);
    dev.ClearLog();
    // Every 3K form refuses the live K8K handle with 4002 and sends nothing, instead of treating
    // it as a module of an unknown model.
    for (const Call& c : Calls()) {
        Guard g;
        EXPECT_EQ(c.run(h, g), 4002) << c.form;
    }
    EXPECT_TRUE(dev.log().empty());
    EXPECT_EQ(ZVEIO_Disconnect(h), 0);
}

TEST_F(K3Handles, ModuleErrorsPassThrough) {
    Model(dev, kK3385);
    const int h = Handle(dev);
    ASSERT_NE(h, 0);
    // Both calls fail inside the module with its own codes, which the exports pass through
    // unchanged; neither sends a request, and range keeps its 9.
    EXPECT_EQ(DI3K_SetFilter(h, 12, 1), 4004);
    u16 range = 9;
    EXPECT_EQ(AO3K_GetRange(h, 0, &range), 4007);
    EXPECT_EQ(range, 9);
    EXPECT_TRUE(dev.log().empty());
    EXPECT_EQ(ZVEIO_Disconnect(h), 0);
}

}  // namespace
