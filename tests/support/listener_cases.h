// The cases every family's message listener must pass, as one
// parameterized suite: a test executable includes this file once and
// instantiates MessageListener with its family inside namespace msgtest:
//   INSTANTIATE_TEST_SUITE_P(V0K, MessageListener, ::testing::Values(Family{
//       "V0K_Message_Start", V0K_Message_Start, V0K_Message_Stop}));
// The executable runs in a private network namespace (the listeners bind on
// any address) and defines ZVIO_LIB_PATH, the shared library for the unload
// case.
#pragma once
#include <dlfcn.h>
#include <fcntl.h>

#include <random>

#include "sim/push.h"
#include "support/message_capture.h"
#include "zvio.h"

namespace msgtest {

struct Family {
    const char* startSymbol;  // the start export's name, for dlsym
    int (*start)(int protocol, uint16_t port, ZV_RAW_CALLBACK callback);
    int (*stop)(int protocol);
};

// What the callbacks received: TCP, UDP, and a second callback.
inline Capture tcpGot, udpGot, otherGot;
inline void OnTcp(uint8_t* d, uint16_t n) { tcpGot.Add(d, n); }
inline void OnUdp(uint8_t* d, uint16_t n) { udpGot.Add(d, n); }
inline void OnOther(uint8_t* d, uint16_t n) { otherGot.Add(d, n); }

class MessageListener : public ::testing::TestWithParam<Family> {
protected:
    void SetUp() override {
        for (Capture* c : {&tcpGot, &udpGot, &otherGot}) c->Clear();
    }
    void TearDown() override {
        GetParam().stop(1);
        GetParam().stop(2);
    }
    // Starts the family's listener on a free port; the port.
    static uint16_t Start(int type, ZV_RAW_CALLBACK cb) {
        return StartOnFreePort([&](int t, uint16_t port) { return GetParam().start(t, port, cb); }, type);
    }
};

TEST_P(MessageListener, SocatPeersReachTheCallbacks) {
    if (!Have("socat")) GTEST_SKIP() << "socat is not installed";
    const uint16_t tcp = Start(1, OnTcp);
    const uint16_t udp = Start(2, OnUdp);
    ASSERT_NE(tcp, 0);
    ASSERT_NE(udp, 0);

    const std::string hello = Scratch("hello", Text("hello"));
    ASSERT_EQ(RunProgram({"socat", "-u", "OPEN:" + hello + ",rdonly", "TCP:127.0.0.1:" + std::to_string(tcp)}), 0);
    ASSERT_TRUE(tcpGot.WaitForBytes(5));
    EXPECT_EQ(tcpGot.Joined(), Text("hello"));

    // A datagram longer than a block reaches the callback cut to 4096 bytes.
    Block big(5000);
    std::mt19937 rng(7);
    for (auto& b : big) b = uint8_t(rng());
    const std::string file = Scratch("big", big);
    ASSERT_EQ(RunProgram({"socat", "-u", "-b", "8192", "OPEN:" + file + ",rdonly",
                          "UDP-SENDTO:127.0.0.1:" + std::to_string(udp)}),
              0);
    ASSERT_TRUE(udpGot.WaitFor(1));
    EXPECT_EQ(udpGot.At(0), Block(big.begin(), big.begin() + 4096));
    std::remove(hello.c_str());
    std::remove(file.c_str());
}

TEST_P(MessageListener, ClientsAreServedInOrderAndDroppedWhenTheyClose) {
    const uint16_t port = Start(1, OnTcp);
    ASSERT_NE(port, 0);
    zvsim::PushSender push;
    const int a = push.Connect(port);
    const int b = push.Connect(port);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    const char* order[] = {"a1", "b1", "a2", "b2", "a3"};
    for (size_t i = 0; i < 5; ++i) {
        ASSERT_TRUE(push.Send(order[i][0] == 'a' ? a : b, Text(order[i])));
        ASSERT_TRUE(tcpGot.WaitFor(i + 1)) << order[i];
    }
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(tcpGot.At(i), Text(order[i]));

    // A client that closes is dropped; the others and newcomers are served.
    push.Disconnect(a);
    const int c = push.Connect(port);
    ASSERT_GE(c, 0);
    ASSERT_TRUE(push.Send(c, Text("c1")));
    ASSERT_TRUE(tcpGot.WaitFor(6));
    ASSERT_TRUE(push.Send(b, Text("b3")));
    ASSERT_TRUE(tcpGot.WaitFor(7));
    EXPECT_EQ(tcpGot.At(5), Text("c1"));
    EXPECT_EQ(tcpGot.At(6), Text("b3"));
}

TEST_P(MessageListener, TypesPortsAndRestart) {
    const Family& f = GetParam();
    EXPECT_EQ(f.start(3, 1, OnTcp), 2006);
    EXPECT_EQ(f.stop(3), 2006);
    EXPECT_EQ(f.stop(0), 2006);

    // A port bound by someone else.
    for (int type : {1, 2}) {
        const int fd = socket(AF_INET, type == 1 ? SOCK_STREAM : SOCK_DGRAM, 0);
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        if (type == 1) listen(fd, 1);
        socklen_t len = sizeof sa;
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        EXPECT_EQ(f.start(type, ntohs(sa.sin_port), OnTcp), 2003) << "type " << type;
        close(fd);
    }

    // A start while running keeps the first callback and port.
    const uint16_t port = Start(1, OnTcp);
    ASSERT_NE(port, 0);
    EXPECT_EQ(f.start(1, uint16_t(port + 1), OnOther), 0);
    {
        zvsim::PushSender push;
        const int a = push.Connect(port);
        ASSERT_GE(a, 0);
        ASSERT_TRUE(push.Send(a, Text("first")));
        ASSERT_TRUE(tcpGot.WaitFor(1));
        push.Disconnect(a);
    }
    EXPECT_EQ(otherGot.Count(), 0u);

    // Once the clients have gone, a stop frees the port for a new start
    // within about a second.
    ASSERT_EQ(f.stop(1), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    int rc = -1;
    while ((rc = f.start(1, port, OnOther)) == 2003 && std::chrono::steady_clock::now() < deadline) {
    }
    ASSERT_EQ(rc, 0);
    zvsim::PushSender push;
    const int b = push.Connect(port);
    ASSERT_GE(b, 0);
    ASSERT_TRUE(push.Send(b, Text("second")));
    ASSERT_TRUE(otherGot.WaitFor(1));
    EXPECT_EQ(otherGot.At(0), Text("second"));
}

TEST_P(MessageListener, DescriptorsAbove1024AndAFullClientTable) {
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
    ASSERT_TRUE(udpGot.WaitFor(1));
    EXPECT_EQ(udpGot.At(0), Text("datagram"));

    // Every one of the 1024 positions taken: a newcomer is closed at once.
    std::vector<int> clients;
    for (int i = 0; i < 1024; ++i) {
        const int c = push.Connect(tcp);
        ASSERT_GE(c, 0) << i;
        ASSERT_TRUE(push.Send(c, Block{uint8_t(i)}));
        clients.push_back(c);
    }
    ASSERT_TRUE(tcpGot.WaitForBytes(1024, 10000));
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
    ASSERT_TRUE(tcpGot.WaitForBytes(1028, 3000));
    for (int fd : held) close(fd);
}

// Unloading the library with both receivers running: they are stopped and
// joined, nothing crashes.
TEST_P(MessageListener, RunningListenerAtUnload) {
    void* lib = dlopen(ZVIO_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using StartFn = int (*)(int, uint16_t, ZV_RAW_CALLBACK);
    auto start = reinterpret_cast<StartFn>(dlsym(lib, GetParam().startSymbol));
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start(1, ProbePort(SOCK_STREAM), OnOther), 0);
    EXPECT_EQ(start(2, ProbePort(SOCK_DGRAM), OnOther), 0);
    EXPECT_EQ(dlclose(lib), 0);
}

}  // namespace msgtest
