// One device never holds up another: a device silent in its configuration
// delays no other device's hello or records, and a device that reconnects
// over and over with the same MAC keeps one entry, its newest
// connection's.
#include <atomic>
#include <thread>

#include "push/tag_fixture.h"

namespace pushtest {
namespace {

class Isolation : public TagPush {};

TEST_F(Isolation, SilentConfigurationHoldsUpNoOtherDevice) {
    // A long Modbus time-out: a device that takes the heartbeat-unit read and
    // never answers keeps its own configuration waiting for 10 s.
    ASSERT_EQ(Init(false, 16, 3000, 10000), 0);
    zvsim::ActiveDevice& a = Device(1);
    a.device().AddFault(zvsim::Rule::Make(zvsim::Rule::kSilence).Fc(3).Address(0x8421));
    const int slotA = SlotOf(a.mac());
    ASSERT_GE(slotA, 0);
    zvsim::TagDevice& tagA = Tag(1);
    zvsim::TagFrames framesA(0x3385, a.mac(), {127, 0, 25, 1});
    ASSERT_TRUE(tagA.Send(framesA.Create(5, {}, Values(0x3385, 1))));
    ASSERT_TRUE(tagA.WaitAcks(1, 3000));
    ASSERT_TRUE(a.device().WaitForFrames(1, 3000));  // the read A leaves unanswered
    const auto silentSince = std::chrono::steady_clock::now();
    ASSERT_TRUE(sink->WaitRecords(1, 3000));  // A's create record

    // Device B: its hello is acknowledged at once, it is configured, and
    // its records reach the application while A is still silent.
    const auto t0 = std::chrono::steady_clock::now();
    zvsim::ActiveDevice& b = Device(2);
    EXPECT_EQ(b.WaitAnswer(12000), kAck);
    const int64_t ackMs = MsSince(t0);
    std::printf("B hello-to-ack with A silent: %lld ms\n", static_cast<long long>(ackMs));
    EXPECT_LT(ackMs, 1000);
    zvsim::TagDevice& tagB = Tag(2);
    zvsim::TagFrames framesB(0x3385, b.mac(), {127, 0, 25, 2});
    ASSERT_TRUE(tagB.Send(framesB.Create(5, {}, Values(0x3385, 2))));
    for (uint32_t i = 0; i < 3; ++i) ASSERT_TRUE(tagB.Send(framesB.Update(5, {{0, 500 + i}})));
    ASSERT_TRUE(tagB.WaitAcks(4, 3000));
    EXPECT_TRUE(sink->WaitRecords(5, 3000));
    EXPECT_GE(SlotOf(b.mac(), true, 3000), 0);
    std::printf("B configured, 4 records delivered %lld ms after A went silent\n",
                static_cast<long long>(MsSince(silentSince)));
    size_t fromB = 0;
    for (size_t i = 0; i < sink->count(); ++i) fromB += sink->at(i).Header.byMAC[5] == 2;
    EXPECT_EQ(fromB, 4u);
    // All of it happened inside A's silence: A is still in its entry,
    // unconfigured.
    EXPECT_LT(MsSince(silentSince), 9000);
    EXPECT_EQ(Find(a.mac(), false), slotA);
    EXPECT_LT(Find(a.mac(), true), 0);
}

// Snapshot devices of one MAC reconnecting from several threads at once,
// both sides: never more than one listed entry, and (in the ThreadSanitizer
// tree) no data race on the entries' flags.
TEST_F(Isolation, SameMacReconnectStormKeepsOneEntry) {
    ASSERT_EQ(Init(true, 4), 0);
    const zvsim::Mac mac = MacN(9);
    constexpr int kWorkers = 4;
    constexpr int kRounds = 15;
    std::atomic<int> most{0};
    auto listed = [&] {
        u16 n = 0;
        io->ACTTAG_ListDevs_ActiveTag(&n);
        int seen = most.load();
        while (n > seen && !most.compare_exchange_weak(seen, n)) {
        }
    };
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            const std::string addr = "127.0.25." + std::to_string(10 + w);
            std::vector<std::unique_ptr<zvsim::ActiveDevice>> modbus;
            std::vector<std::unique_ptr<zvsim::TagDevice>> tag;
            zvsim::TagFrames frames(0x3385, mac, {127, 0, 25, uint8_t(10 + w)});
            for (int r = 0; r < kRounds; ++r) {
                auto d = std::make_unique<zvsim::ActiveDevice>(addr, 0x3385, mac);
                d->device().banks().set_holding(0x8421, 1);
                if (!d->Connect("127.0.0.1", port)) continue;
                d->WaitAnswer(2000);
                auto t = std::make_unique<zvsim::TagDevice>(addr);
                if (t->Connect("127.0.0.1", tagPort)) {
                    t->Send(frames.Create(5, {}, Values(0x3385, uint32_t(r))));
                    t->WaitAcks(1, 500);
                }
                listed();
                modbus.push_back(std::move(d));
                tag.push_back(std::move(t));
            }
        });
    }
    for (std::thread& t : workers) t.join();
    listed();
    std::printf("most listed entries of one MAC during the storm: %d\n", most.load());
    EXPECT_LE(most.load(), 1);
}

// A device that opens a new tag-data connection while its Modbus side
// stays: the new connection takes the old one's place in the entry, the
// device stays listed and configured, and the old connection is closed at
// once.
TEST_F(Isolation, TagSideReconnectKeepsTheDeviceListed) {
    ASSERT_EQ(Init(true, 16), 0);
    const Pair p = Registered(1);
    zvsim::TagDevice& again = Tag(1);
    ASSERT_TRUE(again.Send(p.frames.Create(5, {}, Values(0x3385, 2))));
    const bool acked = again.WaitAcks(1, 3000);
    const bool oldClosed = p.tag->WaitEof(3000);
    ASSERT_TRUE(again.Send(p.frames.Update(5, {{0, 777}})));
    const bool updated = again.WaitAcks(2, 3000);
    u16 listed = 0;
    io->ACTTAG_ListDevs_ActiveTag(&listed);
    std::printf("new tag connection %s, old one %s, listed %u, Modbus side %s\n", acked ? "acked" : "refused",
                oldClosed ? "closed" : "open", unsigned(listed), p.modbus->WaitEof(0) ? "closed" : "open");
    EXPECT_TRUE(acked);
    EXPECT_TRUE(updated);
    EXPECT_TRUE(oldClosed);
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(Find(p.modbus->mac(), true), p.slot);
    EXPECT_FALSE(again.eof());
    // The update came through the new connection and was delivered.
    std::unique_lock<std::mutex> l(sink->mu);
    EXPECT_TRUE(sink->cv.wait_for(l, Ms(3000), [&] {
        for (const _TREVLANSTRUCT& r : sink->records)
            if (r.byKind == 4 && r.dwValues[0][0] == 777) return true;
        return false;
    }));
}

// Records that wait behind a record the application holds move with the
// device's new tag connection: the application holds the delivery lock,
// the device sends three updates, its tag side reconnects, and once the
// lock is released all three updates are delivered.
TEST_F(Isolation, TagSideReconnectTakesOverTheQueuedRecords) {
    sink->hold = true;
    ASSERT_EQ(Init(false, 8), 0);
    const Pair p = Registered(3);
    ASSERT_TRUE(sink->WaitRecords(1, 3000));  // the create, held
    for (uint32_t v = 1; v <= 3; ++v) ASSERT_TRUE(p.tag->Send(p.frames.Update(5, {{0, v}})));
    ASSERT_TRUE(p.tag->WaitAcks(4, 3000));
    zvsim::TagDevice& again = Tag(3);
    ASSERT_TRUE(again.Send(p.frames.Create(5, {}, Values(0x3385, 2))));
    ASSERT_TRUE(again.WaitAcks(1, 3000));
    ASSERT_TRUE(p.tag->WaitEof(3000));  // the older connection has ended
    EXPECT_EQ(sink->count(), 1u);
    sink->Hold(false);
    io->ACTTAG_ReleaseLock();
    // Each of the three updates, then the new connection's create.
    std::vector<uint32_t> updates;
    std::unique_lock<std::mutex> l(sink->mu);
    const bool all = sink->cv.wait_for(l, Ms(5000), [&] {
        updates.clear();
        bool created = false;
        for (size_t i = 1; i < sink->records.size(); ++i) {
            const _TREVLANSTRUCT& r = sink->records[i];
            if (r.byKind == 4) updates.push_back(Val(r.dwValues[0][0]));
            created = created || r.byKind == 3;
        }
        return updates.size() >= 3 && created;
    });
    std::printf("after the release: updates delivered %zu of 3\n", updates.size());
    EXPECT_TRUE(all);
    EXPECT_EQ(updates, (std::vector<uint32_t>{1, 2, 3}));
    for (const _TREVLANSTRUCT& r : sink->records) EXPECT_NE(r.byKind, 5) << "a loss record";
}

// With every other entry taken, a device whose Modbus side reconnects
// takes over the entry of the connection it replaces.
TEST_F(Isolation, ModbusReconnectWithTheTableFullTakesItsOwnEntry) {
    Start();
    zvsim::ActiveDevice& first = Device(1);
    const int slot = SlotOf(first.mac());
    ASSERT_GE(slot, 0);
    for (int i = 0; i < zv::kActiveDevSlots; ++i) {
        if (i == slot) continue;
        auto* t = new CSockEIOTagData(zv::kNoSocket, 30000, io.get());
        standIns.push_back(t);
        FileTag(i, t);
    }
    zvsim::ActiveDevice& again = Device(1, 0x3388, first.mac());
    const bool acked = again.WaitAnswer(3000) == kAck;
    const bool oldClosed = first.WaitEof(3000);
    zvsim::Mac mac = first.mac();
    // The device may read its acknowledgement before the library has marked
    // it sent: the connect finds the device from then on.
    const int taken = SlotOf(mac);
    int handle = 0;
    u16 id = 0;
    const int connected = zv_call([&] { handle = io->ACTTAG_EConnect(2000, mac.data(), 0, nullptr); });
    const int read = connected == 0 ? zv_call([&] { io->ReadRegs(handle, 4, 0x1003, 1, &id); }) : -1;
    if (connected == 0) io->EDisconnect(handle);
    std::printf("reconnect with the table full: %s, old connection %s, read %d of id 0x%04X\n",
                acked ? "acked" : "refused", oldClosed ? "closed" : "open", read, unsigned(id));
    EXPECT_TRUE(acked);
    EXPECT_TRUE(oldClosed);
    EXPECT_EQ(taken, slot);
    EXPECT_EQ(read, 0);
    EXPECT_EQ(id, 0x3388);  // the newest connection's device
}

}  // namespace
}  // namespace pushtest
