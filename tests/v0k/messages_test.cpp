// The V0K message listener (TCP and UDP) and the push-socket binding. The
// executable runs in a private network namespace of its own.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "core/QiraIO.h"
#include "peers/peers.h"
#include "push/PushBind.h"
#include "push/message_peers.h"
#include "sim/push.h"
#include "zvio.h"

namespace {

using namespace zvmsg;

Received got;

void OnTcp(uint8_t* d, uint16_t n) { got.Add(got.tcp, d, n); }
void OnUdp(uint8_t* d, uint16_t n) { got.Add(got.udp, d, n); }
void OnOther(uint8_t* d, uint16_t n) { got.Add(got.other, d, n); }

uint16_t Start(int type, ZV_RAW_CALLBACK cb) { return StartOnFreePort(V0K_Message_Start, type, cb); }

class V0KMessages : public ::testing::Test {
protected:
    void SetUp() override { got.Clear(); }
    void TearDown() override {
        V0K_Message_Stop(1);
        V0K_Message_Stop(2);
        zvio.m_pSelIF = nullptr;
    }
};

TEST_F(V0KMessages, SocatPeersReachTheCallbacks) {
    if (!Have("socat")) GTEST_SKIP() << "socat is not installed";
    SocatHelloAndLongDatagram(V0K_Message_Start, got, OnTcp, OnUdp);
}

TEST_F(V0KMessages, ClientsAreServedInOrderAndDroppedWhenTheyClose) {
    ClientsInOrderAndDropped(V0K_Message_Start, got, OnTcp);
}

TEST_F(V0KMessages, TypesPortsAndRestart) {
    EXPECT_EQ(V0K_Message_Start(3, 1, OnTcp), 2006);
    EXPECT_EQ(V0K_Message_Stop(3), 2006);
    EXPECT_EQ(V0K_Message_Stop(0), 2006);

    // A port bound by someone else.
    for (int type : {1, 2}) {
        const int fd = socket(AF_INET, type == 1 ? SOCK_STREAM : SOCK_DGRAM, 0);
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        if (type == 1) listen(fd, 1);
        socklen_t len = sizeof sa;
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        EXPECT_EQ(V0K_Message_Start(type, ntohs(sa.sin_port), OnTcp), 2003) << "type " << type;
        close(fd);
    }

    // A start while running keeps the first callback and port.
    const uint16_t port = Start(1, OnTcp);
    ASSERT_NE(port, 0);
    EXPECT_EQ(V0K_Message_Start(1, uint16_t(port + 1), OnOther), 0);
    {
        zvsim::PushSender push;
        const int a = push.Connect(port);
        ASSERT_GE(a, 0);
        ASSERT_TRUE(push.Send(a, Text("first")));
        ASSERT_TRUE(got.WaitFor(got.tcp, 1));
        push.Disconnect(a);
    }
    EXPECT_TRUE(got.other.empty());

    // Once the clients have gone, a stop frees the port for a new start.
    ASSERT_EQ(V0K_Message_Stop(1), 0);
    ASSERT_EQ(V0K_Message_Start(1, port, OnOther), 0);
    zvsim::PushSender push;
    const int b = push.Connect(port);
    ASSERT_GE(b, 0);
    ASSERT_TRUE(push.Send(b, Text("second")));
    ASSERT_TRUE(got.WaitFor(got.other, 1));
    EXPECT_EQ(got.other[0], Text("second"));
}

// Raises the descriptor limit to at least n; false (with the reason) when
// the system refuses it for lack of privilege.
bool RaiseFileLimit(rlim_t n, std::string* why) {
    rlimit lim;
    getrlimit(RLIMIT_NOFILE, &lim);
    if (lim.rlim_cur >= n) return true;
    if (lim.rlim_max < n) lim.rlim_max = n;
    lim.rlim_cur = n;
    if (setrlimit(RLIMIT_NOFILE, &lim) == 0) return true;
    *why = std::string("cannot raise RLIMIT_NOFILE: ") + std::strerror(errno);
    return false;
}

TEST_F(V0KMessages, DescriptorsAbove1024AndAFullClientTable) {
    std::string why;
    if (!RaiseFileLimit(4096, &why)) {
        if (errno == EPERM || errno == EACCES) GTEST_SKIP() << why;
        FAIL() << why;
    }
    std::vector<int> held;
    for (int i = 0; i < 1100; ++i) held.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_GE(held.back(), 1024);

    const uint16_t udp = Start(2, OnUdp);
    const uint16_t tcp = Start(1, OnTcp);
    ASSERT_NE(udp, 0);
    ASSERT_NE(tcp, 0);
    zvsim::PushSender push;
    ASSERT_TRUE(push.SendDatagram(udp, Text("datagram")));
    ASSERT_TRUE(got.WaitFor(got.udp, 1));
    EXPECT_EQ(got.udp[0], Text("datagram"));

    // Every one of the 1024 positions taken: a newcomer is closed at once.
    std::vector<int> clients;
    for (int i = 0; i < 1024; ++i) {
        const int c = push.Connect(tcp);
        ASSERT_GE(c, 0) << i;
        ASSERT_TRUE(push.Send(c, Block{uint8_t(i)}));
        clients.push_back(c);
    }
    ASSERT_TRUE(got.WaitForBytes(got.tcp, 1024, 10000));
    const int extra = push.Connect(tcp);
    ASSERT_GE(extra, 0);
    EXPECT_TRUE(push.WaitPeerClosed(extra, 3000));
    // A freed position serves the next client.
    push.Disconnect(clients[10]);
    push.Disconnect(clients.back());
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int next = push.Connect(tcp);
        ASSERT_GE(next, 0);
        ASSERT_TRUE(push.Send(next, Text("late")));
        if (!push.WaitPeerClosed(next, 100)) break;  // accepted and kept
    }
    ASSERT_TRUE(got.WaitForBytes(got.tcp, 1028, 3000));
    for (int fd : held) close(fd);
}

TEST_F(V0KMessages, SelectedInterfaceAddressOnly) {
    if (!Have("ip")) GTEST_SKIP() << "ip (iproute2) is not installed";
    ASSERT_EQ(RunProgram({"ip", "addr", "add", "10.77.2.1/32", "dev", "lo"}), 0);
    std::memset(&zvio.m_SelIF, 0, sizeof zvio.m_SelIF);
    std::strcpy(zvio.m_SelIF.szIP, "10.77.2.1");
    std::strcpy(zvio.m_SelIF.szName, "lo");
    zvio.m_pSelIF = &zvio.m_SelIF;

    const uint16_t tcp = Start(1, OnTcp);
    const uint16_t udp = Start(2, OnUdp);
    ASSERT_NE(tcp, 0);
    ASSERT_NE(udp, 0);
    zvsim::PushSender selected("10.77.2.1"), loopback("127.0.0.1");
    const int c = selected.Connect(tcp);
    ASSERT_GE(c, 0);
    ASSERT_TRUE(selected.Send(c, Text("tcp")));
    ASSERT_TRUE(got.WaitFor(got.tcp, 1));
    EXPECT_LT(loopback.Connect(tcp), 0);
    // Sent first, so it would arrive first had it been taken.
    ASSERT_TRUE(loopback.SendDatagram(udp, Text("elsewhere")));
    ASSERT_TRUE(selected.SendDatagram(udp, Text("here")));
    ASSERT_TRUE(got.WaitFor(got.udp, 1));
    EXPECT_EQ(got.udp[0], Text("here"));
    selected.Disconnect(c);
    V0K_Message_Stop(1);
    V0K_Message_Stop(2);

    // Unselected, every address of the host takes blocks.
    zvio.m_pSelIF = nullptr;
    got.Clear();
    const uint16_t any = Start(1, OnTcp);
    ASSERT_NE(any, 0);
    zvsim::PushSender other("10.77.2.1");
    const int d = loopback.Connect(any);
    const int e = other.Connect(any);
    ASSERT_GE(d, 0);
    ASSERT_GE(e, 0);
    ASSERT_TRUE(loopback.Send(d, Text("x")));
    ASSERT_TRUE(other.Send(e, Text("y")));
    EXPECT_TRUE(got.WaitFor(got.tcp, 2));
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

TEST(V0KMessagesUnload, RunningListenerAtUnload) {
    void* lib = dlopen(ZVIO_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using StartFn = int (*)(int, uint16_t, ZV_RAW_CALLBACK);
    auto start = reinterpret_cast<StartFn>(dlsym(lib, "V0K_Message_Start"));
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start(1, ProbePort(SOCK_STREAM), OnOther), 0);
    EXPECT_EQ(start(2, ProbePort(SOCK_DGRAM), OnOther), 0);
    EXPECT_EQ(dlclose(lib), 0);
}

}  // namespace
