// What the 3K getters write: by-value results only on success and in their
// own width; the pointers of the written-out forms as the module fills them.
#include <cstring>

#include "k3_link.h"

namespace {

using namespace k3;

class K3Getters : public SimLink {
protected:
    K3Getters() : SimLink("127.0.0.236") {}
    int Connected(u16 id, const char* revision = "3.3") {
        Model(dev, id, revision);
        return Handle(dev);
    }
    zvsim::M3kMap map(u16 id) { return zvsim::M3kMap(dev.banks(1), id); }
};

TEST_F(K3Getters, AValueIsStoredOnlyOnSuccess) {
    const int h = Connected(kK3375);
    ASSERT_EQ(h, 20001);
    map(kK3375).Set("AO range", 0, 1);
    u16 r = 0x7777;
    EXPECT_EQ(AO3K_GetRange(20001, 0, &r), 0);
    EXPECT_EQ(r, 1);
    r = 0x7777;
    EXPECT_EQ(AO3K_GetRange(20000, 0, &r), 4002);
    EXPECT_EQ(r, 0x7777);
    // The model has no analog outputs: nothing sent, nothing stored.
    ASSERT_EQ(ZVEIO_Disconnect(h), 0);
    const int h2 = Connected(kK3385);
    ASSERT_EQ(h2, 20001);
    EXPECT_EQ(AO3K_GetRange(h2, 0, &r), 4007);
    EXPECT_EQ(r, 0x7777);
    EXPECT_TRUE(dev.log().empty());
    // A device's exception reply: the same.
    dev.AddFault(zvsim::Rule::Make(zvsim::Rule::kException).Fc(3).Param(2));
    u16 filter = 0x7777;
    EXPECT_EQ(DI3K_GetFilter(h2, 0, &filter), 1002);
    EXPECT_EQ(filter, 0x7777);
    EXPECT_EQ(ZVEIO_Disconnect(h2), 0);
}

// Each by-value result in its own width, the bytes after it untouched.
TEST_F(K3Getters, ResultWidths) {
    const int h = Connected(kK3385);
    map(kK3385).Set("counter value", 2, 0x89ABCDEF);
    map(kK3385).SetMask("counter overflow", 0, 12, 0x0F0F);
    u8 out[16];
    std::memset(out, 0xEE, sizeof out);
    ASSERT_EQ(Cnt3K_Read(h, 2, reinterpret_cast<u32*>(out)), 0);
    u32 count;
    std::memcpy(&count, out, 4);
    EXPECT_EQ(count, 0x89ABCDEFu);
    EXPECT_EQ(out[4], 0xEE);

    std::memset(out, 0xEE, sizeof out);
    ASSERT_EQ(Cnt3K_GetOverflows(h, 0, 12, reinterpret_cast<u32*>(out)), 0);
    u32 mask;
    std::memcpy(&mask, out, 4);
    EXPECT_EQ(mask, 0x0F0Fu);
    EXPECT_EQ(out[4], 0xEE);

    std::memset(out, 0xEE, sizeof out);
    ASSERT_EQ(Cnt3K_GetOverflow(h, 0, out), 0);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 0xEE);
    ASSERT_EQ(ZVEIO_Disconnect(h), 0);

    const int ai = Connected(kK3375);
    zvsim::M3kMap m = map(kK3375);
    m.Set("scaling mode", 0, 2);
    m.SetScaling("scaling slope", 0, 2.0);
    m.SetScaling("scaling offset", 0, 0.5);
    m.Set("AI maximum", 0, 1000);
    alignas(8) u8 dbl[16];
    std::memset(dbl, 0xEE, sizeof dbl);
    ASSERT_EQ(AI3K_ReadMax(ai, 0, reinterpret_cast<double*>(dbl)), 0);
    double value;
    std::memcpy(&value, dbl, 8);
    std::unique_ptr<CModule3K> direct = Direct(dev, kK3375);
    ASSERT_NE(direct, nullptr);
    double want = 0;
    ASSERT_OK(want = direct->AI_ReadMax(0));
    EXPECT_EQ(value, want);
    EXPECT_NE(value, 0.0);
    EXPECT_EQ(dbl[8], 0xEE);
    ASSERT_EQ(ZVEIO_Disconnect(ai), 0);
}

// The written-out pointers belong to the module: both widths are stored
// before the zero width 2 fails the read; an internal register the firmware
// lacks is left as passed.
TEST_F(K3Getters, PointersTheModuleFills) {
    const int h = Connected(kK3385);
    map(kK3385).Set("pulse width-1", 1, 40);
    map(kK3385).Set("pulse width-2", 1, 0);
    u16 w1 = 0x7777, w2 = 0x7777;
    EXPECT_EQ(Pulse3K_GetSignalWidth(h, 1, &w1, &w2), 4009);
    EXPECT_EQ(w1, 40);
    EXPECT_EQ(w2, 0);
    ASSERT_EQ(ZVEIO_Disconnect(h), 0);

    const int old = Connected(kK3373, "2.1");
    u16 value = 0x7777;
    EXPECT_EQ(Module3K_GetInternalReg(old, 3, &value), 0);
    EXPECT_EQ(value, 0x7777);
    ASSERT_EQ(ZVEIO_Disconnect(old), 0);
}

}  // namespace
