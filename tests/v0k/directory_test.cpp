// The relay-host directory query against the simulated directory service.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/QiraIO.h"
#include "sim/push.h"
#include "zvio.h"

namespace {

using zvsim::RelayDirectory;

// Each byte is the seed plus its index, so every byte shows its position: seed 0x10 gives 0x10,
// 0x11, 0x12 and so on, and seed 0x40 gives 0x40, 0x41 onward. The record test relies on this to
// see which entry bytes were copied.
RelayDirectory::Entry MakeEntry(uint8_t seed) {
    RelayDirectory::Entry e;
    for (size_t i = 0; i < e.size(); ++i) e[i] = uint8_t(seed + i);
    return e;
}

// One directory per test, each on its own loopback address.
struct Directory {
    explicit Directory(const char* addr) : dir(addr) {}
    // Start must run before Ip is used, because ip is filled only after the simulated directory
    // has started and reports its address.
    void Start() {
        std::string err;
        ASSERT_TRUE(dir.Start(&err)) << err;
        ip = dir.addr();
    }
    // The V0K_ queries take a mutable char pointer, so this points into ip, which lives as long as
    // the fixture.
    char* Ip() { return &ip[0]; }
    RelayDirectory dir;
    std::string ip;
};

// Each case sets the count and byte 3 of the reply. The count travels low byte first: 300 is
// 0x012C, sent as 2C 01.
TEST(V0KDirectory, UnitCountRequestAndLittleEndianCount) {
    Directory d("127.0.9.1");
    d.Start();
    struct Case {
        const char* what;
        uint16_t count;
        char byte3;
    } cases[] = {
        {"C8 00 is 200", 200, '?'},
        {"2C 01 is 300", 300, '?'},
        {"byte 3 '!' is accepted", 7, '!'},
    };
    for (const Case& c : cases) {
        d.dir.set_count(c.count);
        d.dir.set_byte3(c.byte3);
        // Prefilled with 0xBEEF so a call that returns 0 without writing the count fails the next
        // check.
        uint16_t count = 0xBEEF;
        EXPECT_EQ(V0K_ListOpcDevices(d.Ip(), 500, &count), 0) << c.what;
        EXPECT_EQ(count, c.count) << c.what;
    }
    const auto reqs = d.dir.requests();
    ASSERT_FALSE(reqs.empty());
    // Only the first recorded request is checked. Byte 6 is 1 here, the query type of the count
    // query.
    EXPECT_EQ(reqs[0], (std::vector<uint8_t>{0x44, 0x41, 0x43, 0x3F, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00}));
    // Each query on a connection of its own, closed afterwards.
    EXPECT_TRUE(d.dir.WaitForClosed(3, 2000));
    // Three queries gave three accepted connections, so no connection is reused between queries.
    EXPECT_EQ(d.dir.accepted(), 3);
}

TEST(V0KDirectory, BadRepliesLeaveTheCountUntouched) {
    Directory d("127.0.9.2");
    d.Start();
    // A nonzero count is served, so a bad reply that was wrongly parsed would overwrite the 0xBEEF
    // sentinel.
    d.dir.set_count(5);
    struct Case {
        const char* what;
        RelayDirectory::Fault fault;
        int want;
    } cases[] = {
        {"an echo of query type 2 to a type 1 request", RelayDirectory::kOtherType, 2004},
        {"only the 8 echoed bytes", RelayDirectory::kOnly8, 2004},
        {"fewer than 8 bytes", RelayDirectory::kUnder8, 2004},
        {"silence until the time-out", RelayDirectory::kSilence, 2001},
        {"closed without a reply", RelayDirectory::kClose, 2005},
    };
    for (const Case& c : cases) {
        d.dir.set_fault(c.fault);
        uint16_t count = 0xBEEF;
        // The short 200 ms time-out keeps the silence case quick. Malformed replies give 2004, a
        // time-out 2001 and a close 2005, and none of them touches the count.
        EXPECT_EQ(V0K_ListOpcDevices(d.Ip(), 200, &count), c.want) << c.what;
        EXPECT_EQ(count, 0xBEEF) << c.what;
    }
}

TEST(V0KDirectory, UnitRecordsTakeBytes0To3And10To17) {
    Directory d("127.0.9.3");
    d.Start();
    d.dir.set_entries({MakeEntry(0x10), MakeEntry(0x40)});
    // The buffer holds three records plus 4 bytes and is filled with 0x5A. Only two units are
    // asked for, so only the first 24 bytes may change.
    char records[3 * 12 + 4];
    std::memset(records, 0x5A, sizeof records);
    ASSERT_EQ(V0K_GetOpcDevicesInfo(d.Ip(), 500, 2, records), 0);
    const std::vector<uint8_t> got(records, records + 24);
    // Each 12-byte record is entry bytes 0–3 followed by bytes 10–17. For seed 0x10 that is
    // 0x10–0x13, then 0x1A–0x21.
    const std::vector<uint8_t> want = {0x10, 0x11, 0x12, 0x13, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21,
                                       0x40, 0x41, 0x42, 0x43, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51};
    EXPECT_EQ(got, want);
    EXPECT_EQ(uint8_t(records[24]), 0x5A);

    struct Case {
        const char* what;
        uint16_t count;
        int want;
    } cases[] = {
        {"count 0 writes nothing", 0, 0},
        {"more units asked than the reply holds", 3, 2004},
        {"more units than one reply can hold", 28, 2004},
    };
    for (const Case& c : cases) {
        // The buffer is sized for the largest count. Every byte must stay 0x5A, so a zero count or
        // a failing call writes no partial record.
        char buffer[28 * 12];
        std::memset(buffer, 0x5A, sizeof buffer);
        EXPECT_EQ(V0K_GetOpcDevicesInfo(d.Ip(), 500, c.count, buffer), c.want) << c.what;
        for (char b : buffer) ASSERT_EQ(uint8_t(b), 0x5A) << c.what;
    }
    // The record query carries type 2 in byte 6, where the count query carries 1.
    EXPECT_EQ(d.dir.requests().back()[6], 2);
}

TEST(V0KDirectory, HostNameIs32BytesAndAShortReplyFails) {
    Directory d("127.0.9.4");
    d.Start();
    const std::string name = "relay-host-of-the-north-yard-0042";  // 33 characters: cut to 32
    d.dir.set_host_name(name);
    // The buffer has 33 bytes, so got[32] staying 0x5A shows that exactly 32 bytes are copied and
    // no terminator is added.
    char got[33];
    std::memset(got, 0x5A, sizeof got);
    ASSERT_EQ(V0K_GetOpcHostName(d.Ip(), 500, got), 0);
    EXPECT_EQ(std::string(got, 32), name.substr(0, 32));
    EXPECT_EQ(uint8_t(got[32]), 0x5A);

    d.dir.set_fault(RelayDirectory::kShortName);
    std::memset(got, 0x5A, sizeof got);
    EXPECT_EQ(V0K_GetOpcHostName(d.Ip(), 500, got), 2004);
    // A short name reply fails with 2004 and writes no byte of got.
    for (char b : got) ASSERT_EQ(uint8_t(b), 0x5A);
}

TEST(V0KDirectory, OtherQueryTypesAndAddressText) {
    Directory d("127.0.9.5");
    d.Start();
    uint16_t count = 0;
    // An unknown type is refused once connected, nothing sent.
    EXPECT_EQ(zvio.V0K_ListOpcDevices(d.Ip(), 500, &count, nullptr, nullptr, 4), 1003);
    EXPECT_TRUE(d.dir.WaitForClosed(1, 2000));
    EXPECT_TRUE(d.dir.requests().empty());

    char bad[] = "127.0.9.256";
    count = 0xBEEF;
    // An octet of 256 makes the address text invalid, so the query returns 2003 and leaves the
    // count alone.
    EXPECT_EQ(V0K_ListOpcDevices(bad, 200, &count), 2003);
    EXPECT_EQ(count, 0xBEEF);
}

}  // namespace
