// The message listeners of the 3K, 73K and V0K families running together,
// bound to the selected interface, and unloaded with the PGM service
// without a stop. Runs in a private network namespace (tests/nsrun.sh).
#include <dlfcn.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "push/tag_fixture.h"
#include "sim/pgmdev.h"
#include "support/message_capture.h"
#include "zvio.h"

namespace {

using msgtest::Block;
using msgtest::Capture;
using msgtest::RunProgram;

// Index 2*i holds family i's TCP blocks and 2*i+1 its UDP blocks, matching the order of kFamilies
// and the callbacks below.
Capture g_cap[6];  // 3K TCP, 3K UDP, 73K TCP, 73K UDP, V0K TCP, V0K UDP
// The callback type has no context argument, so each capture needs its own plain function to reach
// its slot.
void On0(uint8_t* d, uint16_t n) { g_cap[0].Add(d, n); }
void On1(uint8_t* d, uint16_t n) { g_cap[1].Add(d, n); }
void On2(uint8_t* d, uint16_t n) { g_cap[2].Add(d, n); }
void On3(uint8_t* d, uint16_t n) { g_cap[3].Add(d, n); }
void On4(uint8_t* d, uint16_t n) { g_cap[4].Add(d, n); }
void On5(uint8_t* d, uint16_t n) { g_cap[5].Add(d, n); }

using StartFn = int (*)(int, uint16_t, ZV_RAW_CALLBACK);
using StopFn = int (*)(int);
// One listener family: its entry points and the callbacks that record its TCP (type 1) and UDP
// (type 2) blocks.
struct Family {
    const char* name;
    StartFn start;
    StopFn stop;
    ZV_RAW_CALLBACK tcp, udp;
};
const Family kFamilies[] = {
    {"3K", Message3K_Start, Message3K_Stop, On0, On1},
    {"73K", K73_Message_Start, K73_Message_Stop, On2, On3},
    {"V0K", V0K_Message_Start, V0K_Message_Stop, On4, On5},
};

// A TCP client from 127.0.0.1 to port; -1 when it cannot connect.
int Client(const char* host, uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    inet_pton(AF_INET, host, &sa.sin_addr);
    // A refused or unreachable connect closes the socket and returns -1;
    // ListenersTakeOnlyTheSelectedAddress relies on this to show that an address is not served.
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool SendUdp(const char* host, uint16_t port, const Block& b) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    inet_pton(AF_INET, host, &sa.sin_addr);
    // True only when the whole datagram was handed to the kernel; it says nothing about whether a
    // listener received it.
    const bool ok = sendto(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == ssize_t(b.size());
    close(fd);
    return ok;
}

class PushMessages : public ::testing::Test {
protected:
    void SetUp() override {
        for (Capture& c : g_cap) c.Clear();
    }
    // Both transports of every family are stopped, including ones this test never started; return
    // codes are ignored.
    void TearDown() override {
        for (const Family& f : kFamilies) {
            f.stop(1);
            f.stop(2);
        }
        // Clears the interface selection set by ListenersTakeOnlyTheSelectedAddress so that later
        // tests' listeners are not bound to its address.
        zvio.m_pSelIF = nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the receivers leave their slices
    }
    uint16_t Start(const Family& f, int type) {
        // The callback is chosen by type: 1 gets the family's TCP recorder, anything else its UDP
        // one.
        return msgtest::StartOnFreePort([&](int t, uint16_t port) { return f.start(t, port, t == 1 ? f.tcp : f.udp); },
                                        type);
    }
};

TEST_F(PushMessages, FamiliesDeliverTheirOwnBlocksAndStopAlone) {
    if (!msgtest::Have("socat")) GTEST_SKIP() << "socat is not installed";
    uint16_t tcp[3], udp[3];
    for (int i = 0; i < 3; ++i) {
        tcp[i] = Start(kFamilies[i], 1);
        udp[i] = Start(kFamilies[i], 2);
        ASSERT_NE(tcp[i], 0);
        ASSERT_NE(udp[i], 0);
    }
    // Two socat clients per family over TCP and one datagram, all at once.
    std::vector<std::thread> senders;
    // Keyed by capture index; sets, because the senders run at once and the arrival order within a
    // capture is not fixed.
    std::map<int, std::set<Block>> want;
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 2; ++k) {
            const std::string text = std::string(kFamilies[i].name) + "-client-" + std::to_string(k);
            const Block b = msgtest::Text(text.c_str());
            want[2 * i].insert(b);
            const std::string file = msgtest::Scratch(text, b);
            // The thread takes its own copy of the path and removes the file after socat exits.
            senders.emplace_back([file, port = tcp[i]] {
                EXPECT_EQ(RunProgram({"socat", "-u", "OPEN:" + file + ",rdonly", "TCP:127.0.0.1:" + std::to_string(port)}),
                          0);
                std::remove(file.c_str());
            });
        }
        // Each family's datagram is filled with a different letter ('a', 'b', 'c'), so a block
        // delivered to the wrong family's capture would not match.
        const Block d(5000, uint8_t('a' + i));
        want[2 * i + 1].insert(Block(d.begin(), d.begin() + 4096));  // a block holds 4096 bytes
        const std::string file = msgtest::Scratch(std::string(kFamilies[i].name) + "-udp", d);
        senders.emplace_back([file, port = udp[i]] {
            EXPECT_EQ(RunProgram({"socat", "-u", "-b", "8192", "OPEN:" + file + ",rdonly",
                                  "UDP-SENDTO:127.0.0.1:" + std::to_string(port)}),
                      0);
            std::remove(file.c_str());
        });
    }
    // Every socat run ends before any capture is checked.
    for (std::thread& t : senders) t.join();
    for (const auto& [cap, blocks] : want) {
        SCOPED_TRACE(cap);
        // Waits for as many blocks as are expected: 2 for a TCP capture and 1 for a UDP capture.
        ASSERT_TRUE(g_cap[cap].WaitFor(blocks.size()));
        std::lock_guard<std::mutex> l(g_cap[cap].mu);
        EXPECT_EQ(std::set<Block>(g_cap[cap].blocks.begin(), g_cap[cap].blocks.end()), blocks);
    }

    // A stop of the 3K TCP listener while a client sends ends that client;
    // the other families keep delivering.
    const int fd = Client("127.0.0.1", tcp[0]);
    ASSERT_GE(fd, 0);
    std::atomic<bool> ended{false};
    // Sends every 5 ms until send fails. MSG_NOSIGNAL makes a reset connection return an error
    // rather than raise SIGPIPE.
    std::thread sender([&] {
        const Block b = msgtest::Text("3K-busy");
        while (send(fd, b.data(), b.size(), MSG_NOSIGNAL) > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ended = true;
    });
    // Capture 0 already holds the two socat blocks, so a count of 3 means at least one "3K-busy"
    // block has arrived before the stop.
    ASSERT_TRUE(g_cap[0].WaitFor(3));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Message3K_Stop(1), 0);
    sender.join();
    EXPECT_TRUE(ended);
    // The stop has to end the busy client within 1.5 s, not merely stop accepting new clients.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count(),
              1500);
    close(fd);
    // i = 1 and 2 are 73K and V0K; captures 2 and 4 each hold two socat blocks, so the new block
    // is the third, At(2).
    for (int i = 1; i < 3; ++i) {
        const int c = Client("127.0.0.1", tcp[i]);
        ASSERT_GE(c, 0);
        const Block b = msgtest::Text("after the stop");
        ASSERT_EQ(send(c, b.data(), b.size(), MSG_NOSIGNAL), ssize_t(b.size()));
        EXPECT_TRUE(g_cap[2 * i].WaitFor(3));
        EXPECT_EQ(g_cap[2 * i].At(2), b);
        close(c);
    }
}

TEST_F(PushMessages, ListenersTakeOnlyTheSelectedAddress) {
    ASSERT_NE(getenv("ZVIO_OUTER_NETNS"), nullptr) << "runs under tests/nsrun.sh only";
    // Adds an address that only this namespace has, so the listeners have one to bind to other
    // than 127.0.0.1.
    ASSERT_EQ(RunProgram({"ip", "addr", "add", "10.77.2.1/32", "dev", "lo"}), 0);
    std::memset(&zvio.m_SelIF, 0, sizeof zvio.m_SelIF);
    std::strcpy(zvio.m_SelIF.szIP, "10.77.2.1");
    zvio.m_pSelIF = &zvio.m_SelIF;
    // Only the 3K TCP and 73K UDP listeners are started, recording into captures 0 and 3.
    const uint16_t tcp = Start(kFamilies[0], 1);
    const uint16_t udp = Start(kFamilies[1], 2);
    ASSERT_NE(tcp, 0);
    ASSERT_NE(udp, 0);

    // Loopback is refused because the listener is bound only to 10.77.2.1.
    EXPECT_LT(Client("127.0.0.1", tcp), 0);
    const int c = Client("10.77.2.1", tcp);
    ASSERT_GE(c, 0);
    const Block b = msgtest::Text("selected");
    ASSERT_EQ(send(c, b.data(), b.size(), MSG_NOSIGNAL), ssize_t(b.size()));
    ASSERT_TRUE(g_cap[0].WaitFor(1));
    EXPECT_EQ(g_cap[0].At(0), b);
    close(c);

    // The loopback datagram goes out first. The 100 ms sleep below gives it time to arrive if it
    // were accepted, so a count of 1 shows that only the selected address was served.
    ASSERT_TRUE(SendUdp("127.0.0.1", udp, msgtest::Text("loopback")));
    ASSERT_TRUE(SendUdp("10.77.2.1", udp, b));
    ASSERT_TRUE(g_cap[3].WaitFor(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(g_cap[3].Count(), 1u);
    EXPECT_EQ(g_cap[3].At(0), b);
}

// Records from the library are discarded; this test only checks the unload.
void IgnoreRecord(uint8_t*, uint16_t) {}

// The library unloaded with a PGM device registered and a 3K message
// client connected, nothing stopped.
TEST(PushUnload, PgmDeviceAndMessageClientAtDlclose) {
    // RTLD_NOW resolves every symbol at load, and the library is reached only through this
    // handle's dlsym.
    void* lib = dlopen(ZVIO_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using InitFn = int (*)(uint16_t, uint16_t, uint32_t, uint32_t, ZV_RAW_CALLBACK, uint16_t);
    auto init = reinterpret_cast<InitFn>(dlsym(lib, "ZVIO_Init_ActiveTag_Ex"));
    auto start3k = reinterpret_cast<StartFn>(dlsym(lib, "Message3K_Start"));
    ASSERT_NE(init, nullptr);
    ASSERT_NE(start3k, nullptr);
    // Port 5042 is the one the PGM device connects to below.
    ASSERT_EQ(init(5042, 5041, 3000, 3000, IgnoreRecord, 4), 0);
    // A 3K TCP listener on 5043, to which the client below connects and sends a byte.
    ASSERT_EQ(start3k(1, 5043, IgnoreRecord), 0);

    zvsim::PgmDevice dev("127.0.27.9");
    std::string err;
    ASSERT_TRUE(dev.Connect("127.0.0.1", 5042, &err)) << err;
    ASSERT_TRUE(dev.Send(zvsim::pgm::Frame(1, 0, zvsim::pgm::DeviceInfo(pushtest::MacN(9), {127, 0, 27, 9}, "dev", 0))));
    ASSERT_TRUE(dev.WaitFrames(1, 3000));
    const int c = Client("127.0.0.1", 5043);
    ASSERT_GE(c, 0);
    ASSERT_EQ(send(c, "x", 1, MSG_NOSIGNAL), 1);

    // The unload runs with the device registered, the client connected and nothing stopped;
    // WaitEof then expects the device's connection to be closed within 5 s.
    EXPECT_EQ(dlclose(lib), 0);
    EXPECT_TRUE(dev.WaitEof(5000));
    close(c);
}

}  // namespace
