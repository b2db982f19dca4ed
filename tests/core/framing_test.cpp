// Modbus/TCP framing against the simulator: the frames that go out, the
// decoding of replies, and exception replies.
#include <cstring>

#include "helpers.h"

namespace {

using zvsim::Rule;
using zvtest::Code;
using zvtest::Hex;

class Framing : public zvtest::SimDevice {
protected:
    // K8K codes are switched on so the 100-based function codes sent by the _K8K calls get
    // answers.
    void SetUp() override {
        SimDevice::SetUp();
        dev.set_k8k_codes(true);
        mb = Open();
    }
    std::unique_ptr<CModbusTCP> mb;
};

// m_wTransID is one static counter shared by all instances. Each send uses its value and then
// increments it. 0x1234 goes out as 34 12, and after FF FF comes 00 00, leaving the counter at 1.
TEST_F(Framing, TransactionIdGoesOutLowByteFirstAndWraps) {
    CModbusTCP::m_wTransID = 0x1234;
    mb->WriteReg(1, 7);
    EXPECT_EQ(Hex(LastFrame(), 0, 2), "34 12");

    CModbusTCP::m_wTransID = 0xFFFF;
    mb->WriteReg(1, 7);
    EXPECT_EQ(Hex(LastFrame(), 0, 2), "FF FF");
    mb->WriteReg(1, 7);
    EXPECT_EQ(Hex(LastFrame(), 0, 2), "00 00");
    EXPECT_EQ(CModbusTCP::m_wTransID.load(), 1);
}

// Register addresses are 1-based and go out minus one, so 0 is refused with 1002 before an id is
// taken or a byte is sent.
TEST_F(Framing, AddressZeroSendsNothingAndKeepsTheCounter) {
    u16 words[4] = {};
    u8 bits[2] = {};
    u8 target[6] = {2, 0x11, 0x22, 0x33, 0x44, 0x55};
    const u16 before = CModbusTCP::m_wTransID.load();
    const std::function<void()> calls[] = {
        [&] { mb->ReadRegs(3, 0, 1, words); },
        [&] { mb->ReadCoils(1, 0, 1, bits); },
        [&] { mb->WriteReg(0, 1); },
        [&] { mb->WriteRegs(0, 1, words); },
        [&] { mb->WriteCoil(0, 1); },
        [&] { mb->WriteCoils(0, 1, bits); },
        [&] { mb->WriteRegs_K8K(100, 0, 1, words); },
        [&] { mb->WriteReg_K8K(100, 0, 1); },
        [&] { mb->WriteCoil_K8K(100, 0, 1); },
        [&] { mb->WriteCoils_K8K(100, 0, 1, bits); },
        // The address is tested before the function code.
        [&] { mb->ReadRegs(1, 0, 1, words, target); },
        [&] { mb->ReadCoils(3, 0, 1, bits, target); },
        [&] { mb->WriteReg(0, 1, target); },
    };
    for (const auto& call : calls) EXPECT_EQ(Code(call), 1002);
    EXPECT_EQ(CModbusTCP::m_wTransID.load(), before);
    EXPECT_TRUE(dev.log().empty());

    // A target read with an unsupported code takes an id all the same.
    EXPECT_EQ(Code([&] { mb->ReadRegs(1, 1, 1, words, target); }), 4006);
    EXPECT_EQ(Code([&] { mb->ReadCoils(3, 1, 1, bits, target); }), 4005);
    EXPECT_EQ(CModbusTCP::m_wTransID.load(), u16(before + 2));
    EXPECT_TRUE(dev.log().empty());
}

struct FrameCase {
    const char* what;
    std::function<void(CModbusTCP&)> call;
    size_t size;      // frame size
    const char* head; // bytes 2 to the end of what is compared, as hex
    size_t from, n;   // compared range
};

TEST_F(Framing, RequestFrames) {
    // The case lambdas capture nothing, so the buffers are static to be reachable from them.
    static u16 words[125];
    static u8 bits[250];
    for (int i = 0; i < 125; ++i) words[i] = u16(0x0100 + i);
    std::memset(bits, 0xA5, sizeof bits);
    const FrameCase cases[] = {
        {"WriteRegs of 100 at 1", [](CModbusTCP& m) { m.WriteRegs(1, 100, words); }, 213,
         "00 00 00 CF 01 10 00 00 00 64 C8 01 00 01 01", 2, 15},
        {"WriteCoils of 1968", [](CModbusTCP& m) { m.WriteCoils(1, 1968, bits); }, 259,
         "00 00 00 FD 01 0F 00 00 07 B0 F6 A5", 2, 12},
        {"WriteCoil on = 3", [](CModbusTCP& m) { m.WriteCoil(5, 3); }, 12, "00 00 00 06 01 05 00 04 FF 00", 2, 10},
        {"WriteCoil on = 2", [](CModbusTCP& m) { m.WriteCoil(5, 2); }, 12, "00 00 00 06 01 05 00 04 00 00", 2, 10},
        {"WriteRegs_K8K offset 100", [](CModbusTCP& m) { m.WriteRegs_K8K(100, 0x8151, 2, words); }, 17,
         "00 00 00 0B 01 74 81 50 00 02 04 01 00 01 01", 2, 15},
        {"WriteReg_K8K offset 100", [](CModbusTCP& m) { m.WriteReg_K8K(100, 2, 0x1234); }, 12,
         "01 6A 00 01 12 34", 6, 6},
        {"WriteCoil_K8K offset 100", [](CModbusTCP& m) { m.WriteCoil_K8K(100, 2, 1); }, 12, "01 69 00 01 FF 00", 6, 6},
        {"WriteCoils_K8K offset 100", [](CModbusTCP& m) { m.WriteCoils_K8K(100, 1, 9, bits); }, 15,
         "01 73 00 00 00 09 02 A5 A5", 6, 9},
        {"Diagnostics_K8K offset 100", [](CModbusTCP& m) { m.Diagnostics_K8K(100, 1, 0xFF00); }, 12,
         "01 6C 00 01 FF 00", 6, 6},
        {"Diagnostics", [](CModbusTCP& m) { m.Diagnostics(0, 0x1234); }, 12, "01 08 00 00 12 34", 6, 6},
        {"CheckConnection_K8K offset 100", [](CModbusTCP& m) { EXPECT_EQ(m.CheckConnection_K8K(500, 100), 0); }, 12,
         "00 00 00 06 01 67 80 00 00 01", 2, 10},
        {"CheckConnection", [](CModbusTCP& m) { EXPECT_EQ(m.CheckConnection(500), 0); }, 12,
         "01 03 10 00 00 01", 6, 6},
        {"CheckConnection7355", [](CModbusTCP& m) { EXPECT_EQ(m.CheckConnection7355(500), 0); }, 12,
         "01 03 60 01 00 01", 6, 6},
        {"address 65535", [](CModbusTCP& m) { u16 v; m.ReadRegs(3, 65535, 1, &v); }, 12, "01 03 FF FE 00 01", 6, 6},
        {"ReadRegs keeps the fc", [](CModbusTCP& m) { u16 v[2]; m.ReadRegs(104, 0x1003, 2, v); }, 12,
         "01 68 10 02 00 02", 6, 6},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.what);
        dev.ClearLog();
        c.call(*mb);
        const auto frame = LastFrame();
        EXPECT_EQ(frame.size(), c.size);
        EXPECT_EQ(Hex(frame, c.from, c.n), c.head);
    }
}

TEST_F(Framing, BlockWritesLandInTheBanks) {
    u16 words[123];
    for (int i = 0; i < 123; ++i) words[i] = u16(i * 3 + 1);
    // The banks are indexed by wire address, so register 0x101 lands at 0x100.
    mb->WriteRegs(0x101, 123, words);
    EXPECT_EQ(dev.banks().holdings(0x100, 123), std::vector<uint16_t>(words, words + 123));
    // 0x35 is binary 00110101, which sets coils 0, 2, 4 and 5; 0x01 in the second byte sets coil
    // 8.
    u8 bits[2] = {0x35, 0x01};  // coils 0, 2, 4, 5, 8
    mb->WriteCoils(1, 9, bits);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(dev.banks().coil(u16(i)), i == 0 || i == 2 || i == 4 || i == 5 || i == 8) << i;
    u8 back[2] = {0, 0xEE};
    mb->ReadCoils(1, 1, 9, back);
    EXPECT_EQ(back[0], 0x35);
    // The unused high bits of the last byte come back cleared (0xEE becomes 0x01).
    EXPECT_EQ(back[1], 0x01);
}

// The target form prefixes the 6-byte MAC to a normal frame. A 12-byte read becomes 18 bytes. A
// 3-register write is 13 + 6 = 19 bytes plus 6 for the MAC. A 2-coil write is 13 + 1 = 14 bytes
// plus 6, which is 20.
TEST_F(Framing, TargetFormsAreRoutedByMac) {
    zvsim::TcpDevice backend("127.0.2.3");  // outlives the relay
    zvsim::TcpDevice relay("127.0.2.2");
    const zvsim::Mac mac = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    relay.AddRelayTarget(mac, &backend);
    ASSERT_TRUE(relay.Start());
    backend.banks().set_holdings(0x1000, {11, 22});
    backend.banks().set_inputs(0x1002, {0x0983});
    auto framing = zvtest::OpenFraming(relay.addr(), relay.port());
    CModbusTCP& m = *framing;
    u8 target[6];
    std::memcpy(target, mac.data(), 6);

    u16 v[2] = {};
    m.ReadRegs(3, 0x1001, 2, v, target);
    EXPECT_EQ(v[0], 11);
    EXPECT_EQ(v[1], 22);
    auto frame = relay.log().back().bytes;
    EXPECT_EQ(frame.size(), 18u);
    EXPECT_EQ(Hex(frame, 0, 6), "02 11 22 33 44 55");
    EXPECT_EQ(Hex(frame, 8, 10), "00 00 00 06 01 03 10 00 00 02");

    u16 words[3] = {1, 2, 3};
    m.WriteRegs(0x1001, 3, words, target);
    EXPECT_EQ(relay.log().back().bytes.size(), 19u + 6u);
    EXPECT_EQ(backend.banks().holdings(0x1000, 3), (std::vector<uint16_t>{1, 2, 3}));
    m.WriteReg(0x1001, 9, target);
    m.WriteCoil(1, 1, target);
    u8 bits = 0;
    m.ReadCoils(1, 1, 1, &bits, target);
    EXPECT_EQ(bits, 1);
    u8 coilBytes[1] = {0x02};
    m.WriteCoils(1, 2, coilBytes, target);
    EXPECT_EQ(relay.log().back().bytes.size(), 19u + 1u);
    EXPECT_EQ(backend.banks().coil(1), true);
    m.Diagnostics(0, 0x1234, target);
    // 9 was stored by WriteReg at 0x1001; the Diagnostics call leaves the holding bank alone.
    EXPECT_EQ(backend.banks().holding(0x1000), 9);
    EXPECT_EQ(m.CheckConnection(100, target), 0);
    EXPECT_EQ(relay.log().back().bytes.size(), 18u);
    EXPECT_EQ(Hex(relay.log().back().bytes, 12, 6), "01 03 10 00 00 01");

    // An unknown MAC gets no answer: the target probe throws on silence.
    u8 other[6] = {2, 0, 0, 0, 0, 1};
    auto m2 = zvtest::OpenFraming(relay.addr(), relay.port(), 200);
    EXPECT_EQ(Code([&] { m2->CheckConnection(100, other); }), 2001);
}

TEST_F(Framing, Decoding) {
    dev.banks().set_inputs(0x1000, {1, 2, 3});
    u16 v[3] = {0xAAAA, 0xAAAA, 0xAAAA};
    mb->ReadRegs(4, 0x1001, 2, v);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 2);
    // Only the requested count is written; v[2] keeps its fill.
    EXPECT_EQ(v[2], 0xAAAA);

    // Diagnostics through the register read: the echoed data field.
    u16 d = 0;
    // For function 8 the address gives the sub-function (2 goes out as 00 01) and the count
    // argument is the data field. The echoed data field is stored.
    mb->ReadRegs(8, 2, 0xFF00, &d);
    EXPECT_EQ(Hex(LastFrame(), 6, 6), "01 08 00 01 FF 00");
    EXPECT_EQ(d, 0xFF00);

    // More values than asked for: only count stored.
    dev.AddFault(Rule::Make(Rule::kMoreValues).Param(2));
    u16 g[3] = {0, 0, 0x5A5A};
    mb->ReadRegs(4, 0x1001, 2, g);
    EXPECT_EQ(g[0], 1);
    EXPECT_EQ(g[1], 2);
    EXPECT_EQ(g[2], 0x5A5A);

    dev.AddFault(Rule::Make(Rule::kMoreValues).Param(3));
    u8 c[2] = {0, 0x5A};
    dev.banks().set_coil(0, true);
    mb->ReadCoils(1, 1, 3, c);
    EXPECT_EQ(c[0], 1);
    EXPECT_EQ(c[1], 0x5A);
}

// A short reply throws 2004 before anything is copied, so the caller's buffer keeps its old
// contents.
TEST_F(Framing, ShortReadsFailAndLeaveTheBuffer) {
    dev.banks().set_inputs(0x1000, {1, 2, 3});
    dev.AddFault(Rule::Make(Rule::kFewerValues));
    u16 v[2] = {0xAAAA, 0xAAAA};
    EXPECT_EQ(Code([&] { mb->ReadRegs(4, 0x1001, 2, v); }), 2004);
    EXPECT_EQ(v[0], 0xAAAA);
    EXPECT_EQ(v[1], 0xAAAA);

    dev.AddFault(Rule::Make(Rule::kFewerValues));
    u8 c[2] = {0x5A, 0x5A};
    EXPECT_EQ(Code([&] { mb->ReadCoils(1, 1, 9, c); }), 2004);
    EXPECT_EQ(c[0], 0x5A);

    // A diagnostics read needs the whole echo.
    dev.AddFault(Rule::Make(Rule::kRaw).Raw({0, 0, 0, 0, 0, 4, 1, 8, 0, 1}));
    u16 d = 0x5A5A;
    EXPECT_EQ(Code([&] { mb->ReadRegs(8, 2, 0, &d); }), 2004);
    EXPECT_EQ(d, 0x5A5A);
}

TEST_F(Framing, WriteEchoMustMatch) {
    u16 words[2] = {1, 2};
    u8 bits[1] = {1};
    const std::function<void()> writes[] = {
        [&] { mb->WriteReg(0x101, 5); },
        [&] { mb->WriteRegs(0x101, 2, words); },
        [&] { mb->WriteCoil(0x101, 1); },
        [&] { mb->WriteCoils(0x101, 1, bits); },
        [&] { mb->WriteRegs_K8K(100, 0x101, 2, words); },
    };
    for (const auto& w : writes) {
        // The fault applies to one reply: a mismatched echoed start address fails that write with
        // 2004, and the same write succeeds right after.
        dev.AddFault(Rule::Make(Rule::kEchoStartHigh));
        EXPECT_EQ(Code(w), 2004);
        EXPECT_EQ(Code(w), 0);
    }
}

TEST_F(Framing, ExceptionReplies) {
    u16 v = 0;
    // A read that draws an exception throws 1000 plus the exception code.
    for (int code : {1, 2, 3, 4, 6, 11}) {
        dev.AddFault(Rule::Make(Rule::kException).Param(code));
        EXPECT_EQ(Code([&] { mb->ReadRegs(3, 1, 1, &v); }), 1000 + code) << code;
    }
    struct Case {
        int code;
        u16 wire;
        int want;
    };
    // For K8K block writes, exception 1 at a login address (wire 0x8150 or 0x8133) means a refused
    // password, 2007. Elsewhere, or with another code, it maps to 1000 plus the code. The call
    // passes wire + 1 because the address goes out minus one.
    const Case cases[] = {
        {1, 0x8150, 2007}, {1, 0x8133, 2007}, {2, 0x8150, 1002}, {1, 0x8000, 1001}, {1, 0x8151, 1001},
    };
    u16 words[2] = {0x6162, 0x6300};
    for (const Case& c : cases) {
        dev.AddFault(Rule::Make(Rule::kException).Param(c.code));
        EXPECT_EQ(Code([&] { mb->WriteRegs_K8K(100, u16(c.wire + 1), 2, words); }), c.want) << std::hex << c.wire;
    }
    // The probes report an exception as a thrown code too.
    dev.AddFault(Rule::Make(Rule::kException).Param(2));
    EXPECT_EQ(Code([&] { mb->CheckConnection(500); }), 1002);
}

TEST_F(Framing, UnitIdGoesOutAndMustComeBack) {
    auto m7 = Open(1000, 7);
    u16 v;
    m7->ReadRegs(3, 1, 1, &v);
    // Byte 6 of the frame is the unit id given to Open.
    EXPECT_EQ(LastFrame()[6], 7);
    EXPECT_EQ(m7->GetUnitID(), 7);
}

TEST(FramingStatic, HexAscToInt) {
    struct Case {
        const char* text;
        u16 want;
    };
    // Only the first character is read, and case does not matter. Anything outside 0-9, a-f and
    // A-F gives 0, including '/' and ':', the characters on either side of the digits. "5x" gives
    // 5.
    const Case cases[] = {{"0", 0}, {"1", 1}, {"9", 9}, {"a", 10}, {"A", 10}, {"f", 15}, {"F", 15},
                          {"g", 0}, {"G", 0}, {"", 0},  {"5x", 5}, {"/", 0}, {":", 0}};
    CModbusTCP m;
    for (const Case& c : cases) {
        u16 v = 0xEEEE;
        m.HexAscToInt(const_cast<char*>(c.text), &v);
        EXPECT_EQ(v, c.want) << c.text;
    }
}

// Without a transport nothing can be sent, the factory defaults neither.
TEST(FramingStatic, NothingGoesOutWithoutTransport) {
    CModbusTCP m;
    EXPECT_EQ(Code([&] { m.InitData(); }), 2005);
    u16 v;
    EXPECT_EQ(Code([&] { m.ReadRegs(3, 1, 1, &v); }), 2005);
    // Unlike the reads, CheckConnection reports the missing transport as a return value of 1
    // instead of throwing.
    EXPECT_EQ(m.CheckConnection(10), 1);
}

}  // namespace
