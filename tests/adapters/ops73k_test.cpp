// 73K adapter-wide operations from ZVEIO_Connect: status words and clears,
// the register windows, logic start, the network table, the IO map mode and
// the IO-image dump.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>

#include "site.h"

namespace adaptertest {
namespace {

// Fixture for the adapter-wide calls: a DI slot 0x8455 and an AI slot 0x9755 in Fix Mode (mode 0),
// connected before each test with the simulator's log already emptied by Connect73K.
class Adapter73KOps : public AdapterSite {
protected:
    Adapter73KOps() : AdapterSite("127.0.20.3") {}
    void SetUp() override {
        AdapterSite::SetUp();
        a = Connect73K({0x8455, 0x9755}, 0);
        ASSERT_NE(a, nullptr);
    }
    // Looked up in the central object, which TearDown empties; the tests never delete it
    // themselves.
    CAdapter73K* a = nullptr;
};

TEST_F(Adapter73KOps, WindowsLogicStartAndNetworkTable) {
    // Static so the capture-free lambdas below can read it; words[i] = 0x100 + i, and every write
    // below sends the array from words[0] whatever its start, e.g. start 79 with count 1 sends
    // 0x0100, not 0x014F.
    static u16 words[80];
    for (int i = 0; i < 80; ++i) words[i] = u16(0x100 + i);
    // Local, so only the [&] lambdas of the GetNetConfig cases can use it.
    char text[16] = {};
    struct Case {
        const char* what;
        std::function<void(CAdapter73K*)> call;
        int code;
        std::vector<std::string> sent;  // requests from the unit byte on (prefixes)
    };
    // The prefixes pin the window arithmetic: the internal window starts at 0x8675 (index 79 gives
    // 0x86C4, index 5 gives 0x867A) and the work window at 0x8880 (index 10 gives 0x888A, 79 gives
    // 0x88CF), 80 registers each. Start plus count must stay within 80, so start 80 passes only
    // with count 0; start 200 with count 100 sums to 300, which an 8-bit sum would wrap to 44.
    const Case cases[] = {
        {"last internal register: fc 6", [](CAdapter73K* x) { x->SetInternalRegs(79, 1, words); }, 0,
         {"01 06 86 C4 01 00"}},
        {"one past the window", [](CAdapter73K* x) { x->SetInternalRegs(79, 2, words); }, 4004, {}},
        {"start + count in full width", [](CAdapter73K* x) { x->SetInternalRegs(200, 100, words); }, 4004, {}},
        {"whole window: one fc 16", [](CAdapter73K* x) { x->SetInternalRegs(0, 80, words); }, 0,
         {"01 10 86 75 00 50 A0 01 00 01 01"}},
        {"count 0 at the end: nothing sent", [](CAdapter73K* x) { x->SetInternalRegs(80, 0, words); }, 0, {}},
        {"count 0 past the end", [](CAdapter73K* x) { x->SetInternalRegs(81, 0, words); }, 4004, {}},
        {"count 0 read: quantity 0", [](CAdapter73K* x) { x->GetInternalRegs(3, 0, words); }, 0,
         {"01 03 86 78 00 00"}},
        {"single internal register", [](CAdapter73K* x) { x->SetInternalReg(5, 0x1234); }, 0,
         {"01 06 86 7A 12 34"}},
        {"index 80", [](CAdapter73K* x) { x->SetInternalReg(80, 1); }, 4004, {}},
        {"index 80 read", [](CAdapter73K* x) {
             // The read path checks the same bound as the writes and sends nothing.
             u16 v;
             x->GetInternalReg(80, &v);
         }, 4004, {}},
        {"work registers", [](CAdapter73K* x) { x->SetWorkInternalRegs(10, 3, words); }, 0,
         {"01 10 88 8A 00 03 06 01 00 01 01 01 02"}},
        {"last work register read", [](CAdapter73K* x) { x->GetWorkInternalRegs(79, 1, words); }, 0,
         {"01 03 88 CF 00 01"}},
        {"work window bound", [](CAdapter73K* x) { x->GetWorkInternalRegs(1, 80, words); }, 4004, {}},
        {"logic start 1 in the high byte", [](CAdapter73K* x) { x->Logic_SetStartStatus(1); }, 0,
         {"01 06 80 00 01 00"}},
        {"logic start 2", [](CAdapter73K* x) { x->Logic_SetStartStatus(2); }, 4008, {}},
        {"net field (1, 3)", [](CAdapter73K* x) { x->SetNetConfig(1, 3, "192.168.127.254"); }, 0,
         {"01 10 60 10 00 02 04 C0 A8 7F FE"}},
        {"net field (0, 3) skips 0x600C", [](CAdapter73K* x) { x->SetNetConfig(0, 3, "10.1.2.3"); }, 0,
         {"01 10 60 0E 00 02 04 0A 01 02 03"}},
        {"net field (1, 0)", [&](CAdapter73K* x) { x->GetNetConfig(1, 0, text); }, 0, {"01 03 60 02 00 02"}},
        {"all ones as given", [](CAdapter73K* x) { x->SetNetConfig(0, 0, "255.255.255.255"); }, 0,
         {"01 10 60 00 00 02 04 FF FF FF FF"}},
        {"all zeros as given", [](CAdapter73K* x) { x->SetNetConfig(0, 1, "0.0.0.0"); }, 0,
         {"01 10 60 04 00 02 04 00 00 00 00"}},
        {"index 2", [](CAdapter73K* x) { x->SetNetConfig(2, 0, "10.0.0.1"); }, 4009, {}},
        {"item 4", [&](CAdapter73K* x) { x->GetNetConfig(0, 4, text); }, 4009, {}},
        {"short address text", [](CAdapter73K* x) { x->SetNetConfig(0, 0, "10.0.0"); }, 1003, {}},
        {"not an address", [](CAdapter73K* x) { x->SetNetConfig(0, 0, "not-an-ip"); }, 1003, {}},
        {"index tested before the text", [](CAdapter73K* x) { x->SetNetConfig(2, 0, "not-an-ip"); }, 4009, {}},
        {"status words", [](CAdapter73K* x) {
             // Both words are fetched with fc 4, one register each, from 0x6065 and then 0x6068.
             u16 w1, w2;
             x->ReadStatus(&w1, &w2);
         }, 0, {"01 04 60 65 00 01", "01 04 60 68 00 01"}},
        {"bus state codes", [](CAdapter73K* x) {
             // GetBusStateErrCode sends the very same two reads as ReadStatus.
             u16 w1, w2;
             x->GetBusStateErrCode(&w1, &w2);
         }, 0, {"01 04 60 65 00 01", "01 04 60 68 00 01"}},
        {"clear status", [](CAdapter73K* x) { x->ClearStatus(); }, 0, {"01 06 61 1B 00 00"}},
        {"clear slice-detect error", [](CAdapter73K* x) { x->ClearSliceDetectErr(); }, 0, {"01 06 61 1B 00 02"}},
        {"clear watchdog", [](CAdapter73K* x) { x->ClearWatchdogStatus(); }, 0, {"01 06 60 3B 00 00"}},
    };
    // Each case starts from an empty log; the number of requests must match exactly, so an empty
    // list proves the call sent nothing, while each request is compared only up to its expected
    // prefix, from the unit byte on as Sent gives it.
    for (const Case& c : cases) {
        dev.ClearLog();
        EXPECT_EQ(Code([&] { c.call(a); }), c.code) << c.what;
        const auto sent = Sent();
        ASSERT_EQ(sent.size(), c.sent.size()) << c.what;
        for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i].substr(0, c.sent[i].size()), c.sent[i]) << c.what;
    }
}

TEST_F(Adapter73KOps, ValuesReadBack) {
    ASSERT_OK(a->SetNetConfig(1, 3, "192.168.127.254"));
    // substr(6) drops the two transaction-id bytes ("XX XX " is six characters); the length 0x000B
    // counts the unit byte plus ten PDU bytes: function 1, address 2, quantity 2, byte count 1,
    // data 4.
    EXPECT_EQ(zvsim::Hex(dev.log().back().bytes).substr(6), "00 00 00 0B 01 10 60 10 00 02 04 C0 A8 7F FE");
    char text[16];
    // Filling with 'x' makes EXPECT_STREQ fail unless GetNetConfig writes the terminating zero
    // itself.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(a->GetNetConfig(1, 3, text), 16);
    EXPECT_STREQ(text, "192.168.127.254");
    banks().set_holdings(0x600E, {0x0A00, 0x0001});
    EXPECT_EQ(a->GetNetConfig(0, 3, text), 9);
    EXPECT_STREQ(text, "10.0.0.1");

    struct Logic {
        u16 word;
        int code;
    };
    // Logic_SetStartStatus writes 1 as 0x0100 and rejects 2 with 4008; reading back, only the
    // words 0 and 1 return as themselves, while 0x0100 and 2 both give 4009.
    for (const Logic& l : {Logic{0, 0}, Logic{1, 0}, Logic{0x0100, 4009}, Logic{2, 4009}}) {
        banks().set_holding(0x8000, l.word);
        u16 got = 0xFFFF;
        EXPECT_EQ(Code([&] { got = a->Logic_GetStartStatus(); }), l.code) << l.word;
        if (l.code == 0) {
            EXPECT_EQ(got, l.word);
        }
    }

    u16 in[80] = {};
    // Work register i holds i * 3, so indices 78 and 79 read 234 and 237 into in[0] and in[1]: the
    // output also starts at the buffer's first element.
    for (u16 i = 0; i < 80; ++i) banks().set_holding(u16(0x8880 + i), u16(i * 3));
    ASSERT_OK(a->GetWorkInternalRegs(78, 2, in));
    EXPECT_EQ(in[0], 234);
    EXPECT_EQ(in[1], 237);

    // Status words, and the clears the device acts on.
    banks().set_input(0x6065, 0x0011);
    banks().set_input(0x6068, 0x0022);
    u16 w1 = 0, w2 = 0;
    ASSERT_OK(a->ReadStatus(&w1, &w2));
    EXPECT_EQ(w1, 0x0011);
    EXPECT_EQ(w2, 0x0022);
    // The simulator answers this write by zeroing both status words, which the second ReadStatus
    // confirms.
    ASSERT_OK(a->ClearWatchdogStatus());
    ASSERT_OK(a->ReadStatus(&w1, &w2));
    EXPECT_EQ(w1 | w2, 0);
}

// No connect in SetUp: the test configures the device and connects itself.
class Adapter73KIoMode : public AdapterSite {
protected:
    Adapter73KIoMode() : AdapterSite("127.0.20.4") {}
};

// The mode written applies to later connects; the open adapter keeps its
// placement.
TEST_F(Adapter73KIoMode, SetIOMapModeMovesNoSlotOfTheOpenAdapter) {
    std::vector<zvsim::SlotModule> m(2);
    m[1].values = {11, 22, 33, 44};
    // Slot 2, AI 0x9755, holds raws 11, 22, 33, 44 and sits at 0x200 in Fix Mode.
    CAdapter73K* a = Connect73K({0x8455, 0x9755}, 0, m);
    ASSERT_NE(a, nullptr);
    // Writes holding 0x610A with fc 6; the open adapter's slots keep the placement computed at its
    // connect.
    ASSERT_OK(a->SetIOMapMode(1));
    EXPECT_EQ(Sent(), std::vector<std::string>{"01 06 61 0A 00 01"});
    EXPECT_EQ(a->Slot(2).GetIOStart(), 0x200);
    EXPECT_EQ(a->IOMapModeAtInit(), 0);
    u16 raws[4] = {};
    // Still read at the Fix-Mode address 0x200, and raws[3] is 44.
    ASSERT_OK(a->AI_ReadRaws(2, 0, 4, raws));
    EXPECT_EQ(raws[3], 44);
    dev.ClearLog();
    u16 mode = 9;
    ASSERT_OK(a->GetIOMapMode(&mode));
    // The mode is read from input register 0x6146, not from 0x610A, where it was written.
    EXPECT_EQ(Sent(), std::vector<std::string>{"01 04 61 46 00 01"});

    // A second connect to the unchanged simulator reads the written mode at init, so slot 2 moves
    // to 0 in Dynamic Mode and still yields the same four raws.
    CAdapter73K* b = Open73K();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->IOMapModeAtInit(), 1);
    EXPECT_EQ(b->Slot(2).GetIOStart(), 0);
    ASSERT_OK(b->AI_ReadRaws(2, 0, 4, raws));
    EXPECT_EQ(std::vector<u16>(raws, raws + 4), (std::vector<u16>{11, 22, 33, 44}));
    ASSERT_OK(b->GetIOMapMode(&mode));
    EXPECT_EQ(mode, 1);

    dev.ClearLog();
    // The value 7 goes out unchanged, with no error.
    ASSERT_OK(b->SetIOMapMode(7));
    EXPECT_EQ(Sent(), std::vector<std::string>{"01 06 61 0A 00 07"});
}

// Dumps into a fresh directory under TMPDIR.
class ModbusList : public AdapterSite {
protected:
    ModbusList() : AdapterSite("127.0.20.5") {}
    void SetUp() override {
        AdapterSite::SetUp();
        // An empty TMPDIR counts as unset and falls back to /tmp.
        const char* tmp = getenv("TMPDIR");
        dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/zvio-list-XXXXXX";
        // mkdtemp replaces the trailing XXXXXX in place, hence the string's own buffer; dir then
        // names the created directory.
        ASSERT_NE(mkdtemp(&dir[0]), nullptr);
    }
    void TearDown() override {
        // The one file the tests write is removed first, since rmdir removes only an empty
        // directory.
        AdapterSite::TearDown();
        std::remove(Path().c_str());
        rmdir(dir.c_str());
    }
    std::string Path() const { return dir + "/map.txt"; }
    bool Exists(const std::string& p) const {
        struct stat st;
        return stat(p.c_str(), &st) == 0;
    }
    std::string Read() const { return zvtest::read_file(Path()); }
    std::string dir;
};

TEST_F(ModbusList, FixModeExactly) {
    CAdapter73K* a = Connect73K({0x8455, 0x9755}, 0);
    ASSERT_NE(a, nullptr);
    // Fix Mode: slot n's image address is 0x200 * (n - 1) whatever its type, its config start
    // 0x3000 + 0x200 * (n - 1); the golden text is compared byte for byte, CRLF endings and
    // spacing included.
    ASSERT_OK(a->Modbus_List(Path().c_str()));
    EXPECT_EQ(Read(),
              "IO Image Mode = \"Fix Mode\".\r\n"
              "********** DI Slot[1]: 8455 **********\r\n"
              "[IO Image Map]-[Input Coil] - Modbus Address = 0 (0x0)\r\n"
              "[Module Config Map] - Start Address = 12288(0x3000)\r\n"
              "********** AI Slot[2]: 9755 **********\r\n"
              "[IO Image Map]-[Input Register] - Modbus Address = 512 (0x200)\r\n"
              "[Module Config Map] - Start Address = 12800 (0x3200)\r\n");
    // The listing comes from state read at connect: no request is sent.
    EXPECT_TRUE(Sent().empty());
}

// DO, AO, an omitted counter, upper-case hex addresses; a longer file
// before is truncated.
TEST_F(ModbusList, DynamicModeGoldenOverALongerFile) {
    {
        // A 4096-byte file first, so an exact match proves Modbus_List truncates it rather than
        // overwriting only its start.
        std::ofstream old(Path(), std::ios::binary);
        old << std::string(4096, '#');
    }
    // Dynamic Mode: one running address per image type, so DO slot 5 lands at 4 after slot 1's
    // four coils while AO, AI and DI each start at 0; counter 0x0858 in slot 3 gets no entry, yet
    // slot 4's config start still counts it: 0x3000 + 3 * 0x200 = 0x3600.
    CAdapter73K* a = Connect73K({0x3755, 0x7358, 0x0858, 0x9753, 0x3455, 0x8255}, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_OK(a->Modbus_List(Path().c_str()));
    EXPECT_EQ(Read(),
              "IO Image Mode = \"Dynamic Mode\".\r\n"
              "********** DO Slot[1]: 3755 **********\r\n"
              "[IO Image Map]-[R/W Coil] - Modbus Address = 0 (0x0)\r\n"
              "[Module Config Map] - Start Address = 12288(0x3000)\r\n"
              "********** AO Slot[2]: 7358 **********\r\n"
              "[IO Image Map]-[Holding Register] - Modbus Address = 0 (0x0)\r\n"
              "[Module Config Map] - Start Address = 12800 (0x3200)\r\n"
              "********** AI Slot[4]: 9753 **********\r\n"
              "[IO Image Map]-[Input Register] - Modbus Address = 0 (0x0)\r\n"
              "[Module Config Map] - Start Address = 13824 (0x3600)\r\n"
              "********** DO Slot[5]: 3455 **********\r\n"
              "[IO Image Map]-[R/W Coil] - Modbus Address = 4 (0x4)\r\n"
              "[Module Config Map] - Start Address = 14336(0x3800)\r\n"
              "********** DI Slot[6]: 8255 **********\r\n"
              "[IO Image Map]-[Input Coil] - Modbus Address = 0 (0x0)\r\n"
              "[Module Config Map] - Start Address = 14848(0x3A00)\r\n");
}

TEST_F(ModbusList, PlaceholderNoSlotsAndBadPaths) {
    // An id-0 slot is a placeholder: only the mode header is written.
    CAdapter73K* only = Connect73K({0x0000}, 0);
    ASSERT_NE(only, nullptr);
    ASSERT_OK(only->Modbus_List(Path().c_str()));
    EXPECT_EQ(Read(), "IO Image Mode = \"Fix Mode\".\r\n");
    // Removed so that the Exists check below shows whether the next call created the file.
    std::remove(Path().c_str());

    CAdapter73K* none = Connect73K({}, 1);
    ASSERT_NE(none, nullptr);
    // No slots gives 4003, and no file is left behind.
    EXPECT_EQ(Code([&] { none->Modbus_List(Path().c_str()); }), 4003);
    EXPECT_FALSE(Exists(Path()));

    const std::string missing = dir + "/no-such-dir/map.txt";
    // A path inside a directory that does not exist gives 1003.
    EXPECT_EQ(Code([&] { only->Modbus_List(missing.c_str()); }), 1003);
    EXPECT_FALSE(Exists(missing));
    EXPECT_TRUE(Sent().empty());
}

// A write that fails (a full device) is not reported as success.
TEST_F(ModbusList, FailingWrite) {
    // Writes to /dev/full fail with ENOSPC; that failure must surface as 1003.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full is not writable";
    CAdapter73K* a = Connect73K({0x8455}, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Code([&] { a->Modbus_List("/dev/full"); }), 1003);
}

}  // namespace
}  // namespace adaptertest
