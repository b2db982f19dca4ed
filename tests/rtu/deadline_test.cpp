// Deadlines of the RTU build's TCP exchanges: RTU-controller frames, direct
// and through a gateway, and Modbus/TCP. A call ends no earlier than its
// time-out and, whatever the device sends, no later than a bare poll of the
// same length run beside it, plus the time that the call's own thread
// waited for a processor, plus a small margin: a silent device at a
// time-out that the kernel's timer wheel rounds coarsely (2.1 s), frames
// with other sequence numbers streamed or flooded, a Modbus/TCP reply cut
// off mid-frame by a device that then stays silent or loses its network.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "common/beside_poll.h"
#include "common/test_helpers.h"
#include "core/ModbusTCP.h"
#include "core/SockEIO.h"
#include "rtu_fixture.h"
#include "sim/sim.h"

using namespace rtutest;

namespace {

const zvsim::Mac kInner = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
constexpr const char* kAddr = "127.0.0.66";
constexpr int kSpanMs = 1500;  // how long a stream or flood lasts

enum class Path { kDirect, kGateway, kModbusTcp };
enum class Peer { kSilent, kStream, kFlood, kHalfSilent, kHalfLost };

struct Row {
    const char* what;
    Path path;
    Peer peer;
    int timeoutMs;
    int want;
};

// One connection to its own simulated device, with the device's fault set.
struct Link {
    explicit Link(const Row& r) : row(r) {}
    ~Link() {
        if (h) ZVRTU_Disconnect(h);
    }
    bool Open() {
        if (row.path == Path::kModbusTcp) {
            tcp = std::make_unique<zvsim::TcpDevice>(kAddr);
            if (!tcp->Start()) return false;
            tcp->AddFault(zvsim::Rule::Make(zvsim::Rule::kWrongUnit));  // the warm-up call
            if (!WarmUp()) return false;
            zvsim::Rule rule = zvsim::Rule::Make(zvsim::Rule::kSilence);
            if (row.peer == Peer::kStream || row.peer == Peer::kFlood)
                rule = zvsim::Rule::Make(zvsim::Rule::kForeignTidStream).Ms(row.peer == Peer::kFlood ? 0 : 200).Param(kSpanMs);
            if (row.peer == Peer::kHalfSilent) rule = zvsim::Rule::Make(zvsim::Rule::kShort).Param(5);
            if (row.peer == Peer::kHalfLost) rule = zvsim::Rule::Make(zvsim::Rule::kShortThenLost).Param(5);
            tcp->AddFault(rule);
            framing = TcpFraming(row.timeoutMs);
            return framing != nullptr;
        }
        rtu = std::make_unique<zvsim::RtuController>(kAddr);
        inner = std::make_unique<zvsim::RtuController>(kAddr);
        rtu->AddInner(kInner, inner.get());
        if (!rtu->Start()) return false;
        rtu->AddFault(Fault(zvsim::RtuFault::kBadCrc));  // the warm-up call
        if (!WarmUp()) return false;
        zvsim::RtuFault f = Fault(row.peer == Peer::kSilent  ? zvsim::RtuFault::kSilence
                                  : row.peer == Peer::kFlood ? zvsim::RtuFault::kFlood
                                                             : zvsim::RtuFault::kStream);
        f.span_ms = kSpanMs;
        rtu->AddFault(f);
        return RtuConnect(row.timeoutMs, &h) == 0;
    }
    // A connection of this row's path with time-out ms.
    std::unique_ptr<CModbusTCP> TcpFraming(int ms) {
        auto* sock = new CSockEIO();
        auto m = std::make_unique<CModbusTCP>(sock, 1);
        std::string text = kAddr;
        if (zvtest::Code([&] { sock->Connect(&text[0], tcp->port(), unsigned(ms)); }) != 0) return nullptr;
        return m;
    }
    int RtuConnect(int ms, int* handle) {
        return row.path == Path::kGateway
                   ? ZVRTU_ConnectEx(C(kAddr), rtu->port(), ms, handle, C("00:11:22:33:44:55"))
                   : ZVRTU_Connect(C(kAddr), rtu->port(), ms, handle);
    }
    // One call that fails at once with a bad reply, so that the timed call
    // does not pay for the first unwinding of its failure path (slow under
    // the sanitizers); what it took shows the work of that path. It is
    // answered, so it runs on a connection of its own with 10 s to be
    // answered in.
    bool WarmUp() {
        int code = -1;
        if (row.path == Path::kModbusTcp) {
            auto warm = TcpFraming(10000);
            if (warm == nullptr) return false;
            u16 v = 0;
            const auto t0 = std::chrono::steady_clock::now();
            code = zvtest::Code([&] { warm->ReadRegs(3, 1, 1, &v); });
            failMs = zvtest::MsSinceExact(t0);
        } else {
            int warm = 0;
            if (RtuConnect(10000, &warm) != 0) return false;
            const auto t0 = std::chrono::steady_clock::now();
            code = ZVRTU_Restart(warm);
            failMs = zvtest::MsSinceExact(t0);
            ZVRTU_Disconnect(warm);
        }
        if (code != 2004) ADD_FAILURE() << row.what << ": the warm-up " << Call() << " gave " << code << ", not 2004";
        return code == 2004;
    }
    // The call and its code.
    const char* Call() const { return row.path == Path::kModbusTcp ? "CModbusTCP::ReadRegs" : "ZVRTU_Restart"; }
    int Run() {
        if (row.path != Path::kModbusTcp) return ZVRTU_Restart(h);
        u16 v = 0;
        return zvtest::Code([&] { framing->ReadRegs(3, 1, 1, &v); });
    }
    // The timed call. Against a Modbus/TCP flood the socket is watched
    // through a second descriptor, which outlives a cut: the bytes that
    // still waited in it when the call ended show that the device was
    // still sending then (a call that reads on while frames keep coming
    // ends only once it has emptied the socket).
    void Time() {
        const int spy = row.path == Path::kModbusTcp && row.peer == Peer::kFlood
                            ? dup(framing->GetTransport()->GetSocket())
                            : -1;
        zvtest::QueuedPastTimeOut queued(row.timeoutMs);
        const auto t0 = std::chrono::steady_clock::now();
        code = Run();
        ms = zvtest::MsSinceExact(t0);
        queuedMs = queued.Ms();
        if (spy >= 0) {
            ioctl(spy, FIONREAD, &waiting);
            close(spy);
        }
    }

    const Row& row;
    std::unique_ptr<zvsim::RtuController> rtu, inner;
    std::unique_ptr<zvsim::TcpDevice> tcp;
    std::unique_ptr<CModbusTCP> framing;
    int h = 0;
    int code = -1;
    double ms = 0;
    double failMs = 0;    // what the warm-up call took
    double queuedMs = 0;  // how long the timed call's thread waited for a processor past its time-out
    int waiting = -1;     // bytes of a flood that waited when the call ended
};

// Every row on its own connection at the same time, beside one bare poll
// per time-out (and one bare reader of a flood for the flood rows). False
// when a Modbus/TCP flood was not waiting in the socket when its call
// ended: the device was not run, or the kernel had not delivered its
// frames yet, so the row could not show a call that reads on past its
// deadline while frames keep coming.
bool RunRows(const std::vector<Row>& rows) {
    bool held = true;
    std::vector<std::unique_ptr<Link>> links;
    for (const Row& r : rows) {
        links.push_back(std::make_unique<Link>(r));
        if (!links.back()->Open()) {
            ADD_FAILURE() << r.what << ": connect";
            return true;
        }
    }
    std::map<int, std::unique_ptr<zvtest::BesidePoll>> polls;
    std::map<int, std::unique_ptr<zvtest::BesideFlood>> floods;
    for (const Row& r : rows) {
        if (!polls.count(r.timeoutMs)) polls[r.timeoutMs] = std::make_unique<zvtest::BesidePoll>(r.timeoutMs);
        if (r.peer == Peer::kFlood && !floods.count(r.timeoutMs))
            floods[r.timeoutMs] = std::make_unique<zvtest::BesideFlood>(r.timeoutMs);
    }
    std::vector<std::thread> threads;
    for (auto& l : links) {
        Link* link = l.get();
        threads.emplace_back([link] { link->Time(); });
    }
    for (auto& t : threads) t.join();
    for (auto& l : links) {
        const Row& r = l->row;
        if (l->waiting >= 0) std::printf("%s: %d bytes of the flood waited when the call ended\n", r.what, l->waiting);
        std::printf("%s, %d ms: %s gave %d after %.1f ms (past the time-out its thread waited %.1f ms for a processor; bare polls up to %.1f ms"
                    " late; a call that failed at once took %.1f ms)\n",
                    r.what, r.timeoutMs, l->Call(), l->code, l->ms, l->queuedMs, polls[r.timeoutMs]->WorstMs(),
                    l->failMs);
        // A call against a flood never sleeps: its yardstick is a bare
        // reader of a flood beside it too.
        const double slept = polls[r.timeoutMs]->WorstMs();
        const double read = r.peer == Peer::kFlood ? floods[r.timeoutMs]->LateMs() : 0;
        SCOPED_TRACE(std::to_string(r.timeoutMs) + " ms");
        EXPECT_EQ(l->code, r.want) << r.what << ": " << l->Call();
        EXPECT_GE(l->ms, r.timeoutMs) << r.what << ": " << l->Call() << " gave " << l->code << " early";
        // The time-out, twice the worst overshoot beside it, the time the
        // call's own thread waited for a processor past the time-out, the
        // work of a failure path (slow under the sanitizers) and 15 ms.
        EXPECT_LE(l->ms, r.timeoutMs + 2 * std::max(slept, read) + l->queuedMs + l->failMs + 15)
            << r.what << ": " << l->Call() << " gave " << l->code << " after " << l->ms
            << " ms; past the time-out its thread waited " << l->queuedMs
            << " ms for a processor; beside it bare polls ended up to "
            << slept << " ms late, a bare reader of a flood noticed the time-out " << read
            << " ms late; a call that failed at once took " << l->failMs << " ms";
        if (r.path == Path::kModbusTcp && r.peer == Peer::kFlood && l->waiting <= 0) held = false;
    }
    return held;
}

}  // namespace

TEST(Deadline, SilentDeviceAtTheWheelsCoarserLevel) {
    RunRows({
        {"RTU direct", Path::kDirect, Peer::kSilent, 2100, 2001},
        {"RTU through a gateway", Path::kGateway, Peer::kSilent, 2100, 2001},
        {"Modbus/TCP", Path::kModbusTcp, Peer::kSilent, 2100, 2001},
    });
}

// Runs the rows again (up to three times in all) while the Modbus/TCP flood
// was not waiting in the socket when its call ended; each run must end
// within the bounds.
void RunWhileFlooded(const std::vector<Row>& rows) {
    for (int run = 1; run <= 3 && !::testing::Test::HasFailure(); ++run) {
        if (RunRows(rows)) return;
        std::printf("run %d: no frame of the Modbus/TCP flood waited when its call ended\n", run);
    }
}

// Frames that are dropped never extend a call.
TEST(Deadline, OtherFramesNeverHoldACallPastItsTimeOut) {
    const std::vector<Row> rows = {
        {"RTU direct, replies with other sequence numbers as fast as the socket takes them", Path::kDirect,
         Peer::kFlood, 300, 2004},
        {"RTU through a gateway, a frame with another sequence number every 200 ms", Path::kGateway, Peer::kStream,
         300, 2004},
        {"Modbus/TCP, replies with other transaction ids as fast as the socket takes them", Path::kModbusTcp,
         Peer::kFlood, 300, 2001},
    };
    RunWhileFlooded(rows);
    // A call that reads on past its deadline ends there anyway whenever the
    // socket is empty for a moment at the deadline (the device not run, or
    // inside a send while the kernel holds its frames): the Modbus/TCP flood
    // has rounds of its own, and each must hold.
    for (int round = 2; round <= 5 && !HasFailure(); ++round) RunWhileFlooded({rows[2]});
}

// A connection cut off mid-reply is closed without waiting for the device
// to acknowledge the end: one that lost its network never does.
TEST(Deadline, ReplyCutOffMidFrameEndsAtTheTimeOut) {
    RunRows({
        {"Modbus/TCP, 5 bytes of the reply, then silence", Path::kModbusTcp, Peer::kHalfSilent, 300, 2001},
        {"Modbus/TCP, 5 bytes of the reply, then silence", Path::kModbusTcp, Peer::kHalfSilent, 1000, 2001},
        {"Modbus/TCP, 5 bytes of the reply, then the device loses its network", Path::kModbusTcp,
         Peer::kHalfLost, 300, 2001},
        {"Modbus/TCP, 5 bytes of the reply, then the device loses its network", Path::kModbusTcp,
         Peer::kHalfLost, 1000, 2001},
    });
}

// A time-out of 0 still takes a connection that the controller accepts at
// once (one look at the socket after the connect).
TEST(Deadline, ConnectWithNoTimeOutTakesAReadyConnection) {
    zvsim::RtuController rtu(kAddr);
    ASSERT_TRUE(rtu.Start());
    int made = 0;
    for (int i = 0; i < 20; ++i) {
        int h = 0;
        const int rc = ZVRTU_Connect(C(kAddr), rtu.port(), 0, &h);
        EXPECT_EQ(rc, 0) << "ZVRTU_Connect with 0 ms, attempt " << i + 1;
        if (rc != 0) continue;
        ++made;
        EXPECT_EQ(ZVRTU_Disconnect(h), 0) << "ZVRTU_Disconnect";
    }
    std::printf("ZVRTU_Connect with 0 ms: %d of 20 connected\n", made);
}
