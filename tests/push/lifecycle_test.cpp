// Stopping, unloading and restarting the push services, and their
// acceptors when the process runs out of descriptors. Runs in a private
// network namespace (tests/nsrun.sh): the listeners use fixed ports.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>

#include <functional>

#include "push/tag_fixture.h"
#include "sim/pgmdev.h"
#include "support/message_capture.h"
#include "zvio.h"

namespace pushtest {
namespace {

namespace pgm = zvsim::pgm;
using Active = zvsim::ActiveDevice;

msgtest::Capture g_tcp, g_udp;
void OnTcp(uint8_t* d, uint16_t n) { g_tcp.Add(d, n); }
void OnUdp(uint8_t* d, uint16_t n) { g_udp.Add(d, n); }
void IgnoreRecord(uint8_t*, uint16_t) {}

// A PGM device that announced itself under the name "dev"; its entry.
int AnnouncePgm(CQiraIO& io, zvsim::PgmDevice& d, uint8_t n) {
    EXPECT_TRUE(d.Send(pgm::Frame(1, 0, pgm::DeviceInfo(MacN(n), {127, 0, 27, n}, "dev", 0))));
    EXPECT_TRUE(d.WaitFrames(1, 3000));
    int slot = -1;
    zv::WaitPush(zv::PushClock::now() + Ms(2000), [&] {
        // The entries' fields are read under the table lock that guards them.
        std::lock_guard<std::mutex> table(io.m_TableMutex);
        for (int i = 0; i < zv::kActiveDevSlots && slot < 0; ++i) {
            const _ACTIVE_DEV_SLOT& e = io.m_ActiveDev[i];
            if (e.pTagData != nullptr && e.bPGM) slot = i;
        }
        return slot >= 0;
    });
    return slot;
}

// A connection that has not said hello under a Modbus time-out of 120 s:
// the close and the unload each end it within a slice instead of waiting
// out the time-out.
TEST(PushStop, CloseAndUnloadEndAConnectionThatNeverSaidHello) {
    void* lib = dlopen(ZVIO_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using InitFn = int (*)(uint16_t, uint16_t, uint32_t, uint32_t, ZV_RAW_CALLBACK, uint16_t);
    using CloseFn = int (*)();
    auto init = reinterpret_cast<InitFn>(dlsym(lib, "ZVIO_Init_ActiveTag_Ex"));
    auto closeTag = reinterpret_cast<CloseFn>(dlsym(lib, "ZVIO_Close_ActiveTag"));
    ASSERT_NE(init, nullptr);
    ASSERT_NE(closeTag, nullptr);
    ASSERT_EQ(init(5032, 5031, 3000, 120000, IgnoreRecord, 1), 0);

    Active silent(std::string("127.0.25.4"), 0x3385, MacN(4));
    silent.set_hello_fault(Active::kNoHello);
    std::string err;
    ASSERT_TRUE(silent.Connect("127.0.0.1", 5031, &err)) << err;
    std::this_thread::sleep_for(Ms(300));  // its thread waits for the hello

    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(closeTag(), 0);
    EXPECT_LT(MsSince(t0), 3000);
    EXPECT_TRUE(silent.WaitEof(2000));

    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(dlclose(lib), 0);
    EXPECT_LT(MsSince(t0), 3000);
}

class PushStopSend : public TagPush {};

// A PGM device that stopped reading holds its connection's reply in the
// 30-s send wait; a stop and the unload of the service end it within a
// slice.
TEST_F(PushStopSend, StopEndsAReplyThatCannotBeSent) {
    ASSERT_EQ(Init(true, 16), 0);
    auto d = std::make_unique<zvsim::PgmDevice>("127.0.27.1");
    std::string err;
    ASSERT_TRUE(d->Connect("127.0.0.1", tagPort, &err, 2048)) << err;
    ASSERT_GE(AnnouncePgm(*io, *d, 1), 0);
    d->StopReading();
    // Tag writes with a short budget fill the way to the device.
    zvsim::Mac mac = MacN(1);
    _PGM_DATA_VAL v{};
    v.byData[0] = 254;
    std::memset(v.byData + 1, 'x', 254);
    int rc = 0;
    for (int i = 0; i < 10000 && rc == 0; ++i)
        rc = zv_call([&] {
            io->ACTTAG_WriteTag_PGM(reinterpret_cast<char*>(mac.data()), const_cast<char*>("dev"),
                                    const_cast<char*>("t"), 1, 200, &v, 6, 1);
        });
    ASSERT_EQ(rc, 2001);
    ASSERT_TRUE(d->Send(pgm::Frame(2, 1, {})));  // a heartbeat: its reply waits
    std::this_thread::sleep_for(Ms(300));

    const auto t0 = std::chrono::steady_clock::now();
    io->ACTTAG_TagData_Stop(1);
    io.reset();  // joins every thread of the service
    EXPECT_LT(MsSince(t0), 3000);
}

// Five stops, each followed at once by a start on the same port: every
// start succeeds, and the listener serves afterwards.
class PushRestart : public TagPush {};

TEST_F(PushRestart, StopThenStartOnOneFixedPort) {
    const uint16_t kModbusPort = 5041, kTagPort = 5042, kMsgPort = 5043;
    struct Listener {
        const char* name;
        std::function<void()> start, stop;
    };
    const Listener listeners[] = {
        {"active Modbus", [&] { io->ACTTAG_Modbus_Start(1, kModbusPort, nullptr, 3000); },
         [&] { io->ACTTAG_Modbus_Stop(1); }},
        {"tag data", [&] { io->ACTTAG_TagData_Start_Ex(1, kTagPort, RawCallback, 30000); },
         [&] { io->ACTTAG_TagData_Stop(1); }},
        {"3K messages, TCP", [&] { io->Message3K_Start(1, kMsgPort, OnTcp); }, [&] { io->Message3K_Stop(1); }},
        {"3K messages, UDP", [&] { io->Message3K_Start(2, kMsgPort, OnUdp); }, [&] { io->Message3K_Stop(2); }},
    };
    for (const Listener& l : listeners) {
        std::vector<int> codes;
        for (int cycle = 0; cycle < 5; ++cycle) {
            codes.push_back(zv_call(l.start));
            l.stop();
        }
        codes.push_back(zv_call(l.start));
        EXPECT_EQ(codes, std::vector<int>(6, 0)) << l.name;
    }
    port = kModbusPort;
    tagPort = kTagPort;
    EXPECT_TRUE(io->m_bModbusRun && io->m_bTagDataRun && io->m_bQueueRun);

    // A device registers and its create record is delivered.
    const Pair p = Registered(1);
    EXPECT_GE(p.slot, 0);
    EXPECT_TRUE(sink->WaitRecords(1, 3000));
    // Both message receivers hand their blocks over.
    g_tcp.Clear();
    g_udp.Clear();
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(kMsgPort);
    inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(send(fd, "tcp", 3, MSG_NOSIGNAL), 3);
    EXPECT_TRUE(g_tcp.WaitFor(1));
    close(fd);
    const int u = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(sendto(u, "udp", 3, 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 3);
    EXPECT_TRUE(g_udp.WaitFor(1));
    close(u);
    io->Message3K_Stop(1);
    io->Message3K_Stop(2);
}

// Connections wait in the listeners' queues while the process has no
// descriptor left for them: each acceptor pauses between its attempts
// instead of spinning, and takes them once descriptors are free.
class PushAcceptLimit : public TagPush {
protected:
    void TearDown() override {
        for (int fd : clients) close(fd);
        if (saved.rlim_cur != 0) setrlimit(RLIMIT_NOFILE, &saved);
        pgms.clear();
        TagPush::TearDown();
    }
    // A fresh service (both active-tag listeners, raw delivery, and the 3K
    // TCP message listener): no thread of an earlier one is left to free or
    // take descriptors meanwhile.
    void Fresh() {
        pgms.clear();
        devices.clear();
        io = std::make_unique<CQiraIO>();
        sink->io = io.get();
        Select("127.0.0.1");
        ASSERT_EQ(Init(true), 0);
        io->Message3K_Start(1, 0, OnTcp);
        msgPort = PortOf(io->m_n3KMsgTcpSock);
        g_tcp.Clear();
    }
    // The lowest descriptor number not in use.
    static int LowestFree() {
        const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        close(fd);
        return fd;
    }
    static double CpuSeconds() {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    }

    rlimit saved{};
    uint16_t msgPort = 0;
    std::vector<int> clients;
    std::vector<std::unique_ptr<zvsim::PgmDevice>> pgms;
};

TEST_F(PushAcceptLimit, AcceptorsPauseWhileOutOfDescriptors) {
    // Once descriptors are back, an acceptor takes the 40 waiting
    // connections before the device's, each given a thread of its own:
    // under ThreadSanitizer on 3 busy cores (load 55) the device was served
    // after up to 4.9 s. An acceptor that stays paused, or stops, once out
    // of descriptors still fails this.
    const int kServedMs = 20000;
    struct Listener {
        const char* name;
        uint16_t* port;
        std::function<bool()> serves;  // a device is served once descriptors are free
    };
    const Listener listeners[] = {
        {"active Modbus", &port, [&] { return Device(1).WaitAnswer(kServedMs) == kAck; }},
        {"tag data", &tagPort,
         [&] {
             pgms.push_back(std::make_unique<zvsim::PgmDevice>("127.0.27.2"));
             std::string err;
             return pgms.back()->Connect("127.0.0.1", tagPort, &err) &&
                    pgms.back()->Send(pgm::Frame(1, 1, {})) && pgms.back()->WaitFrames(1, kServedMs);
         }},
        {"3K messages, TCP", &msgPort,
         [&] {
             const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
             sockaddr_in sa{};
             sa.sin_family = AF_INET;
             sa.sin_port = htons(msgPort);
             inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
             const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
                             send(fd, "x", 1, MSG_NOSIGNAL) == 1 && g_tcp.WaitFor(1, kServedMs);
             close(fd);
             return ok;
         }},
    };
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    for (const Listener& l : listeners) {
        Fresh();
        // Sockets made while descriptors are left, connected once none is.
        const int kPending = 40;
        for (int i = 0; i < kPending; ++i) clients.push_back(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        rlimit low = saved;
        low.rlim_cur = rlim_t(LowestFree());
        if (setrlimit(RLIMIT_NOFILE, &low) != 0) {
            if (errno == EPERM) GTEST_SKIP() << "RLIMIT_NOFILE cannot be lowered without privilege";
            FAIL() << "setrlimit: " << std::strerror(errno);
        }
        // Nothing here needs a descriptor until the limit is back (the
        // test's checks and the sanitizers' own may).
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(*l.port);
        inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
        bool connected = true;
        for (int fd : clients) connected = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && connected;
        const double cpu0 = CpuSeconds();
        std::this_thread::sleep_for(Ms(2000));
        const double cpu = CpuSeconds() - cpu0;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

        ASSERT_TRUE(connected) << l.name;
        EXPECT_LT(cpu, 0.2) << l.name;
        EXPECT_TRUE(l.serves()) << l.name;
        for (int fd : clients) close(fd);
        clients.clear();
    }
}

}  // namespace
}  // namespace pushtest
