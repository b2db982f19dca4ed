// A K3375 and a K3373 at revision 3.3 played by an independent server
// (libmodbus, floats encoded by modbus_set_float): the device floats, a
// scaled maximum, analog output values and internal registers.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/test_helpers.h"
#include "core/ModbusTCP.h"
#include "core/SockEIO.h"
#include "module3k/Module3K.h"
#include "peers/peers.h"

namespace {

using zvtest::Code;

// Fixture that runs an external Modbus server per test and talks to it through a real socket.
class M3kPeerAnalog : public ::testing::Test {
protected:
    // Starts an mbpeer as model `id` with the extra presets and connects.
    std::unique_ptr<CModule3K> Start(u16 id, u16 revisionBase, std::vector<std::string> presets) {
        zvpeers::Mbpeer::Options opt;
        opt.addr = "127.0.0.175";
        // Registers 0 to 8191 exist. Input 0x1002 holds the model id and the revision register
        // holds 0x0303, revision 3.3.
        opt.extra = {"--reg-start", "0", "--reg-count", "8192", "--set", "input", "0x1002", std::to_string(id),
                     "--set", "input", std::to_string(revisionBase), "0x0303"};
        opt.extra.insert(opt.extra.end(), presets.begin(), presets.end());
        peer_ = std::make_unique<zvpeers::Mbpeer>(opt);
        std::string err;
        // If the server cannot start, the test fails here and gets a null object, which it checks
        // with ASSERT_NE.
        if (!peer_->Start(&err)) {
            ADD_FAILURE() << err;
            return nullptr;
        }
        CSockEIO* sock = new CSockEIO();
        std::string addr = opt.addr;
        sock->Connect(&addr[0], peer_->port(), zvtest::kReplyMs);
        // The module talks Modbus TCP to unit 1 over the socket, which waits zvtest::kReplyMs for
        // replies.
        return std::unique_ptr<CModule3K>(CModule3K::Create(id, new CModbusTCP(sock, 1)));
    }

    std::vector<u16> Holding(CModule3K& m, int addr, int n) {
        std::vector<u16> v(size_t(n), 0);
        // ReadRegs takes an address one above the wire address, so the helper adds 1 to take wire
        // addresses.
        m.ReadRegs(3, u16(addr + 1), u16(n), v.data());
        return v;
    }

    std::unique_ptr<zvpeers::Mbpeer> peer_;
};

TEST_F(M3kPeerAnalog, K3375) {
    const double floats[8] = {10.0, -2.5, 0.0, 1e-3, 123.25, -1e6, 4.0, 20.0};
    std::vector<std::string> presets;
    for (int ch = 0; ch < 8; ++ch) {
        char text[32];
        std::snprintf(text, sizeof text, "%.9g", floats[ch]);
        // Each float is printed with %.9g, which is enough digits for the server to rebuild the
        // same 32-bit float; inputs 256 + 2 × channel hold them.
        presets.insert(presets.end(), {"--set-float", "input", std::to_string(256 + 2 * ch), text});
    }
    // Channel 1: range 2 (+-5 V), maximum 0x7FFF, two-point scaling 0..10 to
    // 0..100 (parameters x 1000, low word first).
    presets.insert(presets.end(), {"--set", "holding", "13", "2", "--set", "holding", "137", "1",
                                   "--set", "input", "17", "0x7FFF", "--set", "holding", "146", "10000",
                                   "--set", "holding", "178", "0x86A0", "--set", "holding", "179", "1",
                                   "--set", "holding", "7", "1"});
    auto m = Start(0x3375, 4141, presets);
    ASSERT_NE(m, nullptr);

    double v[8] = {};
    ASSERT_OK(m->AI_Reads(0, 8, v));
    // The device holds 32-bit floats, so each value is compared with its float rounding, not with
    // the double.
    for (int ch = 0; ch < 8; ++ch) EXPECT_DOUBLE_EQ(v[ch], float(floats[ch])) << ch;
    // The raw maximum 0x7FFF is full scale on the ±5 V range, so 5.0 V. The 0..10 to 0..100
    // scaling turns that into 50.
    EXPECT_DOUBLE_EQ(m->AI_ReadMax(1), 50.0);

    const double out[2] = {5.0, 12.0};  // ranges 0 and 1
    ASSERT_OK(m->AO_Writes(0, 2, out));
    // 5.0 on range 0 and 12.0 on range 1 both come out as the raw value 2047 in holding 0 and 1.
    EXPECT_EQ(Holding(*m, 0, 2), (std::vector<u16>{2047, 2047}));
}

TEST_F(M3kPeerAnalog, K3373) {
    // The float 10.0 preset at holding 304 is what AI_Read(0) returns on the K3373.
    auto m = Start(0x3373, 4102, {"--set-float", "holding", "304", "10.0"});
    ASSERT_NE(m, nullptr);
    EXPECT_DOUBLE_EQ(m->AI_Read(0), 10.0);
    const u16 regs[4] = {1, 0, 500, 65535};
    ASSERT_OK(m->SetInternalRegs(0, 4, regs));
    // The K3373's internal registers are holding 336 to 339, and 0 and 65535 pass through
    // unchanged.
    EXPECT_EQ(Holding(*m, 336, 4), (std::vector<u16>{1, 0, 500, 65535}));
}

}  // namespace
