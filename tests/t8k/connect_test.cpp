// Serial ports by handle and the serial and gateway connects, through the
// exported functions against the simulator.
#include <chrono>
#include <cstring>

#include "t8k/site.h"

namespace {

using namespace t8ktest;

using SerialPorts = Site;
using SConnectSerial = Site;
using SConnectGateway = Site;
using SharedTransports = Site;

// Drives the exported port and connect functions against a simulated serial line or TCP device,
// and checks return codes, the handles handed out and the frames the simulator logged. Port
// handles count from 1, and a closed slot is taken by the next open. Module handles come from
// separate ranges: 140001 for ids the T8K table accepts, 20001 for 0x3885, 0x3875 and the 3K
// module, and 40001 for the 7K adapter. Each test inspects the fixture's line simulator and zvio
// tables directly. The last two tests close a port or gateway under a live module and check that
// it then fails without reaching any transport.
TEST_F(SerialPorts, HandlesAreReusedAndTheTableShrinksAtItsEnd) {
    line.Start(SerialMode::kRtu, {1});
    EXPECT_EQ(OpenPort(line), 1);
    EXPECT_EQ(OpenPort(line), 2);
    EXPECT_EQ(ZVSIO_CloseCommport(1), 0);
    EXPECT_EQ(OpenPort(line), 1);
    EXPECT_EQ(ZVSIO_CloseCommport(2), 0);
    EXPECT_EQ(zvio.m_vCommPort.size(), 1u);
    // Handle 2 was just closed and 3 was never opened, so all four values lie outside the live
    // table; the streamed value names the failing case.
    for (int bad : {2, 0, 3, -1}) EXPECT_EQ(ZVSIO_CloseCommport(bad), 4002) << bad;

    // Failed opens take no handle.
    std::string name = line.pty.name(0);
    // 77 is a sentinel: neither failing open below may touch h.
    int h = 77;
    // The real port name with 1200 as second argument fails with 3013.
    EXPECT_EQ(ZVSIO_OpenCommport(&name[0], 1200, 3, 500, &h), 3013);
    // A 59-character name fails with 3001; afterwards h is still 77 and the table still has one
    // slot.
    std::string longName(59, 'x');
    EXPECT_EQ(ZVSIO_OpenCommport(&longName[0], 9600, 3, 500, &h), 3001);
    EXPECT_EQ(h, 77);
    EXPECT_EQ(zvio.m_vCommPort.size(), 1u);

    // A port handle is no device handle.
    u16 v[1];
    // Port handle 1 is live yet gives 4002 here, because no module holds handle 1.
    EXPECT_EQ(ZVIO_ReadRegs(1, 3, 0, 1, v), 4002);
}

TEST_F(SConnectSerial, ProbeFramesOnRtuAndAscii) {
    const int port = StartLine();
    ConnectT8K(port, 0x230);
    // The probe is an FC 4 read of one input register at 0x1002 on unit 1, framed as RTU with its
    // CRC.
    EXPECT_EQ(line.Sent().at(0), "01 04 10 02 00 01 94 CA");

    Line ascii;
    ascii.Start(SerialMode::kAscii, {1});
    ascii.banks(1).set_input(0x1002, 0x234);
    const int p2 = OpenPort(ascii);
    int h = 0;
    EXPECT_EQ(ZVSIO_Connect(p2, 1, 1, &h), 0);
    // The same probe in ASCII: colon, hex fields, LRC E8 (0x01+0x04+0x10+0x02+0x00+0x01 = 0x18,
    // negated) and CR LF.
    EXPECT_EQ(ascii.Text(0), ":010410020001E8\r\n");
    u16 type = 0;
    EXPECT_EQ(ZVIO_GetModuleType(h, 0, &type), 0);
    EXPECT_EQ(type, 0x234);
}

// An id only at 0x7530: the second probe; both failing: the second's code.
TEST_F(SConnectSerial, FallbackProbe) {
    const int port = StartLine();
    // This rule must still be in force for the second connect below; otherwise that connect would
    // read id 0 at 0x1002 and get 4001, not 1003.
    line.sim->AddFault(SerialRule::Make(SerialRule::kException).Fc(4).Address(0x1002).Param(2).Times(0));
    line.banks(1).set_input(0x7530, 0x230);
    int h = 0;
    ASSERT_EQ(ZVSIO_Connect(port, 1, 0, &h), 0);
    // The second request is the fallback probe at 0x7530, sent because the first one drew the
    // exception.
    EXPECT_EQ(line.Sent().at(1), "01 04 75 30 00 01 2B C9");
    int sub = -1;
    EXPECT_EQ(ZVIO_GetSubType(h, 0, &sub), 0);
    EXPECT_EQ(sub, 0);
    u16 type = 0;
    EXPECT_EQ(ZVIO_GetModuleType(h, 0, &type), 0);
    EXPECT_EQ(type, 0x230);

    line.sim->AddFault(SerialRule::Make(SerialRule::kException).Fc(4).Address(0x7530).Param(3));
    // When both probes fail, the code is 1000 plus the second exception's number (1003 for
    // exception 3, like 1011 for 11 further down), and nothing new is filed.
    EXPECT_EQ(ZVSIO_Connect(port, 1, 0, &h), 1003);
    EXPECT_EQ(zvio.m_vT8K.size(), 1u);
}

TEST_F(SConnectSerial, IdTable) {
    const int port = StartLine();
    struct Case { u16 id; int handle; u16 type; int sub; };
    // Each 0x3xx id maps to its 0x2xx type with sub type 0x10000, and 0x3885 and 0x3875 take
    // handles from 20001 instead of 140001.
    const Case cases[] = {
        {0x230, 140001, 0x230, 0}, {0x330, 140001, 0x230, 0x10000}, {0x232, 140001, 0x232, 0},
        {0x332, 140001, 0x232, 0x10000}, {0x234, 140001, 0x234, 0}, {0x334, 140001, 0x234, 0x10000},
        {0x235, 140001, 0x235, 0}, {0x335, 140001, 0x235, 0x10000}, {0x236, 140001, 0x236, 0},
        {0x336, 140001, 0x236, 0x10000}, {0x3885, 20001, 0x3885, 0}, {0x3875, 20001, 0x3875, 0},
    };
    for (const Case& c : cases) {
        line.banks(1).set_input(0x1002, c.id);
        int h = 0, sub = -1;
        u16 type = 0;
        ASSERT_EQ(ZVSIO_Connect(port, 1, 0, &h), 0) << std::hex << c.id;
        EXPECT_EQ(h, c.handle) << std::hex << c.id;
        EXPECT_EQ(ZVIO_GetModuleType(h, 0, &type), 0);
        EXPECT_EQ(type, c.type) << std::hex << c.id;
        EXPECT_EQ(ZVIO_GetSubType(h, 0, &sub), 0);
        EXPECT_EQ(sub, c.sub) << std::hex << c.id;
        // Disconnecting frees the slot, so every case gets the first handle of its range again.
        EXPECT_EQ(ZVSIO_Disconnect(h), 0);
    }
    // Ids of no serial model: nothing filed, the port serves the next connect.
    for (u16 id : {0x3385, 0x157, 0x0}) {
        // 0x3385, 0x157 and 0 match no model: each gives 4001 and leaves h at 5.
        line.banks(1).set_input(0x1002, id);
        int h = 5;
        EXPECT_EQ(ZVSIO_Connect(port, 1, 0, &h), 4001) << std::hex << id;
        EXPECT_EQ(h, 5);
    }
    EXPECT_TRUE(zvio.m_vT8K.empty() && zvio.m_v3K.empty());
    // The same port still connects and gets the first T8K handle.
    EXPECT_EQ(ConnectT8K(port, 0x236), 140001);
}

TEST_F(SConnectSerial, Adapter7KRunsItsInit) {
    zvsim::Adapter7kConfig cfg;
    cfg.count = 2;
    line.logic.Configure7k(cfg);
    const int port = StartLine();
    line.banks(1).set_input(0x1002, 0x300);
    int h = 0;
    ASSERT_EQ(ZVSIO_Connect(port, 1, 0, &h), 0);
    // Id 0x300 is filed as a 7K module at handle 40001.
    EXPECT_EQ(h, 40001);
    EXPECT_EQ(line.sim->log().size(), 5u);  // the probe and four Init reads
    u8 status = 9;
    // CheckConnection on this 7K handle gives 4007.
    EXPECT_EQ(ZVEIO_CheckConnection(h, 100, &status), 4007);

    // With count 34 the adapter's Init fails, so the connect gives 4003 and the 7K table still
    // holds only the first module.
    cfg.count = 34;
    line.logic.Configure7k(cfg);
    line.banks(1).set_input(0x1002, 0x301);
    EXPECT_EQ(ZVSIO_Connect(port, 1, 0, &h), 4003);
    EXPECT_EQ(zvio.m_v7K.size(), 1u);

    const int t8k = ConnectT8K(port, 0x230);
    // On a T8K handle CheckConnection gives 4002.
    EXPECT_EQ(ZVEIO_CheckConnection(t8k, 100, &status), 4002);
}

TEST_F(SConnectSerial, ProtocolAndHandleChecks) {
    const int port = StartLine();
    int h = 0;
    // Third argument 2 on a serial port is refused with 3012 before any frame is sent.
    EXPECT_EQ(ZVSIO_Connect(port, 1, 2, &h), 3012);
    EXPECT_TRUE(line.sim->log().empty());
    // A port that was never opened, 0 and 19999 all give 4002.
    EXPECT_EQ(ZVSIO_Connect(5, 1, 2, &h), 4002);
    EXPECT_EQ(ZVSIO_Connect(0, 1, 0, &h), 4002);
    EXPECT_EQ(ZVSIO_Connect(19999, 1, 0, &h), 4002);

    // A disconnected entry below a live one disconnects again without error.
    const int a = ConnectT8K(port), b = ConnectT8K(port);
    EXPECT_EQ(a, 140001);
    EXPECT_EQ(b, 140002);
    EXPECT_EQ(ZVSIO_Disconnect(a), 0);
    // The second disconnect of a also returns 0, because b holds the slot above it.
    EXPECT_EQ(ZVSIO_Disconnect(a), 0);
    u16 type = 0;
    EXPECT_EQ(ZVIO_GetModuleType(b, 0, &type), 0);
}

TEST_F(SConnectGateway, UnitsBehindA3KModule) {
    zvsim::TcpDevice dev("127.0.12.1");
    std::string err;
    ASSERT_TRUE(dev.Start(&err)) << err;
    // The simulated TCP device is filed as the 3K module at 20001.
    const int gw = Connect3K(dev);
    ASSERT_EQ(gw, 20001);
    dev.banks(5).set_input(0x1002, 0x330);
    // With the log cleared, only the unit probe remains to count.
    dev.ClearLog();
    int h = 0;
    ASSERT_EQ(ZVSIO_Connect(gw, 5, 9, &h), 0);
    EXPECT_EQ(h, 140001);
    auto log = dev.log();
    ASSERT_EQ(log.size(), 1u);
    // Past the two-byte transaction id comes the Modbus TCP header (protocol 0, length 6, unit 5),
    // then the FC 4 read of 0x1002.
    EXPECT_EQ(zvsim::Hex(std::vector<uint8_t>(log[0].bytes.begin() + 2, log[0].bytes.end())),
              "00 00 00 06 05 04 10 02 00 01");
    EXPECT_EQ(log[0].conn, 1);  // the 3K module's own connection
    int sub = -1;
    EXPECT_EQ(ZVIO_GetSubType(h, 0, &sub), 0);
    EXPECT_EQ(sub, 0x10000);

    // A failed probe gives its code; there is no second probe.
    dev.ClearLog();
    dev.AddFault(zvsim::Rule::Make(zvsim::Rule::kException).Unit(7).Param(11));
    // Exception 11 from unit 7 gives 1011 after a single request.
    EXPECT_EQ(ZVSIO_Connect(gw, 7, 0, &h), 1011);
    EXPECT_EQ(dev.log().size(), 1u);

    // 20002 lies in the 3K range but nothing is filed there, so it gives 4002; handles of other
    // kinds, including a live T8K handle, give 4001.
    for (int bad : {20002})
        EXPECT_EQ(ZVSIO_Connect(bad, 5, 0, &h), 4002) << bad;
    for (int bad : {20000, 35000, 40001, 140001})
        EXPECT_EQ(ZVSIO_Connect(bad, 5, 0, &h), 4001) << bad;

    // A T38xx module on a serial line has no socket to share.
    const int port = StartLine();
    line.banks(1).set_input(0x1002, 0x3885);
    int t38 = 0;
    ASSERT_EQ(ZVSIO_Connect(port, 1, 0, &t38), 0);
    // Filed after the gateway, this serial module gets 20002.
    EXPECT_EQ(t38, 20002);
    EXPECT_EQ(ZVSIO_Connect(t38, 1, 0, &h), 4001);
}

TEST_F(SharedTransports, AClosedPortFailsAtOnceAndStaysClosed) {
    const int port = StartLine();
    const int h = ConnectT8K(port);
    // The port is closed while module h still uses it.
    ASSERT_EQ(ZVSIO_CloseCommport(port), 0);
    const size_t before = line.sim->log().size();
    u16 v[1];
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ZVIO_ReadRegs(h, 3, 0, 1, v), 3002);
    EXPECT_EQ(ZVIO_WriteRegs(h, 0, 1, v), 3002);
    // Both calls fail with 3002 within 50 ms, so neither waited for a reply.
    EXPECT_LT(MsSince(t0), 50);

    // A new port takes the handle; the old module does not reach it.
    Line other;
    other.Start(SerialMode::kRtu, {1});
    // The new port reuses handle 1, yet the old module's read still gives 3002 and neither
    // simulator logs a frame.
    EXPECT_EQ(OpenPort(other), 1);
    EXPECT_EQ(ZVIO_ReadRegs(h, 3, 0, 1, v), 3002);
    EXPECT_TRUE(other.sim->log().empty());
    EXPECT_EQ(line.sim->log().size(), before);
    EXPECT_EQ(ZVSIO_Disconnect(h), 0);
}

TEST_F(SharedTransports, AGatewayThatWentLeavesItsUnitsWithoutAConnection) {
    zvsim::TcpDevice dev("127.0.12.2");
    std::string err;
    ASSERT_TRUE(dev.Start(&err)) << err;
    const int gw = Connect3K(dev);
    dev.banks(5).set_input(0x1002, 0x232);
    int h = 0;
    ASSERT_EQ(ZVSIO_Connect(gw, 5, 0, &h), 0);
    // Disconnecting the gateway closes its socket, which the device observes within kReplyMs.
    ASSERT_EQ(ZVEIO_Disconnect(gw), 0);
    EXPECT_TRUE(dev.WaitForClosed(1, kReplyMs));
    u16 v[1];
    // The unit behind the gone gateway now reads with 2005.
    EXPECT_EQ(ZVIO_ReadRegs(h, 3, 0, 1, v), 2005);

    // A new 3K module takes 20001; the old unit still has no connection.
    EXPECT_EQ(Connect3K(dev), 20001);
    const size_t frames = dev.log().size();
    EXPECT_EQ(ZVIO_ReadRegs(h, 3, 0, 1, v), 2005);
    EXPECT_EQ(dev.log().size(), frames);
}

}  // namespace
