// The tag-data listener end to end: frames from the simulator's tag side
// assembled, checked and acked; records delivered in record and raw mode;
// supersession, losses, restarts and the service's start sequence.
#include <fcntl.h>

#include <functional>

#include <ctime>
#include <sstream>

#include "common/fd_limit.h"
#include "push/tag_fixture.h"
#include "sim/site.h"

namespace {

using namespace pushtest;
using zvsim::Bytes;
using zvsim::TagFrames;

class TagData : public TagPush {};

// The library's own central object through the exports: start, a 0x3385
// device configured and delivered, listed, connected and read; a device
// without a tag side is not listed; a create before the Modbus side
// registered is refused.
TEST_F(TagData, EndToEndThroughTheExports) {
    zvio.m_SelIF = {};
    std::strncpy(zvio.m_SelIF.szIP, "127.0.0.1", sizeof zvio.m_SelIF.szIP - 1);
    zvio.m_pSelIF = &zvio.m_SelIF;
    ASSERT_EQ(ZVIO_Init_ActiveTag(0, 0, 3000, 3000, RecordCallback, 1), 0);
    port = PortOf(zvio.m_nModbusListenSock);
    tagPort = PortOf(zvio.m_nTagDataListenSock);

    zvsim::TagDevice& early = Tag(40);
    ASSERT_TRUE(early.Send(TagFrames(0x3385, MacN(40)).Create(5, {}, {})));
    EXPECT_TRUE(early.WaitEof(1500));
    EXPECT_EQ(early.acks(), 0);

    zvsim::ActiveDevice& d = Device(41);
    zvsim::TagDevice& t = Tag(41);
    // The Modbus side registers first.
    ASSERT_TRUE(zv::WaitPush(zv::PushClock::now() + Ms(2000), [&] {
        std::lock_guard<std::mutex> table(zvio.m_TableMutex);
        for (const _ACTIVE_DEV_SLOT& e : zvio.m_ActiveDev)
            if (e.pModbus != nullptr && e.pModbus->m_byMAC[5] == 41) return true;
        return false;
    }));
    ASSERT_TRUE(t.Send(TagFrames(0x3385, d.mac(), {127, 0, 0, 2}).Create(5, {}, Values(0x3385, 4))));
    ASSERT_TRUE(t.WaitAcks(1, 3000));
    ASSERT_TRUE(sink->WaitRecords(1, 3000));
    EXPECT_EQ(sink->at(0).byKind, 3);
    EXPECT_EQ(Val(sink->at(0).dwValues[0][19]), 419u);
    ASSERT_TRUE(d.device().WaitForFrames(2, 2000));
    const auto log = d.device().log();
    EXPECT_EQ(Bytes(log[0].bytes.begin() + 7, log[0].bytes.end()), (Bytes{0x03, 0x84, 0x21, 0, 1}));
    EXPECT_EQ(Bytes(log[1].bytes.begin() + 7, log[1].bytes.end()), (Bytes{0x06, 0x84, 0x14, 0, 1}));

    Device(42);  // no tag side
    std::this_thread::sleep_for(Ms(300));
    u16 count = 0;
    ASSERT_EQ(ZVIO_ListDevs_ActiveTag(&count), 0);
    ASSERT_EQ(count, 1);
    uint8_t info[10] = {};
    ASSERT_EQ(ZVIO_GetDevsInfo_ActiveTag(1, reinterpret_cast<char*>(info)), 0);
    const Bytes want = {0x7F, 0, 0, 2, 0x00, 0x0E, 0xC6, 0, 0, 41};
    EXPECT_EQ(Bytes(info, info + 10), want);

    u8 mac[6];
    std::memcpy(mac, d.mac().data(), 6);
    int handle = 0;
    ASSERT_EQ(ZVIO_Connect_ActiveTag(1000, &handle, mac, 0, nullptr), 0);
    EXPECT_GE(handle, 20001);
    u16 id = 0;
    EXPECT_EQ(ZVIO_ReadRegs(handle, 4, 0x1002, 1, &id), 0);
    EXPECT_EQ(id, 0x3385);
    EXPECT_EQ(ZVEIO_Disconnect(handle), 0);
    EXPECT_EQ(ZVIO_Close_ActiveTag(), 0);
}

// zvsim's description: an active device with its tag side.
TEST_F(TagData, DescriptionFileDeviceWithATagSide) {
    ASSERT_EQ(Init(true, 3), 0);
    std::istringstream in("device 127.0.25.50 0 tagdev\n"
                          "  kind active connect=127.0.0.1:" + std::to_string(port) + " id=0x3385" +
                          " mac=02:00:00:00:00:50 tag=" + std::to_string(tagPort) + " heartbeat=200 unit=0\n");
    zvsim::Site site;
    std::string err;
    ASSERT_TRUE(site.Load(in, &err)) << err;
    ASSERT_TRUE(site.Start(&err)) << err;
    ASSERT_TRUE(sink->WaitRecords(1, 3000));
    EXPECT_EQ(sink->at(0).byKind, 3);
    EXPECT_EQ(Val(sink->at(0).Header.dwIP), htonl(0x7F001932));
    const int slot = SlotOf({2, 0, 0, 0, 0, 0x50}, true);
    ASSERT_GE(slot, 0);
    // Heartbeats every 200 ms keep the 3.2-s idle limit from running out.
    ASSERT_TRUE(sink->WaitRecords(3, 2000));
    EXPECT_EQ(sink->at(2).byKind, 2);
    site.Stop();
    std::istringstream bad("device 127.0.25.51 0\nkind active connect=127.0.0.1:5 id=1 mac=02:00:00:00:00:01 tag=x\n");
    zvsim::Site s;
    EXPECT_FALSE(s.Load(bad, &err));
}

// Raw mode, queue 8: every frame of a registered device is one record.
TEST_F(TagData, FrameAssembly) {
    ASSERT_EQ(Init(true, 8), 0);
    const Pair a = Registered(1);
    ASSERT_TRUE(sink->WaitRecords(1, 2000));
    EXPECT_EQ(sink->at(0).byKind, 3);

    // Split at 5 bytes: one frame, one ack.
    const Bytes u1 = a.frames.Update(5, {{0, 11}});
    ASSERT_TRUE(a.tag->Send(Bytes(u1.begin(), u1.begin() + 5)));
    std::this_thread::sleep_for(Ms(100));
    ASSERT_TRUE(a.tag->Send(Bytes(u1.begin() + 5, u1.end())));
    ASSERT_TRUE(a.tag->WaitAcks(2, 2000));
    ASSERT_TRUE(sink->WaitRecords(2, 2000));
    EXPECT_EQ(Val(sink->at(1).dwValues[0][0]), 11u);

    // Two frames in one write: two acks.
    Bytes two = a.frames.Update(5, {{0, 12}});
    const Bytes u3 = a.frames.Update(5, {{0, 13}});
    two.insert(two.end(), u3.begin(), u3.end());
    ASSERT_TRUE(a.tag->Send(two));
    ASSERT_TRUE(a.tag->WaitAcks(4, 2000));

    // A frame and 4 bytes of the next, then the rest: nothing twice.
    Bytes head = a.frames.Update(5, {{0, 14}});
    const Bytes u5 = a.frames.Update(5, {{0, 15}});
    head.insert(head.end(), u5.begin(), u5.begin() + 4);
    ASSERT_TRUE(a.tag->Send(head));
    ASSERT_TRUE(a.tag->WaitAcks(5, 2000));
    std::this_thread::sleep_for(Ms(100));
    ASSERT_TRUE(a.tag->Send(Bytes(u5.begin() + 4, u5.end())));
    ASSERT_TRUE(a.tag->WaitAcks(6, 2000));
    ASSERT_TRUE(sink->WaitRecords(6, 2000));
    std::this_thread::sleep_for(Ms(200));
    ASSERT_EQ(sink->count(), 6u);
    for (size_t i = 2; i < 6; ++i) EXPECT_EQ(Val(sink->at(i).dwValues[0][0]), 10 + i) << i;
    EXPECT_EQ(a.tag->acks(), 6);
    EXPECT_FALSE(a.tag->stray());
    EXPECT_EQ(sink->Lengths().at(0), 5457);
}

TEST_F(TagData, LargestFrameThenACreateInOneWrite) {
    ASSERT_EQ(Init(true, 8), 0);
    zvsim::ActiveDevice& d = Device(2);
    ASSERT_GE(SlotOf(d.mac()), 0);
    zvsim::TagDevice& t = Tag(2);
    TagFrames frames(0x3385, d.mac());
    Bytes both = frames.Frame(2, 0, Bytes(6000 - 33, 0));
    ASSERT_EQ(both.size(), 6000u);
    const Bytes create = frames.Create(5, {}, Values(0x3385, 2));
    both.insert(both.end(), create.begin(), create.end());
    ASSERT_TRUE(t.Send(both));
    ASSERT_TRUE(t.WaitAcks(2, 3000));
    ASSERT_TRUE(sink->WaitRecords(1, 2000));
    EXPECT_EQ(sink->at(0).byKind, 3) << "the heartbeat before the registration is not queued";
    EXPECT_EQ(Val(sink->at(0).dwValues[0][1]), 201u);
}

// Each fault ends the connection at once; a registered device leaves a
// loss record.
TEST_F(TagData, FaultsCloseTheConnection) {
    ASSERT_EQ(Init(true, 8), 0);
    struct Case {
        const char* what;
        std::function<void(Bytes&)> spoil;
    };
    const Case cases[] = {
        {"leading X", [](Bytes& f) { f.insert(f.begin(), 'X'); }},
        {"bad magic", [](Bytes& f) { f[3] = '!'; }},
        {"bad sum", [](Bytes& f) { f.back() = uint8_t(f.back() + 1); }},
        {"version 0x0103", [](Bytes& f) { f[4] = 0x03; TagFrames::Seal(f); }},
        {"size 20", [](Bytes& f) { f[6] = 12; f[7] = 0; }},
        {"size 6001", [](Bytes& f) { f[6] = uint8_t(5993 & 0xFF); f[7] = uint8_t(5993 >> 8); }},
    };
    uint8_t n = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = sink->count();
        const Pair p = Registered(n++);
        ASSERT_TRUE(sink->WaitRecords(before + 1, 2000));
        Bytes f = p.frames.Update(5, {{1, 99}});
        c.spoil(f);
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(p.tag->Send(f));
        EXPECT_TRUE(p.tag->WaitEof(1500));
        EXPECT_LT(MsSince(t0), 1500);
        ASSERT_TRUE(sink->WaitRecords(before + 2, 2000));
        const _TREVLANSTRUCT lost = sink->at(before + 1);
        EXPECT_EQ(lost.byKind, 5);
        EXPECT_EQ(Val(lost.wHeartbeat), 1);
        EXPECT_EQ(Val(lost.dwValues[0][1]), 101u) << "the last values, not the spoilt frame's";
        EXPECT_EQ(p.tag->acks(), 1);
    }
}

TEST_F(TagData, UpdateBeforeCreateIsAckedNotQueued) {
    ASSERT_EQ(Init(true, 8), 0);
    zvsim::ActiveDevice& d = Device(3);
    ASSERT_GE(SlotOf(d.mac()), 0);
    zvsim::TagDevice& t = Tag(3);
    TagFrames frames(0x3385, d.mac());
    ASSERT_TRUE(t.Send(frames.Update(5, {{1, 5}})));
    ASSERT_TRUE(t.WaitAcks(1, 2000));
    std::this_thread::sleep_for(Ms(200));
    EXPECT_EQ(sink->count(), 0u);
    ASSERT_TRUE(t.Send(frames.Create(5, {}, {})));
    ASSERT_TRUE(sink->WaitRecords(1, 2000));
    EXPECT_EQ(sink->at(0).byKind, 3);
}

// A create with no registered Modbus side of its MAC: EOF, nothing queued.
TEST_F(TagData, CreateBeforeTheModbusRegistration) {
    ASSERT_EQ(Init(true, 8), 0);
    zvsim::TagDevice& t = Tag(4);
    ASSERT_TRUE(t.Send(TagFrames(0x3385, MacN(4)).Create(5, {}, {})));
    EXPECT_TRUE(t.WaitEof(1500));
    EXPECT_EQ(t.acks(), 0);
    std::this_thread::sleep_for(Ms(100));
    EXPECT_EQ(sink->count(), 0u);
}

// Record mode, queue size 3: while the application holds the lock, ten
// frames; after a release from another thread, the three newest, in order.
TEST_F(TagData, HeldRecordAndQueueBound) {
    sink->hold = true;
    ASSERT_EQ(Init(false, 3), 0);
    const Pair a = Registered(5);
    ASSERT_TRUE(sink->WaitRecords(1, 2000));
    EXPECT_EQ(sink->LockDuringCall(0), 1);
    for (uint32_t i = 1; i <= 10; ++i) ASSERT_TRUE(a.tag->Send(a.frames.Update(5, {{0, i}})));
    ASSERT_TRUE(a.tag->WaitAcks(11, 3000));
    sink->Hold(false);
    const auto t0 = std::chrono::steady_clock::now();
    std::thread releaser([this] {
        std::this_thread::sleep_for(Ms(300));
        io->ACTTAG_ReleaseLock();
    });
    ASSERT_TRUE(sink->WaitRecords(2, 3000));
    EXPECT_GE(MsSince(t0), 290) << "nothing before the release";
    releaser.join();
    ASSERT_TRUE(sink->WaitRecords(4, 2000));
    std::this_thread::sleep_for(Ms(200));
    ASSERT_EQ(sink->count(), 4u);
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(Val(sink->at(i).dwValues[0][0]), 7 + i);
}

// While a record is held the delivery thread sleeps.
TEST_F(TagData, HeldRecordCostsNoCpu) {
    sink->hold = true;
    ASSERT_EQ(Init(false, 3), 0);
    Registered(6);
    ASSERT_TRUE(sink->WaitRecords(1, 2000));
    // The thread's own CPU clock counts its run time exactly; the tick
    // counts of /proc charge whole ticks and overcount on a busy machine.
    const clockid_t clock = clockid_t((~unsigned(sink->tid) << 3) | 6);  // per-thread scheduler clock
    auto cpu = [&] {
        timespec t{};
        EXPECT_EQ(clock_gettime(clock, &t), 0);
        return long(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
    };
    // A thread that spins costs about 1000 ms a second; one that wakes
    // every 10 ms costs a few, up to about 60 under the sanitizers on a
    // busy machine.
    const long before = cpu();
    std::this_thread::sleep_for(Ms(1000));
    EXPECT_LT(cpu() - before, 200);
    io->ACTTAG_ReleaseLock();
}

TEST_F(TagData, RawModeNeedsNoRelease) {
    ASSERT_EQ(Init(true, 3), 0);
    const Pair a = Registered(7);
    ASSERT_TRUE(a.tag->Send(a.frames.Update(5, {{0, 1}})));
    ASSERT_TRUE(sink->WaitRecords(2, 2000));
    EXPECT_EQ(sink->Lengths().at(0), 5457);
    EXPECT_EQ(sink->LockDuringCall(1), 1);
    std::this_thread::sleep_for(Ms(50));  // the callback has returned
    EXPECT_EQ(__atomic_load_n(&io->m_wLock, __ATOMIC_SEQ_CST), 0);
}

// Two devices with waiting records are served one record each per pass.
TEST_F(TagData, DevicesServedAlternately) {
    sink->hold = true;
    ASSERT_EQ(Init(false, 3), 0);
    const Pair a = Registered(8);
    ASSERT_TRUE(sink->WaitRecords(1, 2000));
    const Pair b = Registered(9);
    for (uint32_t i = 1; i <= 2; ++i) {
        ASSERT_TRUE(a.tag->Send(a.frames.Update(5, {{0, i}})));
        ASSERT_TRUE(b.tag->Send(b.frames.Update(5, {{0, i}})));
    }
    ASSERT_TRUE(a.tag->WaitAcks(3, 2000));
    ASSERT_TRUE(b.tag->WaitAcks(3, 2000));
    sink->Hold(false);
    io->ACTTAG_ReleaseLock();
    ASSERT_TRUE(sink->WaitRecords(6, 3000));
    std::string order;
    for (size_t i = 1; i < 5; ++i) order += sink->at(i).Header.byMAC[5] == 8 ? 'a' : 'b';
    EXPECT_TRUE(order == "abab" || order == "baba") << order;
}

TEST_F(TagData, NothingDeliveredWithoutTheModbusListener) {
    ASSERT_EQ(Init(true, 3), 0);
    const Pair a = Registered(11);
    ASSERT_TRUE(sink->WaitRecords(1, 2000));
    io->ACTTAG_Modbus_Stop(1);
    ASSERT_TRUE(a.tag->Send(a.frames.Update(5, {{0, 1}})));
    std::this_thread::sleep_for(Ms(1500));
    EXPECT_EQ(sink->count(), 1u);
}

// A device that closes its tag side: its loss record replaces what waited.
TEST_F(TagData, LossReplacesTheQueue) {
    sink->hold = true;
    ASSERT_EQ(Init(false, 3), 0);
    const Pair a = Registered(12);
    ASSERT_TRUE(sink->WaitRecords(1, 2000));
    ASSERT_TRUE(a.tag->Send(a.frames.Update(5, {{0, 1}})));
    ASSERT_TRUE(a.tag->Send(a.frames.Update(5, {{0, 2}})));
    ASSERT_TRUE(a.tag->WaitAcks(3, 2000));
    a.tag->Disconnect();
    ASSERT_TRUE(a.modbus->WaitEof(3000));
    sink->Hold(false);
    io->ACTTAG_ReleaseLock();
    ASSERT_TRUE(sink->WaitRecords(2, 2000));
    std::this_thread::sleep_for(Ms(200));
    ASSERT_EQ(sink->count(), 2u);
    const _TREVLANSTRUCT lost = sink->at(1);
    EXPECT_EQ(lost.byKind, 5);
    EXPECT_EQ(Val(lost.wHeartbeat), 1);
    EXPECT_EQ(Val(lost.dwValues[0][0]), 2u);
    EXPECT_EQ(lost.Header.byMAC[5], 12);
    EXPECT_TRUE(TagIn(a.slot, false));
}

// A second pair with the same MAC ends the first; the freed entry serves
// the next device.
TEST_F(TagData, Supersede) {
    ASSERT_EQ(Init(true, 8), 0);
    const zvsim::Mac mac = MacN(20);
    const Pair old = Registered(20, 0x3385, 5, mac);
    const auto t0 = std::chrono::steady_clock::now();
    zvsim::ActiveDevice& d = Device(21, 0x3385, mac);
    EXPECT_TRUE(old.modbus->WaitEof(2500));
    const int slot = SlotOf(mac);
    EXPECT_NE(slot, old.slot);
    zvsim::TagDevice& t = Tag(21);
    ASSERT_TRUE(t.Send(TagFrames(0x3385, mac, {127, 0, 25, 21}).Create(5, {}, {})));
    ASSERT_TRUE(t.WaitAcks(1, 3000));
    EXPECT_TRUE(old.tag->WaitEof(2500));
    EXPECT_LT(MsSince(t0), 2500);
    EXPECT_EQ(SlotOf(d.mac(), true), slot);
    EXPECT_TRUE(Freed(old.slot, 3000));
    u16 count = 0;
    io->ACTTAG_ListDevs_ActiveTag(&count);
    ASSERT_EQ(count, 1);
    _ACTTAG_DEV_INFO info;
    io->ACTTAG_GetDevsInfo_ActiveTag(1, reinterpret_cast<char*>(&info));
    EXPECT_EQ(Val(info.dwIP), htonl(0x7F001915));
    ASSERT_TRUE(TagIn(old.slot, false));
    EXPECT_EQ(Entry(old.slot, [](const _ACTIVE_DEV_SLOT& e) { return e.bReplacing; }), 0);
    const Pair third = Registered(22);
    EXPECT_EQ(third.slot, old.slot);
}

// A stop while a record is held parks it; the next start frees it, runs
// one delivery thread and delivers to the new callback only.
TEST_F(TagData, RestartWithAHeldRecord) {
    sink->hold = true;
    ASSERT_EQ(Init(false, 3), 0);
    const Pair a = Registered(13);
    ASSERT_TRUE(sink->WaitRecords(1, 2000));
    io->ACTTAG_TagData_Stop(1);
    EXPECT_TRUE(a.tag->WaitEof(2500));
    io->ACTTAG_TagData_Start_Ex(1, 0, RawCallback, 30000);
    EXPECT_EQ(io->m_nDeliveryThreads.load(), 1);
    EXPECT_EQ(__atomic_load_n(&io->m_wLock, __ATOMIC_SEQ_CST), 0);
    tagPort = PortOf(io->m_nTagDataListenSock);
    Registered(14);
    ASSERT_TRUE(sink->WaitRecords(2, 3000));
    std::this_thread::sleep_for(Ms(100));
    EXPECT_EQ(sink->count(), 2u);
    EXPECT_EQ(sink->Lengths().size(), 1u) << "the new record went to the raw callback";
}

// An unregistered connection with no idle limit ends with the stop.
TEST_F(TagData, StopEndsASilentUnregisteredConnection) {
    Start(3000, false);
    io->ACTTAG_TagData_Start(1, 0, RecordCallback, 0);
    tagPort = PortOf(io->m_nTagDataListenSock);
    zvsim::TagDevice& t = Tag(15);
    std::this_thread::sleep_for(Ms(1200));
    EXPECT_FALSE(t.eof());
    const auto t0 = std::chrono::steady_clock::now();
    io->ACTTAG_TagData_Stop(1);
    EXPECT_TRUE(t.WaitEof(1500));
    EXPECT_LT(MsSince(t0), 1500);
}

TEST_F(TagData, StartSequence) {
    // A second start while running: 0, the callback kept, settings applied.
    ASSERT_EQ(Init(false, 1), 0);
    const uint16_t first = tagPort;
    ASSERT_EQ(Init(true, 5, 4000), 0);
    EXPECT_EQ(tagPort, first);
    EXPECT_EQ(io->m_wQueueSize.load(), 5);
    EXPECT_EQ(io->m_dwToleranceTimeout.load(), 4000u);
    Registered(16);
    ASSERT_TRUE(sink->WaitRecords(1, 2000));
    EXPECT_TRUE(sink->Lengths().empty()) << "record mode kept";

    // Close: both acceptors end, both ports refuse.
    const uint16_t mb = port;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(zv_call([&] { io->ACTTAG_Close(); }), 0);
    EXPECT_LT(MsSince(t0), 3000);
    for (uint16_t p : {mb, tagPort}) {
        zvsim::TagDevice probe("127.0.25.99");
        EXPECT_FALSE(probe.Connect("127.0.0.1", p)) << p;
    }
}

TEST_F(TagData, TagPortInUse) {
    const int held = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(listen(held, 1), 0);
    const uint16_t busy = PortOf(held);
    EXPECT_EQ(zv_call([&] { io->ACTTAG_Init(busy, 0, 3000, 3000, RecordCallback, nullptr, 1, false); }), 2003);
    EXPECT_EQ(io->m_bModbusRun.load(), 1);
    port = PortOf(io->m_nModbusListenSock);
    zvsim::ActiveDevice& d = Device(17);
    EXPECT_EQ(d.WaitAnswer(2000), kAck);
    close(held);
}

// Above 1024 descriptors the whole path works (poll, not select).
TEST_F(TagData, DescriptorsAbove1024) {
    std::string why;
    if (!zvtest::RaiseFileLimit(1200, &why)) {
        if (errno == EPERM) GTEST_SKIP() << why << " (the hard limit is lower; raising it needs privilege)";
        FAIL() << why;
    }
    std::vector<int> fds;
    for (int i = 0; i < 1100; ++i) fds.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_GE(fds.back(), 1024);
    ASSERT_EQ(Init(true, 3), 0);
    const Pair a = Registered(18);
    ASSERT_TRUE(a.tag->Send(a.frames.Update(5, {{0, 1}})));
    EXPECT_TRUE(sink->WaitRecords(2, 2000));
    for (int fd : fds) close(fd);
}

}  // namespace
