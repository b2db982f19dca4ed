// A 73K played by libmodbus (mbpeer), and mbpoll reading the simulator's
// Dynamic-Mode image at the addresses the adapter computed.
#include <unistd.h>

#include <mutex>

#include "peers/peers.h"
#include "site.h"

namespace adaptertest {
namespace {

// Not an AdapterSite test: mbpeer plays the device, so the connection is opened and closed by
// hand, as no TearDown empties the central object here.
TEST(AdapterPeers, Mbpeer73KInDynamicMode) {
    // Slots {0x8455, 0x9755} in Dynamic Mode: 16 discrete inputs from 0, 4
    // input registers from 0.
    const zvpeers::Mbpeer::Options opt =
        Mbpeer73K("127.0.20.8", {0x8455, 0x9755}, 1,
                  {"--set", "discrete", "0", "1", "--set", "discrete", "15", "1", "--set", "input", "0", "0x0123",
                   "--set", "input", "3", "0x0FFF"});
    // Discrete inputs 0 and 15 set give DI_Reads 0x8001, channel n in bit n; input registers 0 and
    // 3 come back as the first and last raws.
    zvpeers::Mbpeer peer(opt);
    std::string err;
    ASSERT_TRUE(peer.Start(&err)) << err;
    std::string addr = peer.addr();
    int h = 0;
    ASSERT_EQ(ZVEIO_Connect(&addr[0], peer.port(), 1000, &h), 0);
    CAdapter73K* a = nullptr;
    ASSERT_TRUE(zvio.MappingConnectionHandle_K73K(h, &a));
    EXPECT_EQ(a->DI_Reads(1, 0, 16), 0x8001u);
    u16 raws[4] = {};
    ASSERT_OK(a->AI_ReadRaws(2, 0, 4, raws));
    EXPECT_EQ(std::vector<u16>(raws, raws + 4), (std::vector<u16>{0x0123, 0, 0, 0x0FFF}));
    EXPECT_EQ(ZVEIO_Disconnect(h), 0);
}

class AdapterPeersSim : public AdapterSite {
protected:
    AdapterPeersSim() : AdapterSite("127.0.20.9") {}
};

TEST_F(AdapterPeersSim, MbpollReadsTheDynamicImage) {
    if (access("/usr/bin/mbpoll", X_OK) != 0) GTEST_SKIP() << "mbpoll is not installed";
    std::vector<zvsim::SlotModule> m(3);
    m[2].values = {0x0111, 0x0222, 0x0333, 0x0444};
    CAdapter73K* a = Connect73K({0x9755, 0x4355, 0x9253}, 1, m);
    ASSERT_NE(a, nullptr);
    // In Dynamic Mode the AI 0x9755 takes input registers 0-3 and the RTD 0x4355 4-5, so slot 3
    // starts at 6.
    const u16 start = a->Slot(3).GetIOStart();
    std::string err;
    ASSERT_EQ(start, 6);
    zvpeers::ChildProcess p;
    std::mutex mu;
    std::string out;
    // -t 3:hex reads input registers shown in hex, -0 makes -r zero-based, -1 polls once and -o 1
    // waits one second for the reply.
    ASSERT_TRUE(p.Start({"mbpoll", "-m", "tcp", "-a", "1", "-p", std::to_string(dev.port()), "-t", "3:hex", "-0", "-r",
                         std::to_string(start), "-c", "4", "-1", "-o", "1", dev.addr()},
                        false,
                        [&](const std::string& l) {
                            // Guarded by mu, which the checks below also take before reading out.
                            std::lock_guard<std::mutex> g(mu);
                            out += l + "\n";
                        },
                        &err)) << err;
    ASSERT_EQ(p.Wait(), 0) << out;
    std::lock_guard<std::mutex> g(mu);
    // Registers 6 and 9 are the first and last of the four, so mbpoll read at the start the
    // adapter computed.
    EXPECT_NE(out.find("[6]: \t0x0111"), std::string::npos) << out;
    EXPECT_NE(out.find("[9]: \t0x0444"), std::string::npos) << out;
}

}  // namespace
}  // namespace adaptertest
