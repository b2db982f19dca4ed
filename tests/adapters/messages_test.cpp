// The 73K adapters' message listener (TCP and UDP), beside the V0K one. The
// executable runs in a private network namespace of its own.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "push/message_peers.h"
#include "sim/push.h"
#include "zvio.h"

namespace {

using namespace zvmsg;

Received got, v0k;

void OnTcp(uint8_t* d, uint16_t n) { got.Add(got.tcp, d, n); }
void OnUdp(uint8_t* d, uint16_t n) { got.Add(got.udp, d, n); }
void OnOther(uint8_t* d, uint16_t n) { got.Add(got.other, d, n); }
void OnV0KTcp(uint8_t* d, uint16_t n) { v0k.Add(v0k.tcp, d, n); }
void OnV0KUdp(uint8_t* d, uint16_t n) { v0k.Add(v0k.udp, d, n); }

uint16_t Start(int type, ZV_RAW_CALLBACK cb) { return StartOnFreePort(K73_Message_Start, type, cb); }

class K73Messages : public ::testing::Test {
protected:
    void SetUp() override {
        got.Clear();
        v0k.Clear();
    }
    void TearDown() override {
        K73_Message_Stop(1);
        K73_Message_Stop(2);
        V0K_Message_Stop(1);
        V0K_Message_Stop(2);
    }
};

TEST_F(K73Messages, SocatPeersReachTheCallbacks) {
    if (!Have("socat")) GTEST_SKIP() << "socat is not installed";
    SocatHelloAndLongDatagram(K73_Message_Start, got, OnTcp, OnUdp);
}

TEST_F(K73Messages, ClientsAreServedInOrderAndDroppedWhenTheyClose) {
    ClientsInOrderAndDropped(K73_Message_Start, got, OnTcp);
}

TEST_F(K73Messages, OtherTypesAreRefused) {
    EXPECT_EQ(K73_Message_Start(3, ProbePort(SOCK_STREAM), OnTcp), 2006);
    EXPECT_EQ(K73_Message_Start(0, ProbePort(SOCK_STREAM), OnTcp), 2006);
    EXPECT_EQ(K73_Message_Stop(3), 2006);
}

TEST_F(K73Messages, EachFamilyGetsOnlyItsOwnBlocks) {
    const uint16_t k73Tcp = Start(1, OnTcp);
    const uint16_t k73Udp = Start(2, OnUdp);
    const uint16_t v0kTcp = StartOnFreePort(V0K_Message_Start, 1, OnV0KTcp);
    const uint16_t v0kUdp = StartOnFreePort(V0K_Message_Start, 2, OnV0KUdp);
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
    ASSERT_TRUE(got.WaitForBytes(got.tcp, 7));
    ASSERT_TRUE(v0k.WaitForBytes(v0k.tcp, 4));
    ASSERT_TRUE(got.WaitFor(got.udp, 1));
    ASSERT_TRUE(v0k.WaitFor(v0k.udp, 1));
    EXPECT_EQ(got.Joined(got.tcp), Text("adapter"));
    EXPECT_EQ(v0k.Joined(v0k.tcp), Text("unit"));
    EXPECT_EQ(got.udp, std::vector<Block>{Text("adapter datagram")});
    EXPECT_EQ(v0k.udp, std::vector<Block>{Text("unit datagram")});
    push.Disconnect(toK73);
    push.Disconnect(toV0K);
}

TEST_F(K73Messages, StartWhileRunningKeepsTheFirstAndAStopFreesThePort) {
    const uint16_t port = Start(1, OnTcp);
    ASSERT_NE(port, 0);
    EXPECT_EQ(K73_Message_Start(1, uint16_t(port + 1), OnOther), 0);
    {
        zvsim::PushSender push;
        const int a = push.Connect(port);
        ASSERT_GE(a, 0);
        ASSERT_TRUE(push.Send(a, Text("first")));
        ASSERT_TRUE(got.WaitFor(got.tcp, 1));
        push.Disconnect(a);  // the client closes first: no TIME_WAIT on the listener's side
    }
    EXPECT_TRUE(got.other.empty());

    ASSERT_EQ(K73_Message_Stop(1), 0);
    const auto stopped = std::chrono::steady_clock::now();
    int rc = 2003;
    while (rc == 2003 && std::chrono::steady_clock::now() - stopped < std::chrono::milliseconds(1500)) {
        rc = K73_Message_Start(1, port, OnOther);
        if (rc == 2003) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(rc, 0) << "the port stayed bound after the stop";
    zvsim::PushSender push;
    const int b = push.Connect(port);
    ASSERT_GE(b, 0);
    ASSERT_TRUE(push.Send(b, Text("second")));
    ASSERT_TRUE(got.WaitFor(got.other, 1));
    EXPECT_EQ(got.other[0], Text("second"));
}

TEST(K73MessagesUnload, RunningListenerAtUnload) {
    void* lib = dlopen(ZVIO_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto start = reinterpret_cast<StartFn>(dlsym(lib, "K73_Message_Start"));
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start(1, ProbePort(SOCK_STREAM), OnOther), 0);
    EXPECT_EQ(start(2, ProbePort(SOCK_DGRAM), OnOther), 0);
    EXPECT_EQ(dlclose(lib), 0);
}

}  // namespace
