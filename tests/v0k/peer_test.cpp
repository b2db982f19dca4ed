// Independent peers: mbpoll reads the simulated unit's bus registers; a
// pymodbus server plays a direct unit.
#include <unistd.h>

#include <mutex>

#include "peers/peers.h"
#include "v0k/v0k_site.h"

namespace {

using namespace v0ktest;

// Runs a program to its end; its exit status and its stdout lines.
int RunToEnd(const std::vector<std::string>& argv, std::string* out) {
    std::mutex mu;
    std::string text;
    zvpeers::ChildProcess child;
    std::string err;
    if (!child.Start(argv, false,
                     [&](const std::string& line) {
                         std::lock_guard<std::mutex> lock(mu);
                         text += line + "\n";
                     },
                     &err)) {
        *out = err;
        return -1;
    }
    const int rc = child.Wait();
    std::lock_guard<std::mutex> lock(mu);
    *out = text;
    return rc;
}

TEST(V0kMbpoll, ReadsTheSlotAmount) {
    if (::access("/usr/bin/mbpoll", X_OK) != 0) GTEST_SKIP() << "mbpoll is not installed";
    Site site(Path::kDirect, "127.0.14.6");
    zvsim::V0kConfig c;
    c.id = 0x109;
    c.slots = {0, 12, 4};
    site.unit().ConfigureV0k(c);
    ASSERT_TRUE(site.Start());
    std::string out;
    ASSERT_EQ(RunToEnd({"mbpoll", "-m", "tcp", "-0", "-1", "-t", "3:hex", "-r", "12301", "-c", "1", "-p",
                   std::to_string(site.unit().port()), site.unit().addr()},
                  &out),
              0)
        << out;
    EXPECT_NE(out.find("[12301]: \t0x0003"), std::string::npos) << out;
    // The library reads the same register.
    int h = 0;
    ASSERT_EQ(site.Connect(&h), 0);
    EXPECT_EQ(UnitOf(h)->ReadSlotAmount(), 3);
}

// pymodbus plays a direct unit from a map and preset file: the connect finds
// the model, the sub-ID and the bus, and generic reads return its words.
// (No restart or reset here: pymodbus answers any non-zero fc 8 data with
// 0xFF00.)
TEST(V0kPymodbusPeer, ConnectInitAndGenericReads) {
    if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "/usr/bin/python3 is not installed";
    zvpeers::Pymodbus peer;
    std::string err;
    const std::string maps = zvpeers::PeerMapsDir();
    ASSERT_TRUE(peer.Start(
        {"tcp", "127.0.14.7", "0", "--map", maps + "/v0k_bus.map", "--preset", maps + "/v0k_bus.preset"}, &err))
        << err;
    std::string addr = "127.0.14.7";
    int h = 0;
    ASSERT_EQ(ZVEIO_V0K_Connect(&addr[0], peer.port(), 2000, &h, nullptr), 0);
    u16 type = 0;
    int sub = 0;
    EXPECT_EQ(ZVIO_GetModuleType(h, 0, &type), 0);
    EXPECT_EQ(type, 0x0975);
    EXPECT_EQ(ZVIO_GetSubType(h, 0, &sub), 0);
    EXPECT_EQ(sub, 0x10002);
    CModule0K* unit = UnitOf(h);
    ASSERT_NE(unit, nullptr);
    EXPECT_TRUE(unit->Expansion());
    EXPECT_EQ(unit->ReadLastSlotIndex(), 2);
    EXPECT_EQ(unit->ReadSlotID(1), 0x8385);
    EXPECT_EQ(unit->ReadSlotID(2), 0x8383);
    u8 rev[4] = {};
    EXPECT_EQ(ZVIO_ReadFirmwareRevision(h, rev), 0);
    EXPECT_EQ(rev[0], 1);
    EXPECT_EQ(rev[1], 4);

    struct Read {
        u8 fc;
        u16 start, count;
        std::vector<u16> want;
    };
    const Read reads[] = {
        {4, 0x0100, 1, {0x00A5}},          // slot 1 DI status
        {3, 0x03F0, 2, {0x1234, 0x5678}},  // slot 1 counter 0
        {4, 0x0110, 1, {0x005A}},          // slot 2 DI status
        {3, 0x0210, 1, {0x0081}},          // slot 2 DO status
        {3, 0x3300, 1, {0x4142}},          // slot 1 alias name
        {3, 0x33C0, 1, {0x4344}},          // slot 2 alias name
    };
    for (const Read& r : reads) {
        std::vector<u16> got(r.count, 0xEEEE);
        EXPECT_EQ(ZVIO_ReadRegs(h, r.fc, r.start, r.count, got.data()), 0) << r.start;
        EXPECT_EQ(got, r.want) << r.start;
    }
    u16 w = 0x0033;
    EXPECT_EQ(ZVIO_WriteRegs(h, 0x0211, 1, &w), 0);
    u16 back = 0;
    EXPECT_EQ(ZVIO_ReadRegs(h, 3, 0x0211, 1, &back), 0);
    EXPECT_EQ(back, 0x0033);
    EXPECT_EQ(ZVEIO_Disconnect(h), 0);
}

}  // namespace
