// Active-tag cases that wait out the 3000-ms floor of the time-outs or the
// 30-s limits.
#include "fixture.h"

namespace {

using namespace pushtest;
using Active = zvsim::ActiveDevice;
using zvsim::Rule;

class SlowPush : public Push {};

// The end comes at the 3000-ms time-out, late by no more than a loaded
// machine under the sanitizers lets the threads of the service and the
// device wake (5 s allowed), and long before the 30-s limits.
TEST_F(SlowPush, SilentDeviceEndsAfterTheTimeout) {
    constexpr int kTimeoutMs = 3000, kLateMs = 5000;
    Start(kTimeoutMs);
    const auto t0 = std::chrono::steady_clock::now();
    Active& d = Device(1, 0x3385, {}, Active::kNoHello);
    const bool ended = d.WaitEof(kTimeoutMs + kLateMs);
    const int64_t ms = MsSince(t0);
    EXPECT_TRUE(ended) << "the device that never said hello was still connected after " << ms << " ms";
    EXPECT_GE(ms, kTimeoutMs - 100);
    EXPECT_LE(ms, kTimeoutMs + kLateMs);
    EXPECT_TRUE(d.WaitAnswer(0).empty());
}

TEST_F(SlowPush, NoTagConnectionEndsAfter30Seconds) {
    Start();
    Active& d = Device(1);
    EXPECT_EQ(d.WaitAnswer(2000), kAck);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(d.WaitEof(25000));
    EXPECT_TRUE(d.WaitEof(10000));
    EXPECT_GE(MsSince(t0), 28000);
    EXPECT_TRUE(Freed(0, 0));
}

// Replies that never come whole: the read fails at the time-out and the
// device is dropped.
TEST_F(SlowPush, ConfigurationRepliesMissingEndTheDevice) {
    Start();
    struct Case {
        const char* what;
        Rule rule;
    };
    const Case cases[] = {
        {"silence", Rule::Make(Rule::kSilence)},
        {"length field beyond the bytes sent", Rule::Make(Rule::kWrongLength).Param(4)},
    };
    uint8_t n = 1;
    for (const Case& c : cases) {
        int slot;
        Active& d = FaultyDevice(n++, c.rule, &slot);
        ASSERT_GE(slot, 0) << c.what;
        const auto t0 = std::chrono::steady_clock::now();
        StandIn(slot, d.mac());
        EXPECT_TRUE(d.WaitEof(4500)) << c.what;
        EXPECT_GE(MsSince(t0), 2900) << c.what;
        EXPECT_TRUE(Freed(slot)) << c.what;
        FileTag(slot, nullptr);
    }
}

TEST_F(SlowPush, CloseWithOnlyTheModbusListenerRun) {
    Start();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(zv_call([&] { io->ACTTAG_Close(); }), 2001);
    EXPECT_GE(MsSince(t0), 29000);
    EXPECT_EQ(io->m_wExitCount, 1);
}

}  // namespace
