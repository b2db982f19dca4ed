// The simulated RTU controller's own rules: bad frames are dropped, replies
// echo sequence and function code, and a description line starts one.
#include <gtest/gtest.h>

#include <sstream>

#include "raw_client.h"
#include "sim/rtu_controller.h"
#include "sim/site.h"

using simtest::Bytes;
using zvsim::RtuController;

// Flipping every bit of the bad frame's last byte spoils it, so the test expects no reply within
// 100 ms, and dev.log() to count only the good frame.
TEST(RtuSim, BadFramesAreDroppedAndGoodOnesAnswered) {
    RtuController dev("127.0.0.67");
    ASSERT_TRUE(dev.Start());
    simtest::RawClient c;
    ASSERT_TRUE(c.Connect(dev.addr(), dev.port()));
    Bytes bad = RtuController::BuildFrame(3, 30002, {});
    bad.back() ^= 0xFF;
    ASSERT_TRUE(c.Send(bad));
    EXPECT_TRUE(c.RecvOnce(100).empty());
    ASSERT_TRUE(c.Send(RtuController::BuildFrame(4, 30004, {7})));
    EXPECT_EQ(c.Recv(18, 2000), RtuController::BuildFrame(4, 30004, {0, 0, 7, 0}));
    ASSERT_EQ(dev.log().size(), 1u);
    // raw(1) keeps every byte received on connection 1, the dropped frame included; the 16- and
    // 18-byte reads show a frame is 14 bytes plus its data, so the one-byte good frame adds 15 to
    // the bad frame's 14.
    EXPECT_EQ(dev.raw(1).size(), bad.size() + 15);
}

TEST(RtuSim, DescriptionLine) {
    // Both lines give port 0, and the client then connects to rtu->port(), so the port is read
    // back after Start rather than fixed.
    std::istringstream in("device 127.0.0.67 0 box\n  rtu 127.0.0.67 port=0\n");
    zvsim::Site site;
    std::string err;
    ASSERT_TRUE(site.Load(in, &err)) << err;
    ASSERT_TRUE(site.Start(&err)) << err;
    RtuController* rtu = site.entries()[0].rtu.get();
    ASSERT_NE(rtu, nullptr);
    simtest::RawClient c;
    ASSERT_TRUE(c.Connect("127.0.0.67", rtu->port()));
    ASSERT_TRUE(c.Send(RtuController::BuildFrame(0, 30002, {})));
    EXPECT_EQ(c.Recv(16, 2000), RtuController::BuildFrame(0, 30002, {0, 0}));
    site.Stop();
    // One text names an rtu address other than its device's, the other a port that is not a
    // number; Load is expected to refuse both.
    for (const char* bad : {"device 127.0.0.67 0\n  rtu 10.0.0.1\n", "device 127.0.0.67 0\n  rtu 127.0.0.67 port=x\n"}) {
        std::istringstream b(bad);
        zvsim::Site s;
        EXPECT_FALSE(s.Load(b, &err)) << bad;
    }
}
