// A V0K unit played by pymodbus, an independent Modbus/TCP server: coil
// packing, function codes and word order of the V0K_ exports against it.
#include <gtest/gtest.h>

#include <string>

#include "peers/peers.h"
#include "zvio.h"

namespace {

TEST(V0kPymodbusPeer, ChannelsOfAUnitWithABus) {
    const std::string maps = zvpeers::PeerMapsDir();
    zvpeers::Pymodbus peer;
    std::string err;
    ASSERT_TRUE(peer.Start({"tcp", "127.0.15.8", "0", "--map", maps + "/v0k.map", "--preset", maps + "/v0k.preset"},
                           &err))
        << err;
    char addr[] = "127.0.15.8";
    int h = 0;
    ASSERT_EQ(ZVEIO_V0K_Connect(addr, peer.port(), 2000, &h, nullptr), 0);
    uint16_t slots = 0;
    EXPECT_EQ(V0K_ReadSlotAmount(h, &slots), 0);
    EXPECT_EQ(slots, 1);

    // Ten coils across two bytes, written and read back.
    EXPECT_EQ(V0K_DO_Writes(h, 0, 10, 0x2A5), 0);
    uint32_t mask = 0;
    EXPECT_EQ(V0K_DO_Reads(h, 0, 10, &mask), 0);
    EXPECT_EQ(mask, 0x2A5u);
    EXPECT_EQ(V0K_DO_Writes(h, 3, 1, 0), 0);
    EXPECT_EQ(V0K_DO_Reads(h, 0, 10, &mask), 0);
    EXPECT_EQ(mask, 0x2A5u & ~0x8u);
    EXPECT_EQ(V0K_DI_Reads(h, 0, 8, &mask), 0);
    EXPECT_EQ(mask, 0x5u);

    // With a bus: select words, alternate block, counters; high word first.
    uint32_t counts[2] = {};
    EXPECT_EQ(V0K_Cnt_Reads(h, 0, 2, counts), 0);
    EXPECT_EQ(counts[0], 0x12345678u);
    EXPECT_EQ(counts[1], 0x00020003u);

    double v[2] = {};
    EXPECT_EQ(V0K_AI_Reads(h, 0, 2, v), 0);
    EXPECT_DOUBLE_EQ(v[0], 10.0);
    EXPECT_DOUBLE_EQ(v[1], 10.0);
    EXPECT_EQ(ZVEIO_Disconnect(h), 0);
}

}  // namespace
