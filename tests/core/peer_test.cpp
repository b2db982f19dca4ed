// The framing and transport against an independent Modbus/TCP server
// (libmodbus), run as a child process.
#include <cstring>

#include "helpers.h"
#include "peers/peers.h"

namespace {

using zvtest::Code;

class LibmodbusPeer : public ::testing::Test {
protected:
    void SetUp() override {
        zvpeers::Mbpeer::Options opt;
        opt.addr = "127.0.2.30";
        peer = std::make_unique<zvpeers::Mbpeer>(opt);
        std::string err;
        ASSERT_TRUE(peer->Start(&err)) << err;
        auto* sock = new CSockEIO();
        std::string addr = peer->addr();
        ASSERT_EQ(sock->Connect(&addr[0], peer->port(), 1000), 0);
        mb = std::make_unique<CModbusTCP>(sock, 1);
    }
    std::unique_ptr<zvpeers::Mbpeer> peer;
    std::unique_ptr<CModbusTCP> mb;
};

TEST_F(LibmodbusPeer, WritesReadBack) {
    mb->WriteReg(0x1011, 0xBEEF);
    u16 v = 0;
    mb->ReadRegs(3, 0x1011, 1, &v);
    EXPECT_EQ(v, 0xBEEF);

    u16 words[125];
    for (int i = 0; i < 125; ++i) words[i] = u16(0x4000 + i * 7);
    mb->WriteRegs(0x1101, 123, words);
    mb->WriteRegs(0x1101 + 123, 2, words + 123);
    u16 back[125] = {};
    mb->ReadRegs(3, 0x1101, 125, back);
    for (int i = 0; i < 125; ++i) EXPECT_EQ(back[i], words[i]) << i;

    mb->WriteCoil(8, 1);
    mb->WriteCoil(9, 2);  // bit 0 clear: off
    u8 bits[250];
    for (int i = 0; i < 250; ++i) bits[i] = u8(i * 37 + 11);
    mb->WriteCoils(101, 1968, bits);
    u8 got[250] = {};
    mb->ReadCoils(1, 101, 1968, got);
    EXPECT_EQ(0, std::memcmp(got, bits, 246));
    u8 two = 0;
    mb->ReadCoils(1, 8, 2, &two);
    EXPECT_EQ(two, 0x01);
}

TEST_F(LibmodbusPeer, IdentityAndErrors) {
    u16 id = 0;
    mb->ReadRegs(4, 0x1003, 1, &id);
    EXPECT_EQ(id, 0x3385);
    u16 v = 0xAAAA;
    EXPECT_EQ(Code([&] { mb->ReadRegs(3, 0x6002, 1, &v); }), 1002);
    EXPECT_EQ(v, 0xAAAA);
    EXPECT_EQ(Code([&] { mb->Diagnostics(0, 0x1234); }), 1001);
    EXPECT_EQ(Code([&] { mb->CheckConnection_K8K(1000, 100); }), 1001);
    EXPECT_EQ(mb->CheckConnection(1000), 0);
    EXPECT_EQ(Code([&] { mb->CheckConnection7355(1000); }), 1002);
    // The connection still serves after the exceptions.
    mb->ReadRegs(3, 0x1003, 1, &v);
    EXPECT_EQ(v, 0x3385);
}

}  // namespace
