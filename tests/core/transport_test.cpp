// TCP transport against the simulator: skipped and failed replies, probes,
// the raw and target-addressed exchanges, connects, views on inbound
// connections and shared transports.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "common/beside_poll.h"
#include "core/QiraIO.h"
#include "helpers.h"
#include "push/SockEIOModbus.h"

namespace {

using zvsim::Rule;
using zvtest::Code;
using zvtest::Hex;
using zvtest::MsSince;
using Clock = std::chrono::steady_clock;

// The deadline of exchanges that the device answers: seconds, so that a
// busy machine never turns an answer into a time-out. Silence, late and
// cut-off replies are awaited on handles of their own with short deadlines.
constexpr unsigned kAnswered = 10000;

class Transport : public zvtest::SimDevice {
protected:
    void SetUp() override {
        SimDevice::SetUp();
        dev.banks().set_holdings(0x1000, {0x1111, 0x2222});
    }
    // Reads holding registers 0x1000-0x1001 through a framing.
    int Read(CModbusTCP& m, u16* v) {
        return Code([&] { m.ReadRegs(3, 0x1001, 2, v); });
    }
};

TEST_F(Transport, ForeignTidThenTheRightOneIsAccepted) {
    auto mb = Open(kAnswered);
    dev.AddFault(Rule::Make(Rule::kForeignTid).Ms(60));
    u16 v[2] = {};
    EXPECT_EQ(Read(*mb, v), 0) << "ReadRegs";
    EXPECT_EQ(v[1], 0x2222);
}

// A stale reply and the right one can arrive in one receive.
TEST_F(Transport, StaleReplyInTheSameReceiveIsSkipped) {
    auto mb = Open(kAnswered);
    CModbusTCP::m_wTransID = 0x0102;
    dev.AddFault(Rule::Make(Rule::kRaw).Raw({0x77, 0x77, 0, 0, 0, 5, 1, 3, 2, 0, 9,  // an earlier request's
                                             0x02, 0x01, 0, 0, 0, 5, 1, 3, 2, 0x12, 0x34},
                                            0));
    u16 v = 0;
    EXPECT_EQ(zvtest::Code([&] { mb->ReadRegs(3, 1, 1, &v); }), 0) << "ReadRegs";
    EXPECT_EQ(v, 0x1234);
}

// The device holds the first reply until the next request comes, so the
// first call waits out its whole time-out whatever it is; the calls that
// follow on the same connection are answered, so the time-out is 2 s.
TEST_F(Transport, LateReplyIsSkippedByTheNextRequest) {
    auto mb = Open(2000);
    dev.AddFault(Rule::Make(Rule::kLate));
    u16 v[2] = {};
    EXPECT_EQ(Read(*mb, v), 2001) << "ReadRegs whose reply is held back";
    dev.banks().set_holding(0x1001, 0x3333);
    EXPECT_EQ(Read(*mb, v), 0) << "ReadRegs after the late reply";
    EXPECT_EQ(v[1], 0x3333);
    EXPECT_EQ(Read(*mb, v), 0) << "ReadRegs";
}

// Both end at the time-out, no later than a bare poll of it beside them
// (plus a small margin).
TEST_F(Transport, SilenceAndForeignTidStreamEndAtTheDeadline) {
    const struct {
        const char* what;
        Rule rule;
    } cases[] = {
        {"silence", Rule::Make(Rule::kSilence)},
        {"replies with other ids every 20 ms", Rule::Make(Rule::kForeignTidStream)},
    };
    for (const auto& c : cases) {
        // A call that fails at once first, on a handle of its own (it is
        // answered), so that the timed one does not pay for the first
        // unwinding of its failure path (slow under the sanitizers).
        auto warm = Open(kAnswered);
        dev.AddFault(Rule::Make(Rule::kWrongUnit));
        u16 v[2] = {0xAAAA, 0xAAAA};
        const auto failed = Clock::now();
        ASSERT_EQ(Read(*warm, v), 2004) << c.what << ": ReadRegs with a reply for another unit";
        const double failMs = zvtest::MsSinceExact(failed);
        auto mb = Open(300);
        dev.AddFault(c.rule);
        zvtest::BesidePoll bare(300);
        zvtest::QueuedPastTimeOut past(300);
        const auto t0 = Clock::now();
        const int rc = Read(*mb, v);
        const double ms = zvtest::MsSinceExact(t0);
        const double queued = past.Ms();
        EXPECT_EQ(rc, 2001) << c.what << ": ReadRegs";
        EXPECT_GE(ms, 300) << c.what << ": ReadRegs gave " << rc << " early";
        EXPECT_LE(ms, bare.BoundMs(failMs) + queued)
            << c.what << ": ReadRegs gave " << rc << " after " << ms << " ms; bare polls beside it ended up to "
            << bare.WorstMs() << " ms late, past the time-out its thread waited " << queued
            << " ms for a processor, a call that failed at once took " << failMs << " ms";
        EXPECT_EQ(v[0], 0xAAAA) << c.what;
    }
}

TEST_F(Transport, BadRepliesFail) {
    struct Case {
        const char* what;
        Rule rule;
        int want;  // 2001: the rest is awaited until a short deadline
    };
    const Case cases[] = {
        {"under 9 bytes: the rest is awaited", Rule::Make(Rule::kShort), 2001},
        {"wrong unit", Rule::Make(Rule::kWrongUnit), 2004},
        {"wrong byte 3", Rule::Make(Rule::kWrongByte3), 2004},
        {"length one too long: the byte is awaited", Rule::Make(Rule::kWrongLength), 2001},
        {"length one too short", Rule::Make(Rule::kWrongLength).Param(0xFFFF), 2004},
        {"wrong function code", Rule::Make(Rule::kWrongFc), 2004},
        {"exception bit on another code", Rule::Make(Rule::kWrongFc).Param(0x84), 2004},
        {"closed after the request", Rule::Make(Rule::kCloseAfter), 2005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto mb = Open(c.want == 2001 ? 300 : kAnswered);
        dev.AddFault(c.rule);
        u16 v[2] = {0xAAAA, 0xAAAA};
        EXPECT_EQ(Read(*mb, v), c.want) << "ReadRegs";
        EXPECT_EQ(v[0], 0xAAAA);
    }
}

TEST_F(Transport, Probes) {
    auto mb = Open(kAnswered);
    EXPECT_EQ(mb->CheckConnection(kAnswered), 0) << "CheckConnection";
    dev.AddFault(Rule::Make(Rule::kSilence));
    const auto t0 = Clock::now();
    EXPECT_EQ(mb->CheckConnection(200), 2) << "CheckConnection of a silent device";
    EXPECT_GE(MsSince(t0), 190);
    // A reply with another id is skipped (the probe waits long enough for
    // the right one 20 ms later to come on a busy machine too); one with the
    // probe's own id that fails a check is not.
    auto mb2 = Open(kAnswered);
    dev.AddFault(Rule::Make(Rule::kForeignTid).Ms(20));
    int status = -1;
    EXPECT_EQ(Code([&] { status = mb2->CheckConnection(kAnswered); }), 0) << "CheckConnection threw";
    EXPECT_EQ(status, 0) << "CheckConnection";
    dev.AddFault(Rule::Make(Rule::kWrongUnit));
    EXPECT_EQ(Code([&] { mb2->CheckConnection(kAnswered); }), 2004) << "CheckConnection, reply for another unit";
    auto mb3 = Open(kAnswered);
    dev.AddFault(Rule::Make(Rule::kCloseAfter));
    EXPECT_EQ(mb3->CheckConnection(kAnswered), 1) << "CheckConnection, closed";
}

// The raw exchange: the reply's first 8 bytes echo the request's, byte 3
// may be '!'.
TEST_F(Transport, RawExchange) {
    CSockEIO sock;
    std::string addr = dev.addr();
    ASSERT_EQ(Code([&] { sock.Connect(&addr[0], dev.port(), kAnswered); }), 0) << "Connect";
    char req[12] = {'\x42', '\x43', 0, 0, 0, 6, 1, 3, 0x10, 0, 0, 1};
    struct Case {
        const char* what;
        std::vector<uint8_t> reply;
        int want;
    };
    const Case cases[] = {
        {"'!' at byte 3", {0, 0, 0, '!', 0, 6, 1, 3, 2, 0x12, 0x34}, 0},
        {"exact echo", {0, 0, 0, 0, 0, 6, 1, 3}, 0},
        {"other byte 3", {0, 0, 0, '?', 0, 6, 1, 3, 2, 0x12, 0x34}, 2004},
        {"other byte 7", {0, 0, 0, 0, 0, 6, 1, 4, 2, 0x12, 0x34}, 2004},
        {"under 8 bytes", {0, 0, 0, 0, 0, 6, 1}, 2004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dev.AddFault(Rule::Make(Rule::kRaw).Raw(c.reply));
        char reply[512];
        long n = -1;
        EXPECT_EQ(Code([&] { sock.SendOPCCmd(req, 12, reply, &n, 0); }), c.want) << "SendOPCCmd";
        if (c.want == 0) {
            ASSERT_EQ(n, long(c.reply.size()));
            EXPECT_EQ(reply[3], char(c.reply[3]));
            EXPECT_EQ(reply[0], '\x42');
        } else {
            EXPECT_EQ(n, 0);
        }
    }
    char reply[512];
    long n;
    EXPECT_EQ(Code([&] { sock.SendOPCCmd(req, 12, reply, &n, 2); }), 1003) << "SendOPCCmd, mode 2";
}

TEST_F(Transport, TargetExchangeChecksTheLength) {
    zvsim::TcpDevice backend("127.0.2.5");
    zvsim::TcpDevice relay("127.0.2.4");
    const zvsim::Mac mac = {0x02, 1, 2, 3, 4, 5};
    relay.AddRelayTarget(mac, &backend);
    ASSERT_TRUE(relay.Start());
    auto framing = zvtest::OpenFraming(relay.addr(), relay.port(), kAnswered);
    CModbusTCP& m = *framing;
    u8 target[6];
    std::memcpy(target, mac.data(), 6);
    u16 v = 0;
    relay.AddFault(Rule::Make(Rule::kWrongLength).Param(0xFFFF));
    EXPECT_EQ(Code([&] { m.ReadRegs(3, 1, 1, &v, target); }), 2004) << "ReadRegs, length one too short";
    relay.AddFault(Rule::Make(Rule::kForeignTid));
    backend.banks().set_holding(0, 77);
    EXPECT_EQ(Code([&] { m.ReadRegs(3, 1, 1, &v, target); }), 0) << "ReadRegs after a foreign tid";
    EXPECT_EQ(v, 77);
    // No wrong-password case in this form.
    relay.AddFault(Rule::Make(Rule::kException).Param(1));
    EXPECT_EQ(Code([&] { m.ReadRegs(3, 0x8151, 1, &v, target); }), 1001) << "ReadRegs, exception 1";
}

TEST_F(Transport, ConnectFailures) {
    CSockEIO sock;
    // Only full dotted quads: short forms such as "127.1" are refused too
    // (texts are never ones that a lax parser turns into a routable address).
    for (const char* text : {"not-an-ip", "127.1", "127.0.0.1.5", ""}) {
        const auto t0 = Clock::now();
        std::string addr = text;
        EXPECT_EQ(Code([&] { sock.Connect(&addr[0], 502, 0); }), 2003) << text;
        EXPECT_LT(MsSince(t0), 200);
    }
    EXPECT_EQ(Code([&] { sock.Connect(nullptr, 502, 0); }), 2003) << "Connect to no address";

    // Accepted, then closed at once: the first exchange finds it out.
    dev.set_close_on_accept(true);
    auto mb = Open(kAnswered);
    ASSERT_TRUE(dev.WaitForClosed(1, 2000));
    u16 v[2];
    EXPECT_EQ(Read(*mb, v), 2005) << "ReadRegs";
}

TEST_F(Transport, StandaloneDestructorClosesTheSocket) {
    {
        auto mb = Open(kAnswered);
        u16 v[2];
        EXPECT_EQ(Read(*mb, v), 0) << "ReadRegs";
        EXPECT_EQ(dev.closed(), 0);
    }
    EXPECT_TRUE(dev.WaitForClosed(1, 2000));
    CSockEIO sock;
    EXPECT_EQ(sock.CloseSockets(), 0);
    EXPECT_EQ(sock.Close(), 0);
    EXPECT_EQ(sock.GetSocket(), zv::kNoSocket);
}

TEST_F(Transport, SharingFramingUsesTheOwnersSocketUntilItIsGone) {
    auto owner = Open(kAnswered);
    CModbusTCP sharer(owner.get(), 5);
    EXPECT_FALSE(sharer.OwnsTransport());
    u16 v[2];
    EXPECT_EQ(Read(sharer, v), 0) << "ReadRegs";
    EXPECT_EQ(LastFrame()[6], 5);
    EXPECT_EQ(dev.accepted(), 1);
    EXPECT_EQ(dev.log().back().conn, 1);

    owner.reset();
    EXPECT_TRUE(dev.WaitForClosed(1, 2000));
    // Nothing is sent, nothing awaited: waiting for a reply on a socket
    // that is gone would take the 10-s time-out.
    const auto t0 = Clock::now();
    EXPECT_EQ(Read(sharer, v), 2005) << "ReadRegs";
    EXPECT_EQ(Code([&] { sharer.WriteReg(1, 1); }), 2005) << "WriteReg";
    EXPECT_EQ(sharer.CheckConnection(100), 1) << "CheckConnection";
    EXPECT_LT(MsSince(t0), kAnswered / 2);
    EXPECT_EQ(dev.log().size(), 1u);
}

// Views on an inbound connection: the device's socket sits in a slot of
// the central object's table.
class View : public Transport {
protected:
    static constexpr int kSlot = 7;
    // A new inbound connection served by the simulator, filed in the slot.
    CSockEIOModbus* Attach() {
        auto [served, ours] = zvtest::TcpPair();
        dev.ServeSocket(served);
        auto* conn = new CSockEIOModbus(ours, 3000, io.get());
        conns.push_back(conn);
        io->m_ActiveDev[kSlot].pModbus = conn;
        return conn;
    }
    std::unique_ptr<CModbusTCP> OpenView(unsigned ms = kAnswered) {
        return std::make_unique<CModbusTCP>(new CSockEIO(ms, kSlot, io.get()), 1);
    }
    void TearDown() override {
        io->m_ActiveDev[kSlot].pModbus = nullptr;
        for (auto* c : conns) delete c;
    }
    std::unique_ptr<CQiraIO> io = std::make_unique<CQiraIO>();
    std::vector<CSockEIOModbus*> conns;
};

TEST_F(View, EmptySlotSendsNothing) {
    auto mb = OpenView();
    u16 v[2];
    EXPECT_EQ(Read(*mb, v), 2001) << "ReadRegs";
    EXPECT_EQ(Code([&] { mb->CheckConnection(100); }), 2001) << "CheckConnection";
    // A connection that arrives later is not the one the view was built on.
    Attach();
    EXPECT_EQ(Read(*mb, v), 2001) << "ReadRegs";
    EXPECT_TRUE(dev.log().empty());
}

TEST_F(View, ExchangesRunOnTheDevicesConnection) {
    CSockEIOModbus* conn = Attach();
    auto mb = OpenView();
    EXPECT_EQ(mb->GetTransport()->GetSocket(), conn->m_nSocket);
    u16 v[2] = {};
    EXPECT_EQ(Read(*mb, v), 0) << "ReadRegs";
    EXPECT_EQ(v[0], 0x1111);
    EXPECT_EQ(mb->CheckConnection(kAnswered), 0) << "CheckConnection";
    EXPECT_EQ(dev.log().back().conn, 1);
    EXPECT_EQ(conn->m_bAlive, 1);
}

TEST_F(View, SilenceClearsAlive) {
    CSockEIOModbus* conn = Attach();
    auto mb = OpenView(200);
    dev.AddFault(Rule::Make(Rule::kSilence));
    u16 v[2];
    EXPECT_EQ(Read(*mb, v), 2001) << "ReadRegs";
    EXPECT_EQ(conn->m_bAlive, 0);
    // A dead link sends nothing more.
    EXPECT_EQ(Read(*mb, v), 2001) << "ReadRegs";
    EXPECT_EQ(dev.log().size(), 1u);
}

TEST_F(View, ReplacedConnectionGetsNothing) {
    Attach();
    auto mb = OpenView();
    u16 v[2];
    EXPECT_EQ(Read(*mb, v), 0) << "ReadRegs";
    Attach();  // the device connected again
    EXPECT_EQ(Read(*mb, v), 2001) << "ReadRegs";
    EXPECT_EQ(dev.log(2).size(), 0u);
    EXPECT_EQ(dev.log().size(), 1u);
    // A view built now uses the new connection.
    auto mb2 = OpenView();
    EXPECT_EQ(Read(*mb2, v), 0) << "ReadRegs";
    EXPECT_EQ(dev.log(2).size(), 1u);
}

TEST_F(View, HoldsTheSlotLockForTheWholeExchange) {
    Attach();
    auto mb = OpenView(2000);
    pthread_mutex_t* lock = &io->m_ActiveDev[kSlot].ModbusMutex;
    ASSERT_EQ(pthread_mutex_lock(lock), 0);
    auto done = std::async(std::launch::async, [&] {
        u16 v[2];
        return Read(*mb, v);
    });
    EXPECT_FALSE(dev.WaitForFrames(1, 150));  // nothing is sent while another holds the slot
    pthread_mutex_unlock(lock);
    EXPECT_EQ(done.get(), 0);

    // While a reply is awaited the slot stays locked.
    dev.AddFault(Rule::Make(Rule::kDelay).Ms(300));
    auto slow = std::async(std::launch::async, [&] {
        u16 v[2];
        return Read(*mb, v);
    });
    ASSERT_TRUE(dev.WaitForFrames(2, 1000));
    EXPECT_EQ(pthread_mutex_trylock(lock), EBUSY);
    EXPECT_EQ(slow.get(), 0);
    EXPECT_EQ(pthread_mutex_trylock(lock), 0);
    pthread_mutex_unlock(lock);
}

TEST_F(View, DestructorLeavesTheConnectionOpen) {
    CSockEIOModbus* conn = Attach();
    {
        auto mb = OpenView();
        u16 v[2];
        EXPECT_EQ(Read(*mb, v), 0) << "ReadRegs";
    }
    EXPECT_FALSE(dev.WaitForClosed(1, 100));
    // The connection still works for a new view.
    auto mb = OpenView();
    u16 v[2];
    EXPECT_EQ(Read(*mb, v), 0) << "ReadRegs";
    EXPECT_EQ(conn->m_bAlive, 1);
}

}  // namespace
