// Reply checks, deadlines and connects of the RTU transport against the
// simulated controller's faults: time-outs of 300 ms where a reply is
// missing or late, of seconds where it comes.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>

#include "common/beside_poll.h"
#include "common/fd_limit.h"
#include "rtu_fixture.h"
#include "sim/sim.h"

using namespace rtutest;


using RtuTransport = RtuTest;

// Each case: the code of the exchange that meets the fault, then those of
// the exchanges after it on the same connection, whose replies come later
// ms after their requests (0: at once). The later exchanges start once the
// device has sent all it had for the first, so that what they drop is
// there to be dropped however slowly the device writes. The cases that end
// at the time-out have a connection with the short one.
TEST_F(RtuTransport, ReplyFaultsGiveTheirCodes) {
    using K = zvsim::RtuFault;
    const struct {
        const char* what;
        K::Kind kind;
        int ms;
        std::vector<int> want;
        int later = 0;
        bool atTheTimeOut = false;
    } cases[] = {
        {"reply in three writes is joined", K::kThreeWrites, -1, {0}},
        {"wrong sequence number, at the deadline", K::kWrongSequence, -1, {2004, 0}, 0, true},
        {"wrong function code", K::kWrongFunction, -1, {2004}},
        {"wrong magic", K::kWrongMagic, -1, {2004}},
        {"wrong version", K::kWrongVersion, -1, {2004}},
        {"bad CRC", K::kBadCrc, -1, {2004}},
        {"a foreign frame with a bad checksum gives 2004", K::kStaleBadCrc, -1, {2004}},
        {"bytes after the frame", K::kTrailing, -1, {2004}},
        {"length over 4400", K::kLengthOver, -1, {2004}},
        {"reply after the time-out is dropped by the next exchange", K::kDelay, 500, {2001, 0, 0, 0, 0}, 50, true},
        {"reply cut off by the time-out is completed and dropped by the next", K::kTrickle, 25, {2001, 0, 0}, 0, true},
    };
    for (const auto& c : cases) {
        // A fresh connection for each, so that no bytes of a bad reply remain.
        ASSERT_EQ(ZVRTU_Disconnect(h), 0);
        ASSERT_EQ(ZVRTU_Connect(C(dev.addr()), dev.port(), c.atTheTimeOut ? kSilenceMs : timeout, &h), 0);
        dev.AddFault(Fault(c.kind, c.ms));
        if (c.later > 0) {
            zvsim::RtuFault late = Fault(K::kDelay, c.later);
            late.times = int(c.want.size()) - 1;
            dev.AddFault(late);
        }
        const size_t written = dev.written();
        for (size_t i = 0; i < c.want.size(); ++i) {
            EXPECT_EQ(ZVRTU_Restart(h), c.want[i]) << c.what << ", exchange " << i;
            if (i == 0) {
                ASSERT_TRUE(dev.WaitWritten(written + 1, 10000)) << c.what << ": the device wrote no reply";
            }
        }
    }
}

TEST_F(RtuTransport, CloseMidReplyIs2005) {
    dev.AddFault(Fault(zvsim::RtuFault::kCloseMidReply));
    EXPECT_EQ(ZVRTU_Restart(h), 2005);
}

// Both end at the time-out, no later than a bare poll of it beside them
// (plus a small margin); on the connection with the short time-out.
TEST_F(RtuTransport, SilenceAndTrickleEndAtTheTimeOut) {
    const int q = Quiet();
    ASSERT_NE(q, 0);
    const struct {
        const char* what;
        zvsim::RtuFault::Kind kind;
        bool servesNext;  // the connection serves the next exchange at once
    } cases[] = {
        {"silence", zvsim::RtuFault::kSilence, true},
        {"a reply trickling in at 100 ms a byte", zvsim::RtuFault::kTrickle, false},
    };
    // A call that fails at once first, so that the timed calls do not pay
    // for the first unwinding of their failure path (slow under the
    // sanitizers).
    dev.AddFault(Fault(zvsim::RtuFault::kBadCrc));
    const auto failed = std::chrono::steady_clock::now();
    ASSERT_EQ(ZVRTU_Restart(q), 2004);
    const double failMs = zvtest::MsSinceExact(failed);
    for (const auto& c : cases) {
        dev.AddFault(Fault(c.kind));
        zvtest::BesidePoll bare(kSilenceMs);
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = ZVRTU_Restart(q);
        const double ms = zvtest::MsSinceExact(t0);
        EXPECT_EQ(rc, 2001) << c.what << ": ZVRTU_Restart";
        EXPECT_GE(ms, kSilenceMs) << c.what << ": ZVRTU_Restart gave " << rc << " early";
        EXPECT_LE(ms, bare.BoundMs(failMs))
            << c.what << ": ZVRTU_Restart gave " << rc << " after " << ms << " ms; bare polls beside it ended up to "
            << bare.WorstMs() << " ms late, a call that failed at once took " << failMs << " ms";
        if (c.servesNext) {
            EXPECT_EQ(ZVRTU_Restart(q), 0) << c.what << ": the next exchange";
        }
    }
}

TEST_F(RtuTransport, ReplyAfterDelayWithinTheDeadlineIsTaken) {
    dev.AddFault(Fault(zvsim::RtuFault::kDelay, 100));
    EXPECT_EQ(ZVRTU_Restart(h), 0);
}

// At once: well before the connect's time-out of seconds, which a connect
// that waited for it or tried again until it would reach.
TEST(RtuConnect, RefusedIs2003AtOnceWithNoDescriptorLeft) {
    zvsim::RefusedPort refused("127.0.0.62");
    const int before = OpenFds();
    int h = 0, rc = 0;
    const long ms = ElapsedMs([&] { rc = ZVRTU_Connect(C("127.0.0.62"), refused.port(), int(zvtest::kReplyMs), &h); });
    EXPECT_EQ(rc, 2003);
    EXPECT_EQ(h, 0);
    EXPECT_LT(ms, long(zvtest::kReplyMs) / 2);
    EXPECT_EQ(OpenFds(), before);
}

TEST(RtuConnect, NeverAnsweredIs2001AfterTheTimeOut) {
    zvsim::DroppedSynPort dropped("127.0.0.62");
    const int before = OpenFds();
    int h = 0, rc = 0;
    const long ms = ElapsedMs([&] { rc = ZVRTU_Connect(C("127.0.0.62"), dropped.port(), 300, &h); });
    EXPECT_EQ(rc, 2001);
    EXPECT_GE(ms, 290);
    EXPECT_LT(ms, 1500);
    EXPECT_EQ(OpenFds(), before);
}

TEST(RtuConnect, AddressTextOtherThanADottedQuadIs2003AndNothingIsSent) {
    zvsim::RtuController dev("127.0.0.62");
    ASSERT_TRUE(dev.Start());
    const int before = OpenFds();
    for (const char* text : {"not-an-ip", "127.1", "127.0.0.1.5", ""}) {
        int h = 0;
        EXPECT_EQ(ZVRTU_Connect(C(text), dev.port(), 300, &h), 2003) << text;
        EXPECT_EQ(ZVRTU_ConnectEx(C(text), dev.port(), 300, &h, C("00:11:22:33:44:55")), 2003) << text;
    }
    int h = 0;
    EXPECT_EQ(ZVRTU_Connect(nullptr, dev.port(), 300, &h), 2003);
    EXPECT_EQ(OpenFds(), before);
    EXPECT_EQ(dev.accepted(), 0);
}

TEST(RtuConnect, AcceptThenCloseGives2005OnTheFirstExchange) {
    zvsim::RtuController dev("127.0.0.62");
    dev.set_close_on_accept(true);
    ASSERT_TRUE(dev.Start());
    int h = 0;
    ASSERT_EQ(ZVRTU_Connect(C("127.0.0.62"), dev.port(), int(zvtest::kReplyMs), &h), 0);
    EXPECT_EQ(ZVRTU_Restart(h), 2005);
    EXPECT_EQ(ZVRTU_Disconnect(h), 0);
}

// Descriptor numbers above 1023 work (poll, not select).
TEST(RtuConnect, WorksWithDescriptorsAbove1023) {
    std::string why;
    if (!zvtest::RaiseFileLimit(1200, &why)) {
        if (errno == EPERM) GTEST_SKIP() << why << " (the hard limit is lower; raising it needs privilege)";
        FAIL() << why;
    }
    std::vector<int> held;
    for (int i = 0; i < 1100; ++i) held.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_GE(held.back(), 1024);
    zvsim::RtuController dev("127.0.0.62");
    ASSERT_TRUE(dev.Start());
    int h = 0;
    ASSERT_EQ(ZVRTU_Connect(C("127.0.0.62"), dev.port(), int(zvtest::kReplyMs), &h), 0);
    EXPECT_EQ(ZVRTU_Restart(h), 0);
    EXPECT_EQ(ZVRTU_Disconnect(h), 0);
    for (int fd : held) close(fd);
}
