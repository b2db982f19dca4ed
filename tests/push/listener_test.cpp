// Active-tag service: settings, the active-Modbus listener, hellos,
// registration in the device-connection table, heartbeat configuration,
// supervision and stop.
#include <fcntl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <sstream>
#include <thread>

#include "fixture.h"
#include "sim/site.h"
#include "zvio.h"

namespace {

using namespace pushtest;
using Active = zvsim::ActiveDevice;
using zvsim::Rule;

// The service looks at the tag side of a connection once a second, or at
// once when woken. A thread that it wakes may start this much later on a
// loaded machine under the sanitizers; far below the 30-s limits.
constexpr int kPauseMs = 1000;
constexpr int kLateMs = 3000;

TEST(ActTagSettings, TimeoutsQueueSizeAndListenerTypes) {
    CQiraIO io;
    struct Case {
        u32 in, want;
    };
    // Each time-out keeps the larger of ms and 3000, also below an earlier value.
    for (auto set : {&CQiraIO::ACTTAG_SetToleranceTimeout, &CQiraIO::ACTTAG_SetModbusTimeout}) {
        for (Case c : {Case{0, 3000}, Case{5000, 5000}, Case{4000, 4000}, Case{2999, 3000}}) {
            EXPECT_EQ((io.*set)(c.in), c.want);
        }
    }
    EXPECT_EQ(io.m_dwToleranceTimeout, 3000u);
    EXPECT_EQ(io.m_dwModbusTimeout, 3000u);

    u16 n = 0;
    EXPECT_EQ(ZVIO_SetQueueSize_ActiveTag(7), 0);
    for (u16 bad : {u16(0), u16(257)}) EXPECT_EQ(ZVIO_SetQueueSize_ActiveTag(bad), 1003);
    EXPECT_EQ(ZVIO_GetQueueSize_ActiveTag(&n), 0);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(ZVIO_SetQueueSize_ActiveTag(256), 0);
    EXPECT_EQ(ZVIO_GetQueueSize_ActiveTag(&n), 0);
    EXPECT_EQ(n, 256);

    // A wrong type fails after the time-out is stored; nothing listens.
    EXPECT_EQ(ACTTAG_Modbus_Start(2, 0, nullptr, 7000), 2006);
    EXPECT_EQ(zvio.m_dwModbusTimeout, 7000u);
    EXPECT_EQ(zvio.m_bModbusRun, 0);
    EXPECT_EQ(ACTTAG_Modbus_Stop(0), 2006);
    EXPECT_EQ(ACTTAG_TagData_Stop(2), 2006);

    zvio.m_wLock = 1;
    EXPECT_EQ(ZVIO_RelLock_ActiveTag(), 0);
    EXPECT_EQ(zvio.m_wLock, 0);
}

class ModbusListener : public Push {};

TEST_F(ModbusListener, PortInUseSecondStartAndStop) {
    // A port that the test holds.
    auto [served, ours] = zvtest::TcpPair("127.0.0.1");
    close(served);
    close(ours);
    const int held = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
    ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(listen(held, 1), 0);
    socklen_t len = sizeof sa;
    getsockname(held, reinterpret_cast<sockaddr*>(&sa), &len);
    EXPECT_EQ(zv_call([&] { io->ACTTAG_Modbus_Start(1, ntohs(sa.sin_port), nullptr, 0); }), 2003);
    EXPECT_EQ(io->m_bModbusRun, 0);
    close(held);

    Start();
    const int first = io->m_nModbusListenSock;
    EXPECT_EQ(zv_call([&] { io->ACTTAG_Modbus_Start(1, 0, nullptr, 4000); }), 0);
    EXPECT_EQ(io->m_nModbusListenSock, first);
    EXPECT_EQ(io->m_dwModbusTimeout, 4000u);

    // Stopped and started again at once on the same port: the new listener
    // takes the port once the old one has let it go.
    io->ACTTAG_Modbus_Stop(1);
    EXPECT_EQ(zv_call([&] { io->ACTTAG_Modbus_Start(1, port, nullptr, 3000); }), 0);
    EXPECT_EQ(Device(1).WaitAnswer(2000), kAck);

    io->ACTTAG_Modbus_Stop(1);
    const auto t0 = std::chrono::steady_clock::now();
    bool refused = false;
    while (!refused && MsSince(t0) < 1500) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sa.sin_port = htons(port);
        refused = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 && errno == ECONNREFUSED;
        close(fd);
        if (!refused) std::this_thread::sleep_for(Ms(50));
    }
    EXPECT_TRUE(refused);
}

// Descriptors above 1023: every wait of the listener and of the
// connection copes with them.
TEST_F(ModbusListener, DescriptorsAbove1024) {
    rlimit lim{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
    if (lim.rlim_cur < 1400) {
        rlimit want = lim;
        want.rlim_cur = 1400;
        if (want.rlim_max < want.rlim_cur) want.rlim_max = want.rlim_cur;
        if (setrlimit(RLIMIT_NOFILE, &want) != 0) {
            if (errno == EPERM) GTEST_SKIP() << "RLIMIT_NOFILE cannot be raised to 1400 without privilege";
            FAIL() << "setrlimit: " << std::strerror(errno);
        }
    }
    std::vector<int> fds;
    for (int i = 0; i < 1100; ++i) fds.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_GE(fds.back(), 1024);
    Start();
    EXPECT_GE(io->m_nModbusListenSock, 1024);
    Active& d = Device(2);
    EXPECT_EQ(d.WaitAnswer(2000), kAck);
    EXPECT_GE(Configured(d), 0);
    for (int fd : fds) close(fd);
}

class Hello : public Push {};

TEST_F(Hello, AckedExactlyOnlyForAWellFormedHello) {
    Start();
    // The hello of a 0x3385 with MAC 02:00:00:00:00:01, as a device sends it.
    const Bytes want = {0x44, 0x41, 0x43, 0x3F, 0x00, 0x01, 0x85, 0x33, 0x02, 0x00,
                        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x3D};
    EXPECT_EQ(Active::Hello(0x3385, {2, 0, 0, 0, 0, 1}), want);
    Active& good = Device(1, 0x3385, {2, 0, 0, 0, 0, 1});
    EXPECT_EQ(good.WaitAnswer(2000), kAck);

    struct Case {
        const char* what;
        Active::HelloFault fault;
    };
    const Case cases[] = {
        {"version 0x0102", Active::kVersion0102}, {"byte sum 1", Active::kSumOne},
        {"first byte X", Active::kFirstX},        {"magic DAC!", Active::kBang},
        {"7 bytes", Active::kLength7},            {"13 bytes: the MAC cut short", Active::kLength13},
    };
    uint8_t n = 10;
    for (const Case& c : cases) {
        Active& d = Device(n++, 0x3385, {}, c.fault);
        EXPECT_TRUE(d.WaitEof(1500)) << c.what;
        EXPECT_TRUE(d.WaitAnswer(0).empty()) << c.what;
        EXPECT_LT(Find(d.mac(), false), 0) << c.what;
    }
}

TEST_F(Hello, WithoutTheTagListenerTheAckIsFollowedByTheEnd) {
    Start(3000, false);
    Active& d = Device(3);
    EXPECT_EQ(d.WaitAnswer(2000), kAck);
    // The end comes before one pause of a wait for the tag connection.
    const auto t0 = std::chrono::steady_clock::now();
    const bool ended = d.WaitEof(kPauseMs);
    const int64_t ms = MsSince(t0);
    EXPECT_TRUE(ended) << "still connected " << ms << " ms after the ack";
    EXPECT_LT(ms, kPauseMs);
    EXPECT_TRUE(Freed(0, kPauseMs));
    EXPECT_TRUE(d.device().log().empty());
}

// Devices say hello while the application waits for each of them, as an
// application that polls the connect for its device's MAC does, and reads
// as soon as the connect succeeds. Every device hears "trevlan" first (the
// simulated device drops the connection on anything else) and then answers
// the read.
TEST_F(Hello, TheAckComesBeforeTheApplicationsFirstRequest) {
    Start();
    constexpr int kDevices = 20;
    constexpr uint8_t kFirst = 40;
    std::vector<int> connectCodes(kDevices, -1), readCodes(kDevices, -1);
    std::vector<u16> ids(kDevices, 0);
    std::vector<std::thread> apps;
    // The handle table takes one caller at a time: each thread connects,
    // reads and lets go under this mutex.
    std::mutex handles;
    for (int i = 0; i < kDevices; ++i) {
        apps.emplace_back([&, i] {
            zvsim::Mac mac = MacN(uint8_t(kFirst + i));
            // Every registration wakes this wait; it also looks every few ms.
            zv::WaitPush(zv::PushClock::now() + Ms(10000), [&] {
                std::lock_guard<std::mutex> one(handles);
                int handle = 0;
                connectCodes[i] = zv_call([&] { handle = io->ACTTAG_EConnect(3000, mac.data(), 0, nullptr); });
                if (connectCodes[i] != 0) return false;
                u16 v = 0;
                readCodes[i] = zv_call([&] { io->ReadRegs(handle, 4, 0x1003, 1, &v); });
                ids[i] = v;
                io->EDisconnect(handle);
                return true;
            });
        });
    }
    for (int i = 0; i < kDevices; ++i) Device(uint8_t(kFirst + i));
    for (std::thread& t : apps) t.join();
    int stray = 0;
    for (const auto& d : devices) stray += d->stray();
    std::printf("devices that heard a request before \"trevlan\": %d of %d\n", stray, kDevices);
    RecordProperty("request_first", stray);
    EXPECT_EQ(stray, 0);
    for (int i = 0; i < kDevices; ++i) {
        SCOPED_TRACE(kFirst + i);
        EXPECT_EQ(connectCodes[i], 0);
        EXPECT_EQ(readCodes[i], 0);
        EXPECT_EQ(ids[i], 0x3385);
    }
}

class Registration : public Push {};

TEST_F(Registration, LowestFreeEntry) {
    Start();
    int slots[3];
    for (uint8_t i = 0; i < 3; ++i) {
        Active& d = Device(uint8_t(i + 1));
        slots[i] = Configured(d);
        EXPECT_EQ(slots[i], i);
    }
    // Device 2 loses its tag connection: it ends and its entry is free.
    standIns[1]->m_bAlive = 0;
    FileTag(1, nullptr);
    EXPECT_TRUE(devices[1]->WaitEof(1500));
    EXPECT_TRUE(Freed(1));
    Active& fourth = Device(4);
    EXPECT_EQ(SlotOf(fourth.mac()), 1);
}

TEST_F(Registration, SameMacSupersedesTheOlderConnection) {
    Start();
    const zvsim::Mac mac = MacN(7);
    // Entry 0 taken by another device, entry 1 by the first connection.
    Configured(Device(1));
    Active& old = Device(2, 0x3385, mac);
    ASSERT_EQ(Configured(old), 1);
    // The first device leaves entry 0 free at the moment the newer one of
    // the same MAC registers; the flagged entry 1 is never taken.
    standIns[0]->m_bAlive = 0;
    FileTag(0, nullptr);
    ASSERT_TRUE(Freed(0));
    Active& fresh = Device(3, 0x3385, mac);
    EXPECT_EQ(fresh.WaitAnswer(2000), kAck);
    EXPECT_TRUE(old.WaitEof(1500));
    EXPECT_TRUE(Freed(1));
    EXPECT_EQ(SlotOf(mac), 0);
}

TEST_F(Registration, SupersededWhileWaitingForTheTagConnection) {
    Start();
    const zvsim::Mac mac = MacN(8);
    Active& old = Device(1, 0x3385, mac);
    ASSERT_EQ(old.WaitAnswer(2000), kAck);
    const auto t0 = std::chrono::steady_clock::now();
    Active& fresh = Device(2, 0x3385, mac);
    EXPECT_EQ(fresh.WaitAnswer(2000), kAck);
    EXPECT_TRUE(old.WaitEof(kLateMs));
    EXPECT_LT(MsSince(t0), kLateMs);
    const int taken = SlotOf(mac);
    EXPECT_GE(taken, 0);
    EXPECT_TRUE(Freed(taken == 0 ? 1 : 0));  // whichever the newer one took, the other ends free
}

TEST_F(Registration, FullTableEndsTheConnectionWithoutAck) {
    Start();
    // Every entry holds another device's tag connection.
    for (int i = 0; i < zv::kActiveDevSlots; ++i) {
        auto* t = new CSockEIOTagData(zv::kNoSocket, 30000, io.get());
        standIns.push_back(t);
        FileTag(i, t);
    }
    Active& d = Device(1);
    EXPECT_TRUE(d.WaitEof(1500));
    EXPECT_TRUE(d.WaitAnswer(0).empty());
}

// Heartbeat configuration by the device's family and unit.
class Configure : public Push {};

TEST_F(Configure, RequestsAndHeartbeatByFamilyAndUnit) {
    Start();
    struct Case {
        const char* what;
        u16 id;
        u16 unit;
        u32 heartbeat;  // create frame's field
        Bytes read, write;  // requests, none when empty
        u32 interval, idle;
    };
    const Bytes read3 = {1, 0, 0, 0, 0, 6, 1, 0x03, 0x84, 0x21, 0, 1};
    const Bytes write6 = {2, 0, 0, 0, 0, 6, 1, 0x06, 0x84, 0x14, 0, 1};
    const Case cases[] = {
        {"3K, minutes", 0x3385, 2, 5, read3, write6, 300000, 303000},
        {"V0K, minutes", 0x100, 2, 5, read3, write6, 300000, 303000},
        {"K8K private codes, hours", 0x221, 3, 1, {1, 0, 0, 0, 0, 6, 1, 0x67, 0x70, 0x02, 0, 1},
         {2, 0, 0, 0, 0, 6, 1, 0x6A, 0x80, 0xF6, 0, 1}, 3600000, 3603000},
        {"other family: seconds, no request", 0x230, 2, 5, {}, {}, 5000, 8000},
        {"milliseconds", 0x3385, 0, 1, read3, write6, 1, 3001},
        {"days saturate", 0x3385, 4, 50, read3, write6, 0xFFFFFFFF, 0xFFFFFFFF},
        {"heartbeat 0: no idle limit", 0x3385, 2, 0, read3, write6, 0, 0},
        {"unknown unit: seconds", 0x3385, 7, 5, read3, write6, 5000, 8000},
    };
    uint8_t n = 1;
    for (const Case& c : cases) {
        Active& d = Device(n++, c.id);
        d.device().set_k8k_codes(true);
        d.device().banks().set_holding(0x8421, c.unit);
        d.device().banks().set_holding(0x7002, c.unit);
        CSockEIOTagData* tag = nullptr;
        Configured(d, c.heartbeat, &tag);
        ASSERT_NE(tag, nullptr) << c.what;
        EXPECT_EQ(tag->m_dwHeartbeat, c.interval) << c.what;
        EXPECT_EQ(tag->m_dwIdleLimit, c.idle) << c.what;
        if (c.read.empty()) {
            EXPECT_TRUE(d.device().log().empty()) << c.what;
            continue;
        }
        ASSERT_TRUE(d.device().WaitForFrames(2, 1000)) << c.what;
        const auto log = d.device().log();
        ASSERT_EQ(log.size(), 2u) << c.what;
        EXPECT_EQ(log[0].bytes, c.read) << c.what;
        EXPECT_EQ(log[1].bytes, c.write) << c.what;
    }
}

TEST_F(Configure, ReplyFaults) {
    Start();
    struct Case {
        const char* what;
        Rule rule;
        bool stays;
    };
    const Case cases[] = {
        {"exception 2", Rule::Make(Rule::kException).Param(2), false},
        {"wrong unit", Rule::Make(Rule::kWrongUnit), false},
        {"no value", Rule::Make(Rule::kFewerValues), false},
        {"closed", Rule::Make(Rule::kCloseAfter), false},
        {"exception to the write", Rule::Make(Rule::kException).Fc(6), false},
        {"stale reply first", Rule::Make(Rule::kForeignTid), true},
        {"reply split 7 + rest", Rule::Make(Rule::kSplit).Param(7), true},
    };
    uint8_t n = 1;
    for (const Case& c : cases) {
        int slot;
        Active& d = FaultyDevice(n++, c.rule, &slot);
        ASSERT_GE(slot, 0) << c.what;
        StandIn(slot, d.mac());
        if (c.stays) {
            EXPECT_EQ(SlotOf(d.mac(), true), slot) << c.what;
            EXPECT_FALSE(d.WaitEof(100)) << c.what;
        } else {
            EXPECT_TRUE(d.WaitEof(1500)) << c.what;
            EXPECT_TRUE(Freed(slot)) << c.what;
        }
        // The next device must not find the entry of this one busy.
        FileTag(slot, nullptr);
        if (c.stays) {
            EXPECT_TRUE(d.WaitEof(1500)) << c.what;
            EXPECT_TRUE(Freed(slot)) << c.what;
        }
    }
}

// The application's read waits for the configuration's two exchanges and
// gets its own reply.
TEST_F(Configure, ApplicationReadDuringADelayedConfiguration) {
    Start();
    Active& d = Device(1);
    d.device().AddFault(Rule::Make(Rule::kDelay).Fc(3).Ms(500));
    const int slot = SlotOf(d.mac());
    ASSERT_GE(slot, 0);
    StandIn(slot, d.mac());
    std::this_thread::sleep_for(Ms(100));  // the read is under way
    u8 mac[6];
    std::memcpy(mac, d.mac().data(), 6);
    int handle = 0;
    EXPECT_EQ(zv_call([&] { handle = io->ACTTAG_EConnect(2000, mac, 0, nullptr); }), 0);
    u16 v = 0;
    EXPECT_EQ(zv_call([&] { io->ReadRegs(handle, 4, 0x1003, 1, &v); }), 0);
    EXPECT_EQ(v, 0x3385);
    EXPECT_EQ(SlotOf(d.mac(), true, 100), slot);
    EXPECT_FALSE(d.WaitEof(200));
    // The read went out after the configuration's two requests.
    const auto log = d.device().log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2].bytes[7], 4);
    io->EDisconnect(handle);
}

class Supervise : public Push {};

TEST_F(Supervise, LostTagConnectionEndsTheDevice) {
    Start();
    Active& d = Device(1);
    CSockEIOTagData* tag = nullptr;
    const int slot = Configured(d, 5, &tag);
    ASSERT_GE(slot, 0);
    EXPECT_FALSE(d.WaitEof(1200));  // supervised, not ended
    tag->m_bAlive = 0;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(d.WaitEof(kPauseMs + kLateMs));
    EXPECT_LT(MsSince(t0), kPauseMs + kLateMs);
    EXPECT_TRUE(Freed(slot));
}

class ViewIdentity : public Push {};

TEST_F(ViewIdentity, AHandleNeverReachesTheNextDeviceOfItsEntry) {
    Start();
    Active& a = Device(1);
    CSockEIOTagData* tagA = nullptr;
    const int slot = Configured(a, 5, &tagA);
    ASSERT_EQ(slot, 0);
    u8 mac[6];
    std::memcpy(mac, a.mac().data(), 6);
    int handle = 0;
    ASSERT_EQ(zv_call([&] { handle = io->ACTTAG_EConnect(500, mac, 0, nullptr); }), 0);

    tagA->m_bAlive = 0;
    FileTag(slot, nullptr);
    ASSERT_TRUE(a.WaitEof(1500));
    ASSERT_TRUE(Freed(slot));
    Active& b = Device(2);
    ASSERT_EQ(Configured(b), slot);
    b.device().ClearLog();
    u16 v = 0;
    EXPECT_EQ(zv_call([&] { io->ReadRegs(handle, 4, 0x1003, 1, &v); }), 2001);
    EXPECT_TRUE(b.device().log().empty());
    io->EDisconnect(handle);
}

// A connection made anew in the storage of the one a view was built on.
TEST(ViewIdentityStorage, RebuiltConnectionIsNotTheSame) {
    CQiraIO io;
    zvsim::TcpDevice dev("127.0.25.200");
    auto [served, ours] = zvtest::TcpPair("127.0.25.201");
    dev.ServeSocket(served);
    alignas(CSockEIOModbus) unsigned char storage[sizeof(CSockEIOModbus)];
    const u8 mac[6] = {2, 0, 0, 0, 0, 9};
    auto* first = new (storage) CSockEIOModbus(ours, 500, &io);
    std::memcpy(first->m_byMAC, mac, 6);
    first->m_wModuleType = 0x3385;
    io.m_ActiveDev[4].pModbus = first;
    int handle = 0;
    ASSERT_EQ(zv_call([&] { handle = io.ACTTAG_EConnect(500, const_cast<u8*>(mac), 0, nullptr); }), 0);

    auto [served2, ours2] = zvtest::TcpPair("127.0.25.201");
    dev.ServeSocket(served2);
    first->~CSockEIOModbus();
    auto* second = new (storage) CSockEIOModbus(ours2, 500, &io);
    std::memcpy(second->m_byMAC, mac, 6);
    second->m_wModuleType = 0x3385;
    u16 v = 0;
    EXPECT_EQ(zv_call([&] { io.ReadRegs(handle, 4, 0x1003, 1, &v); }), 2001);
    EXPECT_TRUE(dev.log().empty());
    io.m_ActiveDev[4].pModbus = nullptr;
    io.EDisconnect(handle);
    second->~CSockEIOModbus();
}

class Stop : public Push {};

TEST_F(Stop, EndsEveryDeviceThenCountsTheAcceptorOut) {
    Start();
    for (uint8_t i = 1; i <= 3; ++i) Configured(Device(i));
    io->ACTTAG_Modbus_Stop(1);
    for (auto& d : devices) EXPECT_TRUE(d->WaitEof(1500));
    EXPECT_TRUE(zv::WaitPush(zv::PushClock::now() + Ms(1500), [&] { return io->m_wExitCount == 1; }));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(Freed(i, 0));
}

}  // namespace

namespace {

using namespace pushtest;

// A description's active device connects when the site starts and its
// bank lines serve the configuration.
TEST_F(Hello, DescriptionFileActiveDevice) {
    Start();
    std::istringstream in("device 127.0.25.40 0 tagdev\n"
                          "  holding 0x8421 2\n"
                          "  kind active connect=127.0.0.1:" + std::to_string(port) +
                          " id=0x3385 mac=02:00:00:00:00:40\n");
    zvsim::Site site;
    std::string err;
    ASSERT_TRUE(site.Load(in, &err)) << err;
    ASSERT_TRUE(site.Start(&err)) << err;
    const zvsim::Mac mac = {2, 0, 0, 0, 0, 0x40};
    CSockEIOTagData* tag = nullptr;
    const int slot = SlotOf(mac);
    ASSERT_GE(slot, 0);
    tag = StandIn(slot, mac, 5);
    EXPECT_EQ(SlotOf(mac, true), slot);
    EXPECT_EQ(tag->m_dwHeartbeat, 300000u);
    for (const char* bad : {"kind active connect=10.0.0.1:5 id=1 mac=02:00:00:00:00:01",
                            "kind active connect=127.0.0.1 id=1 mac=02:00:00:00:00:01",
                            "kind active connect=127.0.0.1:5 id=1"}) {
        std::istringstream b(std::string("device 127.0.25.41 0\n") + bad + "\n");
        zvsim::Site s;
        EXPECT_FALSE(s.Load(b, &err)) << bad;
    }
    site.Stop();
}

}  // namespace
