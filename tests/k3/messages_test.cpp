// The 3K message listener (TCP and UDP): the cases of every family's
// listener, and the 3K row beside the V0K row. The executable runs in a
// private network namespace of its own.
#include <gtest/gtest.h>

#include "support/listener_cases.h"

namespace msgtest {
INSTANTIATE_TEST_SUITE_P(K3, MessageListener,
                         ::testing::Values(Family{"Message3K_Start", Message3K_Start, Message3K_Stop}));
}  // namespace msgtest

namespace {

using msgtest::Capture;
using msgtest::Text;

Capture v0k;
void OnV0K(uint8_t* d, uint16_t n) { v0k.Add(d, n); }

// The 3K and V0K rows side by side: each callback gets its own blocks, and
// a 3K stop closes the 3K listener and its clients while the V0K listener
// serves on.
TEST(K3Messages, FamiliesApart) {
    using msgtest::tcpGot;
    using msgtest::udpGot;
    const auto start3K = [](ZV_RAW_CALLBACK cb) {
        return [cb](int t, uint16_t port) { return Message3K_Start(t, port, cb); };
    };
    const uint16_t k3 = msgtest::StartOnFreePort(start3K(msgtest::OnTcp), 1);
    const uint16_t k3udp = msgtest::StartOnFreePort(start3K(msgtest::OnUdp), 2);
    const uint16_t unit =
        msgtest::StartOnFreePort([](int t, uint16_t port) { return V0K_Message_Start(t, port, OnV0K); }, 1);
    ASSERT_NE(k3, 0);
    ASSERT_NE(k3udp, 0);
    ASSERT_NE(unit, 0);
    zvsim::PushSender push;
    const int a = push.Connect(k3), b = push.Connect(unit);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_TRUE(push.Send(a, Text("to 3K")));
    ASSERT_TRUE(push.Send(b, Text("to V0K")));
    ASSERT_TRUE(push.SendDatagram(k3udp, Text("3K datagram")));
    ASSERT_TRUE(tcpGot.WaitFor(1));
    ASSERT_TRUE(v0k.WaitFor(1));
    ASSERT_TRUE(udpGot.WaitFor(1));
    EXPECT_EQ(tcpGot.At(0), Text("to 3K"));
    EXPECT_EQ(v0k.At(0), Text("to V0K"));
    EXPECT_EQ(udpGot.At(0), Text("3K datagram"));
    EXPECT_EQ(tcpGot.Count(), 1u);
    EXPECT_EQ(v0k.Count(), 1u);

    // The clients see EOF and the listener goes, within 1.5 s of the stop.
    ASSERT_EQ(Message3K_Stop(1), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    EXPECT_TRUE(push.WaitPeerClosed(a, 1500));
    bool refused = false;
    while (!refused && std::chrono::steady_clock::now() < deadline) {
        const int late = push.Connect(k3);
        refused = late < 0;
        if (!refused) push.WaitPeerClosed(late, 100);
    }
    EXPECT_TRUE(refused);
    ASSERT_TRUE(push.Send(b, Text("still V0K")));
    ASSERT_TRUE(v0k.WaitFor(2));
    EXPECT_EQ(v0k.At(1), Text("still V0K"));

    Message3K_Stop(2);
    V0K_Message_Stop(1);
}

}  // namespace
