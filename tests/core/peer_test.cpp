// The framing and transport against an independent Modbus/TCP server
// (libmodbus), run as a child process.
#include <cstring>

#include "helpers.h"
#include "peers/peers.h"
#include "zvio.h"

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
        mb = zvtest::OpenFraming(peer->addr(), peer->port());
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

namespace {

// The exported connects and generic functions against the libmodbus
// server: it knows neither private codes nor fc 8.
class LibmodbusPeerApi : public ::testing::Test {
protected:
    bool Start(std::vector<std::string> extra = {}) {
        zvpeers::Mbpeer::Options opt;
        opt.addr = "127.0.2.31";
        opt.extra = std::move(extra);
        peer = std::make_unique<zvpeers::Mbpeer>(opt);
        std::string err;
        const bool ok = peer->Start(&err);
        EXPECT_TRUE(ok) << err;
        return ok;
    }
    int Connect(int* h, bool k8k = false) {
        std::string addr = peer->addr();
        return k8k ? ZVEIO_K8K_Connect(&addr[0], peer->port(), 1000, h, nullptr)
                   : ZVEIO_Connect(&addr[0], peer->port(), 1000, h);
    }
    std::unique_ptr<zvpeers::Mbpeer> peer;
};

TEST_F(LibmodbusPeerApi, Module3KRoundTripsAtTheLimits) {
    // Coils 3 and 9 set in the peer's own map.
    ASSERT_TRUE(Start({"--set", "coil", "3", "1", "--set", "coil", "9", "1"}));
    int h = 0;
    ASSERT_EQ(Connect(&h), 0);
    // The peer's request lines arrive through a pipe: wait for them first.
    EXPECT_TRUE(peer->WaitForRequests(2, 1000));
    EXPECT_EQ(peer->request_count(), 2u);  // 0x6002 unmapped, then the id
    u16 type = 0;
    EXPECT_EQ(ZVIO_GetModuleType(h, 0, &type), 0);
    EXPECT_EQ(type, 0x3385);

    u16 regs[125], back[125] = {};
    for (int i = 0; i < 125; ++i) regs[i] = u16(0x9000 + 3 * i);
    EXPECT_EQ(ZVIO_WriteRegs(h, 0x1100, 123, regs), 0);
    EXPECT_EQ(ZVIO_WriteRegs(h, 0x1100 + 123, 2, regs + 123), 0);
    EXPECT_EQ(ZVIO_ReadRegs(h, 3, 0x1100, 125, back), 0);
    EXPECT_EQ(0, std::memcmp(regs, back, sizeof regs));

    // Coil i is bit i mod 8 of byte i / 8.
    u8 mapped[2] = {0xEE, 0xEE};
    EXPECT_EQ(ZVIO_ReadCoils(h, 1, 0, 16, mapped), 0);
    EXPECT_EQ(mapped[0], 0x08);
    EXPECT_EQ(mapped[1], 0x02);

    u8 coils[250], got[250] = {};
    for (int i = 0; i < 250; ++i) coils[i] = u8(i * 29 + 3);
    EXPECT_EQ(ZVIO_WriteCoils(h, 0, 1968, coils), 0);
    EXPECT_EQ(ZVIO_ReadCoils(h, 1, 0, 2000, got), 0);
    EXPECT_EQ(0, std::memcmp(coils, got, 246));
    // The packed write landed coil by coil in the peer's map.
    for (u16 i : {0, 1, 7, 8, 13, 1000, 1967}) {
        u8 one = 0xEE;
        EXPECT_EQ(ZVIO_ReadCoils(h, 1, i, 1, &one), 0);
        EXPECT_EQ(one, (coils[i / 8] >> (i % 8)) & 1) << i;
    }
    // Coil 5 sits in bit 5 of the first byte.
    u8 one[1] = {1};
    EXPECT_EQ(ZVIO_WriteCoils(h, 5, 1, one), 0);
    u8 first = 0;
    EXPECT_EQ(ZVIO_ReadCoils(h, 1, 0, 8, &first), 0);
    EXPECT_EQ(first, u8(coils[0] | 0x20));

    u16 v = 0xAAAA;
    EXPECT_EQ(ZVIO_ReadRegs(h, 3, 0x6000, 1, &v), 1002);
    EXPECT_EQ(v, 0xAAAA);
    EXPECT_EQ(ZVIO_Restart(h), 1001);
    EXPECT_EQ(ZVEIO_Disconnect(h), 0);
}

TEST_F(LibmodbusPeerApi, Adapters) {
    ASSERT_TRUE(Start({"--set", "input", "0x1002", "0x200"}));
    int h = 0;
    ASSERT_EQ(Connect(&h), 0);
    EXPECT_EQ(h, 40001);
    EXPECT_EQ(ZVEIO_Disconnect(h), 0);
    peer.reset();

    ASSERT_TRUE(Start({"--reg-start", "0x6000", "--reg-count", "0x200", "--set", "input", "0x6002", "0x7355",
                       "--set", "input", "0x6064", "2", "--set", "input", "0x606C", "0x7316", "--set", "input",
                       "0x606D", "0x7317"}));
    ASSERT_EQ(Connect(&h), 0);
    EXPECT_EQ(h, 60001);
    u16 type = 0;
    EXPECT_EQ(ZVIO_GetModuleType(h, 2, &type), 0);
    EXPECT_EQ(type, 0x7317);
    EXPECT_EQ(ZVEIO_Disconnect(h), 0);
}

TEST_F(LibmodbusPeerApi, K8KModuleWithoutLogin) {
    ASSERT_TRUE(Start({"--set", "input", "0x1002", "0x222"}));
    int h = 0;
    ASSERT_EQ(Connect(&h, true), 0);
    EXPECT_EQ(h, 100001);
    u16 v = 0;
    EXPECT_EQ(ZVIO_ReadRegs(h, 4, 0x1002, 1, &v), 0);
    EXPECT_EQ(v, 0x222);
    EXPECT_EQ(ZVIO_ReadRegs_Ex(h, 4, 0x1002, 1, &v), 1001);
    // A K8K_ export's private code gets the peer's (delayed) exception 1;
    // the handle stays usable and the coils are as they were.
    u8 before = 0xAA, after = 0x55;
    EXPECT_EQ(ZVIO_ReadCoils(h, 1, 0, 4, &before), 0);
    EXPECT_EQ(K8K_DO_Writes(h, 0, 4, 0xF), 1001);
    EXPECT_EQ(ZVIO_ReadCoils(h, 1, 0, 4, &after), 0);
    EXPECT_EQ(after, before);
    EXPECT_EQ(ZVEIO_Disconnect(h), 0);
}

}  // namespace
