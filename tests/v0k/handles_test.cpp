// The V0K_ exports: the V0K handle lookup alone, plain forms on the unit,
// _Ex forms on the slot given, and values handed out only on success.
#include <climits>

#include "v0k/v0k_ops.h"

namespace {

using namespace v0ktest;
using Strings = std::vector<std::string>;

class V0kExports : public V0kOps {
protected:
    V0kExports() : V0kOps("127.0.15.5", "127.0.15.6") {}
};

TEST_P(V0kExports, OnlyLiveV0kHandles) {
    Connect(0x109, {0});
    int gone = 0;
    ASSERT_EQ(site.Connect(&gone), 0);
    ASSERT_EQ(ZVEIO_Disconnect(gone), 0);
    site.Forget(gone);

    // A K8K module's handle is not tried as another family.
    zvsim::TcpDevice k8k("127.0.15.7");
    k8k.ConfigureK8k(zvsim::K8kConfig{});
    ASSERT_TRUE(k8k.Start());
    std::string addr = k8k.addr();
    std::string password = "abc";
    int k8kHandle = 0;
    ASSERT_EQ(ZVEIO_K8K_Connect(&addr[0], k8k.port(), 1000, &k8kHandle, &password[0]), 0);
    k8k.ClearLog();

    Clear();
    for (int h : {80000, 90000, gone, k8kHandle, 80001 + 50, INT_MIN, INT_MAX}) {
        uint32_t mask = 0xDEADBEEF;
        EXPECT_EQ(V0K_DI_Reads(h, 0, 8, &mask), 4002) << h;
        EXPECT_EQ(mask, 0xDEADBEEFu) << h;
    }
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(k8k.log().empty());
    ZVEIO_Disconnect(k8kHandle);
}

TEST_P(V0kExports, PlainFormsAddressTheUnitAndExFormsTheSlot) {
    Connect(0x109, {0, 12, 2});
    banks().set_discrete(1, true);
    uint32_t plain = 0, ex = 0;
    EXPECT_EQ(V0K_DI_Reads(handle, 0, 8, &plain), 0);
    EXPECT_EQ(V0K_DI_Reads_Ex(handle, 0, 8, &ex, 0), 0);
    EXPECT_EQ(plain, 2u);
    EXPECT_EQ(ex, plain);
    EXPECT_EQ(V0K_DO_Writes_Ex(handle, 0, 4, 0x5, 3), 0);
    EXPECT_EQ(Sent(), (Strings{"01 02 00 00 00 08", "01 02 00 00 00 08", "01 0F 02 20 00 04 01 05"}));

    // The slot stays stored, but unit services ignore it.
    banks().set_holding(0x100F, 1);
    uint32_t mask = 0;
    EXPECT_EQ(V0K_DI_Reads_Ex(handle, 0, 1, &mask, 2), 4010);
    uint16_t safe = 7;
    EXPECT_EQ(V0K_GetSafeStatus(handle, &safe), 0);
    EXPECT_EQ(safe, 1);
    // A unit-only operation through its forwarding method with a slot.
    EXPECT_EQ(Code([&] { zvio.V0K_DO_SetSafeValues(handle, 0, 1, 1, 1); }), 4007);
    double vc[2];
    EXPECT_EQ(V0K_VC_Reads_Ex(handle, 0, 2, vc, 1), 4003);
    EXPECT_EQ(V0K_Cnt_Clears_Ex(handle, 0, 1, 11), 4003);
}

TEST_P(V0kExports, ValuesHandedOutOnSuccessOnly) {
    Connect(0x109, {0});
    banks().set_inputs(0x26, {1, 2, 3, 4, 5, 6});
    unsigned short t[7] = {0, 0, 0, 0, 0, 0, 0xBEEF};
    EXPECT_EQ(V0K_RLY_GetResetTime(handle, 0, t), 0);
    EXPECT_EQ(std::vector<u16>(t, t + 7), (std::vector<u16>{1, 2, 3, 4, 5, 6, 0xBEEF}));

    // A failing second read leaves both status words alone.
    Fault(zvsim::Rule::Make(zvsim::Rule::kException).Fc(4).Address(0x300F).Param(2));
    uint16_t a = 0xAAAA, b = 0xBBBB;
    EXPECT_EQ(V0K_ReadStatus(handle, &a, &b), 1002);
    EXPECT_EQ(a, 0xAAAA);
    EXPECT_EQ(b, 0xBBBB);
    EXPECT_EQ(V0K_ReadStatus(handle, &a, &b), 0);
    EXPECT_EQ(a, 0);

    uint16_t w = 0xEEEE;
    banks().set_input(0x1019, 98);
    EXPECT_EQ(V0K_GetGprsSignal(handle, &w), 1003);
    EXPECT_EQ(w, 0xEEEE);
    EXPECT_EQ(V0K_ReadLastSlotIndex(handle, &w), 0);
    EXPECT_EQ(w, 1);
    uint32_t mask = 0x1234;
    EXPECT_EQ(V0K_DO_Reads(handle, 0, 11, &mask), 4004);
    EXPECT_EQ(mask, 0x1234u);

    // Without a bus: slots answer 4011, slot 0 as the plain form.
    int plainHandle = 0;
    zvsim::V0kConfig c;
    c.id = 0x114;
    site.unit().ConfigureV0k(c);
    ASSERT_EQ(site.Connect(&plainHandle), 0);
    double vc[2];
    EXPECT_EQ(V0K_VC_Reads_Ex(plainHandle, 0, 2, vc, 1), 4011);
    EXPECT_EQ(V0K_DO_Writes_Ex(plainHandle, 0, 1, 1, 1), 4011);
    EXPECT_EQ(V0K_ReadSlotAmount(plainHandle, &w), 4011);
}

V0K_BOTH_PATHS(V0kExports);

}  // namespace
