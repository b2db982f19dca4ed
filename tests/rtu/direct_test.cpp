// ZVRTU_SendCmdDirectly: error words, reply hand-over and the data limit.
#include <cstring>

#include "rtu_fixture.h"

using namespace rtutest;

using RtuDirect = RtuTest;

// Each row scripts the controller's reply to code 30405 and checks the returned word. Replies of
// two or more bytes are handed back whole, even when the word is non-zero. Replies shorter than
// two bytes give 0x8100 and leave both the buffer and n untouched.
TEST_F(RtuDirect, ErrorWordsAndReplyHandOver) {
    const struct {
        const char* what;
        std::vector<uint8_t> reply;
        int want;
        bool handed;  // reply and length written
    } cases[] = {
        {"success", {0, 0, 0x41}, 0, true},
        {"not supported", {0x00, 0x81}, 0x8100, true},
        {"deploy mode", {0x01, 0x81}, 0x8101, true},
        {"other word", {0x02, 0x81}, 2004, true},
        {"empty reply", {}, 0x8100, false},
        {"one byte", {0x00}, 0x8100, false},
    };
    for (const auto& c : cases) {
        dev.SetReply(30405, c.reply);
        uint8_t reply[4400];
        // The 0xEE fill and the -1 in n show whether anything was written back.
        std::memset(reply, 0xEE, sizeof reply);
        int n = -1;
        uint8_t data[] = {'{', '}'};
        EXPECT_EQ(ZVRTU_SendCmdDirectly(h, 30405, data, 2, reply, &n), c.want) << c.what;
        if (c.handed) {
            EXPECT_EQ(n, int(c.reply.size())) << c.what;
            EXPECT_EQ(Hex(std::vector<uint8_t>(reply, reply + n)), Hex(c.reply)) << c.what;
        } else {
            EXPECT_EQ(n, -1) << c.what;
            EXPECT_EQ(reply[0], 0xEE) << c.what;
        }
    }
}

// A data-less frame is 14 bytes (the 12-byte header plus a 2-byte CRC), so 4386 data bytes make
// exactly 4400. Both 4387 and -1 are refused with 1003 before sending, so only the first call's
// frame ever goes out.
TEST_F(RtuDirect, DataUpTo4386BytesFillOneFrame) {
    std::vector<uint8_t> data(4387, 0x33);
    dev.SetReply(30405, {0, 0});  // the simulated 7085 would refuse these bytes
    uint8_t reply[4400];
    int n = 0;
    ASSERT_EQ(ZVRTU_SendCmdDirectly(h, 30405, data.data(), 4386, reply, &n), 0);
    EXPECT_EQ(Last().size(), 4400u);
    EXPECT_EQ(ZVRTU_SendCmdDirectly(h, 30405, data.data(), 4387, reply, &n), 1003);
    EXPECT_EQ(ZVRTU_SendCmdDirectly(h, 30405, data.data(), -1, reply, &n), 1003);
    EXPECT_EQ(Sent().size(), 1u);
}
