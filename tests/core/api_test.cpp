// The exported frame and the generic functions, on handles connected
// through the exports.
#include <climits>
#include <cstring>

#include "helpers.h"
#include "zvio.h"

namespace {

using zvsim::Rule;
using zvtest::Hex;

// Connects to the simulated device through the exported ZVEIO_Connect, leaving h3k as the handle
// that every test here passes to the exports.
class ApiFrame : public zvtest::SimDevice {
protected:
    void SetUp() override {
        SimDevice::SetUp();
        // Input register 0x1002 is set before the connect; the K8K test further down reads its
        // configured id back from that same register.
        dev.banks().set_input(0x1002, 0x3385);
        std::string addr = dev.addr();
        ASSERT_EQ(ZVEIO_Connect(&addr[0], dev.port(), 500, &h3k), 0);
        // Drops the frames of the connect, so each test's log holds only what its own calls sent.
        dev.ClearLog();
    }
    // In DeviceServices the handle is already closed, so this disconnect returns 4002, which is
    // not checked.
    void TearDown() override { ZVEIO_Disconnect(h3k); }
    int h3k = 0;
};

// Buffers large enough for every count limit.
u16 regs[130];
u8 coils[260];

TEST_F(ApiFrame, CountLimits) {
    struct Case {
        const char* what;
        std::function<int(int)> call;  // on a handle
        bool ok;
    };
    // Each limit is tried on both sides: registers read 1 to 125 and write 1 to 123, coils read 1
    // to 2000 and write 1 to 1968.
    const Case cases[] = {
        {"read 0 registers", [](int h) { return ZVIO_ReadRegs(h, 3, 0, 0, regs); }, false},
        {"read 126 registers", [](int h) { return ZVIO_ReadRegs(h, 3, 0, 126, regs); }, false},
        {"read 125 registers", [](int h) { return ZVIO_ReadRegs(h, 3, 0, 125, regs); }, true},
        {"write 0 registers", [](int h) { return ZVIO_WriteRegs(h, 0, 0, regs); }, false},
        {"write 124 registers", [](int h) { return ZVIO_WriteRegs(h, 0, 124, regs); }, false},
        {"write 123 registers", [](int h) { return ZVIO_WriteRegs(h, 0, 123, regs); }, true},
        {"read 0 coils", [](int h) { return ZVIO_ReadCoils(h, 1, 0, 0, coils); }, false},
        {"read 2001 coils", [](int h) { return ZVIO_ReadCoils(h, 1, 0, 2001, coils); }, false},
        {"read 2000 coils", [](int h) { return ZVIO_ReadCoils(h, 1, 0, 2000, coils); }, true},
        {"write 0 coils", [](int h) { return ZVIO_WriteCoils(h, 0, 0, coils); }, false},
        {"write 1969 coils", [](int h) { return ZVIO_WriteCoils(h, 0, 1969, coils); }, false},
        {"write 1968 coils", [](int h) { return ZVIO_WriteCoils(h, 0, 1968, coils); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dev.ClearLog();
        // An accepted count on the live handle sends exactly one request; a refused one returns
        // 1003 on every handle tried, even those that are not connected.
        if (c.ok) {
            EXPECT_EQ(c.call(h3k), 0);
            EXPECT_EQ(dev.log().size(), 1u);
        } else {
            // The count is checked before the handle.
            for (int h : {h3k, 1, 0, 99999}) EXPECT_EQ(c.call(h), 1003) << h;
            // The count refusal happens before any frame goes to the device.
            EXPECT_TRUE(dev.log().empty());
        }
    }
}

TEST_F(ApiFrame, AddressesAndHandles) {
    u16 v[2] = {0x5A5A, 0x5A5A};
    EXPECT_EQ(ZVIO_WriteRegs(h3k, 0, 1, v), 0);
    EXPECT_EQ(Hex(LastFrame(), 7, 3), "06 00 00");  // start 0 is wire 0
    dev.ClearLog();
    // Start 65535 with one register is refused with 1002 and nothing is sent, while start 65534
    // with one goes out as FF FE.
    EXPECT_EQ(ZVIO_WriteRegs(h3k, 65535, 1, v), 1002);
    EXPECT_EQ(ZVIO_ReadRegs(h3k, 3, 65535, 1, v), 1002);
    EXPECT_TRUE(dev.log().empty());
    EXPECT_EQ(ZVIO_ReadRegs(h3k, 3, 65534, 1, v), 0);
    EXPECT_EQ(Hex(LastFrame(), 7, 3), "03 FF FE");

    EXPECT_EQ(ZVIO_ReadRegs(1, 3, 0, 1, v), 4002);  // a serial-port handle
    EXPECT_EQ(ZVIO_ReadRegs(h3k + 1, 3, 0, 1, v), 4002);
    EXPECT_EQ(ZVIO_ReadRegs_Ex(1, 4, 0, 0, v), 4002);  // the handle before the count
    // The private forms refuse this handle with 4002 even with a valid count; the K8K tests below
    // accept them.
    EXPECT_EQ(ZVIO_ReadRegs_Ex(h3k, 4, 0, 1, v), 4002);
    EXPECT_EQ(ZVIO_WriteRegs_Ex(h3k, 0, 1, v), 4002);
    EXPECT_EQ(ZVIO_ReadCoils_Ex(h3k, 1, 0, 1, nullptr), 4002);
    EXPECT_EQ(ZVIO_WriteCoils_Ex(h3k, 0, 1, nullptr), 4002);
    EXPECT_EQ(ZVIO_Reset(1), 4002);
    EXPECT_EQ(ZVIO_Restart(140001), 4002);

    // Every int is a handle the generic functions can refuse.
    dev.ClearLog();
    // The extremes and the values around zero are refused alike, with type left untouched and
    // nothing sent.
    for (int h : {INT_MIN, INT_MIN + 1, -1, 0, INT_MAX}) {
        u16 type = 0xEEEE;
        EXPECT_EQ(ZVIO_ReadRegs(h, 3, 0, 1, v), 4002) << h;
        EXPECT_EQ(ZVIO_WriteCoils(h, 0, 1, coils), 4002) << h;
        EXPECT_EQ(ZVIO_ReadRegs_Ex(h, 4, 0, 1, v), 4002) << h;
        EXPECT_EQ(ZVIO_Restart(h), 4002) << h;
        EXPECT_EQ(ZVIO_GetModuleType(h, 0, &type), 4002) << h;
        EXPECT_EQ(type, 0xEEEE) << h;
        EXPECT_EQ(ZVEIO_Disconnect(h), 4002) << h;
        EXPECT_EQ(ZVSIO_Disconnect(h), 4002) << h;
    }
    EXPECT_TRUE(dev.log().empty());
}

TEST_F(ApiFrame, FailedGettersLeaveTheirOutputs) {
    u8 status = 0xEE;
    EXPECT_EQ(ZVEIO_CheckConnection(140001, 100, &status), 4002);
    EXPECT_EQ(ZVEIO_CheckConnection(1, 100, &status), 4002);
    EXPECT_EQ(status, 0xEE);
    EXPECT_EQ(ZVEIO_CheckConnection(h3k, 300, &status), 0);
    EXPECT_EQ(status, 0);
    // With the device silent the call still returns 0; the lost reply shows only as status 2.
    dev.AddFault(Rule::Make(Rule::kSilence));
    EXPECT_EQ(ZVEIO_CheckConnection(h3k, 100, &status), 0);
    EXPECT_EQ(status, 2);

    u16 type = 0xEEEE;
    int sub = -5;
    EXPECT_EQ(ZVIO_GetModuleType(99999, 0, &type), 4002);
    EXPECT_EQ(ZVIO_GetSubType(99999, 0, &sub), 4002);
    EXPECT_EQ(type, 0xEEEE);
    EXPECT_EQ(sub, -5);

    u16 date[2] = {0xEEEE, 0xEEEE};
    u8 rev[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // Exception 4 comes back as 1004 here, and exception 2 further down as 1002.
    dev.AddFault(Rule::Make(Rule::kException).Param(4).Times(2));
    EXPECT_EQ(ZVIO_ReadFirmwareDate(h3k, date), 1004);
    EXPECT_EQ(ZVIO_ReadFirmwareRevision(h3k, rev), 1004);
    EXPECT_EQ(date[0], 0xEEEE);
    EXPECT_EQ(rev[0], 0xEE);
    u16 v[3] = {0xEEEE, 0xEEEE, 0xEEEE};
    dev.AddFault(Rule::Make(Rule::kException).Param(2));
    EXPECT_EQ(ZVIO_ReadRegs(h3k, 3, 0, 3, v), 1002);
    EXPECT_EQ(v[0], 0xEEEE);
}

TEST_F(ApiFrame, DeviceServices) {
    EXPECT_EQ(ZVIO_Restart(h3k), 0);
    // Both services send function 08 with subfunction 00 01 to unit 1; only the data word differs,
    // FF 00 for the restart and 55 AA for the reset.
    EXPECT_EQ(Hex(LastFrame(), 6, 6), "01 08 00 01 FF 00");
    EXPECT_EQ(ZVIO_Reset(h3k), 0);
    EXPECT_EQ(Hex(LastFrame(), 6, 6), "01 08 00 01 55 AA");
    // After the disconnect the handle is refused like any unknown one, also by a second
    // disconnect.
    EXPECT_EQ(ZVEIO_Disconnect(h3k), 0);
    EXPECT_EQ(ZVIO_Restart(h3k), 4002);
    EXPECT_EQ(ZVEIO_Disconnect(h3k), 4002);
}

TEST(ApiStubs, DoNothing) {
    uint32_t ms = 1234;
    // The timeout setter accepts anything and the getter returns 0 without writing ms.
    EXPECT_EQ(ZVIO_SetCmdTimeout_ActiveTag(1, 5), 0);
    EXPECT_EQ(ZVIO_GetCmdTimeout_ActiveTag(1, &ms), 0);
    EXPECT_EQ(ms, 1234u);
    char a[] = "dev", b[] = "grp", c[] = "tag";
    EXPECT_EQ(ZVIO_WriteTag_PGM(a, b, c, 1, 2, 3, 4), 0);
    uint8_t data[2] = {1, 2};
    APIStatus_DoNothing(data, 2);
    EXPECT_EQ(data[0], 1);
    EXPECT_EQ(ZV_GetTickCount(), 0ull);
    pthread_mutex_t m;
    // The 0x5A pattern shows that the init returns 0 without writing the mutex's first byte.
    std::memset(&m, 0x5A, sizeof m);
    EXPECT_EQ(ZV_InitCriticalSection(&m), 0);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(&m)[0], 0x5A);
    EXPECT_EQ(ZVEIO_Init(), 0);
    ZVEIO_Exit();
    EXPECT_EQ(ZVIO_GetDllVersion(), 4096);
}

// A K8K module: the plain forms use the standard codes for one request,
// the _Ex forms the private ones.
class ApiK8K : public zvtest::SimDevice {
protected:
    void SetUp() override {
        SimDevice::SetUp();
        // The id 0x222 is what ZVIO_ReadRegs reads from input register 0x1002 in
        // PlainAndPrivateCodes.
        zvsim::K8kConfig cfg;
        cfg.id = 0x222;
        dev.ConfigureK8k(cfg);
        std::string addr = dev.addr();
        ASSERT_EQ(ZVEIO_K8K_Connect(&addr[0], dev.port(), 500, &h, nullptr), 0);
        dev.ClearLog();
    }
    void TearDown() override { ZVEIO_Disconnect(h); }
    int h = 0;
};

TEST_F(ApiK8K, PlainAndPrivateCodes) {
    u16 v[2] = {0x1234, 0x5678};
    // A plain write of one register goes out as the single-register function 06, address 00 00 and
    // the value 12 34; the _Ex form sends private code 6A.
    EXPECT_EQ(ZVIO_WriteRegs(h, 0, 1, v), 0);
    EXPECT_EQ(Hex(LastFrame(), 6, 6), "01 06 00 00 12 34");
    EXPECT_EQ(ZVIO_WriteRegs_Ex(h, 0, 1, v), 0);
    EXPECT_EQ(Hex(LastFrame(), 6, 2), "01 6A");
    EXPECT_EQ(ZVIO_ReadRegs(h, 4, 0x1002, 1, v), 0);
    EXPECT_EQ(Hex(LastFrame(), 6, 2), "01 04");
    EXPECT_EQ(v[0], 0x222);
    // Reading input registers (type 4) privately uses 68, where holding registers (type 3) use 67
    // in the next test.
    EXPECT_EQ(ZVIO_ReadRegs_Ex(h, 4, 0x1002, 1, v), 0);
    EXPECT_EQ(Hex(LastFrame(), 6, 2), "01 68");
    u8 bits[1] = {1};
    EXPECT_EQ(ZVIO_WriteCoils(h, 3, 1, bits), 0);
    EXPECT_EQ(Hex(LastFrame(), 6, 6), "01 05 00 03 FF 00");
    EXPECT_EQ(ZVIO_ReadCoils_Ex(h, 1, 3, 1, bits), 0);
    EXPECT_EQ(Hex(LastFrame(), 6, 2), "01 65");
    EXPECT_EQ(ZVIO_ReadCoils(h, 1, 3, 1, bits), 0);
    EXPECT_EQ(Hex(LastFrame(), 6, 2), "01 01");
    EXPECT_EQ(bits[0], 1);
    // The next private operation uses the private code again.
    u8 rev[4];
    EXPECT_EQ(ZVIO_ReadFirmwareRevision(h, rev), 0);
    EXPECT_EQ(Hex(LastFrame(), 6, 2), "01 68");
    u8 status = 9;
    EXPECT_EQ(ZVEIO_CheckConnection(h, 300, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Hex(LastFrame(), 6, 4), "01 67 80 00");
}

// The private forms check the count after the handle, with the limits of
// the plain forms.
TEST_F(ApiK8K, PrivateFormsCountLimits) {
    struct Case {
        const char* what;
        std::function<int(u16)> call;  // with a count
        u16 max;
        const char* fc;  // private code of the request that goes out
    };
    const Case cases[] = {
        {"ReadRegs_Ex", [](u16 n) { return ZVIO_ReadRegs_Ex(100001, 3, 0, n, regs); }, 125, "67"},
        {"WriteRegs_Ex", [](u16 n) { return ZVIO_WriteRegs_Ex(100001, 0, n, regs); }, 123, "74"},
        {"ReadCoils_Ex", [](u16 n) { return ZVIO_ReadCoils_Ex(100001, 1, 0, n, coils); }, 2000, "65"},
        {"WriteCoils_Ex", [](u16 n) { return ZVIO_WriteCoils_Ex(100001, 0, n, coils); }, 1968, "73"},
    };
    // The capture-less lambdas call with the literal 100001, so the fixture's handle must be that
    // value.
    ASSERT_EQ(h, 100001);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dev.ClearLog();
        // Zero and one past the maximum return 1003 and send nothing; the maximum itself goes out
        // with the private code at frame offset 7.
        EXPECT_EQ(c.call(0), 1003);
        EXPECT_EQ(c.call(u16(c.max + 1)), 1003);
        EXPECT_TRUE(dev.log().empty());
        EXPECT_EQ(c.call(c.max), 0);
        EXPECT_EQ(Hex(LastFrame(), 7, 1), c.fc);
    }
}

}  // namespace
