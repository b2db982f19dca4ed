// Snapshot records: the conversions of create, update and heartbeat frames
// into a device's snapshot and the connection-lost record, against frames
// that the simulator builds with its own layout table.
#include <cstddef>
#include <cstring>
#include <ctime>

#include <gtest/gtest.h>

#include "core/QiraIO.h"
#include "sim/tagdev.h"

namespace {

using zvsim::Bytes;
using zvsim::TagFrames;

// A packed record field by value (the test macros bind references).
template <class T>
T Val(T v) {
    return v;
}

const zvsim::Mac kMac = {0x00, 0x0E, 0xC6, 0x12, 0x34, 0x56};

// Reads four bytes at a raw byte offset into the packed record through memcpy, so no misaligned
// load is made, and returns them in host byte order.
uint32_t At32(const _TREVLANSTRUCT& r, size_t off) {
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&r) + off, 4);
    return v;
}
// Assembles a little-endian word from the frame, so bytes 0D F0 FE CA at off give 0xCAFEF00D.
uint32_t Frame32(const Bytes& f, size_t off) {
    return uint32_t(f[off]) | uint32_t(f[off + 1]) << 8 | uint32_t(f[off + 2]) << 16 | uint32_t(f[off + 3]) << 24;
}

// A snapshot as the connection keeps it: version set, group 1 marked.
_TREVLANSTRUCT Fresh() {
    // Zero-initialised, so any field the conversion leaves alone stays 0 and can be checked. The
    // group 1 markers let tests prove a create touches only group 0.
    _TREVLANSTRUCT r{};
    r.Header.wVersion = 0x0102;
    r.byChannels[1] = 7;
    r.byTypes[1][0] = 9;
    r.dwValues[1][0] = 0xAAAA;
    return r;
}

// Both wrappers pass -1 as the first argument and narrow the frame size to u16.
void Create(u16 id, const Bytes& f, _TREVLANSTRUCT* r) { CQiraIO::ACTTAG_CnvCreateTag(-1, id, f.data(), u16(f.size()), r); }
void Update(u16 id, const Bytes& f, _TREVLANSTRUCT* r) { CQiraIO::ACTTAG_CnvUpdateTag(-1, id, f.data(), u16(f.size()), r); }

TEST(SnapshotRecords, LayoutAndOffsets) {
    // The spans follow from these offsets: byChannels holds 16 bytes (33 to 49), byTypes 1024 (49
    // to 1073, 16 groups of 64), dwValues 4096 (1233 to 5329, 16 x 64 x 4), and dwTrailing runs to
    // the 5457-byte end.
    static_assert(sizeof(_TREVLANSTRUCT) == 5457 && sizeof(_ACTTAG_DEV_INFO) == 10, "record sizes");
    EXPECT_EQ(offsetof(_TREVLANSTRUCT, byKind), 20u);
    EXPECT_EQ(offsetof(_TREVLANSTRUCT, wHeartbeat), 21u);
    EXPECT_EQ(offsetof(_TREVLANSTRUCT, wYear), 23u);
    EXPECT_EQ(offsetof(_TREVLANSTRUCT, wMilliseconds), 30u);
    EXPECT_EQ(offsetof(_TREVLANSTRUCT, byLastGroup), 32u);
    EXPECT_EQ(offsetof(_TREVLANSTRUCT, byChannels), 33u);
    EXPECT_EQ(offsetof(_TREVLANSTRUCT, byTypes), 49u);
    EXPECT_EQ(offsetof(_TREVLANSTRUCT, byReserved), 1073u);
    EXPECT_EQ(offsetof(_TREVLANSTRUCT, dwLeading), 1105u);
    EXPECT_EQ(offsetof(_TREVLANSTRUCT, dwValues), 1233u);
    EXPECT_EQ(offsetof(_TREVLANSTRUCT, dwTrailing), 5329u);
    EXPECT_EQ(offsetof(_ACTTAG_DEV_INFO, byMAC), 4u);
}

// One hardware id per layout: the create fills exactly N channels.
TEST(SnapshotRecords, ChannelCountByLayout) {
    const struct {
        u16 id;
        int n;
    } cases[] = {{0x3378, 10}, {0x224, 12}, {0x155, 16}, {0x3388, 20}, {0x151, 24}, {0x5A, 32}, {0x343, 61}, {0x9999, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(TagFrames::Channels(c.id), c.n);
        EXPECT_EQ(CQiraIO::TagChannelCount(c.id), c.n);
        TagFrames frames(c.id, kMac);
        // 64 types and values cover the largest layout (61 channels); the builder is handed more
        // than any id needs.
        std::vector<uint8_t> types(64, 2);
        std::vector<uint32_t> values(64, 0x11111111);
        const Bytes f = frames.Create(5, types, values);
        _TREVLANSTRUCT r = Fresh();
        Create(c.id, f, &r);
        // With no layout, the create neither sets a channel count nor copies the MAC.
        if (c.n == 0) {
            EXPECT_EQ(r.byChannels[0], 0) << "an unknown id runs only the time step";
            EXPECT_EQ(r.Header.byMAC[0], 0);
            continue;
        }
        EXPECT_EQ(r.byChannels[0], c.n);
        EXPECT_EQ(r.byTypes[0][c.n - 1], 2);
        EXPECT_EQ(Val(r.dwValues[0][c.n - 1]), 0x11111111u);
        // The first channel past N must stay at Fresh's 0. The test is skipped only when N would
        // fill the group.
        if (c.n < 64) {
            EXPECT_EQ(Val(r.dwValues[0][c.n]), 0u);
        }
    }
}

TEST(SnapshotRecords, Create3385FillsGroupZeroOnly) {
    TagFrames frames(0x3385, kMac, {192, 168, 1, 7});
    std::vector<uint8_t> types;
    std::vector<uint32_t> values;
    for (int c = 0; c < 20; ++c) {
        types.push_back(uint8_t(100 + c));
        values.push_back(0x01020300u + uint32_t(c));
    }
    const Bytes f = frames.Create(9, types, values, {0xCAFEF00D}, {0xDEADBEEF});
    // Five bytes per channel (one type byte, one value word) on top of 41 fixed bytes: 41 + 5 x 20
    // = 141.
    ASSERT_EQ(f.size(), 141u);  // 41 + 5 N
    _TREVLANSTRUCT r = Fresh();
    // Marked so that the check on byReserved below shows the create clears it.
    r.byReserved[0] = 0xFF;
    Create(0x3385, f, &r);
    const auto* raw = reinterpret_cast<const uint8_t*>(&r);
    // The frame's first 32 bytes map one to one onto the record. Types follow at frame 32, the
    // leading word at 52, values at 56 to 135 and the trailing word at 136.
    EXPECT_EQ(0, std::memcmp(raw, f.data(), 32)) << "header, kind, heartbeat and time from the frame";
    EXPECT_EQ(0, std::memcmp(raw + 49, f.data() + 32, 20)) << "types at 49-68";
    // Byte 69 is byTypes[0][20], the first type past the 20 channels.
    EXPECT_EQ(raw[69], 0);
    EXPECT_EQ(At32(r, 1105), Frame32(f, 52));
    EXPECT_EQ(At32(r, 1105), 0xCAFEF00Du);
    for (int c = 0; c < 20; ++c) EXPECT_EQ(At32(r, 1233 + 4 * c), Frame32(f, 56 + 4 * c));
    EXPECT_EQ(At32(r, 5329), Frame32(f, 136));
    EXPECT_EQ(At32(r, 5329), 0xDEADBEEFu);
    EXPECT_EQ(r.byReserved[0], 0);
    EXPECT_EQ(r.byChannels[0], 20);
    EXPECT_EQ(r.byLastGroup, 0);
    EXPECT_EQ(r.byChannels[1], 7);
    EXPECT_EQ(r.byTypes[1][0], 9);
    EXPECT_EQ(Val(r.dwValues[1][0]), 0xAAAAu) << "group 1 untouched";
}

TEST(SnapshotRecords, Create342CarriesTwoWordsEachSide) {
    TagFrames frames(0x342, kMac);
    const Bytes f = frames.Create(1, {}, std::vector<uint32_t>(61, 7), {10, 11}, {20, 21});
    // 0x342 carries two leading and two trailing words, eight more fixed bytes than 0x3385's 41:
    // 49 + 5 x 61 = 354.
    ASSERT_EQ(f.size(), 49u + 5 * 61);
    _TREVLANSTRUCT r = Fresh();
    Create(0x342, f, &r);
    EXPECT_EQ(Val(r.dwLeading[0]), 10u);
    EXPECT_EQ(Val(r.dwLeading[1]), 11u);
    EXPECT_EQ(Val(r.dwTrailing[0]), 20u);
    EXPECT_EQ(Val(r.dwTrailing[1]), 21u);
    EXPECT_EQ(Val(r.dwValues[0][60]), 7u);
    EXPECT_EQ(r.byChannels[0], 61);
}

TEST(SnapshotRecords, UpdateChangesMaskedValuesInOrderAndDigitalStates) {
    TagFrames frames(0x3385, kMac);
    std::vector<uint8_t> types(20, 100);
    types[5] = 1;  // digital
    _TREVLANSTRUCT r = Fresh();
    // Every channel starts analog (type 100) at value 50, except channel 5, which is digital.
    Create(0x3385, frames.Create(5, types, std::vector<uint32_t>(20, 50)), &r);

    // n = 2 with a third mask bit (channel 12): only 3 and 9 change.
    Bytes u = frames.Update(5, {{3, 0x333}, {9, 0x999}, {12, 0x1212}}, 1u << 5, 2);
    Update(0x3385, u, &r);
    EXPECT_EQ(Val(r.dwValues[0][3]), 0x333u);
    EXPECT_EQ(Val(r.dwValues[0][9]), 0x999u);
    EXPECT_EQ(Val(r.dwValues[0][12]), 50u) << "a mask bit beyond n changes nothing";
    // Bit 5 of the state word sets digital channel 5 to 1 even though channel 5 is not in the
    // mask.
    EXPECT_EQ(Val(r.dwValues[0][5]), 1u) << "state bit of a digital channel, unmasked";
    EXPECT_EQ(Val(r.dwValues[0][4]), 50u) << "state bits of analog channels are ignored";
    // An applied update marks the record with kind 4.
    EXPECT_EQ(r.byKind, 4);

    // State bit 5 clear, channel 5 masked with a value: the value wins.
    Update(0x3385, frames.Update(5, {{5, 77}}, 0), &r);
    EXPECT_EQ(Val(r.dwValues[0][5]), 77u);
}

TEST(SnapshotRecords, UpdateChangesEveryGroupUpToTheLast) {
    TagFrames frames(0x3385, kMac);
    _TREVLANSTRUCT r = Fresh();
    Create(0x3385, frames.Create(5, {}, {}), &r);
    // Raising byLastGroup to 1 makes the update write groups 0 and 1. Group 2 keeps its zero.
    r.byLastGroup = 1;
    r.byChannels[1] = 20;
    Update(0x3385, frames.Update(5, {{2, 42}}), &r);
    EXPECT_EQ(Val(r.dwValues[0][2]), 42u);
    EXPECT_EQ(Val(r.dwValues[1][2]), 42u);
    EXPECT_EQ(Val(r.dwValues[2][2]), 0u);
}

TEST(SnapshotRecords, HeartbeatAndLossKeepTheValues) {
    TagFrames frames(0x3385, kMac);
    _TREVLANSTRUCT r = Fresh();
    Create(0x3385, frames.Create(5, {}, std::vector<uint32_t>(20, 31)), &r);
    const Bytes hb = frames.Heartbeat();
    // A heartbeat sets kind 2 and clears wHeartbeat but leaves channel counts and values as they
    // were.
    CQiraIO::ACTTAG_CnvHeartbeatTag(-1, 0x3385, hb.data(), u16(hb.size()), &r);
    EXPECT_EQ(r.byKind, 2);
    EXPECT_EQ(Val(r.wHeartbeat), 0);
    EXPECT_EQ(Val(r.dwValues[0][19]), 31u);
    EXPECT_EQ(r.byChannels[0], 20);

    const u8 mac[6] = {1, 2, 3, 4, 5, 6};
    // The loss record takes its module type, IP and MAC from the arguments, not from the snapshot.
    // It sets kind 5 and wHeartbeat to 1 and keeps the last values.
    CQiraIO::ACTTAG_CnvHBTimeoutTag(-1, 0x3388, 0x0200007F, mac, &r);
    EXPECT_EQ(r.byKind, 5);
    EXPECT_EQ(Val(r.wHeartbeat), 1);
    EXPECT_EQ(Val(r.Header.wModuleType), 0x3388);
    EXPECT_EQ(Val(r.Header.dwIP), 0x0200007Fu);
    EXPECT_EQ(0, std::memcmp(r.Header.byMAC, mac, 6));
    EXPECT_EQ(Val(r.dwValues[0][19]), 31u);
}

// K8055 ids carry the host's time; others keep the device's.
TEST(SnapshotRecords, TimeStampByFamily) {
    for (u16 id : {u16(0x221), u16(0x150)}) {
        SCOPED_TRACE(id);
        TagFrames frames(id, kMac);
        // A year far from the present separates the device's time from the host's.
        frames.year = 2001;
        _TREVLANSTRUCT r = Fresh();
        Create(id, frames.Create(5, {}, {}), &r);
        const time_t now = time(nullptr);
        tm local;
        localtime_r(&now, &local);
        // 0x150 keeps the frame's own time: the simulator's second 3 and 456 ms along with the
        // year set above.
        if (id == 0x150) {
            EXPECT_EQ(Val(r.wYear), 2001);
            EXPECT_EQ(r.bySecond, 3);
            EXPECT_EQ(Val(r.wMilliseconds), 456);
            continue;
        }
        tm got = {};
        got.tm_year = r.wYear - 1900;
        got.tm_mon = r.byMonth - 1;
        got.tm_mday = r.byDay;
        got.tm_hour = r.byHour;
        got.tm_min = r.byMinute;
        got.tm_sec = r.bySecond;
        // -1 lets mktime choose daylight saving itself, so the 2-second comparison with now holds
        // across a change.
        got.tm_isdst = -1;
        EXPECT_LE(std::abs(difftime(mktime(&got), now)), 2.0);
        EXPECT_LT(Val(r.wMilliseconds), 1000);
    }
}

// Frames short of what their kind needs: 4011, snapshot unchanged.
TEST(SnapshotRecords, ShortFramesLeaveTheSnapshot) {
    TagFrames frames(0x3385, kMac);
    _TREVLANSTRUCT r = Fresh();
    Create(0x3385, frames.Create(5, {}, std::vector<uint32_t>(20, 8)), &r);
    Bytes shortCreate = frames.Create(6, {}, std::vector<uint32_t>(20, 9));
    shortCreate.pop_back();  // 40 + 5 N
    Bytes shortUpdate = frames.Update(6, {{1, 9}, {2, 9}});
    shortUpdate.resize(shortUpdate.size() - 5);  // short of 4 n
    // Three values are announced but only two are sent, so the frame is short of what its own
    // count needs.
    Bytes update3 = frames.Update(6, {{1, 9}, {2, 9}}, 0, 3);  // n above the values sent
    const Bytes* cases[] = {&shortCreate, &shortUpdate, &update3};
    for (const Bytes* f : cases) {
        _TREVLANSTRUCT before = r;
        int code = 0;
        try {
            // Offset 20 of a frame is byKind, as the 32-byte copy shows; kind 3 selects a create.
            if ((*f)[20] == 3) Create(0x3385, *f, &r);
            else Update(0x3385, *f, &r);
        } catch (int c) {
            code = c;
        }
        EXPECT_EQ(code, 4011);
        // A byte-for-byte comparison proves that a refused frame writes nothing, not even the kind
        // or the time.
        EXPECT_EQ(0, std::memcmp(&before, &r, sizeof r));
    }
}

}  // namespace
