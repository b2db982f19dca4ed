// Receiving replies over TCP: replies that arrive in pieces, replies that
// arrive after their exchange gave up, and what a later exchange on the same
// connection sees afterwards.
#include <chrono>
#include <functional>

#include "common/beside_poll.h"
#include "core/QiraIO.h"
#include "helpers.h"
#include "push/SockEIOModbus.h"
#include "zvio.h"

namespace {

using zvsim::Rule;
using zvtest::Code;
using zvtest::MsSince;
using Clock = std::chrono::steady_clock;

constexpr u16 kCount = 125;
// The deadline of exchanges that the device answers: seconds, so that a
// busy machine never turns an answer into a time-out. Silence and cut-off
// replies are awaited on handles of their own with short deadlines.
constexpr unsigned kAnswered = 10000;

// A late answer to a probe that gave up must not be taken as the answer to
// the next probe, for every kind of handle whose probe it is.
TEST(ProbeAfterLateReply, NextProbeGetsItsOwnAnswer) {
    struct Case {
        const char* what;
        const char* addr;
        std::function<void(zvsim::TcpDevice&)> configure;
        bool k8k;
    };
    const Case cases[] = {
        {"3K module", "127.0.3.1", [](zvsim::TcpDevice& d) { d.Configure3k(zvsim::M3kConfig()); }, false},
        {"73K adapter", "127.0.3.2",
         [](zvsim::TcpDevice& d) {
             zvsim::Adapter73kConfig cfg;
             cfg.slot_ids = {0x7316, 0x7317};
             d.Configure73k(cfg);
         },
         false},
        {"K8K module", "127.0.3.3", [](zvsim::TcpDevice& d) { d.ConfigureK8k(zvsim::K8kConfig()); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zvsim::TcpDevice dev(c.addr);
        c.configure(dev);
        std::string err;
        ASSERT_TRUE(dev.Start(&err)) << err;
        std::string addr = dev.addr();
        int h = 0;
        ASSERT_EQ(c.k8k ? ZVEIO_K8K_Connect(&addr[0], dev.port(), int(kAnswered), &h, nullptr)
                        : ZVEIO_Connect(&addr[0], dev.port(), int(kAnswered), &h),
                  0)
            << "connect";
        const size_t frames = dev.log().size();
        const size_t events = dev.events().size();
        dev.AddFault(Rule::Make(Rule::kDelay).Ms(250));
        u8 status = 9;
        EXPECT_EQ(ZVEIO_CheckConnection(h, 100, &status), 0) << "ZVEIO_CheckConnection, 100 ms";
        EXPECT_EQ(status, 2);
        ASSERT_TRUE(dev.WaitForEvents(events + 1, 2000));  // the late answer is on its way
        for (int i = 0; i < 2; ++i) {
            status = 9;
            EXPECT_EQ(ZVEIO_CheckConnection(h, int(kAnswered), &status), 0) << "ZVEIO_CheckConnection";
            EXPECT_EQ(status, 0);
        }
        u16 v = 0;
        EXPECT_EQ(ZVIO_ReadRegs(h, 4, 0x1002, 1, &v), 0) << "ZVIO_ReadRegs";
        // Every request reached the device, all on the one connection.
        ASSERT_TRUE(dev.WaitForFrames(frames + 4, 2000));
        EXPECT_EQ(dev.log().size(), frames + 4);
        for (const zvsim::Frame& f : dev.log()) EXPECT_EQ(f.conn, 1);
        EXPECT_EQ(ZVEIO_Disconnect(h), 0) << "ZVEIO_Disconnect";
    }
}

class SplitReply : public zvtest::SimDevice {
protected:
    SplitReply() : SimDevice("127.0.3.4") {}
    void SetUp() override {
        SimDevice::SetUp();
        for (u16 i = 0; i < kCount; ++i) dev.banks().set_holding(u16(0x2000 + i), u16(0x0100 + i));
    }
    // Reads the 125 registers; 0 and every value right, or the code.
    static int ReadAll(CModbusTCP& m) {
        u16 v[kCount] = {};
        const int r = Code([&] { m.ReadRegs(3, 0x2001, kCount, v); });
        if (r != 0) return r;
        for (u16 i = 0; i < kCount; ++i)
            if (v[i] != 0x0100 + i) return -1;
        return 0;
    }
};

TEST_F(SplitReply, PiecesAreJoined) {
    struct Case {
        const char* what;
        std::vector<int> pieces;
    };
    const Case cases[] = {
        {"the 7-byte header, then the rest", {7}},
        {"one byte, then the rest", {1}},
        {"three pieces", {5, 130}},
        {"the header and the function code, then the rest", {8}},
    };
    auto mb = Open(kAnswered);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dev.AddFault(Rule::Make(Rule::kSplit).Pieces(c.pieces).Ms(5));
        EXPECT_EQ(ReadAll(*mb), 0) << "ReadRegs";
    }
    // A stale reply, whole, then the right one in pieces.
    dev.AddFault(Rule::Make(Rule::kForeignTid).Ms(5));
    dev.AddFault(Rule::Make(Rule::kSplit).Pieces({3}).Ms(5).Nth(int(dev.log().size()) + 2));
    EXPECT_EQ(ReadAll(*mb), 0) << "ReadRegs after a stale reply";
    EXPECT_EQ(ReadAll(*mb), 0) << "ReadRegs in pieces";
    // Probes join pieces as well.
    dev.AddFault(Rule::Make(Rule::kSplit).Pieces({7}).Ms(5));
    EXPECT_EQ(Code([&] { EXPECT_EQ(mb->CheckConnection(kAnswered), 0) << "CheckConnection"; }), 0)
        << "CheckConnection threw";
}

// The call ends at its time-out as the deadline table's rows do: no later
// than bare polls of its length beside it, plus what its thread waited for
// a processor, the work of a failure path and 15 ms. Closing the cut
// connection waits for nothing.
TEST_F(SplitReply, MissingRestTimesOutAndCutsTheConnection) {
    // A call that fails at once first, on a handle of its own, so that the
    // timed one does not pay for the first unwinding of its failure path.
    auto warm = Open(kAnswered);
    dev.AddFault(Rule::Make(Rule::kWrongUnit));
    const auto failed = Clock::now();
    ASSERT_EQ(ReadAll(*warm), 2004) << "ReadRegs with a reply for another unit";
    const double failMs = zvtest::MsSinceExact(failed);
    const size_t frames = dev.log().size();

    auto mb = Open(300);
    dev.AddFault(Rule::Make(Rule::kShort).Param(100));
    zvtest::BesidePoll bare(300);
    zvtest::QueuedPastTimeOut past(300);
    const auto t0 = Clock::now();
    EXPECT_EQ(ReadAll(*mb), 2001) << "ReadRegs";
    const double ms = zvtest::MsSinceExact(t0);
    const double queued = past.Ms();
    EXPECT_GE(ms, 300);
    EXPECT_LE(ms, bare.BoundMs(failMs) + queued)
        << "ReadRegs cut off after 100 bytes ended after " << ms << " ms; bare polls beside it ended up to "
        << bare.WorstMs() << " ms late, past the time-out its thread waited " << queued
        << " ms for a processor, a call that failed at once took " << failMs << " ms";
    // The half frame is not read as the start of the next reply: the
    // connection is closed and the next request goes nowhere.
    EXPECT_TRUE(dev.WaitForClosed(1, 2000));
    EXPECT_EQ(ReadAll(*mb), 2005) << "ReadRegs after the cut";
    EXPECT_EQ(dev.log().size(), frames + 1);
    // A probe that gets half a frame answers "no answer" and cuts as well.
    auto mb2 = Open(kAnswered);
    dev.AddFault(Rule::Make(Rule::kShort).Param(5));
    int status = -1;
    EXPECT_EQ(Code([&] { status = mb2->CheckConnection(200); }), 0) << "CheckConnection threw";
    EXPECT_EQ(status, 2) << "CheckConnection";
    EXPECT_TRUE(dev.WaitForClosed(2, 2000));
}

// Waiting for the rest that the header announces would take the whole
// 10-s time-out: the call gives up at once, well within half of it.
TEST_F(SplitReply, OversizeHeaderFailsAtOnce) {
    auto mb = Open(kAnswered);
    // The length field announces a 600-byte frame; nothing more comes.
    dev.AddFault(Rule::Make(Rule::kRaw).Raw({0, 0, 0, 0, 0x02, 0x52, 1, 3, 0xFA, 0, 1}));
    const auto t0 = Clock::now();
    EXPECT_EQ(ReadAll(*mb), 2004) << "ReadRegs";
    EXPECT_LT(MsSince(t0), kAnswered / 2);
    EXPECT_TRUE(dev.WaitForClosed(1, 2000));
}

// A view receives by the same rule; a cut clears the connection's alive flag.
TEST_F(SplitReply, ViewsJoinPiecesAndCutOnAMissingRest) {
    auto [served, ours] = zvtest::TcpPair("127.0.3.5");
    dev.ServeSocket(served);
    auto io = std::make_unique<CQiraIO>();
    CSockEIOModbus conn(ours, 3000, io.get());
    io->m_ActiveDev[3].pModbus = &conn;
    // An answered exchange gets seconds; the cut one a view of its own
    // with a short deadline.
    CModbusTCP view(new CSockEIO(kAnswered, 3, io.get()), 1);
    dev.AddFault(Rule::Make(Rule::kSplit).Pieces({7}).Ms(5));
    EXPECT_EQ(ReadAll(view), 0) << "ReadRegs";
    EXPECT_EQ(conn.m_bAlive, 1);
    CModbusTCP cut(new CSockEIO(300, 3, io.get()), 1);
    dev.AddFault(Rule::Make(Rule::kShort).Param(7));
    EXPECT_EQ(ReadAll(cut), 2001) << "ReadRegs";
    EXPECT_EQ(conn.m_bAlive, 0);
    io->m_ActiveDev[3].pModbus = nullptr;
}

}  // namespace
