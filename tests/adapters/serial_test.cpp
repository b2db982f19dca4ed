// 7K adapters on serial lines (RTU and ASCII) and behind a 3K gateway:
// slot operations through the serial framings, against the simulator and
// pymodbus; transports that the slots borrow, closed under them.
#include <chrono>
#include <cmath>

#include "peers/peers.h"
#include "serial/serial_util.h"
#include "sim/serial_sim.h"
#include "site.h"

namespace adaptertest {
namespace {

using serialtest::kReplyMs;
using zvsim::SerialMode;

// 0x9753 (4-20 mA over 0-4095), raw 2048.
const double kAi2048 = 4.0 + 16.0 * 2048.0 / 4095.0;

// The slot presets of the serial 7K: DI 0x8455 in slot 1 (channels 0-3 =
// 1 0 1 1), AI 0x9753 in slot 3 (channel 0 = 2048).
zvsim::Adapter7kConfig SerialSlots() {
    zvsim::Adapter7kConfig cfg;
    cfg.count = 3;
    cfg.slot_ids = {0x8455, 0, 0x9753};
    cfg.modules.resize(3);
    cfg.modules[0].values = {1, 0, 1, 1};
    cfg.modules[2].values = {2048};
    return cfg;
}

// The two slot operations: DI and AI presets.
void DriveSlots(CAdapter7K* a) {
    u32 bits = 0;
    ASSERT_OK(bits = a->DI_Reads(1, 0, 4));
    EXPECT_EQ(bits, 0b1101u);
    double ai = 0;
    ASSERT_OK(ai = a->AI_Read(3, 0));
    EXPECT_NEAR(ai, kAi2048, 1e-9);
}

class Adapter7KSerial : public AdapterSite {
protected:
    Adapter7KSerial() : AdapterSite("127.0.20.7") {}
    int OpenPort(zvpeers::PtyPair& pty) {
        std::string name = pty.name(0);
        int h = -1;
        EXPECT_EQ(ZVSIO_OpenCommport(&name[0], 9600, 3, kReplyMs, &h), 0);
        return h;
    }
    CAdapter7K* Adapter(int h) {
        CAdapter7K* a = nullptr;
        EXPECT_TRUE(zvio.MappingConnectionHandle_PB7K(h, &a));
        return a;
    }
};

TEST_F(Adapter7KSerial, SimulatorOnRtuAndAscii) {
    for (SerialMode mode : {SerialMode::kRtu, SerialMode::kAscii}) {
        SCOPED_TRACE(mode == SerialMode::kRtu ? "rtu" : "ascii");
        zvpeers::PtyPair pty;
        std::string err;
        ASSERT_TRUE(pty.Start(&err)) << err;
        zvsim::TcpDevice logic("127.0.0.1");  // banks and kind only
        logic.Configure7k(SerialSlots());
        logic.banks(1).set_input(0x1002, 0x300);
        zvsim::SerialDevice sim(pty.path(1), mode, {1}, &logic.logic());
        ASSERT_TRUE(sim.Start(&err)) << err;
        const int port = OpenPort(pty);
        int h = 0;
        ASSERT_EQ(ZVSIO_Connect(port, 1, mode == SerialMode::kRtu ? 0 : 1, &h), 0);
        CAdapter7K* a = Adapter(h);
        ASSERT_NE(a, nullptr);
        const size_t before = sim.log().size();
        ASSERT_NO_FATAL_FAILURE(DriveSlots(a));
        EXPECT_EQ(Code([&] { a->ECheckConnection(100); }), 4007) << "a serial framing has no probe";
        // Block word 6 of each slot, then its bits: four requests, all
        // answered (the simulator drops frames with a bad CRC or LRC).
        EXPECT_EQ(sim.log().size() - before, 4u);
        EXPECT_EQ(ZVSIO_Disconnect(h), 0);
        EXPECT_EQ(ZVSIO_CloseCommport(port), 0);
        sim.Stop();
    }
}

TEST_F(Adapter7KSerial, PymodbusOnRtuAndAscii) {
    const std::string maps = zvpeers::PeerMapsDir();
    for (const char* mode : {"rtu", "ascii"}) {
        SCOPED_TRACE(mode);
        zvpeers::PtyPair pty;
        std::string err;
        ASSERT_TRUE(pty.Start(&err)) << err;
        zvpeers::Pymodbus peer;
        ASSERT_TRUE(peer.Start({mode, pty.path(1), "1", "--map", maps + "/7k-slots.map", "--preset",
                                maps + "/7k-slots.preset"},
                               &err))
            << err;
        const int port = OpenPort(pty);
        int h = 0;
        ASSERT_EQ(ZVSIO_Connect(port, 1, std::string(mode) == "rtu" ? 0 : 1, &h), 0);
        CAdapter7K* a = Adapter(h);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->ReadSlotAmount(), 3);
        EXPECT_EQ(a->ReadSlotID(1), 0x8455);
        ASSERT_NO_FATAL_FAILURE(DriveSlots(a));
        EXPECT_EQ(Code([&] { a->ECheckConnection(100); }), 4007);
        EXPECT_EQ(ZVSIO_CloseCommport(port), 0);
    }
}

// A 7K on unit 3 behind a 3K module: its slot operations travel on the 3K
// module's connection with unit 3; once the 3K module is disconnected they
// fail at once, sending nothing, and the 7K disconnects cleanly.
TEST_F(Adapter7KSerial, BehindA3KGatewayAndAfterItsDisconnect) {
    zvsim::M3kConfig m3k;
    dev.Configure3k(m3k);
    dev.Configure7kUnit(3, 0x301, SerialSlots());
    int gw = 0;
    ASSERT_EQ(Open(&gw), 0);
    int h = 0;
    ASSERT_EQ(ZVSIO_Connect(gw, 3, 0, &h), 0);
    CAdapter7K* a = Adapter(h);
    ASSERT_NE(a, nullptr);
    dev.ClearLog();
    ASSERT_NO_FATAL_FAILURE(DriveSlots(a));
    const auto log = dev.log();
    ASSERT_EQ(log.size(), 4u);
    for (const zvsim::Frame& f : log) {
        EXPECT_EQ(f.conn, 1) << "the 3K module's connection";
        EXPECT_EQ(f.bytes.at(6), 3) << "unit 3";
    }
    EXPECT_EQ(dev.accepted(), 1);

    ASSERT_EQ(ZVEIO_Disconnect(gw), 0);
    dev.ClearLog();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Code([&] { a->DI_Reads(1, 0, 4); }), 2005);
    EXPECT_EQ(Code([&] { a->Slot(3).AI_Read(1); }), 2005);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
    EXPECT_TRUE(dev.log().empty());
    EXPECT_EQ(ZVSIO_Disconnect(h), 0);
}

// Slots borrow the serial port's transport: once the port is closed they
// fail with 3002, and the adapter still disconnects cleanly.
TEST_F(Adapter7KSerial, SlotOperationsAfterTheCommportIsClosed) {
    zvpeers::PtyPair pty;
    std::string err;
    ASSERT_TRUE(pty.Start(&err)) << err;
    zvsim::TcpDevice logic("127.0.0.1");
    logic.Configure7k(SerialSlots());
    logic.banks(1).set_input(0x1002, 0x300);
    zvsim::SerialDevice sim(pty.path(1), SerialMode::kRtu, {1}, &logic.logic());
    ASSERT_TRUE(sim.Start(&err)) << err;
    const int port = OpenPort(pty);
    int h = 0;
    ASSERT_EQ(ZVSIO_Connect(port, 1, 0, &h), 0);
    CAdapter7K* a = Adapter(h);
    ASSERT_NE(a, nullptr);
    u32 bits = 0;
    ASSERT_OK(bits = a->DI_Reads(1, 0, 4));
    EXPECT_EQ(bits, 0b1101u);
    ASSERT_EQ(ZVSIO_CloseCommport(port), 0);
    const size_t before = sim.log().size();
    EXPECT_EQ(Code([&] { a->DI_Reads(1, 0, 4); }), 3002);
    EXPECT_EQ(Code([&] { a->AI_Read(3, 0); }), 3002);
    EXPECT_EQ(sim.log().size(), before);
    EXPECT_EQ(ZVSIO_Disconnect(h), 0);
    sim.Stop();
}

}  // namespace
}  // namespace adaptertest
