// The connection table: handles, reuse of holes, shrinking, and 4002.
#include "rtu/ZvrtuIO.h"
#include "rtu_fixture.h"

using namespace rtutest;

class RtuTable : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dev.Start()); }
    // Clearing the table after each test makes handles start again at 10001 in the next one.
    void TearDown() override { zvrtuio.Clear(); }
    int Connect() {
        int h = 0;
        EXPECT_EQ(ZVRTU_Connect(C(dev.addr()), dev.port(), int(zvtest::kReplyMs), &h), 0);
        return h;
    }
    zvsim::RtuController dev{"127.0.0.64"};
};

// Freeing the middle handle 10002 leaves a hole and the size stays 3; the next connect refills the
// hole, and freeing the last entry 10003 shrinks the table to 2.
TEST_F(RtuTable, HolesAreFilledAndTheTailShrinks) {
    EXPECT_EQ(Connect(), 10001);
    EXPECT_EQ(Connect(), 10002);
    EXPECT_EQ(Connect(), 10003);
    ASSERT_EQ(ZVRTU_Disconnect(10002), 0);
    EXPECT_EQ(zvrtuio.TableSize(), 3u);
    EXPECT_EQ(ZVRTU_Restart(10002), 4002);
    EXPECT_EQ(Connect(), 10002);
    ASSERT_EQ(ZVRTU_Disconnect(10003), 0);
    EXPECT_EQ(zvrtuio.TableSize(), 2u);
    EXPECT_EQ(Connect(), 10003);
}

TEST_F(RtuTable, HandlesOutsideTheTableAre4002AndChangeNothing) {
    const int h = Connect();
    // 20000 and 10000 lie outside the handle range, 10002 is past the one entry, and 19999 is
    // inside the range but not in the table.
    for (int bad : {20000, 10000, 10002, 19999, -1}) {
        EXPECT_EQ(ZVRTU_Disconnect(bad), 4002) << bad;
        EXPECT_EQ(ZVRTU_Restart(bad), 4002) << bad;
        EXPECT_EQ(ZVRTU_Calibration(bad, 1, 2), 4002) << bad;
    }
    EXPECT_EQ(zvrtuio.TableSize(), 1u);
    ASSERT_EQ(ZVRTU_Disconnect(h), 0);
    EXPECT_EQ(ZVRTU_Disconnect(h), 4002);
    EXPECT_EQ(ZVRTU_Restart(h), 4002);
    EXPECT_EQ(zvrtuio.TableSize(), 0u);
}

TEST_F(RtuTable, FailedConnectLeavesTheTableAlone) {
    int h = 7;
    // "127.1" is refused as address text, so 2003 comes back with h left at 7.
    EXPECT_EQ(ZVRTU_Connect(C("127.1"), dev.port(), 300, &h), 2003);
    EXPECT_EQ(h, 7);
    EXPECT_EQ(zvrtuio.TableSize(), 0u);
}

TEST_F(RtuTable, FullTableRefusesBeforeConnecting) {
    // 9999 idle entries fill the table, so the connect returns 4002 before the device accepts any
    // connection.
    zvrtuio.AppendIdleEntries(9999);
    int h = 0;
    EXPECT_EQ(ZVRTU_Connect(C(dev.addr()), dev.port(), 300, &h), 4002);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(dev.accepted(), 0);
    EXPECT_EQ(zvrtuio.TableSize(), 9999u);
}
