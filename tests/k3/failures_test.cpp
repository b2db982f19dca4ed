// Transport and device failures reach the caller through the 3K exports
// unchanged, over TCP and over a serial line; no failed write returns 0.
#include <chrono>
#include <functional>

#include "k3_link.h"
#include "serial_line.h"

namespace {

using namespace k3;
using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point t) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

struct Write {
    const char* name;
    std::function<int(int)> run;
};

// Writes of every form that a K3385 and a T3885 both have.
std::vector<Write> Writes() {
    return {
        {"Cnt3K_Clear", [](int h) { return Cnt3K_Clear(h, 1); }},
        {"Cnt3K_Clears", [](int h) { return Cnt3K_Clears(h, 0, 3); }},
        {"Pulse3K_SetSafeValue", [](int h) { return Pulse3K_SetSafeValue(h, 1, 1); }},
        {"DI3K_SetFilter", [](int h) { return DI3K_SetFilter(h, 1, 5); }},
        {"Pulse3K_SetOutputCount", [](int h) { return Pulse3K_SetOutputCount(h, 1, 9); }},
        {"Cnt3K_SetSafeValues", [](int h) { return Cnt3K_SetSafeValues(h, 0, 4, 0x5); }},
        {"DI3K_SetFilters", [](int h) { u16 v[] = {3, 4}; return DI3K_SetFilters(h, 0, 2, v); }},
        {"Pulse3K_SetOutputCounts", [](int h) { u32 v[] = {3, 4}; return Pulse3K_SetOutputCounts(h, 0, 2, v); }},
        {"Pulse3K_SetSignalWidth", [](int h) { return Pulse3K_SetSignalWidth(h, 0, 2, 3); }},
        {"Cnt3K_SetTriggerTypeWord", [](int h) { return Cnt3K_SetTriggerTypeWord(h, 0, 2); }},
        {"Module3K_SetInternalReg", [](int h) { return Module3K_SetInternalReg(h, 1, 1); }},
        {"Module3K_ClearSafeStatus", [](int h) { return Module3K_ClearSafeStatus(h); }},
    };
}

class K3Failures : public SimLink {
protected:
    K3Failures() : SimLink("127.0.0.239") {}
};

// A handle to a K3385 on a connection of its own to dev whose deadline is
// ms, for requests that are never answered: filed as the connect files it,
// without the connect's probe, which needs an answer.
int QuietHandle(zvsim::TcpDevice& dev, u32 ms) {
    auto* sock = new CSockEIO();
    std::string addr = dev.addr();
    if (CodeOf([&] { sock->Connect(&addr[0], dev.port(), ms); }) != 0) {
        delete sock;
        ADD_FAILURE() << "connect to " << addr;
        return 0;
    }
    dev.ClearLog();
    return CQiraIO::AllocHandle(zvio.m_v3K, CModule3K::Create(kK3385, new CModbusTCP(sock, 1)), zv::kBase3K);
}

TEST_F(K3Failures, TcpExceptionAndSilence) {
    Model(dev, kK3385);
    const int h = Handle(dev);
    ASSERT_NE(h, 0);
    dev.AddFault(zvsim::Rule::Make(zvsim::Rule::kException).Param(2).Times(0));
    for (const Write& w : Writes()) EXPECT_EQ(w.run(h), 1002) << w.name;
    dev.ClearFaults();

    const int quiet = QuietHandle(dev, 300);
    ASSERT_NE(quiet, 0);
    dev.AddFault(zvsim::Rule::Make(zvsim::Rule::kSilence).Times(1));
    const Clock::time_point t0 = Clock::now();
    EXPECT_EQ(DI3K_SetFilter(quiet, 0, 5), 2001);
    EXPECT_GE(MsSince(t0), 280);
    EXPECT_EQ(ZVEIO_Disconnect(quiet), 0);
    EXPECT_EQ(ZVEIO_Disconnect(h), 0);
}

TEST_F(K3Failures, SilentTcpDeviceFailsEveryWrite) {
    Model(dev, kK3385);
    for (const Write& w : Writes()) {
        const int h = QuietHandle(dev, 100);
        ASSERT_NE(h, 0);
        dev.AddFault(zvsim::Rule::Make(zvsim::Rule::kSilence).Times(0));
        EXPECT_EQ(w.run(h), 2001) << w.name;
        dev.ClearFaults();
        EXPECT_EQ(ZVEIO_Disconnect(h), 0);
    }
}

TEST_F(K3Failures, SerialSilenceExceptionAndClosedPort) {
    T3885Line serial;
    const int h = serial.Start();
    ASSERT_NE(h, 0);
    serial.line().AddFault(zvsim::SerialRule::Make(zvsim::SerialRule::kException).Param(2).Times(0));
    for (const Write& w : Writes()) EXPECT_EQ(w.run(h), 1002) << w.name;
    serial.line().ClearFaults();

    // Silence, on a second port whose deadline is 200 ms. Each write sends
    // one request; all have reached the line before the rule goes.
    int quiet_port = 0;
    const int quiet = serial.QuietHandle(200, &quiet_port);
    ASSERT_NE(quiet, 0);
    const size_t sent = serial.line().log().size() + Writes().size();
    serial.line().AddFault(zvsim::SerialRule::Make(zvsim::SerialRule::kSilence).Times(0));
    for (const Write& w : Writes()) EXPECT_EQ(w.run(quiet), 3002) << w.name;
    EXPECT_TRUE(serial.line().WaitForFrames(sent, serialtest::kReplyMs));
    serial.line().ClearFaults();
    EXPECT_EQ(ZVSIO_Disconnect(quiet), 0);
    EXPECT_EQ(ZVSIO_CloseCommport(quiet_port), 0);

    // The port closed under the connection: 3002 at once, nothing sent.
    ASSERT_EQ(ZVSIO_CloseCommport(serial.port()), 0);
    serial.line().ClearLog();
    const Clock::time_point t0 = Clock::now();
    for (const Write& w : Writes()) EXPECT_EQ(w.run(h), 3002) << w.name;
    EXPECT_LT(MsSince(t0), 150);
    EXPECT_TRUE(serial.line().log().empty());
    EXPECT_EQ(ZVSIO_Disconnect(h), 0);
}

}  // namespace
