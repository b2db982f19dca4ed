// The 3K message listener (TCP and UDP) beside the V0K one. The executable
// runs in a private network namespace of its own.
#include <dlfcn.h>
#include <fcntl.h>

#include <random>

#include "core/QiraIO.h"
#include "sim/push.h"
#include "support/message_capture.h"
#include "zvio.h"

namespace {

using msgtest::Block;
using msgtest::Capture;
using msgtest::Text;

Capture tcp3k, udp3k, other3k, v0k;

void OnTcp(uint8_t* d, uint16_t n) { tcp3k.Add(d, n); }
void OnUdp(uint8_t* d, uint16_t n) { udp3k.Add(d, n); }
void OnOther(uint8_t* d, uint16_t n) { other3k.Add(d, n); }
void OnV0K(uint8_t* d, uint16_t n) { v0k.Add(d, n); }

uint16_t Start3K(int type, ZV_RAW_CALLBACK cb) {
    return msgtest::StartOnFreePort([&](int t, uint16_t port) { return Message3K_Start(t, port, cb); }, type);
}

class K3Messages : public ::testing::Test {
protected:
    void SetUp() override {
        for (Capture* c : {&tcp3k, &udp3k, &other3k, &v0k}) c->Clear();
    }
    void TearDown() override {
        Message3K_Stop(1);
        Message3K_Stop(2);
        V0K_Message_Stop(1);
        V0K_Message_Stop(2);
    }
};

TEST_F(K3Messages, SocatPeersReachTheCallbacks) {
    if (!msgtest::Have("socat")) GTEST_SKIP() << "socat is not installed";
    const uint16_t tcp = Start3K(1, OnTcp);
    const uint16_t udp = Start3K(2, OnUdp);
    ASSERT_NE(tcp, 0);
    ASSERT_NE(udp, 0);

    const std::string hello = msgtest::Scratch("hello", Text("hello"));
    ASSERT_EQ(msgtest::RunProgram({"socat", "-u", "OPEN:" + hello + ",rdonly", "TCP:127.0.0.1:" + std::to_string(tcp)}), 0);
    ASSERT_TRUE(tcp3k.WaitForBytes(5));
    EXPECT_EQ(tcp3k.Joined(), Text("hello"));

    Block big(5000);
    std::mt19937 rng(11);
    for (auto& b : big) b = uint8_t(rng());
    const std::string file = msgtest::Scratch("big", big);
    ASSERT_EQ(msgtest::RunProgram({"socat", "-u", "-b", "8192", "OPEN:" + file + ",rdonly",
                                   "UDP-SENDTO:127.0.0.1:" + std::to_string(udp)}),
              0);
    ASSERT_TRUE(udp3k.WaitFor(1));
    EXPECT_EQ(udp3k.At(0), Block(big.begin(), big.begin() + 4096));
    std::remove(hello.c_str());
    std::remove(file.c_str());
}

TEST_F(K3Messages, ClientsInOrderAndDroppedWhenTheyClose) {
    const uint16_t port = Start3K(1, OnTcp);
    ASSERT_NE(port, 0);
    zvsim::PushSender push;
    const int a = push.Connect(port), b = push.Connect(port);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    const char* order[] = {"a1", "b1", "a2", "b2", "a3"};
    for (size_t i = 0; i < 5; ++i) {
        ASSERT_TRUE(push.Send(order[i][0] == 'a' ? a : b, Text(order[i])));
        ASSERT_TRUE(tcp3k.WaitFor(i + 1)) << order[i];
    }
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(tcp3k.At(i), Text(order[i]));

    push.Disconnect(a);
    const int c = push.Connect(port);
    ASSERT_GE(c, 0);
    ASSERT_TRUE(push.Send(c, Text("c1")));
    ASSERT_TRUE(tcp3k.WaitFor(6));
    ASSERT_TRUE(push.Send(b, Text("b3")));
    ASSERT_TRUE(tcp3k.WaitFor(7));
    EXPECT_EQ(tcp3k.At(5), Text("c1"));
    EXPECT_EQ(tcp3k.At(6), Text("b3"));
}

TEST_F(K3Messages, TypesBoundPortsAndAStartWhileRunning) {
    EXPECT_EQ(Message3K_Start(3, 1, OnTcp), 2006);
    EXPECT_EQ(Message3K_Stop(3), 2006);
    EXPECT_EQ(Message3K_Stop(0), 2006);

    for (int type : {1, 2}) {
        const int fd = socket(AF_INET, type == 1 ? SOCK_STREAM : SOCK_DGRAM, 0);
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        if (type == 1) listen(fd, 1);
        socklen_t len = sizeof sa;
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        EXPECT_EQ(Message3K_Start(type, ntohs(sa.sin_port), OnTcp), 2003) << "type " << type;
        close(fd);
    }

    const uint16_t port = Start3K(1, OnTcp);
    ASSERT_NE(port, 0);
    EXPECT_EQ(Message3K_Start(1, uint16_t(port + 1), OnOther), 0);
    zvsim::PushSender push;
    const int a = push.Connect(port);
    ASSERT_GE(a, 0);
    ASSERT_TRUE(push.Send(a, Text("first")));
    ASSERT_TRUE(tcp3k.WaitFor(1));
    EXPECT_EQ(other3k.Count(), 0u);
}

TEST_F(K3Messages, DescriptorsAbove1024) {
    std::string why;
    if (!msgtest::RaiseFileLimit(4096, &why)) {
        if (errno == EPERM || errno == EACCES) GTEST_SKIP() << why;
        FAIL() << why;
    }
    std::vector<int> held;
    for (int i = 0; i < 1100; ++i) held.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_GE(held.back(), 1024);

    const uint16_t udp = Start3K(2, OnUdp);
    const uint16_t tcp = Start3K(1, OnTcp);
    ASSERT_NE(udp, 0);
    ASSERT_NE(tcp, 0);
    zvsim::PushSender push;
    ASSERT_TRUE(push.SendDatagram(udp, Text("datagram")));
    ASSERT_TRUE(udp3k.WaitFor(1));
    EXPECT_EQ(udp3k.At(0), Text("datagram"));
    std::vector<int> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(push.Connect(tcp));
        ASSERT_GE(clients.back(), 0);
        ASSERT_TRUE(push.Send(clients.back(), Block{uint8_t('0' + i)}));
    }
    ASSERT_TRUE(tcp3k.WaitForBytes(3));
    for (int fd : held) close(fd);
}

// The 3K and V0K rows side by side: each callback gets its own blocks, and
// a 3K stop leaves the V0K listener serving.
TEST_F(K3Messages, FamiliesApart) {
    const uint16_t k3 = Start3K(1, OnTcp);
    const uint16_t k3udp = Start3K(2, OnUdp);
    const uint16_t unit = msgtest::StartOnFreePort(
        [](int t, uint16_t port) { return V0K_Message_Start(t, port, OnV0K); }, 1);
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
    ASSERT_TRUE(tcp3k.WaitFor(1));
    ASSERT_TRUE(v0k.WaitFor(1));
    ASSERT_TRUE(udp3k.WaitFor(1));
    EXPECT_EQ(tcp3k.At(0), Text("to 3K"));
    EXPECT_EQ(v0k.At(0), Text("to V0K"));
    EXPECT_EQ(udp3k.At(0), Text("3K datagram"));
    EXPECT_EQ(tcp3k.Count(), 1u);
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
}

// Clients gone first, then a stop: the port takes a new start within about
// a second.
TEST_F(K3Messages, RestartOnTheSamePort) {
    const uint16_t port = Start3K(1, OnTcp);
    ASSERT_NE(port, 0);
    {
        zvsim::PushSender push;
        const int a = push.Connect(port);
        ASSERT_GE(a, 0);
        ASSERT_TRUE(push.Send(a, Text("one")));
        ASSERT_TRUE(tcp3k.WaitFor(1));
        push.Disconnect(a);
    }
    ASSERT_EQ(Message3K_Stop(1), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    int rc = -1;
    while ((rc = Message3K_Start(1, port, OnOther)) == 2003 && std::chrono::steady_clock::now() < deadline) {
        // The receiver is closing its sockets: the next start joins it.
    }
    ASSERT_EQ(rc, 0);
    zvsim::PushSender push;
    const int b = push.Connect(port);
    ASSERT_GE(b, 0);
    ASSERT_TRUE(push.Send(b, Text("two")));
    ASSERT_TRUE(other3k.WaitFor(1));
    EXPECT_EQ(other3k.At(0), Text("two"));
}

TEST(K3MessagesUnload, RunningListenerAtUnload) {
    void* lib = dlopen(ZVIO_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using StartFn = int (*)(int, uint16_t, ZV_RAW_CALLBACK);
    auto start = reinterpret_cast<StartFn>(dlsym(lib, "Message3K_Start"));
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start(1, msgtest::ProbePort(SOCK_STREAM), OnOther), 0);
    EXPECT_EQ(start(2, msgtest::ProbePort(SOCK_DGRAM), OnOther), 0);
    EXPECT_EQ(dlclose(lib), 0);
}

}  // namespace
