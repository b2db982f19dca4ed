// The adapter exports against independent peers: a 73K played by libmodbus
// (mbpeer) and a serial 7K played by pymodbus on a socat pty.
#include "peers/peers.h"
#include "site.h"

namespace adaptertest {
namespace {

// The peer's log arrives through its output, behind the replies: waits
// until it ends with the library's read of fc 4 at addr (a marker).
bool LogEndsWithRead(const zvpeers::Mbpeer& peer, uint16_t addr) {
    for (int round = 0; round < 50; ++round) {
        const auto logged = peer.requests();
        if (!logged.empty() && logged.back().size() >= 10 && logged.back()[7] == 4 &&
            logged.back()[8] == (addr >> 8) && logged.back()[9] == (addr & 0xFF))
            return true;
        peer.WaitForRequests(logged.size() + 1, 100);
    }
    return false;
}

TEST(AdapterExportPeers, Mbpeer73KThroughTheK73Functions) {
    // Fix Mode, slots {0x8455, 0x9755}: discrete inputs from 0, input
    // registers from 0x200.
    const zvpeers::Mbpeer::Options opt =
        Mbpeer73K("127.0.21.9", {0x8455, 0x9755}, 0,
                  {"--set", "discrete", "1", "1", "--set", "discrete", "6", "1", "--set", "input", "0x200", "0x0800",
                   "--set", "input", "0x203", "0x0FFF"});
    zvpeers::Mbpeer peer(opt);
    std::string err;
    ASSERT_TRUE(peer.Start(&err)) << err;
    std::string addr = peer.addr();
    int h = 0;
    ASSERT_EQ(ZVEIO_Connect(&addr[0], peer.port(), zvtest::kReplyMs, &h), 0);

    u32 bits = 0;
    ASSERT_EQ(K73_DI_Reads(h, 1, 0, 8, &bits), 0);
    EXPECT_EQ(bits, 0x42u);
    u16 raws[4] = {};
    double values[4] = {}, direct[4] = {};
    ASSERT_EQ(K73_AI_ReadRaws(h, 2, 0, 4, raws), 0);
    EXPECT_EQ(std::vector<u16>(raws, raws + 4), (std::vector<u16>{0x0800, 0, 0, 0x0FFF}));
    ASSERT_EQ(K73_AI_Reads(h, 2, 0, 4, values), 0);
    CAdapter73K* a = nullptr;
    ASSERT_TRUE(zvio.MappingConnectionHandle_K73K(h, &a));
    ASSERT_OK(a->AI_Reads(2, 0, 4, direct));
    EXPECT_EQ(std::vector<double>(values, values + 4), std::vector<double>(direct, direct + 4));

    // A generic slot function refuses a 73K handle before sending anything:
    // only the marker read after it reaches the peer.
    u16 word = 0;
    ASSERT_EQ(ZVIO_ReadRegs(h, 4, 0x0123, 1, &word), 0);
    ASSERT_TRUE(LogEndsWithRead(peer, 0x0123));
    const size_t before = peer.request_count();
    EXPECT_EQ(AI_Reads(h, 2, 0, 4, values), 4001);
    ASSERT_EQ(ZVIO_ReadRegs(h, 4, 0x0124, 1, &word), 0);
    ASSERT_TRUE(LogEndsWithRead(peer, 0x0124));
    EXPECT_EQ(peer.request_count(), before + 1);
    EXPECT_EQ(ZVEIO_Disconnect(h), 0);
}

TEST(AdapterExportPeers, PymodbusSerial7KThroughTheGenericFunctions) {
    zvpeers::PtyPair pty;
    std::string err;
    ASSERT_TRUE(pty.Start(&err)) << err;
    const std::string maps = zvpeers::PeerMapsDir();
    zvpeers::Pymodbus peer;
    ASSERT_TRUE(peer.Start({"rtu", pty.path(1), "1", "--map", maps + "/7k-slots.map", "--preset",
                            maps + "/7k-slots.preset"},
                           &err))
        << err;
    std::string name = pty.name(0);
    int port = 0, h = 0;
    ASSERT_EQ(ZVSIO_OpenCommport(&name[0], 9600, 3, zvtest::kReplyMs, &port), 0);
    ASSERT_EQ(ZVSIO_Connect(port, 1, 0, &h), 0);
    EXPECT_EQ(h, 40001);

    // Slot 1: DI 0x8455 with channels 0-3 = 1 0 1 1; slot 3: AI 0x9753
    // (4-20 mA over 0-4095) with channel 0 = 2048.
    u32 bits = 0;
    ASSERT_EQ(DI_Reads(h, 1, 0, 4, &bits), 0);
    EXPECT_EQ(bits, 0b1101u);
    double v = 0;
    ASSERT_EQ(AI_Read(h, 3, 0, &v), 0);
    EXPECT_NEAR(v, 4.0 + 16.0 * 2048.0 / 4095.0, 1e-9);
    u16 amount = 0;
    ASSERT_EQ(Adp7K_ReadSlotAmount(h, &amount), 0);
    EXPECT_EQ(amount, 3);
    EXPECT_EQ(ZVSIO_Disconnect(h), 0);
    EXPECT_EQ(ZVSIO_CloseCommport(port), 0);
}

}  // namespace
}  // namespace adaptertest
