// A T3885 on a serial line: the object over Modbus RTU and ASCII framings,
// with the simulator's 3K map served on one end of a socat pty pair.
#include <gtest/gtest.h>

#include <memory>

#include "core/CommPort.h"
#include "core/ModbusAscii.h"
#include "core/ModbusRTU.h"
#include "module3k/Module3K.h"
#include "peers/peers.h"
#include "serial/serial_util.h"
#include "sim/m3k_map.h"
#include "sim/serial_sim.h"
#include "sim_link.h"

namespace {

using Bytes = std::vector<uint8_t>;

class M3kSerial : public ::testing::Test {
protected:
    // The T3885's map on the line, the library's port on the other end.
    void Start(zvsim::SerialMode mode) {
        std::string err;
        ASSERT_TRUE(pair_.Start(&err)) << err;
        zvsim::M3kConfig cfg;
        cfg.id = 0x3885;
        cfg.strict = true;
        device_.Configure3k(cfg);
        line_ = std::make_unique<zvsim::SerialDevice>(pair_.path(1), mode, std::vector<uint8_t>{1}, &device_.logic());
        ASSERT_TRUE(line_->Start(&err)) << err;
        port_ = std::make_shared<CCommPort>();
        ASSERT_OK(port_->OpenCommPort(pair_.name(0).c_str(), 9600, 0x03, serialtest::kReplyMs));
    }
    void TearDown() override {
        if (line_) line_->Stop();
    }
    zvsim::M3kMap map() { return zvsim::M3kMap(device_.banks(1), 0x3885); }

    zvpeers::PtyPair pair_;
    zvsim::TcpDevice device_{"127.0.0.47", 0};  // not started: its banks and kind serve the line
    std::unique_ptr<zvsim::SerialDevice> line_;
    std::shared_ptr<CCommPort> port_;
};

TEST_F(M3kSerial, RtuCoilsAndTheMissingSafeWords) {
    Start(zvsim::SerialMode::kRtu);
    std::unique_ptr<CModule3K> m(CModule3K::Create(0x3885, new CModbusRTU(port_, 1)));
    ASSERT_OK(m->DO_Writes(0, 8, 0xA5));
    const Bytes body = {0x01, 0x0F, 0x00, 0x00, 0x00, 0x08, 0x01, 0xA5};
    const u16 crc = zvsim::SerialDevice::Crc(body.data(), body.size());
    Bytes want = body;
    want.push_back(u8(crc & 0xFF));
    want.push_back(u8(crc >> 8));
    ASSERT_EQ(line_->log().size(), 1u);
    EXPECT_EQ(line_->log()[0].bytes, want);
    EXPECT_EQ(map().Mask("DO", 0, 8), 0xA5u);
    u32 mask = 0;
    ASSERT_OK(mask = m->DO_Reads(0, 8));
    EXPECT_EQ(mask, 0xA5u);

    line_->ClearLog();
    u16 safe[2] = {1, 0};
    EXPECT_EQ(CodeOf([&] { m->DO_SetSafeValues_W(0, 2, safe); }), 4007);
    EXPECT_TRUE(line_->log().empty());
}

TEST_F(M3kSerial, AsciiCounterValue) {
    Start(zvsim::SerialMode::kAscii);
    map().Set("counter value", 3, 0xCAFE0042);
    std::unique_ptr<CModule3K> m(CModule3K::Create(0x3885, new CModbusAscii(port_, 1)));
    u32 count = 0;
    ASSERT_OK(count = m->Cnt_Read(3));
    EXPECT_EQ(count, 0xCAFE0042u);
    const std::vector<zvsim::Frame> log = line_->log();
    ASSERT_EQ(log.size(), 1u);
    const std::string text(log[0].bytes.begin(), log[0].bytes.end());
    EXPECT_EQ(text.substr(0, 13), ":010400060002");
}

}  // namespace
