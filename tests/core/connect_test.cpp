// Connects over TCP through the exported functions: id probes and the
// classes they select, the K8K module login, the V0K probe.
#include <cstring>

#include "core/QiraIO.h"
#include "helpers.h"
#include "zvio.h"

namespace {

using zvsim::Rule;
using zvtest::Hex;

// Connect goes through the exported C functions against the simulator. The address is copied into
// a std::string because the exports take a mutable char*.
class Connect : public zvtest::SimDevice {
protected:
    int Open(int* handle, unsigned ms = 500) {
        std::string addr = dev.addr();
        return ZVEIO_Connect(&addr[0], dev.port(), ms, handle);
    }
    // A null password is passed on as null; otherwise a mutable copy of the text is passed, since
    // the export takes char*.
    int OpenK8K(int* handle, const char* password, unsigned ms = 500) {
        std::string addr = dev.addr();
        std::string pw = password ? password : "";
        return ZVEIO_K8K_Connect(&addr[0], dev.port(), ms, handle, password ? &pw[0] : nullptr);
    }
    // Wire start addresses of the frames received, in order.
    std::vector<std::string> Requests() {
        std::vector<std::string> out;
        // Bytes 0 to 6 are the Modbus/TCP header, so bytes 7 to 9 are the function code and the
        // wire start address.
        for (const auto& f : dev.log()) out.push_back(Hex(f.bytes, 7, 3));
        return out;
    }
    // The handle's module type and sub-type for a slot.
    void ExpectKind(int h, u8 slot, u16 type, int subtype) {
        // The sentinels 0 and -1 make a call that fails without writing its output visible to the
        // value checks.
        u16 t = 0;
        int sub = -1;
        EXPECT_EQ(ZVIO_GetModuleType(h, slot, &t), 0);
        EXPECT_EQ(t, type);
        EXPECT_EQ(ZVIO_GetSubType(h, slot, &sub), 0);
        EXPECT_EQ(sub, subtype);
    }
    // Some tests replace the global tick-byte hook. saved_tick is taken when the fixture is built,
    // before any test body runs, so TearDown can restore it.
    void TearDown() override { CQiraIO::s_pfnTickByte = saved_tick; }
    u8 (*saved_tick)() = CQiraIO::s_pfnTickByte;
};

// Each case puts an id in input register 0x1002 and connects. handle 0 means the id is refused
// with 4001 and h keeps its -7. A subtype of -1 means only the type is checked, which is the 7K
// case.
TEST_F(Connect, IdsSelectTheClass) {
    struct Case {
        u16 id;
        int handle;  // 0: 4001
        u16 type;
        int subtype;
    };
    const Case cases[] = {
        {0x150, 20001, 0x3385, 0x10000}, {0x151, 20001, 0x3383, 0x10000}, {0x152, 20001, 0x3387, 0x10000},
        {0x153, 20001, 0x3375, 0x10000}, {0x154, 20001, 0x3373, 0x10000}, {0x155, 20001, 0x3345, 0x10000},
        {0x156, 20001, 0x3343, 0x10000}, {0x3385, 20001, 0x3385, 0},      {0x3388, 20001, 0x3385, 0},
        {0x3383, 20001, 0x3383, 0},      {0x3387, 20001, 0x3387, 0},      {0x3375, 20001, 0x3375, 0},
        {0x3378, 20001, 0x3375, 0},      {0x3373, 20001, 0x3373, 0},      {0x3345, 20001, 0x3345, 0},
        {0x3343, 20001, 0x3343, 0},      {0x200, 40001, 0, -1},           {0x157, 0, 0, 0},
        {0x3885, 0, 0, 0},               {0x3875, 0, 0, 0},               {0x0000, 0, 0, 0},
        {0x8385, 0, 0, 0},
    };
    int closed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id);
        dev.banks().set_input(0x1002, c.id);
        int h = -7;
        if (c.handle == 0) {
            EXPECT_EQ(Open(&h), 4001);
            EXPECT_EQ(h, -7);
        } else {
            ASSERT_EQ(Open(&h), 0);
            // Every case disconnects before the next one, so each accepted connect gets its
            // family's first handle again.
            EXPECT_EQ(h, c.handle);
            if (c.subtype >= 0) {
                ExpectKind(h, 0, c.type, c.subtype);
            } else {
                u16 type = 1;
                EXPECT_EQ(ZVIO_GetModuleType(h, 0, &type), 0);
                EXPECT_EQ(type, c.type);
            }
            EXPECT_EQ(ZVEIO_Disconnect(h), 0);
            EXPECT_EQ(ZVEIO_Disconnect(h), 4002);
        }
        // Refused ids close the connection too, so the closed count rises on every case and
        // WaitForClosed waits for the running total.
        ++closed;
        EXPECT_TRUE(dev.WaitForClosed(closed, 2000));
    }
    EXPECT_TRUE(zvio.m_v3K.empty());
    EXPECT_TRUE(zvio.m_v7K.empty());
}

// Slot ids are 1-based: slot 1 reports 0x7316 and slot 2 reports 0x7317. Only slot 1 answers a
// sub-type query here; slot 2 throws 4003 and leaves sub at -5.
TEST_F(Connect, Adapter73KIsFoundAtItsOwnRegister) {
    zvsim::Adapter73kConfig cfg;
    cfg.count = 2;
    cfg.slot_ids = {0x7316, 0x7317};
    dev.Configure73k(cfg);
    int h = 0;
    ASSERT_EQ(Open(&h), 0);
    EXPECT_EQ(h, 60001);
    u16 type = 0;
    EXPECT_EQ(ZVIO_GetModuleType(h, 2, &type), 0);
    EXPECT_EQ(type, 0x7317);
    ExpectKind(h, 1, 0x7316, 0);
    int sub = -5;
    EXPECT_EQ(ZVIO_GetSubType(h, 2, &sub), 4003);
    EXPECT_EQ(sub, -5);
    EXPECT_EQ(ZVEIO_Disconnect(h), 0);
}

// The adapters' connects: the probe, then Init's reads; a slot count the id
// arrays cannot hold ends the connect before the id read, with the
// connection closed and no handle filed. A handle knows the ids up to its
// slot count and no further.
TEST_F(Connect, AdapterInitReadsAndSlotCountLimits) {
    struct Case {
        const char* what;
        bool is73k;
        u16 count;
        int code;
        std::vector<std::string> sent;  // fc and wire start of each request
        const char* idRead;             // the whole slot-id request, from the unit byte
    };
    // The 73K adapter accepts up to 16 slots and the 7K up to 33. The 73K id read asks for count
    // words (16 goes out as 00 10). The 7K read asks for count + 1 (0 becomes 00 01, 33 becomes 00
    // 22). A refused count stops before the id read.
    const Case cases[] = {
        {"73K, no slot", true, 0, 0,
         {"04 60 02", "04 60 02", "04 60 2D", "04 60 2F", "04 60 64", "04 60 65", "04 60 68", "04 60 6C", "04 61 46"},
         "01 04 60 6C 00 00"},
        {"73K, 16 slots", true, 16, 0,
         {"04 60 02", "04 60 02", "04 60 2D", "04 60 2F", "04 60 64", "04 60 65", "04 60 68", "04 60 6C", "04 61 46"},
         "01 04 60 6C 00 10"},
        {"73K, 17 slots", true, 17, 4003, {"04 60 02", "04 60 02", "04 60 2D", "04 60 2F", "04 60 64"}, nullptr},
        {"73K, 0xFFFF slots", true, 0xFFFF, 4003, {"04 60 02", "04 60 02", "04 60 2D", "04 60 2F", "04 60 64"},
         nullptr},
        {"7K, no slot", false, 0, 0, {"04 60 02", "04 10 02", "03 10 03", "03 10 10", "03 11 10", "03 11 0E"},
         "01 03 11 0E 00 01"},
        {"7K, 33 slots", false, 33, 0, {"04 60 02", "04 10 02", "03 10 03", "03 10 10", "03 11 10", "03 11 0E"},
         "01 03 11 0E 00 22"},
        {"7K, 34 slots", false, 34, 4003, {"04 60 02", "04 10 02", "03 10 03", "03 10 10", "03 11 10"}, nullptr},
        {"7K, 0xFFFF slots", false, 0xFFFF, 4003, {"04 60 02", "04 10 02", "03 10 03", "03 10 10", "03 11 10"},
         nullptr},
    };
    int closed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Slot n (1-based) has the id 0x2000 + n.
        std::vector<u16> ids;
        // Forty ids exceed both caps, so the simulator can answer whatever count a case sets.
        for (u16 n = 1; n <= 40; ++n) ids.push_back(u16(0x2000 + n));
        if (c.is73k) {
            zvsim::Adapter73kConfig cfg;
            cfg.count = c.count;
            cfg.slot_ids = ids;
            dev.Configure73k(cfg);
        } else {
            zvsim::Adapter7kConfig cfg;
            cfg.count = c.count;
            cfg.slot_ids = ids;
            dev.Configure7k(cfg);
        }
        // Clearing the log first means Requests() and the index below see only this connect's
        // frames.
        dev.ClearLog();
        int h = -7;
        EXPECT_EQ(Open(&h), c.code);
        EXPECT_EQ(Requests(), c.sent);
        if (c.idRead != nullptr) {
            // For the 7K the id read is the last request. For the 73K one more read follows (04 61
            // 46), so its id read is second to last. Bytes 6 to 11 are unit, function code,
            // address and count.
            EXPECT_EQ(Hex(dev.log().at(c.sent.size() - 1 - (c.is73k ? 1 : 0)).bytes, 6, 6), c.idRead);
            EXPECT_EQ(h, c.is73k ? 60001 : 40001);
            u16 type = 0;
            if (c.count > 0) {
                EXPECT_EQ(ZVIO_GetModuleType(h, u8(c.count), &type), 0);
                EXPECT_EQ(type, 0x2000 + c.count);
            }
            // Slot count + 1 is always refused: with 16 slots slot 17 throws 4003, and with no
            // slot at all slot 1 does.
            EXPECT_EQ(ZVIO_GetModuleType(h, u8(c.count + 1), &type), 4003);
            EXPECT_EQ(ZVEIO_Disconnect(h), 0);
        } else {
            EXPECT_EQ(h, -7);
        }
        // Both outcomes close the connection, the accepted one through the disconnect above and
        // the refused one by the connect itself, so the running total rises by one per case.
        EXPECT_TRUE(dev.WaitForClosed(++closed, 2000));
        EXPECT_TRUE(zvio.m_v7K.empty());
        EXPECT_TRUE(zvio.m_v73K.empty());
    }
}

// A 7K handle has no sub-type; its reset writes the factory defaults (40
// requests) before the reset command.
TEST_F(Connect, Adapter7KSubTypeAndReset) {
    dev.Configure7k(zvsim::Adapter7kConfig());
    int h = 0;
    ASSERT_EQ(Open(&h), 0);
    ASSERT_EQ(h, 40001);
    dev.ClearLog();
    int sub = -5;
    EXPECT_EQ(ZVIO_GetSubType(h, 0, &sub), 4001);
    EXPECT_EQ(sub, -5);
    // The log was cleared after the connect, so the 41 frames are the 40 default writes plus the
    // reset request.
    EXPECT_EQ(ZVIO_Reset(h), 0);
    EXPECT_EQ(dev.log().size(), 41u);
    EXPECT_EQ(Hex(LastFrame(), 6, 6), "01 08 00 01 55 AA");
    EXPECT_EQ(ZVIO_Restart(h), 0);
    // Reset and Restart both end with a function 08 request that differs only in its data field.
    EXPECT_EQ(Hex(LastFrame(), 6, 6), "01 08 00 01 00 00");
    EXPECT_EQ(ZVEIO_Disconnect(h), 0);
}

// The id register is read a second time only when the 73K register answered. Case one: exception
// at 0x6002, then the id, two reads. Case two: value at 0x6002, the id read fails once, then
// succeeds, three reads. Case four: exception at 0x6002 and at the id, two reads and no retry.
TEST_F(Connect, ProbeSequences) {
    dev.banks().set_input(0x1002, 0x3385);
    int h = 0;
    // An exception at the 73K register, then the id: two reads.
    dev.AddFault(Rule::Make(Rule::kException).Address(0x6002).Param(2));
    ASSERT_EQ(Open(&h), 0);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"04 60 02", "04 10 02"}));
    ZVEIO_Disconnect(h);

    // A value at the 73K register, a failed id read, the id read again.
    dev.ClearLog();
    dev.banks().set_input(0x6002, 0x1234);
    dev.AddFault(Rule::Make(Rule::kException).Address(0x1002).Param(4));
    ASSERT_EQ(Open(&h), 0);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"04 60 02", "04 10 02", "04 10 02"}));
    ZVEIO_Disconnect(h);

    // Everything fails: the last read's code.
    dev.ClearLog();
    dev.AddFault(Rule::Make(Rule::kException).Address(0x1002).Param(4).Times(2));
    h = -7;
    // The code is 1000 plus the exception code of the last failed read, here 4.
    EXPECT_EQ(Open(&h), 1004);
    EXPECT_EQ(dev.log().size(), 3u);
    dev.ClearLog();
    dev.AddFault(Rule::Make(Rule::kException).Address(0x6002).Param(2));
    dev.AddFault(Rule::Make(Rule::kException).Address(0x1002).Param(6));
    EXPECT_EQ(Open(&h), 1006);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"04 60 02", "04 10 02"}));
    EXPECT_EQ(h, -7);
    EXPECT_TRUE(zvio.m_v3K.empty());
}

// Id 0x200 selects the 7K adapter. The fault makes Init's first function-3 read fail with 1002, so
// the connection closes and nothing is filed. The next connect is unaffected and gets 40001 again.
TEST_F(Connect, FailedAdapterInitFilesNothing) {
    dev.banks().set_input(0x1002, 0x200);
    dev.AddFault(Rule::Make(Rule::kException).Fc(3).Param(2));
    int h = -7;
    EXPECT_EQ(Open(&h), 1002);
    EXPECT_EQ(h, -7);
    EXPECT_TRUE(dev.WaitForClosed(1, 2000));
    EXPECT_TRUE(zvio.m_v7K.empty());
    ASSERT_EQ(Open(&h), 0);
    EXPECT_EQ(h, 40001);
    ZVEIO_Disconnect(h);
}

TEST_F(Connect, ConnectFailures) {
    int h = -7;
    char bad[] = "not-an-ip";
    // Address text that does not parse gives 2003 from both exports before anything is sent, and h
    // is left alone.
    EXPECT_EQ(ZVEIO_Connect(bad, 502, 100, &h), 2003);
    EXPECT_EQ(ZVEIO_K8K_Connect(bad, 502, 100, &h, nullptr), 2003);
    EXPECT_EQ(h, -7);
    dev.AddFault(Rule::Make(Rule::kSilence).Times(0));
    // A silent device gives 2001 after one read of each probe register; no second id read follows.
    EXPECT_EQ(Open(&h, 100), 2001);
    EXPECT_EQ(dev.log().size(), 2u);  // the 73K register and the id register once
    EXPECT_EQ(h, -7);
}

// The K8K module login.
class K8KLogin : public Connect {
protected:
    // Configure sets the simulated module's id, whether it demands a login, whether it knows the
    // long login form, and its password.
    void Configure(bool login, const char* password, bool longForm = true, u16 id = 0x222) {
        zvsim::K8kConfig cfg;
        cfg.id = id;
        cfg.login = login;
        cfg.long_form_supported = longForm;
        cfg.password = password;
        dev.ConfigureK8k(cfg);
    }
    std::vector<std::vector<uint8_t>> LoginFrames() {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& f : dev.log())
            if (f.bytes.size() > 7 && f.bytes[7] == 116) out.push_back(f.bytes);
        return out;
    }
};

// A tick byte of 0x35 fixes the salt. Bytes 2 on of the login frame have length 0x19 (25), unit,
// fc 0x74, address 81 50 and count 9 words (0x12 bytes). "abc" becomes 5C 5D 5E, each character
// minus 5, and the 13 zero pads become FB. The salt word 35 00 comes last.
TEST_F(K8KLogin, ScrambledLongFormThenTheIdAfterLogin) {
    Configure(true, "abc");
    CQiraIO::s_pfnTickByte = [] { return u8(0x35); };
    int h = 0;
    ASSERT_EQ(OpenK8K(&h, "abc"), 0);
    EXPECT_EQ(h, 100001);
    const auto log = dev.log();
    ASSERT_EQ(log.size(), 4u);  // the two probes, the login, the id
    std::string want = "00 00 00 19 01 74 81 50 00 09 12 5C 5D 5E";
    for (int i = 0; i < 13; ++i) want += " FB";
    want += " 35 00";
    EXPECT_EQ(Hex(log[2].bytes, 2, log[2].bytes.size() - 2), want);
    // After the login the id is read with function 0x68 (104) at wire address 80 02, one word.
    EXPECT_EQ(Hex(log[3].bytes, 2, 10), "00 00 00 06 01 68 80 02 00 01");
    ExpectKind(h, 0, 0x8083, 0);
    EXPECT_EQ(ZVEIO_Disconnect(h), 0);
}

// A module that stays silent until the login: each unanswered probe ends
// at the time-out, then the login and the id follow.
TEST_F(K8KLogin, SilentProbesEndAtTheTimeout) {
    zvsim::K8kConfig cfg;
    cfg.login = true;
    cfg.probes_silent = true;
    cfg.password = "abc";
    dev.ConfigureK8k(cfg);
    int h = 0;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(OpenK8K(&h, "abc", 200), 0);
    const auto ms = zvtest::MsSince(t0);
    EXPECT_GE(ms, 390);
    EXPECT_LT(ms, 1500);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"04 60 02", "04 10 02", "74 81 50", "68 80 02"}));
    ExpectKind(h, 0, 0x8083, 0);
    ZVEIO_Disconnect(h);
}

TEST_F(K8KLogin, WrongPasswordEndsAtTheLongForm) {
    Configure(true, "secret");
    int h = -7;
    // A refused long-form login ends the connect with 2007. Only one login frame is sent, with no
    // short-form attempt, and nothing is filed.
    EXPECT_EQ(OpenK8K(&h, "wrong"), 2007);
    EXPECT_EQ(h, -7);
    EXPECT_EQ(LoginFrames().size(), 1u);
    EXPECT_TRUE(dev.WaitForClosed(1, 2000));
    EXPECT_TRUE(zvio.m_v8K.empty());
}

// When the module does not know the long form, a second login follows at wire address 81 33. That
// frame uses count 5 words, 0x0A bytes: 8 password bytes followed by the salt word.
TEST_F(K8KLogin, ShortFormWhenTheLongOneIsUnknown) {
    Configure(true, "pw12", false);
    CQiraIO::s_pfnTickByte = [] { return u8(0xA8); };
    int h = 0;
    ASSERT_EQ(OpenK8K(&h, "pw12"), 0);
    const auto logins = LoginFrames();
    ASSERT_EQ(logins.size(), 2u);
    // p w 1 2 each increased by 8, then zeros increased by 8, salt A8.
    EXPECT_EQ(Hex(logins[1], 7, 16), "74 81 33 00 05 0A 78 7F 39 3A 08 08 08 08 A8 00");
    ZVEIO_Disconnect(h);

    Configure(true, "pw12", false);
    EXPECT_EQ(OpenK8K(&h, "other"), 2007);
}

TEST_F(K8KLogin, EmptyPasswordSendsThePlaceholder) {
    Configure(true, "");
    // A null pointer and an empty string must both produce a login that the simulator accepts.
    for (const char* pw : {static_cast<const char*>(nullptr), ""}) {
        dev.ClearLog();
        int h = 0;
        ASSERT_EQ(OpenK8K(&h, pw), 0);
        const auto events = dev.events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().kind, zvsim::Event::kLogin);
        EXPECT_TRUE(events.back().ok);  // the simulator read the placeholder
        ZVEIO_Disconnect(h);
    }
}

// A module without a login gets no login frame, even when a password is supplied.
TEST_F(K8KLogin, OpenModuleNeedsNoLogin) {
    Configure(false, "");
    int h = 0;
    ASSERT_EQ(OpenK8K(&h, "abc"), 0);
    EXPECT_TRUE(LoginFrames().empty());
    ZVEIO_Disconnect(h);
}

// The longest connect: three probes, the long login, a failed id read,
// the short login and the id: seven requests, no more.
TEST_F(K8KLogin, LongestConnectIsSevenRequests) {
    // K8K codes make the simulator answer the 100-based function codes. The id read at 0x8002
    // fails once, which makes the short login run before the id is read again. The 0x222 there
    // gives type 0x8083.
    dev.set_k8k_codes(true);
    dev.banks().set_input(0x6002, 0x1234);
    dev.banks().set_input(0x8002, 0x222);
    dev.AddFault(Rule::Make(Rule::kException).Fc(4).Address(0x1002).Param(4).Times(2));
    dev.AddFault(Rule::Make(Rule::kException).Fc(104).Address(0x8002).Param(4));
    int h = 0;
    ASSERT_EQ(OpenK8K(&h, "abc"), 0);
    EXPECT_EQ(Requests(),
              (std::vector<std::string>{"04 60 02", "04 10 02", "04 10 02", "74 81 50", "68 80 02", "74 81 33", "68 80 02"}));
    ExpectKind(h, 0, 0x8083, 0);
    ZVEIO_Disconnect(h);
}

TEST_F(K8KLogin, IdsSelectTheClass) {
    struct Case {
        u16 id;
        u16 type;
        int subtype;
    };
    const Case cases[] = {{0x220, 0x8085, 0},       {0x221, 0x8085, 0x10000}, {0x222, 0x8083, 0},
                          {0x223, 0x8083, 0x10000}, {0x224, 0x8085, 0x10000}, {0x225, 0x8083, 0x10000}};
    for (const Case& c : cases) {
        Configure(false, "", true, c.id);
        int h = 0;
        ASSERT_EQ(OpenK8K(&h, nullptr), 0) << c.id;
        SCOPED_TRACE(c.id);
        ExpectKind(h, 0, c.type, c.subtype);
        ZVEIO_Disconnect(h);
    }
}

// Id 0x8017 is unknown until a model list is installed. With the list installed, the handle
// reports 0x8385, and the matching entry's byFlag picks the sub-type: 1 gives 0x10000, 0 gives 0.
TEST_F(K8KLogin, ModelListIds) {
    Configure(false, "", true, 0x8017);
    int h = -7;
    EXPECT_EQ(OpenK8K(&h, nullptr), 4001);  // no table installed
    EXPECT_EQ(h, -7);
    EXPECT_TRUE(dev.WaitForClosed(1, 2000));
    EXPECT_TRUE(zvio.m_v8K.empty());
    _ML_ID_STRUCT table[3] = {};
    table[0].wModuleType = 0x8385;
    table[1].wModuleType = 0x8017;
    table[1].byFlag = 1;
    int count = 2;
    zvio.SetMLAddress(table, &count);
    ASSERT_EQ(OpenK8K(&h, nullptr), 0);
    ExpectKind(h, 0, 0x8385, 0x10000);
    ZVEIO_Disconnect(h);
    table[1].byFlag = 0;
    ASSERT_EQ(OpenK8K(&h, nullptr), 0);
    ExpectKind(h, 0, 0x8385, 0);
    ZVEIO_Disconnect(h);
    // zvio outlives this test, so the pointer to the local table must be removed before the array
    // goes out of scope.
    zvio.SetMLAddress(nullptr, nullptr);
}

TEST(PasswordScrambler, RoundTrip) {
    u8 (*saved)() = CQiraIO::s_pfnTickByte;
    for (u8 tick : {u8(0xA8), u8(0x35), u8(0x00), u8(0xFF), u8(0x80)}) {
        // The hook must be a captureless lambda so it converts to a plain function pointer, so the
        // tick value is passed through a static local.
        static u8 t;
        t = tick;
        CQiraIO::s_pfnTickByte = [] { return t; };
        char pw[] = "Pass-word_16char";
        u16 words[9];
        // The long form packs 16 characters into 8 words plus a salt word (9 words). The short
        // form packs 8 characters into 4 words plus salt (5 words).
        CQiraIO::EncryptPassword(pw, words, true);
        char back[17] = {};
        CQiraIO::DecryptPassword(words, back, true);
        EXPECT_STREQ(back, "Pass-word_16char");
        u16 shortWords[5];
        char pw8[] = "abcdefgh";
        CQiraIO::EncryptPassword(pw8, shortWords);
        char back8[9] = {};
        CQiraIO::DecryptPassword(shortWords, back8);
        EXPECT_STREQ(back8, "abcdefgh");
    }
    CQiraIO::s_pfnTickByte = [] { return u8(0xA8); };
    u16 words[5];
    char pw[] = "AB";
    CQiraIO::EncryptPassword(pw, words);
    // The first character goes in the high byte, and the salt sits in the high byte of the last
    // word.
    EXPECT_EQ(words[0], 0x494A);  // A + 8, B + 8
    EXPECT_EQ(words[1], 0x0808);
    EXPECT_EQ(words[4], 0xA800);
    CQiraIO::s_pfnTickByte = [] { return u8(0x35); };
    CQiraIO::EncryptPassword(pw, words);
    EXPECT_EQ(words[0], 0x3C3D);  // A - 5, B - 5
    EXPECT_EQ(words[4], 0x3500);
    CQiraIO::s_pfnTickByte = saved;
}

}  // namespace
