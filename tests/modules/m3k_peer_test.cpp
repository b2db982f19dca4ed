// A K3387 played by an independent server (libmodbus): the digital, relay,
// counter and pulse operations land where the model's map puts them.
#include <gtest/gtest.h>

#include <memory>

#include "common/test_helpers.h"
#include "core/ModbusTCP.h"
#include "core/SockEIO.h"
#include "module3k/Module3K.h"
#include "peers/peers.h"

namespace {

using zvtest::Code;

// Fixture that runs an external Modbus server playing a K3387 at revision 3.2 (0x0302 at input
// 4141).
class M3kPeer : public ::testing::Test {
protected:
    void SetUp() override {
        zvpeers::Mbpeer::Options opt;
        opt.addr = "127.0.0.48";
        opt.extra = {"--reg-start", "0", "--reg-count", "8192", "--set", "input", "0x1002", "0x3387",
                     "--set", "input", "4141", "0x0302"};
        for (int ch = 0; ch < 6; ++ch) {
            // Each channel's current count is ch << 16 | (0x1000 + ch), and its counter value is
            // (0x10 + ch) << 16 | (0x2000 + ch), so a swapped word order shows up.
            Preset(opt, "holding", 120 + 2 * ch, ch);           // relay current count, high word
            Preset(opt, "holding", 121 + 2 * ch, 0x1000 + ch);  // low word
            Preset(opt, "input", 2 * ch, 0x10 + ch);            // counter value, high word
            Preset(opt, "input", 2 * ch + 1, 0x2000 + ch);
        }
        peer_ = std::make_unique<zvpeers::Mbpeer>(opt);
        std::string err;
        // A failed start stops SetUp here, and the test body does not run.
        ASSERT_TRUE(peer_->Start(&err)) << err;
        CSockEIO* sock = new CSockEIO();
        std::string addr = opt.addr;
        sock->Connect(&addr[0], peer_->port(), zvtest::kReplyMs);
        m_.reset(CModule3K::Create(0x3387, new CModbusTCP(sock, 1)));
        ASSERT_NE(m_, nullptr);
    }
    static void Preset(zvpeers::Mbpeer::Options& opt, const char* bank, int addr, int value) {
        opt.extra.insert(opt.extra.end(), {"--set", bank, std::to_string(addr), std::to_string(value)});
    }
    // Plain reads of the server's state (wire addresses).
    std::vector<u16> Holding(int addr, int n) {
        std::vector<u16> v(size_t(n), 0);
        m_->ReadRegs(3, u16(addr + 1), u16(n), v.data());
        return v;
    }
    u8 Coils(int addr, int n) {
        u8 b[4] = {};
        m_->ReadCoils(1, u16(addr + 1), u16(n), b);
        // Only the first byte is returned, which is enough for the six coils these tests read.
        return b[0];
    }

    std::unique_ptr<zvpeers::Mbpeer> peer_;
    std::unique_ptr<CModule3K> m_;
};

TEST_F(M3kPeer, K3387OperationsLandInItsMap) {
    ASSERT_OK(m_->DO_Writes(0, 6, 0x2D));
    // 0x2D sets coils 0, 2, 3 and 5.
    EXPECT_EQ(Coils(0, 6), 0x2D);  // 1, 0, 1, 1, 0, 1
    u16 safe[3] = {2, 0, 1};
    ASSERT_OK(m_->DO_SetSafeValues_W(0, 3, safe));
    // The K3387's safe-value words land at holding 54, the same place the simulator uses.
    EXPECT_EQ(Holding(54, 3), (std::vector<u16>{2, 0, 1}));
    ASSERT_OK(m_->Cnt_SetSaveStatusesOnPowerFail(0, 6, 0x15));
    // The six power-fail statuses are coils 66 to 71.
    EXPECT_EQ(Coils(66, 6), 0x15);
    EXPECT_EQ(m_->Cnt_GetSaveStatusesOnPowerFail(0, 6), 0x15u);
}

TEST_F(M3kPeer, CountsHighWordFirst) {
    u32 current[6] = {};
    ASSERT_OK(m_->RLY_CurrentCntReads(0, 6, current));
    for (u32 ch = 0; ch < 6; ++ch) EXPECT_EQ(current[ch], ch << 16 | (0x1000 + ch)) << ch;
    ASSERT_OK(m_->RLY_ResetCnts(0, 6));
    // A reset leaves each channel's pair at 0, 1 in holding 120 to 131.
    EXPECT_EQ(Holding(120, 12), (std::vector<u16>{0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}));

    u32 counts[6] = {};
    ASSERT_OK(m_->Cnt_Reads(0, 6, counts));
    for (u32 ch = 0; ch < 6; ++ch) EXPECT_EQ(counts[ch], (0x10 + ch) << 16 | (0x2000 + ch)) << ch;

    u16 words[6] = {0, 1, 2, 2, 1, 0};
    ASSERT_OK(m_->Cnt_SetTriggerTypeWords(0, 6, words));
    // The trigger-type words land at holding 96.
    EXPECT_EQ(Holding(96, 6), (std::vector<u16>{0, 1, 2, 2, 1, 0}));
    // Four requests before; then the revision, the write and our read.
    ASSERT_TRUE(peer_->WaitForRequests(7, 2000));
    const auto reqs = peer_->requests();
    ASSERT_EQ(reqs.size(), 7u);
    // Byte 7 of each request is the function code after the 7-byte Modbus TCP header: request 4 is
    // the revision read (4) and request 5 is the write (16).
    EXPECT_EQ(reqs[4][7], 4);
    EXPECT_EQ(reqs[5][7], 16);

    u32 pulses[2] = {0x12345678, 1};
    ASSERT_OK(m_->Pulse_SetOutputCounts(0, 2, pulses));
    // Pulse counts start at holding 0, two registers per channel, high word first: 0x12345678
    // becomes 0x1234, 0x5678.
    EXPECT_EQ(Holding(0, 4), (std::vector<u16>{0x1234, 0x5678, 0, 1}));
}

}  // namespace
