// The search's broadcast probe, inside a private network namespace with a
// test-made veth pair (run through tests/nsrun.sh; skipped without root
// there). A broadcast probe takes a reply from any sender.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/QiraIO.h"
#include "plugin/search_table.h"
#include "sim/udp_responder.h"

namespace {

constexpr const char* kBroadcast = "10.77.0.255";
constexpr const char* kDevice = "10.77.0.2";

class Broadcast : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const char* setup =
            "ip link add zvb0 type veth peer name zvb1 && "
            "ip addr add 10.77.0.1/24 brd + dev zvb0 && "
            "ip addr add 10.77.0.2/32 dev lo && "
            "ip link set zvb0 up && ip link set zvb1 up";
        if (geteuid() != 0) {
            std::fprintf(stderr, "a veth pair needs root or tests/nsrun.sh: skipped\n");
            std::exit(77);
        }
        ASSERT_EQ(std::system(setup), 0) << "cannot make a veth pair in this namespace";
    }
    zvtest::K8385SearchTable table_;  // K8385 answers with 116 bytes
};

}  // namespace

TEST_F(Broadcast, AnySenderCounts) {
    // The device listens on the subnet's broadcast address and answers from
    // its own address, which is not the probe's destination.
    zvsim::UdpResponder dev(kBroadcast);
    std::string err;
    ASSERT_TRUE(dev.Start(&err)) << err;
    dev.SetReplyFrom(kDevice);
    zvsim::Rec116 r;
    r.ip = kDevice;
    r.firmware = 0x0100;
    dev.SetAnswer(4800, {Record116(r)});

    int count = -1;
    _MODULE_LIST rec{};
    char dest[] = "10.77.0.255";
    ASSERT_EQ(ZVIO_AutoSearch(8, 2, 3000, &count, &rec, dest), 0);  // a find ends it at once
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(rec.szIP, kDevice);
    ASSERT_GE(dev.Received(4800), 1u);

    // The same reply to a unicast probe of another address is ignored.
    char other[] = "10.77.0.1";
    zvsim::UdpResponder unicast(other);
    ASSERT_TRUE(unicast.Start(&err)) << err;
    unicast.SetReplyFrom(kDevice);
    unicast.SetAnswer(4800, {Record116(r)});
    ASSERT_EQ(ZVIO_AutoSearch(8, 1, 300, &count, &rec, other), 0);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(unicast.WaitReceived(4800, 1, 5000));
    EXPECT_EQ(unicast.Received(4800), 1u);
}
