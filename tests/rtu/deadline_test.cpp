// Deadlines of the RTU build's TCP exchanges: RTU-controller frames, direct
// and through a gateway, and Modbus/TCP. A call ends no earlier than its
// time-out and, whatever the device sends, no later than a bare poll of the
// same length run beside it (plus a small margin): a silent device at a
// time-out that the kernel's timer wheel rounds coarsely (2.1 s), frames with
// other sequence numbers streamed or flooded.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "common/beside_poll.h"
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
enum class Peer { kSilent, kStream, kFlood };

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
            zvsim::Rule rule = zvsim::Rule::Make(zvsim::Rule::kSilence);
            if (row.peer != Peer::kSilent)
                rule = zvsim::Rule::Make(zvsim::Rule::kForeignTidStream).Ms(row.peer == Peer::kFlood ? 0 : 200).Param(kSpanMs);
            tcp->AddFault(rule);
            auto* sock = new CSockEIO();
            framing = std::make_unique<CModbusTCP>(sock, 1);
            std::string text = kAddr;
            return sock->Connect(&text[0], tcp->port(), unsigned(row.timeoutMs)) == 0 && WarmUp();
        }
        rtu = std::make_unique<zvsim::RtuController>(kAddr);
        inner = std::make_unique<zvsim::RtuController>(kAddr);
        rtu->AddInner(kInner, inner.get());
        if (!rtu->Start()) return false;
        rtu->AddFault(Fault(zvsim::RtuFault::kBadCrc));  // the warm-up call
        zvsim::RtuFault f = Fault(row.peer == Peer::kSilent  ? zvsim::RtuFault::kSilence
                                  : row.peer == Peer::kFlood ? zvsim::RtuFault::kFlood
                                                             : zvsim::RtuFault::kStream);
        f.span_ms = kSpanMs;
        rtu->AddFault(f);
        const int rc = row.path == Path::kGateway
                           ? ZVRTU_ConnectEx(C(kAddr), rtu->port(), row.timeoutMs, &h, C("00:11:22:33:44:55"))
                           : ZVRTU_Connect(C(kAddr), rtu->port(), row.timeoutMs, &h);
        return rc == 0 && WarmUp();
    }
    // One call that fails at once with a bad reply, so that the timed call
    // does not pay for the first unwinding of its failure path (slow under
    // the sanitizers); what it took shows the work of that path.
    bool WarmUp() {
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = Run() == 2004;
        failMs = zvtest::MsSinceExact(t0);
        return ok;
    }
    // The call and its code.
    const char* Call() const { return row.path == Path::kModbusTcp ? "CModbusTCP::ReadRegs" : "ZVRTU_Restart"; }
    int Run() {
        if (row.path != Path::kModbusTcp) return ZVRTU_Restart(h);
        u16 v = 0;
        try {
            framing->ReadRegs(3, 1, 1, &v);
            return 0;
        } catch (int code) {
            return code;
        }
    }

    const Row& row;
    std::unique_ptr<zvsim::RtuController> rtu, inner;
    std::unique_ptr<zvsim::TcpDevice> tcp;
    std::unique_ptr<CModbusTCP> framing;
    int h = 0;
    int code = -1;
    double ms = 0;
    double failMs = 0;  // what the warm-up call took
};

// Every row on its own connection at the same time, beside one bare poll
// per time-out (and one bare reader of a flood for the flood rows).
void RunRows(const std::vector<Row>& rows) {
    std::vector<std::unique_ptr<Link>> links;
    for (const Row& r : rows) {
        links.push_back(std::make_unique<Link>(r));
        ASSERT_TRUE(links.back()->Open()) << r.what << ": connect";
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
        threads.emplace_back([link] {
            const auto t0 = std::chrono::steady_clock::now();
            link->code = link->Run();
            link->ms = zvtest::MsSinceExact(t0);
        });
    }
    for (auto& t : threads) t.join();
    for (auto& l : links) {
        const Row& r = l->row;
        // A call against a flood never sleeps: its yardstick is a bare
        // reader of a flood beside it too.
        const double slept = polls[r.timeoutMs]->WorstMs();
        const double read = r.peer == Peer::kFlood ? floods[r.timeoutMs]->LateMs() : 0;
        EXPECT_EQ(l->code, r.want) << r.what << ": " << l->Call();
        EXPECT_GE(l->ms, r.timeoutMs) << r.what << ": " << l->Call() << " gave " << l->code << " early";
        // The time-out, twice the worst overshoot beside it, the work of a
        // failure path (slow under the sanitizers) and 15 ms.
        EXPECT_LE(l->ms, r.timeoutMs + 2 * std::max(slept, read) + l->failMs + 15)
            << r.what << ": " << l->Call() << " gave " << l->code << " after " << l->ms
            << " ms; beside it bare polls ended up to " << slept << " ms late, a bare reader of a flood noticed the"
            << " time-out " << read << " ms late; a call that failed at once took " << l->failMs << " ms";
    }
}

}  // namespace

TEST(Deadline, SilentDeviceAtTheWheelsCoarserLevel) {
    RunRows({
        {"RTU direct", Path::kDirect, Peer::kSilent, 2100, 2001},
        {"RTU through a gateway", Path::kGateway, Peer::kSilent, 2100, 2001},
        {"Modbus/TCP", Path::kModbusTcp, Peer::kSilent, 2100, 2001},
    });
}

// Frames that are dropped never extend a call.
TEST(Deadline, OtherFramesNeverHoldACallPastItsTimeOut) {
    RunRows({
        {"RTU direct, replies with other sequence numbers as fast as the socket takes them", Path::kDirect,
         Peer::kFlood, 300, 2004},
        {"RTU through a gateway, a frame with another sequence number every 200 ms", Path::kGateway, Peer::kStream,
         300, 2004},
        {"Modbus/TCP, replies with other transaction ids as fast as the socket takes them", Path::kModbusTcp,
         Peer::kFlood, 300, 2001},
    });
}
