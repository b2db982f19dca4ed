// Stops and restarts of the active-tag service with work in flight, and the
// service's own calls from inside the record callback: a stop ends every
// connection of the stopped listener and every exchange on it at once,
// also when a start follows at once; from the callback a start while the
// service runs and a Close work as from any thread, and only a start that
// would await the callback's own thread is refused; no C++ exception
// crosses an export.
#include <atomic>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "push/tag_fixture.h"

namespace pushtest {
namespace {

// A stop must end what it reaches in about a second; 3 s leaves room for
// a loaded machine, far below the 20-s read and the 120-s hello wait.
constexpr int kStopBoundMs = 3000;

class Teardown : public TagPush {
protected:
    void Forget();
};

// An application's read with a 20-s time-out waits on a device that does
// not answer; the service is closed meanwhile. The close and the read end
// within the bound, the read with 2005 (its socket was shut down).
TEST_F(Teardown, CloseEndsAReadInFlightOnASilentDevice) {
    ASSERT_EQ(Init(false), 0);
    Pair p = Registered(1);
    zvsim::TcpDevice& dev = p.modbus->device();
    u8 mac[6];
    std::memcpy(mac, p.modbus->mac().data(), 6);
    int handle = 0;
    ASSERT_EQ(zv_get(&handle, [&] { return io->ACTTAG_EConnect(20000, mac, 0, nullptr); }), 0);
    dev.AddFault(zvsim::Rule::Make(zvsim::Rule::kSilence).Fc(3));
    const size_t before = dev.log().size();

    std::atomic<int> readCode{-1};
    std::atomic<int64_t> readMs{-1};
    const auto t0 = std::chrono::steady_clock::now();
    std::thread reader([&] {
        u16 word = 0;
        readCode = zv_call([&] { io->ReadRegs(handle, 3, 1, 1, &word); });
        readMs = MsSince(t0);
    });
    ASSERT_TRUE(dev.WaitForFrames(before + 1, 3000));  // the read is on the wire
    const auto c0 = std::chrono::steady_clock::now();
    const int closeCode = zv_call([&] { io->ACTTAG_Close(); });
    const int64_t closeMs = MsSince(c0);
    reader.join();
    RecordProperty("close_ms", int(closeMs));
    RecordProperty("read_ms", int(readMs));
    EXPECT_EQ(closeCode, 0);
    EXPECT_LT(closeMs, kStopBoundMs);
    EXPECT_EQ(readCode, zv::kErrSendRecv);
    EXPECT_LT(readMs, kStopBoundMs);
    EXPECT_TRUE(p.modbus->WaitEof(kStopBoundMs));
    zv_call([&] { io->EDisconnect(handle); });
}

// Connections that never said a word (no hello on the Modbus side, no
// frame on the tag side) across a stop followed at once by a start: the
// stop closes them within the bound, whatever the start does. Three
// rounds each, since a connection that sees the stop only through the
// running flag misses it when the start comes between two of its looks.
TEST_F(Teardown, StopReachesConnectionsThatNeverSpoke) {
    struct Case {
        const char* what;
        bool whole;  // ZVIO_Close_ActiveTag and ZVIO_Init_ActiveTag, else the Modbus listener's stop and start
    };
    const Case cases[] = {
        {"Modbus listener stopped and started", false},
        {"service closed and started again", true},
    };
    uint8_t n = 10;
    int64_t slowest = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.whole) ASSERT_EQ(Init(false, 1, 3000, 120000), 0);
        else Start(120000);
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            ++n;
            zvsim::ActiveDevice& d = Device(n, 0x3385, MacN(n), zvsim::ActiveDevice::kNoHello);
            zvsim::TagDevice* t = c.whole ? &Tag(n) : nullptr;
            // The acceptors take a connection at once; give them a moment.
            std::this_thread::sleep_for(Ms(200));
            const auto t0 = std::chrono::steady_clock::now();
            if (c.whole) {
                ASSERT_EQ(zv_call([&] { io->ACTTAG_Close(); }), 0);
                ASSERT_EQ(Init(false, 1, 3000, 120000), 0);
            } else {
                ASSERT_EQ(zv_call([&] { io->ACTTAG_Modbus_Stop(1); }), 0);
                Start(120000);
            }
            EXPECT_TRUE(d.WaitEof(kStopBoundMs));
            if (t != nullptr) {
                EXPECT_TRUE(t->WaitEof(kStopBoundMs));
            }
            const int64_t took = MsSince(t0);
            EXPECT_LT(took, kStopBoundMs);
            slowest = std::max(slowest, took);
        }
        if (c.whole) {
            EXPECT_EQ(zv_call([&] { io->ACTTAG_Close(); }), 0);
        } else {
            zv_call([&] { io->ACTTAG_Modbus_Stop(1); });
            io->m_bTagDataRun = 0;
            zv::AwaitAcceptorGone(*io, zv::Acceptor::kModbus);
        }
    }
    RecordProperty("slowest_ms", int(slowest));
}

// The service's own calls from the callback of the device's first record.
// A start while the service runs and a Close give what they give from any
// thread; a start that would have to await the delivery thread, on which
// the callback runs, is refused with 4007 and changes nothing.
CQiraIO* g_io = nullptr;
u16 g_ports[2];  // tag, Modbus
std::atomic<int> g_codes[2];
std::atomic<bool> g_called{false};
void (*g_action)(bool raw) = nullptr;

int InitFromCallback(bool raw, u16 queueSize) {
    return zv_call([&] {
        g_io->ACTTAG_Init(g_ports[0], g_ports[1], 3000, 3000, raw ? nullptr : RecordCallback,
                          raw ? RawCallback : nullptr, queueSize, raw);
    });
}
void ActingRecordCallback(_TREVLANSTRUCT* r, u16* lock) {
    if (!g_called.exchange(true)) g_action(false);
    RecordCallback(r, lock);
}
void ActingRawCallback(u8* data, u16 length) {
    if (!g_called.exchange(true)) g_action(true);
    RawCallback(data, length);
}

// Drops the devices and what was delivered, before the next round.
void Teardown::Forget() {
    tags.clear();
    devices.clear();
    std::lock_guard<std::mutex> l(sink->mu);
    sink->records.clear();
    sink->lengths.clear();
    sink->lockDuringCall.clear();
}

TEST_F(Teardown, ServiceCallsFromTheCallback) {
    struct Case {
        const char* what;
        void (*action)(bool raw);
        int want[2];    // the codes of the calls, -1 where none
        bool stops;     // the service is closed afterwards
        u16 queueSize;  // read back afterwards
    };
    const Case cases[] = {
        {"Init on the running ports with queue size 5", [](bool raw) { g_codes[0] = InitFromCallback(raw, 5); },
         {0, -1}, false, 5},
        {"tag-data start while running",
         [](bool) { g_codes[0] = zv_call([] { g_io->ACTTAG_TagData_Start(1, g_ports[0], RecordCallback, 30000); }); },
         {0, -1}, false, 1},
        {"Close", [](bool) { g_codes[0] = zv_call([] { g_io->ACTTAG_Close(); }); }, {0, -1}, true, 1},
        {"Close, then Init",
         [](bool raw) {
             g_codes[0] = zv_call([] { g_io->ACTTAG_Close(); });
             g_codes[1] = InitFromCallback(raw, 5);
         },
         {0, zv::kErrNotSupported}, true, 1},
    };
    uint8_t n = 60;
    for (const Case& c : cases) {
        for (bool raw : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (raw ? ", raw mode" : ", record mode"));
            g_io = io.get();
            g_action = c.action;
            g_called = false;
            g_codes[0] = g_codes[1] = -1;
            ASSERT_EQ(zv_call([&] {
                          io->ACTTAG_Init(0, 0, 3000, 3000, raw ? nullptr : ActingRecordCallback,
                                          raw ? ActingRawCallback : nullptr, 1, raw);
                      }),
                      0);
            port = PortOf(io->m_nModbusListenSock);
            tagPort = PortOf(io->m_nTagDataListenSock);
            g_ports[0] = tagPort;
            g_ports[1] = port;
            // The device's create: its record calls the service.
            const uint8_t dn = n++;
            zvsim::ActiveDevice& d = Device(dn);
            ASSERT_GE(SlotOf(d.mac()), 0);
            zvsim::TagDevice& t = Tag(dn);
            const zvsim::TagFrames frames(0x3385, d.mac(), {127, 0, 25, dn});
            ASSERT_TRUE(t.Send(frames.Create(5, {}, Values(0x3385, 1))));
            ASSERT_TRUE(sink->WaitRecords(1, 3000));
            EXPECT_EQ(g_codes[0], c.want[0]);
            EXPECT_EQ(g_codes[1], c.want[1]);
            u16 size = 0;
            io->ACTTAG_GetQueueSize(&size);
            std::printf("%s, %s mode: codes %d %d, queue size %u\n", c.what, raw ? "raw" : "record", g_codes[0].load(),
                        g_codes[1].load(), unsigned(size));
            EXPECT_EQ(size, c.queueSize);
            if (c.stops) {
                // Both listeners closed; a refused Init started neither again.
                EXPECT_EQ(io->m_bModbusRun, 0);
                EXPECT_EQ(io->m_bTagDataRun, 0);
                EXPECT_TRUE(d.WaitEof(kStopBoundMs));
                EXPECT_TRUE(t.WaitEof(kStopBoundMs));
                EXPECT_TRUE(zv::WaitPush(zv::PushClock::now() + Ms(kStopBoundMs), [&] {
                    return !zv::AcceptorLooping(*io, zv::Acceptor::kModbus) &&
                           !zv::AcceptorLooping(*io, zv::Acceptor::kTagData);
                }));
                for (u16 closed : {port, tagPort}) {
                    std::string err;
                    const int fd = zvsim::ConnectFrom("127.0.25.250", "127.0.0.1", closed, &err);
                    EXPECT_LT(fd, 0) << "port " << closed << " still accepts";
                    if (fd >= 0) close(fd);
                }
                // The application starts the service again and it serves a
                // device.
                Forget();
                ASSERT_EQ(Init(raw), 0);
                Registered(n++);
                EXPECT_TRUE(sink->WaitRecords(1, 3000));
            } else {
                // Still running: the next update is acknowledged and delivered.
                EXPECT_TRUE(t.WaitAcks(1, 3000));
                const size_t had = sink->count();
                ASSERT_TRUE(t.Send(frames.Update(5, {{0, 7}})));
                EXPECT_TRUE(t.WaitAcks(2, 3000));
                EXPECT_TRUE(sink->WaitRecords(had + 1, 3000));
            }
            EXPECT_EQ(zv_call([&] { io->ACTTAG_Close(); }), 0);
            io->ACTTAG_SetQueueSize(1);
            Forget();
        }
    }
}

// Exceptions other than a code become 4012; a getter then leaves its
// out-parameter as it was.
TEST(Export, NoExceptionCrossesAnExport) {
    struct Case {
        const char* what;
        void (*raise)();
    };
    const Case cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); }},
        {"no thread", [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); }},
        {"anything else", [] { throw std::runtime_error("unexpected"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(zv_call([&] { c.raise(); }), zv::kErrMutex);
        int out = 7;
        EXPECT_EQ(zv_get(&out, [&] {
                      c.raise();
                      return 1;
                  }),
                  zv::kErrMutex);
        EXPECT_EQ(out, 7);
    }
    EXPECT_EQ(zv_call([] { throw zv::kErrTimeout; }), zv::kErrTimeout);
}

}  // namespace
}  // namespace pushtest
