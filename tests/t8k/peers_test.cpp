// The serial, gateway and inbound connects against independent peers:
// libmodbus (mbpeer) and pymodbus.
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "core/helpers.h"
#include "t8k/site.h"

namespace {

using namespace t8ktest;

using Peers = Site;

// Directory that holds the map and preset files given to pymodbus; the value comes from the build
// as ZVIO_PEER_MAPS and is joined with "/t8k.map" and similar names.
const std::string kMaps = ZVIO_PEER_MAPS;

using zvpeers::Pymodbus;

// Counters, outputs and a restart on a connected K8383.
void DriveCountersAndOutputs(int h) {
    // Reads counters 0 and 1. Registers 0x20 = 0x5678 and 0x21 = 0x1234 combine low word first
    // into 0x12345678, and 0x22 = 2 gives the second counter. This is how the libmodbus test below
    // presets them.
    u32 counts[2] = {};
    EXPECT_EQ(T8K_Cnt_Reads(h, 0, 2, counts), 0);
    EXPECT_EQ(counts[0], 0x12345678u);
    EXPECT_EQ(counts[1], 2u);
    // Writes 0x5 to three outputs starting at channel 1. Read back as eight outputs from channel
    // 0, the bits move up one place, so 0x5 becomes 0xA.
    EXPECT_EQ(T8K_DO_Writes(h, 1, 3, 0x5), 0);
    u32 mask = 0;
    EXPECT_EQ(T8K_DO_Reads(h, 0, 8, &mask), 0);
    EXPECT_EQ(mask, 0xAu);
    u16 restart = 0;
    // After the restart, function 3 reads one holding register at 0x7568, which the peer must hold
    // as 404. The libmodbus peer's register count of 0x7570 is what makes that address reachable.
    EXPECT_EQ(ZVIO_Restart(h), 0);
    EXPECT_EQ(ZVIO_ReadRegs(h, 3, 0x7568, 1, &restart), 0);
    EXPECT_EQ(restart, 404);
}

TEST_F(Peers, LibmodbusT8KOnRtu) {
    std::string err;
    ASSERT_TRUE(line.pty.Start(&err)) << err;
    zvpeers::Mbpeer::Options opt;
    opt.rtu_path = line.pty.path(1);
    // Input 0x1002 carries the module id that the connect reads, as ConnectT8K in site.h also sets
    // it. Inputs 0x20 to 0x22 feed the counter reads in DriveCountersAndOutputs.
    opt.extra = {"--reg-start", "0", "--reg-count", "0x7570", "--set", "input", "0x1002", "0x332",
                 "--set", "input", "0x20", "0x5678", "--set", "input", "0x21", "0x1234",
                 "--set", "input", "0x22", "2"};
    zvpeers::Mbpeer peer(opt);
    ASSERT_TRUE(peer.Start(&err)) << err;
    const int port = OpenPort(line);
    int h = 0;
    // Protocol 0 is RTU here; the pymodbus test below passes 1 for ASCII.
    ASSERT_EQ(ZVSIO_Connect(port, 1, 0, &h), 0);
    int sub = 0;
    EXPECT_EQ(ZVIO_GetSubType(h, 0, &sub), 0);
    EXPECT_EQ(sub, 0x10000);
    DriveCountersAndOutputs(h);

    // Another unit is silent (asked on a second port, whose deadline keeps
    // the gap that libmodbus needs); the port serves the next request.
    int other = 0;
    // A unit with no peer behind it must fail the connect with 3002. The check that follows proves
    // the first port still answers after that timeout.
    EXPECT_EQ(ZVSIO_Connect(OpenPort(line, kBusGapMs), 2, 0, &other), 3002);
    u32 counts[1] = {};
    EXPECT_EQ(T8K_Cnt_Reads(h, 0, 1, counts), 0);
    EXPECT_EQ(counts[0], 0x12345678u);
}

TEST_F(Peers, PymodbusT8KOnRtuAndAscii) {
    for (const char* mode : {"rtu", "ascii"}) {
        SCOPED_TRACE(mode);
        Line l;
        std::string err;
        ASSERT_TRUE(l.pty.Start(&err)) << err;
        Pymodbus peer;
        ASSERT_TRUE(peer.Start({mode, l.pty.path(1), "1", "--map", kMaps + "/t8k.map", "--preset",
                                kMaps + "/t8k.preset"}, &err)) << err;
        const int port = OpenPort(l);
        // The protocol byte follows the mode name: "rtu" gives 0 and anything else gives 1.
        const u8 protocol = std::string(mode) == "rtu" ? 0 : 1;
        int counters = 0, ai = 0, ao = 0;
        // One pymodbus process answers units 1, 2 and 3 on the same port, so the three handles
        // share one line.
        ASSERT_EQ(ZVSIO_Connect(port, 1, protocol, &counters), 0);
        ASSERT_EQ(ZVSIO_Connect(port, 2, protocol, &ai), 0);
        ASSERT_EQ(ZVSIO_Connect(port, 3, protocol, &ao), 0);
        DriveCountersAndOutputs(counters);
        u8 rev[4] = {};
        EXPECT_EQ(ZVIO_ReadFirmwareRevision(counters, rev), 0);
        EXPECT_EQ(rev[1], 2);

        double values[2] = {};
        EXPECT_EQ(T8K_AI_Reads(ai, 0, 2, values), 0);
        EXPECT_EQ(values[0], 10.0);
        EXPECT_EQ(values[1], -5.0);

        double out[1] = {12.0};
        EXPECT_EQ(T8K_AO_Writes(ao, 0, 1, out), 0);
        u16 raw = 0;
        EXPECT_EQ(ZVIO_ReadRegs(ao, 3, 0x4A0, 1, &raw), 0);
        // The test expects 12.0 written through T8K_AO_Writes to reach the device as raw register
        // value 39321.
        EXPECT_EQ(raw, 39321);
        double back[1] = {};
        EXPECT_EQ(T8K_AO_Reads(ao, 0, 1, back), 0);
        // The value is converted to raw and back, so it is compared within 1e-9 rather than
        // exactly.
        EXPECT_NEAR(back[0], 12.0, 1e-9);

        // Handles are disconnected before their port is closed. Each pass of the loop uses its own
        // Line and peer.
        for (int h : {counters, ai, ao}) EXPECT_EQ(ZVSIO_Disconnect(h), 0);
        EXPECT_EQ(ZVSIO_CloseCommport(port), 0);
    }
}

TEST_F(Peers, PymodbusGateway) {
    Pymodbus peer;
    std::string err;
    ASSERT_TRUE(peer.Start({"tcp", "127.0.12.6", "0", "--map", kMaps + "/gateway.map", "--preset",
                            kMaps + "/gateway.preset"}, &err)) << err;
    // A writable char array, because the connect takes a non-const char pointer.
    char addr[] = "127.0.12.6";
    int gw = 0;
    // The peer, a Python process, may answer a few hundred milliseconds late
    // on a loaded machine: the reply deadline leaves it seconds.
    ASSERT_EQ(ZVEIO_Connect(addr, peer.port(), 3000, &gw), 0);
    int h = 0;
    // Unit 5 is reached through the gateway handle, not through a serial port.
    ASSERT_EQ(ZVSIO_Connect(gw, 5, 0, &h), 0);
    u32 counts[1] = {};
    EXPECT_EQ(T8K_Cnt_Reads(h, 0, 1, counts), 0);
    EXPECT_EQ(counts[0], 0x12345678u);
    int missing = 0;
    // A unit that the gateway cannot reach must fail the connect with 2001.
    EXPECT_EQ(ZVSIO_Connect(gw, 7, 0, &missing), 2001);
}

// libmodbus serves a connection that "the device" opened: the library reaches
// it through the table entry, without probe or login.
TEST_F(Peers, LibmodbusOnAnInboundConnection) {
    // TcpPair gives two connected sockets. The served end goes to libmodbus and ours is wrapped by
    // the library's connection class.
    auto [served, ours] = zvtest::TcpPair("127.0.12.5");
    zvpeers::Mbpeer::Options opt;
    opt.fd = served;
    opt.extra = {"--set", "holding", "0x1000", "0x1234", "--set", "holding", "0x1001", "0x5678"};
    zvpeers::Mbpeer peer(opt);
    std::string err;
    ASSERT_TRUE(peer.Start(&err)) << err;
    // The test closes its own copy of the served end once the peer has started with it.
    close(served);

    // The wrapper gets the MAC and module type written into its fields directly, in place of a
    // probe or login, and is placed in entry 11 of the active-device table.
    CSockEIOModbus conn(ours, 3000, &zvio);
    const u8 mac[6] = {2, 0, 0, 0, 0, 1};
    std::memcpy(conn.m_byMAC, mac, 6);
    conn.m_wModuleType = 0x150;
    zvio.m_ActiveDev[11].pModbus = &conn;
    int h = 0;
    // The connect is given the same MAC bytes that were written into conn.
    ASSERT_EQ(ZVIO_Connect_ActiveTag(500, &h, const_cast<u8*>(mac), 0, nullptr), 0);
    u16 v[2] = {};
    EXPECT_EQ(ZVIO_ReadRegs(h, 3, 0x1000, 2, v), 0);
    EXPECT_EQ(v[0], 0x1234);
    EXPECT_EQ(v[1], 0x5678);
    // Checks that the peer actually saw a request, so the values did not come from anywhere else.
    EXPECT_TRUE(peer.WaitForRequests(1, kReplyMs));
    EXPECT_EQ(ZVEIO_Disconnect(h), 0);
    // conn lives on this stack frame, so the table entry is cleared before it goes out of scope
    // and cannot reach later tests.
    zvio.m_ActiveDev[11].pModbus = nullptr;
}

}  // namespace
