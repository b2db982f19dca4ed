// Frames on the wire: CRC, header, sequence numbers, data-less codes,
// acknowledgements.
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "core/RtuCrc.h"
#include "rtu/RTUTCP.h"
#include "rtu_fixture.h"

using namespace rtutest;

TEST(RtuCrc, CheckValueAndEmptyInput) {
    unsigned char a, b;
    modbus_rtu_crc16(reinterpret_cast<const unsigned char*>("123456789"), 9, &a, &b);
    EXPECT_EQ(Hex({a, b}), "37 4B");
    modbus_rtu_crc16(nullptr, 0, &a, &b);
    EXPECT_EQ(Hex({a, b}), "FF FF");
}

TEST(RtuHeader, SequenceWrapsFrom65535ToZero) {
    CRTUTCP frames(nullptr, 0x0100);
    _PGM_HEADER h;
    for (int i = 0; i < 65535; ++i) frames.SetHeaderData(&h, 30002, 0);
    EXPECT_EQ(frames.Sequence(), 65535);
    frames.SetHeaderData(&h, 30002, 0);
    EXPECT_EQ(h.wSequence, 65535);
    EXPECT_EQ(frames.Sequence(), 0);
}

TEST(RtuHexDigit, ValuesOfEachCharacterClass) {
    const struct {
        char c;
        unsigned want;
    } cases[] = {{'0', 0}, {'9', 9}, {'A', 10}, {'f', 15}, {'g', 0}, {':', 0}};
    for (const auto& k : cases) {
        u16 v = 99;
        CRTUTCP::HexAscToInt(&k.c, &v);
        EXPECT_EQ(v, k.want) << k.c;
    }
}

using RtuFrame = RtuTest;

TEST_F(RtuFrame, RestartCarriesNoDataWhateverIsPassed) {
    uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, reply[4400];
    int n = 0;
    ASSERT_EQ(ZVRTU_SendCmdDirectly(h, 30002, ten, 10, reply, &n), 0);
    EXPECT_EQ(Hex(Last()), "44 41 43 3F 00 01 06 00 00 00 32 75 E6 C4");
    // The other data-less codes, sequence 1 to 3.
    const uint16_t codes[] = {30003, 30009, 30018};
    for (uint16_t i = 0; i < 3; ++i) {
        ASSERT_EQ(ZVRTU_SendCmdDirectly(h, codes[i], ten, 10, reply, &n), 0);
        EXPECT_EQ(Hex(Last()), Hex(zvsim::RtuController::BuildFrame(uint16_t(i + 1), codes[i], {}))) << codes[i];
    }
}

TEST_F(RtuFrame, TimeSyncSendsTheFieldsWithoutDayOfWeek) {
    _SYSTEMTIME t = {2024, 3, 4, 7, 9, 30, 15, 500};
    ASSERT_EQ(ZVRTU_TimeSync(h, t), 0);
    EXPECT_EQ(Hex(Last()), "44 41 43 3F 00 01 10 00 00 00 31 75 00 E8 07 03 07 09 1E 0F F4 01 BC 99");
    EXPECT_EQ(Hex(dev.time()), "00 E8 07 03 07 09 1E 0F F4 01");
}

TEST_F(RtuFrame, ProgressFrameIsAcknowledgedWithTheNextSequence) {
    for (int i = 0; i < 5; ++i) ASSERT_EQ(ZVRTU_Restart(h), 0);  // sequences 0-4
    ASSERT_TRUE(dev.SendUnsolicited(777, {0x32, 0x01}));
    uint16_t value = 0;
    ASSERT_EQ(ZVRTU_GetFwUpgradePpercentage(h, &value), 0);
    EXPECT_EQ(value, 0x0132);
    ASSERT_TRUE(dev.WaitForFrames(6, 2000));
    EXPECT_EQ(Hex(Last()), "44 41 43 3F 00 01 08 00 05 00 43 75 00 00 D1 16");
}

TEST_F(RtuFrame, ProgressWithSecondByteZeroIsNotAcknowledged) {
    ASSERT_TRUE(dev.SendUnsolicited(0xBEEF, {0x64, 0x00}));
    uint16_t value = 0;
    ASSERT_EQ(ZVRTU_GetFwUpgradePpercentage(h, &value), 0);
    EXPECT_EQ(value, 0x0064);
    ASSERT_EQ(ZVRTU_Restart(h), 0);  // the next frame is the restart, sequence 0
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Hex(Last()), "44 41 43 3F 00 01 06 00 00 00 32 75 E6 C4");
}

// A late reply to an earlier request that comes while the wait is on is
// dropped, as anywhere else; the wait goes on and gives the progress frame
// that follows 50 ms later (the connection's time-out is long enough for
// that on a busy machine).
TEST_F(RtuFrame, ProgressWaitDropsALateReplyAndGivesTheFrameAfterIt) {
    int slow = 0;
    ASSERT_EQ(ZVRTU_Connect(C(dev.addr()), dev.port(), 5000, &slow), 0);
    auto wait = std::async(std::launch::async, [&] {
        uint16_t value = 0xAAAA;
        const int rc = ZVRTU_GetFwUpgradePpercentage(slow, &value);
        return std::make_pair(rc, value);
    });
    // Both frames go to this second connection of the device, once the
    // device has taken it.
    ASSERT_TRUE(dev.SendUnsolicited(3, {0, 0}, 2, 30002));  // the reply to a restart that timed out
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(dev.SendUnsolicited(0x0102, {0x28, 0x00}, 2));
    const auto got = wait.get();
    EXPECT_EQ(got.first, 0) << "ZVRTU_GetFwUpgradePpercentage";
    EXPECT_EQ(got.second, 0x0028);
    ZVRTU_Disconnect(slow);
}

// Nothing but a frame of another function: 2004 at the time-out (the
// short one, on a connection of its own).
TEST_F(RtuFrame, ProgressOfAnotherFunctionIsRefused) {
    const int q = Quiet();
    ASSERT_TRUE(dev.SendUnsolicited(1, {0x10, 0x01}, 2, 30020));  // the device's second connection
    uint16_t value = 0xAAAA;
    EXPECT_EQ(ZVRTU_GetFwUpgradePpercentage(q, &value), 2004);
    EXPECT_EQ(value, 0xAAAA);
}
