// Connects over device-initiated connections: the test files the entries of
// the central object's table itself, as the push services would.
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "core/helpers.h"
#include "t8k/site.h"

namespace {

using namespace t8ktest;

class ActiveTag : public Site {
protected:
    ActiveTag() : dev("127.0.12.3") {}

    // A new inbound connection from the simulated device, filed in entry slot.
    CSockEIOModbus* Attach(int slot, const u8* mac, u16 id) {
        auto [served, ours] = zvtest::TcpPair("127.0.12.4");
        dev.ServeSocket(served);
        auto* conn = new CSockEIOModbus(ours, 3000, &zvio);
        std::memcpy(conn->m_byMAC, mac, 6);
        conn->m_wModuleType = id;
        conns.push_back(conn);
        Entry(slot).pModbus = conn;
        return conn;
    }
    _ACTIVE_DEV_SLOT& Entry(int slot) { return zvio.m_ActiveDev[slot]; }
    // Sets an entry's connection under its mutex, as the push threads do.
    void Swap(int slot, CSockEIOModbus* conn) {
        pthread_mutex_lock(&Entry(slot).ModbusMutex);
        Entry(slot).pModbus = conn;
        pthread_mutex_unlock(&Entry(slot).ModbusMutex);
    }
    int Connect(const u8* mac, u32 ms = kReplyMs) {
        int h = -1;
        const int rc = ZVIO_Connect_ActiveTag(ms, &h, const_cast<u8*>(mac), 0, nullptr);
        return rc == 0 ? h : -rc;
    }
    void TearDown() override {
        for (auto& e : zvio.m_ActiveDev) {
            e.pModbus = nullptr;
            e.bReplacing = 0;
        }
        Site::TearDown();
        for (auto* c : conns) delete c;
    }

    const u8 kMac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    const u8 kOther[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x56};
    zvsim::TcpDevice dev;
    std::vector<CSockEIOModbus*> conns;
};

TEST_F(ActiveTag, K8KOnAnInboundConnection) {
    dev.set_k8k_codes(true);
    dev.banks(1).set_input(0x10, 0x4321);
    CSockEIOModbus* conn = Attach(3, kMac, 0x220);
    const int h = Connect(kMac, kReplyMs + 777);
    ASSERT_EQ(h, 100001);
    EXPECT_EQ(conn->m_dwTimeout, kReplyMs + 777);
    EXPECT_TRUE(dev.log().empty());  // no probe, no login
    u16 type = 0;
    int sub = -1;
    EXPECT_EQ(ZVIO_GetModuleType(h, 0, &type), 0);
    EXPECT_EQ(type, 0x8085);
    EXPECT_EQ(ZVIO_GetSubType(h, 0, &sub), 0);
    EXPECT_EQ(sub, 0);

    u16 v[1] = {};
    EXPECT_EQ(ZVIO_ReadRegs(h, 4, 0x10, 1, v), 0);
    EXPECT_EQ(v[0], 0x4321);
    EXPECT_EQ(ZVIO_ReadRegs_Ex(h, 4, 0x10, 1, v), 0);
    auto log = dev.log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(zvtest::Hex(log[0].bytes, 6, 2), "01 04");
    EXPECT_EQ(zvtest::Hex(log[1].bytes, 6, 2), "01 68");

    // Disconnecting leaves the device's connection open.
    EXPECT_EQ(ZVEIO_Disconnect(h), 0);
    EXPECT_FALSE(dev.WaitForClosed(1, 100));
    EXPECT_EQ(conn->m_bAlive, 1);
}

TEST_F(ActiveTag, IdTable) {
    struct Case { u16 id; int handle; u16 type; int sub; };
    const Case cases[] = {
        {0x221, 100001, 0x8085, 0},    {0x225, 100001, 0x8083, 0},   {0x59, 100001, 0x8348, 0},
        {0x341, 100001, 0x8348, 0},    {0x343, 100001, 0x8349, 0},   {0x150, 20001, 0x3385, 0x10000},
        {0x3388, 20001, 0x3385, 0},    {0x3378, 20001, 0x3375, 0},   {0x156, 20001, 0x3343, 0x10000},
    };
    CSockEIOModbus* conn = Attach(0, kMac, 0);
    for (const Case& c : cases) {
        conn->m_wModuleType = c.id;
        const int h = Connect(kMac);
        ASSERT_EQ(h, c.handle) << std::hex << c.id;
        u16 type = 0;
        int sub = -1;
        EXPECT_EQ(ZVIO_GetModuleType(h, 0, &type), 0);
        EXPECT_EQ(type, c.type) << std::hex << c.id;
        EXPECT_EQ(ZVIO_GetSubType(h, 0, &sub), 0);
        EXPECT_EQ(sub, c.sub) << std::hex << c.id;
        EXPECT_EQ(ZVEIO_Disconnect(h), 0);
    }
    // A serial-only model's id: nothing filed, the connection stays open.
    conn->m_wModuleType = 0x3885;
    EXPECT_EQ(Connect(kMac), -4001);
    EXPECT_TRUE(zvio.m_v3K.empty() && zvio.m_v8K.empty());
    EXPECT_FALSE(dev.WaitForClosed(1, 100));
}

TEST_F(ActiveTag, OnlyALiveUnreplacedEntryOfThatMacIsTaken) {
    EXPECT_EQ(Connect(kMac), -4002);  // empty table
    CSockEIOModbus* dead = Attach(1, kMac, 0x220);
    dead->m_bAlive = 0;
    Attach(2, kMac, 0x220);
    Entry(2).bReplacing = 1;
    Attach(4, kOther, 0x220);
    EXPECT_EQ(Connect(kMac), -4002);

    CSockEIOModbus* live = Attach(7, kMac, 0x220);
    const int h = Connect(kMac);
    ASSERT_EQ(h, 100001);
    u16 v[1];
    EXPECT_EQ(ZVIO_ReadRegs(h, 3, 0, 1, v), 0);
    const int liveConn = 4;  // the fourth connection the device accepted
    EXPECT_EQ(dev.log().back().conn, liveConn);
    EXPECT_EQ(live->m_bAlive, 1);
}

// A probe that hears nothing is an answer; a reply cut mid-frame leaves the
// shared socket out of step.
TEST_F(ActiveTag, ProbesClearAliveOnlyMidFrame) {
    CSockEIOModbus* conn = Attach(5, kMac, 0x150);
    const int h = Connect(kMac);
    u8 status = 9;
    dev.AddFault(zvsim::Rule::Make(zvsim::Rule::kSilence));
    EXPECT_EQ(ZVEIO_CheckConnection(h, 100, &status), 0);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(conn->m_bAlive, 1);
    // Let the silenced probe's reply time pass before the next one.
    dev.ClearFaults();
    EXPECT_EQ(ZVEIO_CheckConnection(h, 300, &status), 0);
    EXPECT_EQ(status, 0);

    dev.AddFault(zvsim::Rule::Make(zvsim::Rule::kShort).Param(5));
    EXPECT_EQ(ZVEIO_CheckConnection(h, 200, &status), 0);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(conn->m_bAlive, 0);
}

TEST_F(ActiveTag, AClearedOrReplacedEntryGetsNothing) {
    CSockEIOModbus* first = Attach(6, kMac, 0x222);
    const int h = Connect(kMac);
    u16 v[1];
    EXPECT_EQ(ZVIO_ReadRegs(h, 3, 0, 1, v), 0);
    Swap(6, nullptr);
    EXPECT_EQ(ZVIO_ReadRegs(h, 3, 0, 1, v), 2001);
    Attach(6, kMac, 0x222);  // the device came back on a new connection
    EXPECT_EQ(ZVIO_ReadRegs(h, 3, 0, 1, v), 2001);
    EXPECT_EQ(dev.log().size(), 1u);
    EXPECT_EQ(dev.log(2).size(), 0u);
    EXPECT_EQ(first->m_bAlive, 1);
}

// A 3K module connected by MAC acts as a gateway on its view; once it is
// disconnected its units have no connection, and the device's stays open.
TEST_F(ActiveTag, GatewayOnAnInbound3K) {
    Attach(8, kMac, 0x3385);
    const int gw = Connect(kMac);
    ASSERT_EQ(gw, 20001);
    dev.banks(5).set_input(0x1002, 0x235);
    int h = 0;
    ASSERT_EQ(ZVSIO_Connect(gw, 5, 0, &h), 0);
    u16 v[1];
    EXPECT_EQ(ZVIO_ReadRegs(h, 4, 0x1002, 1, v), 0);
    EXPECT_EQ(v[0], 0x235);
    EXPECT_EQ(zvtest::Hex(dev.log().back().bytes, 6, 2), "05 04");
    ASSERT_EQ(ZVEIO_Disconnect(gw), 0);
    const size_t frames = dev.log().size();
    EXPECT_EQ(ZVIO_ReadRegs(h, 4, 0x1002, 1, v), 2005);
    EXPECT_EQ(dev.log().size(), frames);
    EXPECT_FALSE(dev.WaitForClosed(1, 100));
}

TEST_F(ActiveTag, RequestsWhileAnotherThreadSwapsTheEntry) {
    CSockEIOModbus* a = Attach(9, kMac, 0x150);
    CSockEIOModbus* b = Attach(10, kOther, 0x150);
    const int h = Connect(kMac);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        bool useA = false;
        while (!stop) {
            Swap(9, useA ? a : b);
            useA = !useA;
            std::this_thread::yield();
        }
        Swap(9, a);
    });
    int ok = 0, lost = 0, other = 0;
    for (int i = 0; i < 200; ++i) {
        u16 v[1];
        const int rc = ZVIO_ReadRegs(h, 3, 0, 1, v);
        (rc == 0 ? ok : rc == 2001 ? lost : other)++;
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(size_t(ok), dev.log(1).size());
    EXPECT_TRUE(dev.log(2).empty());
    EXPECT_EQ(ok + lost, 200);
}

}  // namespace
