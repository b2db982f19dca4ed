// ZVRTU_GetFileInfo: the resume code of a download, written only when the
// reply's mode byte is 0.
#include "transfer_fixture.h"

using namespace rtutest;

namespace {
class RtuFileInfo : public TransferTest {
protected:
    // Asks with flag 3; the tests check that this flag goes out in the request.
    int Info(uint16_t* code) { return ZVRTU_GetFileInfo(h, C(Path("c.bin")), C("cfg.bin"), 3, code); }
};
}  // namespace

// The device holds 2500 bytes. A 1000-byte matching prefix gives code 0, the identical file gives
// 1, and a changed or longer copy gives 2. Each single request carries the local length as its
// value.
TEST_F(RtuFileInfo, CodesByTheLocalFile) {
    const auto bytes = Random(2500, 1);
    dev.SetFile("cfg.bin", bytes);
    auto changed = bytes;
    changed[0] ^= 1;
    const struct {
        const char* what;
        std::vector<uint8_t> local;
        uint16_t code;
    } cases[] = {
        {"a matching prefix", {bytes.begin(), bytes.begin() + 1000}, 0},
        {"the whole file", bytes, 1},
        {"a changed copy", changed, 2},
        {"a longer file", [&] { auto v = bytes; v.push_back(0); return v; }(), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dev.ClearLog();
        Write(Path("c.bin"), c.local);
        // 0xEEEE marks a code that was never written.
        uint16_t code = 0xEEEE;
        ASSERT_EQ(Info(&code), 0);
        EXPECT_EQ(code, c.code);
        const auto requests = dev.file_requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].value, c.local.size());
        EXPECT_EQ(requests[0].flag, 3);
    }
}

// With no file on the device, Info still returns 0 and gives code 2. A 23-byte reply whose byte 2
// (the mode) is 1 leaves the code unwritten. A short info reply gives 2004, and the code stays
// unwritten.
TEST_F(RtuFileInfo, ModeStatusAndShortReply) {
    uint16_t code = 0xEEEE;
    // Status 1 (no such file) is no failure here.
    EXPECT_EQ(Info(&code), 0);
    EXPECT_EQ(code, 2);

    std::vector<uint8_t> moded(23, 0);
    moded[2] = 1;
    dev.SetReply(30202, moded);
    code = 0xEEEE;
    EXPECT_EQ(Info(&code), 0);
    EXPECT_EQ(code, 0xEEEE);

    dev.ClearScripts();
    dev.SetFileFault({zvsim::RtuFileFault::kInfoShort});
    EXPECT_EQ(Info(&code), 2004);
    EXPECT_EQ(code, 0xEEEE);
}
