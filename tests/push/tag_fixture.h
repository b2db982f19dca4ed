// Tag-data tests: the whole active-tag service of a fresh central object
// (both listeners on 127.0.0.1, ephemeral ports), devices whose Modbus side
// is the simulator's active device and whose tag side is its tag device,
// both from the same 127.0.25.N, and a sink that collects what the
// application's callback receives.
#pragma once
#include <condition_variable>
#include <mutex>
#include <thread>

#include "push/fixture.h"
#include "sim/tagdev.h"

namespace pushtest {

// A packed record field by value (the test macros bind references).
template <class T>
T Val(T v) {
    return v;
}

// What the callbacks received. In record mode the callback keeps the lock
// (hold) or releases it inside the call.
struct Sink {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<_TREVLANSTRUCT> records;
    std::vector<u16> lengths;
    std::vector<u16> lockDuringCall;
    u16* lock = nullptr;
    _TREVLANSTRUCT* last = nullptr;
    bool hold = false;
    pid_t tid = 0;
    CQiraIO* io = nullptr;

    bool WaitRecords(size_t n, int ms) {
        std::unique_lock<std::mutex> l(mu);
        return cv.wait_for(l, Ms(ms), [&] { return records.size() >= n; });
    }
    size_t count() {
        std::lock_guard<std::mutex> l(mu);
        return records.size();
    }
    std::vector<u16> Lengths() {
        std::lock_guard<std::mutex> l(mu);
        return lengths;
    }
    u16 LockDuringCall(size_t i) {
        std::lock_guard<std::mutex> l(mu);
        return lockDuringCall.at(i);
    }
    void Hold(bool on) {
        std::lock_guard<std::mutex> l(mu);
        hold = on;
    }
    _TREVLANSTRUCT at(size_t i) {
        std::lock_guard<std::mutex> l(mu);
        return records.at(i);
    }
};
inline Sink* g_sink = nullptr;

inline void RecordCallback(_TREVLANSTRUCT* r, u16* lock) {
    std::lock_guard<std::mutex> l(g_sink->mu);
    g_sink->records.push_back(*r);
    g_sink->lockDuringCall.push_back(__atomic_load_n(lock, __ATOMIC_SEQ_CST));
    g_sink->lock = lock;
    g_sink->last = r;
    g_sink->tid = pid_t(gettid());
    if (!g_sink->hold) __atomic_store_n(lock, u16(0), __ATOMIC_SEQ_CST);
    g_sink->cv.notify_all();
}

inline void RawCallback(u8* data, u16 length) {
    std::lock_guard<std::mutex> l(g_sink->mu);
    _TREVLANSTRUCT r{};
    std::memcpy(&r, data, std::min<size_t>(length, sizeof r));
    g_sink->records.push_back(r);
    g_sink->lengths.push_back(length);
    g_sink->lockDuringCall.push_back(__atomic_load_n(&g_sink->io->m_wLock, __ATOMIC_SEQ_CST));
    g_sink->tid = pid_t(gettid());
    g_sink->cv.notify_all();
}

inline uint16_t PortOf(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    return ntohs(sa.sin_port);
}

class TagPush : public Push {
protected:
    void SetUp() override {
        Push::SetUp();
        sink = std::make_unique<Sink>();
        sink->io = io.get();
        g_sink = sink.get();
    }
    void TearDown() override {
        tags.clear();
        Push::TearDown();
        g_sink = nullptr;
    }

    // ZVIO_Init_ActiveTag(_Ex) on ports 0 of this object: 0 or the code.
    int Init(bool raw, u16 queue = 1, u32 tolerance = 3000, u32 modbusMs = 3000) {
        try {
            io->ACTTAG_Init(0, 0, tolerance, modbusMs, raw ? nullptr : RecordCallback, raw ? RawCallback : nullptr,
                            queue, raw);
        } catch (int code) {
            return code;
        }
        port = PortOf(io->m_nModbusListenSock);
        tagPort = PortOf(io->m_nTagDataListenSock);
        return 0;
    }

    zvsim::TagDevice& Tag(uint8_t n) {
        tags.push_back(std::make_unique<zvsim::TagDevice>("127.0.25." + std::to_string(n)));
        std::string err;
        EXPECT_TRUE(tags.back()->Connect("127.0.0.1", tagPort, &err)) << err;
        return *tags.back();
    }

    struct Pair {
        zvsim::ActiveDevice* modbus;
        zvsim::TagDevice* tag;
        zvsim::TagFrames frames;
        int slot;
    };
    // A device whose Modbus side registered, whose tag side sent a create
    // (heartbeat field hb, in the heartbeat unit's code) that was acked,
    // and that is configured.
    Pair Registered(uint8_t n, u16 id = 0x3385, u16 hb = 5, zvsim::Mac mac = {}, u16 unit = 1) {
        if (mac == zvsim::Mac{}) mac = MacN(n);
        zvsim::ActiveDevice& d = Device(n, id, mac);
        d.device().banks().set_holding(0x8421, unit);
        const int slot = SlotOf(mac);
        EXPECT_GE(slot, 0);
        zvsim::TagDevice& t = Tag(n);
        zvsim::TagFrames frames(id, mac, {127, 0, 25, n});
        EXPECT_TRUE(t.Send(frames.Create(hb, {}, Values(id, 1))));
        EXPECT_TRUE(t.WaitAcks(1, 3000));
        EXPECT_EQ(SlotOf(mac, true), slot);
        return {&d, &t, frames, slot};
    }
    static std::vector<uint32_t> Values(u16 id, uint32_t base) {
        std::vector<uint32_t> v;
        for (int c = 0; c < zvsim::TagFrames::Channels(id); ++c) v.push_back(base * 100 + uint32_t(c));
        return v;
    }
    // Whether entry slot holds a tag connection, within ms.
    bool TagIn(int slot, bool want, int ms = 2000) {
        return zv::WaitPush(zv::PushClock::now() + Ms(ms), [&] {
            return Entry(slot, [](const _ACTIVE_DEV_SLOT& e) { return e.pTagData != nullptr; }) == want;
        });
    }

    std::unique_ptr<Sink> sink;
    uint16_t tagPort = 0;
    std::vector<std::unique_ptr<zvsim::TagDevice>> tags;
};

}  // namespace pushtest
