// The V0K message listener (TCP and UDP) and the push-socket binding. The
// executable runs in a private network namespace of its own.
#include <gtest/gtest.h>

#include <cstring>

#include "core/QiraIO.h"
#include "push/PushBind.h"
#include "support/listener_cases.h"

namespace msgtest {
INSTANTIATE_TEST_SUITE_P(V0K, MessageListener,
                         ::testing::Values(Family{"V0K_Message_Start", V0K_Message_Start, V0K_Message_Stop}));
}  // namespace msgtest

namespace {

using msgtest::RunProgram;
using msgtest::Text;

// Starts the listener on a free port (probe, retry on 2003); the port.
uint16_t Start(int type, ZV_RAW_CALLBACK cb) {
    return msgtest::StartOnFreePort([&](int t, uint16_t port) { return V0K_Message_Start(t, port, cb); }, type);
}

class V0KMessages : public ::testing::Test {
protected:
    void SetUp() override {
        msgtest::tcpGot.Clear();
        msgtest::udpGot.Clear();
    }
    void TearDown() override {
        V0K_Message_Stop(1);
        V0K_Message_Stop(2);
        zvio.m_pSelIF = nullptr;
    }
};

TEST_F(V0KMessages, SelectedInterfaceAddressOnly) {
    if (!msgtest::Have("ip")) GTEST_SKIP() << "ip (iproute2) is not installed";
    ASSERT_EQ(RunProgram({"ip", "addr", "add", "10.77.2.1/32", "dev", "lo"}), 0);
    std::memset(&zvio.m_SelIF, 0, sizeof zvio.m_SelIF);
    std::strcpy(zvio.m_SelIF.szIP, "10.77.2.1");
    std::strcpy(zvio.m_SelIF.szName, "lo");
    zvio.m_pSelIF = &zvio.m_SelIF;

    const uint16_t tcp = Start(1, msgtest::OnTcp);
    const uint16_t udp = Start(2, msgtest::OnUdp);
    ASSERT_NE(tcp, 0);
    ASSERT_NE(udp, 0);
    zvsim::PushSender selected("10.77.2.1"), loopback("127.0.0.1");
    const int c = selected.Connect(tcp);
    ASSERT_GE(c, 0);
    ASSERT_TRUE(selected.Send(c, Text("tcp")));
    ASSERT_TRUE(msgtest::tcpGot.WaitFor(1));
    EXPECT_LT(loopback.Connect(tcp), 0);
    // Sent first, so it would arrive first had it been taken.
    ASSERT_TRUE(loopback.SendDatagram(udp, Text("elsewhere")));
    ASSERT_TRUE(selected.SendDatagram(udp, Text("here")));
    ASSERT_TRUE(msgtest::udpGot.WaitFor(1));
    EXPECT_EQ(msgtest::udpGot.At(0), Text("here"));
    selected.Disconnect(c);
    V0K_Message_Stop(1);
    V0K_Message_Stop(2);

    // Unselected, every address of the host takes blocks.
    zvio.m_pSelIF = nullptr;
    msgtest::tcpGot.Clear();
    const uint16_t any = Start(1, msgtest::OnTcp);
    ASSERT_NE(any, 0);
    zvsim::PushSender other("10.77.2.1");
    const int d = loopback.Connect(any);
    const int e = other.Connect(any);
    ASSERT_GE(d, 0);
    ASSERT_GE(e, 0);
    ASSERT_TRUE(loopback.Send(d, Text("x")));
    ASSERT_TRUE(other.Send(e, Text("y")));
    EXPECT_TRUE(msgtest::tcpGot.WaitFor(2));
}

TEST_F(V0KMessages, AddressReuseOnlyWhenAsked) {
    // A listener that closed its client first leaves the port in TIME_WAIT.
    const int fd = zv::BindPushSocket(SOCK_STREAM, 0, true);
    ASSERT_EQ(listen(fd, 4), 0);
    sockaddr_in sa = {};
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    const uint16_t port = ntohs(sa.sin_port);
    zvsim::PushSender push;
    const int c = push.Connect(port);
    ASSERT_GE(c, 0);
    const int accepted = accept(fd, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    close(accepted);
    ASSERT_TRUE(push.WaitPeerClosed(c, 2000));
    push.Disconnect(c);
    close(fd);

    int code = 0;
    try {
        close(zv::BindPushSocket(SOCK_STREAM, port, false));
    } catch (int e) {
        code = e;
    }
    EXPECT_EQ(code, 2003);
    int again = -1;
    EXPECT_NO_THROW(again = zv::BindPushSocket(SOCK_STREAM, port, true));
    if (again >= 0) close(again);
}

}  // namespace
