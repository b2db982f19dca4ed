// The 73K adapters' message listener (TCP and UDP): the cases of every
// family's listener, and the 73K row beside the V0K row. The executable runs
// in a private network namespace of its own.
#include <gtest/gtest.h>

#include "support/listener_cases.h"

namespace msgtest {
INSTANTIATE_TEST_SUITE_P(K73, MessageListener,
                         ::testing::Values(Family{"K73_Message_Start", K73_Message_Start, K73_Message_Stop}));
}  // namespace msgtest

namespace {

using msgtest::Capture;
using msgtest::Text;

Capture unitTcp, unitUdp;
void OnUnitTcp(uint8_t* d, uint16_t n) { unitTcp.Add(d, n); }
void OnUnitUdp(uint8_t* d, uint16_t n) { unitUdp.Add(d, n); }

// The 73K and V0K rows side by side: each callback gets only its own blocks.
TEST(K73Messages, EachFamilyGetsOnlyItsOwnBlocks) {
    using msgtest::tcpGot;
    using msgtest::udpGot;
    tcpGot.Clear();
    udpGot.Clear();
    const auto adapter = [](ZV_RAW_CALLBACK cb) {
        return [cb](int t, uint16_t port) { return K73_Message_Start(t, port, cb); };
    };
    const auto unit = [](ZV_RAW_CALLBACK cb) {
        return [cb](int t, uint16_t port) { return V0K_Message_Start(t, port, cb); };
    };
    const uint16_t k73Tcp = msgtest::StartOnFreePort(adapter(msgtest::OnTcp), 1);
    const uint16_t k73Udp = msgtest::StartOnFreePort(adapter(msgtest::OnUdp), 2);
    const uint16_t v0kTcp = msgtest::StartOnFreePort(unit(OnUnitTcp), 1);
    const uint16_t v0kUdp = msgtest::StartOnFreePort(unit(OnUnitUdp), 2);
    ASSERT_TRUE(k73Tcp && k73Udp && v0kTcp && v0kUdp);

    zvsim::PushSender push;
    const int toK73 = push.Connect(k73Tcp);
    const int toV0K = push.Connect(v0kTcp);
    ASSERT_GE(toK73, 0);
    ASSERT_GE(toV0K, 0);
    ASSERT_TRUE(push.Send(toK73, Text("adapter")));
    ASSERT_TRUE(push.Send(toV0K, Text("unit")));
    ASSERT_TRUE(push.SendDatagram(k73Udp, Text("adapter datagram")));
    ASSERT_TRUE(push.SendDatagram(v0kUdp, Text("unit datagram")));
    ASSERT_TRUE(tcpGot.WaitFor(1));
    ASSERT_TRUE(unitTcp.WaitFor(1));
    ASSERT_TRUE(udpGot.WaitFor(1));
    ASSERT_TRUE(unitUdp.WaitFor(1));
    EXPECT_EQ(tcpGot.At(0), Text("adapter"));
    EXPECT_EQ(unitTcp.At(0), Text("unit"));
    EXPECT_EQ(udpGot.At(0), Text("adapter datagram"));
    EXPECT_EQ(unitUdp.At(0), Text("unit datagram"));
    EXPECT_EQ(tcpGot.Count() + udpGot.Count(), 2u);
    EXPECT_EQ(unitTcp.Count() + unitUdp.Count(), 2u);

    for (int type : {1, 2}) {
        K73_Message_Stop(type);
        V0K_Message_Stop(type);
    }
}

}  // namespace
