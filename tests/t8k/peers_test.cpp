// The serial, gateway and inbound connects against independent peers:
// libmodbus (mbpeer) and pymodbus.
#include <unistd.h>

#include <cstring>

#include "core/helpers.h"
#include "t8k/site.h"

namespace {

using namespace t8ktest;

using Peers = Site;

// libmodbus serves a connection that "the device" opened: the library reaches
// it through the table entry, without probe or login.
TEST_F(Peers, LibmodbusOnAnInboundConnection) {
    auto [served, ours] = zvtest::TcpPair("127.0.12.5");
    zvpeers::Mbpeer::Options opt;
    opt.fd = served;
    opt.extra = {"--set", "holding", "0x1000", "0x1234", "--set", "holding", "0x1001", "0x5678"};
    zvpeers::Mbpeer peer(opt);
    std::string err;
    ASSERT_TRUE(peer.Start(&err)) << err;
    close(served);

    CSockEIOModbus conn(ours);
    const u8 mac[6] = {2, 0, 0, 0, 0, 1};
    std::memcpy(conn.m_byMAC, mac, 6);
    conn.m_wModuleType = 0x150;
    zvio.m_ActiveDev[11].pModbus = &conn;
    int h = 0;
    ASSERT_EQ(ZVIO_Connect_ActiveTag(500, &h, const_cast<u8*>(mac), 0, nullptr), 0);
    u16 v[2] = {};
    EXPECT_EQ(ZVIO_ReadRegs(h, 3, 0x1000, 2, v), 0);
    EXPECT_EQ(v[0], 0x1234);
    EXPECT_EQ(v[1], 0x5678);
    EXPECT_TRUE(peer.WaitForRequests(1, 1000));
    EXPECT_EQ(ZVEIO_Disconnect(h), 0);
    zvio.m_ActiveDev[11].pModbus = nullptr;
    close(ours);
}

}  // namespace
