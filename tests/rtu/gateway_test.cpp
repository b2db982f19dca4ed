// A controller behind a gateway controller: 30700 wrapping, reply checks
// and the connect's address text.
#include "rtu_fixture.h"

using namespace rtutest;

namespace {
const zvsim::Mac kInner = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
}

class RtuGateway : public ::testing::Test {
protected:
    void SetUp() override {
        gw.AddInner(kInner, &inner);
        ASSERT_TRUE(gw.Start());
        ASSERT_EQ(Open(int(zvtest::kReplyMs), &h), 0);
    }
    void TearDown() override {
        ZVRTU_Disconnect(h);
        if (quiet) ZVRTU_Disconnect(quiet);
    }
    // A connection through the gateway to the inner controller.
    int Open(int ms, int* handle) { return ZVRTU_ConnectEx(C(gw.addr()), gw.port(), ms, handle, C("00:11:22:33:44:55")); }
    std::vector<uint8_t> LastOuter() const { return gw.log().back().bytes; }

    zvsim::RtuController gw{"127.0.0.63"};
    zvsim::RtuController inner{"127.0.0.63"};  // not started: answers through gw
    int h = 0;
    int quiet = 0;  // with the short time-out
};

TEST_F(RtuGateway, RestartIsWrappedWithTheAddressAndTheInnerControllerAnswers) {
    ASSERT_EQ(ZVRTU_Restart(h), 0);
    EXPECT_EQ(Hex(LastOuter()),
              "44 41 43 3F 00 01 1A 00 01 00 EC 77 00 11 22 33 44 55 "
              "44 41 43 3F 00 01 06 00 00 00 32 75 E6 C4 1E 9B");
    ASSERT_EQ(inner.log().size(), 1u);
    EXPECT_EQ(Hex(inner.log()[0].bytes), "44 41 43 3F 00 01 06 00 00 00 32 75 E6 C4");
}

TEST_F(RtuGateway, InnerReplyDataReachTheCommand) {
    inner.SetStatus(7, 0x42);
    uint8_t status = 0;
    ASSERT_EQ(ZVRTU_CheckDeviceStatus(h, 7, &status), 0);
    EXPECT_EQ(status, 0x42);
}

TEST_F(RtuGateway, GatewayFunctionGoesOutUnwrappedAndDirectModeCanBeSwitchedOn) {
    uint8_t reply[4400];
    int n = 0;
    // 30700 itself: the caller's data as they are, one frame.
    const std::vector<uint8_t> data = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    ZVRTU_SendCmdDirectly(h, 30700, const_cast<uint8_t*>(data.data()), 6, reply, &n);
    EXPECT_EQ(Hex(LastOuter()), Hex(zvsim::RtuController::BuildFrame(0, 30700, data)));

    ASSERT_EQ(ZVRTU_SetByGatewayEnable(h, false), 0);
    ASSERT_EQ(ZVRTU_Restart(h), 0);
    EXPECT_EQ(Hex(LastOuter()), Hex(zvsim::RtuController::BuildFrame(1, 30002, {})));
}

TEST_F(RtuGateway, SixteenCharacterAddressConnectsDirectly) {
    int direct = 0;
    ASSERT_EQ(ZVRTU_ConnectEx(C(gw.addr()), gw.port(), int(zvtest::kReplyMs), &direct, C("00:11:22:33:44:5")), 0);
    ASSERT_EQ(ZVRTU_Restart(direct), 0);
    EXPECT_EQ(Hex(LastOuter()), "44 41 43 3F 00 01 06 00 00 00 32 75 E6 C4");
    EXPECT_TRUE(inner.log().empty());
    ZVRTU_Disconnect(direct);
}

TEST_F(RtuGateway, BadGatewayRepliesAre2004) {
    using F = zvsim::RtuGatewayFault;
    const struct {
        const char* what;
        F fault;
    } cases[] = {
        {"bare 22-byte frame with word 1", F::kWord},
        {"another address", F::kForeignAddress},
        {"8 data bytes with word 0", F::kBare},
        {"21 data bytes", F::kUnder22},
    };
    for (const auto& c : cases) {
        gw.SetGatewayFault(c.fault);
        uint8_t status = 0xAA;
        EXPECT_EQ(ZVRTU_CheckDeviceStatus(h, 1, &status), 2004) << c.what;
        EXPECT_EQ(status, 0xAA) << c.what;
    }
    gw.SetGatewayFault(F::kNone);
    EXPECT_EQ(ZVRTU_Restart(h), 0);
}

// Two outer frames: the first's data, then the second's inner frame; the
// caller gets them from the first inner frame's data on.
TEST_F(RtuGateway, TwoOuterFramesAreJoined) {
    gw.SetGatewayFault(zvsim::RtuGatewayFault::kTwoFrames);
    uint8_t frame[4400], reply[4400];
    const std::vector<uint8_t> inner_request = zvsim::RtuController::BuildFrame(9, 30004, {3});
    std::copy(inner_request.begin(), inner_request.end(), frame);
    int n = 0;
    ASSERT_EQ(ZVRTU_SendCmdByGateway(h, const_cast<uint8_t*>(kInner.data()), frame, int(inner_request.size()), reply,
                                     &n),
              0);
    const std::vector<uint8_t> inner_reply = zvsim::RtuController::BuildFrame(9, 30004, {0, 0, 3, 0});
    // data of the first inner reply, its CRC, the whole second one but its CRC
    std::vector<uint8_t> want(inner_reply.begin() + 12, inner_reply.end());
    want.insert(want.end(), inner_reply.begin(), inner_reply.end() - 2);
    EXPECT_EQ(Hex(std::vector<uint8_t>(reply, reply + n)), Hex(want));
}

// The deadline restarts with every chunk: a reply trickling in at 40 ms a
// byte takes far longer than the 300-ms time-out and is still taken.
TEST_F(RtuGateway, TrickleIsAcceptedInGatewayMode) {
    ASSERT_EQ(Open(kSilenceMs, &quiet), 0);
    gw.AddFault(Fault(zvsim::RtuFault::kTrickle, 40));
    EXPECT_EQ(ZVRTU_Restart(quiet), 0);
}

// A gateway reply that comes after the time-out (one frame or two) is
// dropped by the next exchange, which takes its own reply; the later
// replies come 50 ms after their requests. The controller answers in order,
// so the next exchange starts once the late reply is out. All on the
// connection with the short time-out.
TEST_F(RtuGateway, ReplyAfterTheTimeOutIsDroppedByTheNextExchange) {
    using F = zvsim::RtuGatewayFault;
    ASSERT_EQ(Open(kSilenceMs, &quiet), 0);
    const struct {
        const char* what;
        F fault;
    } cases[] = {
        {"one outer frame", F::kNone},
        {"two outer frames", F::kTwoFrames},
    };
    for (const auto& c : cases) {
        gw.SetGatewayFault(c.fault);
        gw.AddFault(Fault(zvsim::RtuFault::kDelay, 500));
        zvsim::RtuFault late = Fault(zvsim::RtuFault::kDelay, 50);
        late.times = 4;
        gw.AddFault(late);
        uint8_t status = 0;
        const size_t written = gw.written();
        EXPECT_EQ(ZVRTU_CheckDeviceStatus(quiet, 1, &status), 2001) << c.what;
        ASSERT_TRUE(gw.WaitWritten(written + 1, 10000)) << c.what << ": the late reply never went out";
        gw.SetGatewayFault(F::kNone);  // the late reply is already built
        for (int i = 0; i < 4; ++i) EXPECT_EQ(ZVRTU_CheckDeviceStatus(quiet, 1, &status), 0) << c.what << ", exchange " << i;
    }
}
