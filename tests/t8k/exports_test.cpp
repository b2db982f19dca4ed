// The exported T8K_ functions: the handle rule for all of them, the out-
// variables' sizes, and a call of each kind reaching its module.
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "modules/T8KOps.h"
#include "t8k/site.h"

namespace {

using namespace t8ktest;

using T8KExports = Site;

// Every export called on one handle, each with guarded arguments; the name
// and the code of each call.
std::vector<std::pair<std::string, int>> CallAll(int h, bool* guardsKept) {
    // CallAll calls every T8K_ export that ZV_T8K_OPERATIONS lists on one handle and pairs each
    // export's name with its return code. Before each call the out arrays and the mask are filled
    // with 0xAB, and guardsKept turns false once any call changes a byte. One test checks that
    // every handle of no connected module gets 4002 from all 70 exports, with no frame sent. The
    // other checks that getters write only their out-variable's size, and that a failing getter
    // leaves the variable as it was.
    std::vector<std::pair<std::string, int>> out;
    u16 w[8], w2[8];
    double d[8];
    u32 l[8], mask;
    // Refilling before each call lets kept judge that call alone.
    const auto fill = [&] {
        std::memset(w, 0xAB, sizeof w);
        std::memset(w2, 0xAB, sizeof w2);
        std::memset(d, 0xAB, sizeof d);
        std::memset(l, 0xAB, sizeof l);
        std::memset(&mask, 0xAB, sizeof mask);
    };
    const auto kept = [&] {
        // The size of d (8 doubles, 64 bytes) is the largest of the arrays, so one reference
        // buffer covers every comparison.
        u8 ref[sizeof d];
        std::memset(ref, 0xAB, sizeof ref);
        return std::memcmp(w, ref, sizeof w) == 0 && std::memcmp(w2, ref, sizeof w2) == 0 &&
               std::memcmp(d, ref, sizeof d) == 0 && std::memcmp(l, ref, sizeof l) == 0 &&
               std::memcmp(&mask, ref, sizeof mask) == 0;
    };
    *guardsKept = true;
// CALL turns op into the recorded name and pastes T8K_ onto it; guardsKept stays false after the
// first call that wrote.
#define CALL(op, ...)                                 \
    fill();                                           \
    out.emplace_back(#op, T8K_##op(__VA_ARGS__));     \
    *guardsKept = *guardsKept && kept();
// Each shape macro supplies one kind's arguments: channel 0 and count 1 plus that kind's out array
// or value; the module-wide kinds take only the handle, or the handle and w.
#define WORDS(op) CALL(op, h, 0, 1, w)
#define VALUES(op) CALL(op, h, 0, 1, d)
#define LONGS(op) CALL(op, h, 0, 1, l)
#define MASK_SET(op) CALL(op, h, 0, 1, 1u)
#define MASK_GET(op) CALL(op, h, 0, 1, &mask)
#define ACTION(op) CALL(op, h, 0, 1)
#define WIDTHS(op) CALL(op, h, 0, 1, w, w2)
#define MODULE_ACTION(op) CALL(op, h)
#define MODULE_STATUS(op) CALL(op, h, w)
    // The list macro expands each operation through the macro of its kind; the test expects 70
    // calls.
    ZV_T8K_OPERATIONS(WORDS, VALUES, LONGS, MASK_SET, MASK_GET, ACTION, WIDTHS, MODULE_ACTION, MODULE_STATUS)
#undef CALL
#undef WORDS
#undef VALUES
#undef LONGS
#undef MASK_SET
#undef MASK_GET
#undef ACTION
#undef WIDTHS
#undef MODULE_ACTION
#undef MODULE_STATUS
    return out;
}

TEST_F(T8KExports, HandlesOfNoConnectedModuleGive4002) {
    const int port = StartLine();
    const int a = ConnectT8K(port, 0x334), b = ConnectT8K(port, 0x334);
    ASSERT_EQ(b, 140002);
    ASSERT_EQ(ZVSIO_Disconnect(a), 0);
    line.sim->ClearLog();
    // 140000 sits just below the first T8K handle, a has been disconnected, 140003 was never
    // given, and the rest are other ranges and int extremes.
    for (int h : {140000, 150000, 100001, a, 140003, -1, INT_MIN, INT_MAX}) {
        bool kept = false;
        const auto calls = CallAll(h, &kept);
        ASSERT_EQ(calls.size(), 70u);
        for (const auto& [name, rc] : calls) EXPECT_EQ(rc, 4002) << name << " on " << h;
        EXPECT_TRUE(kept) << h;
    }
    // No rejected call reached the line.
    EXPECT_TRUE(line.sim->log().empty());

    // The remaining module answers every export with its own code, not 4002.
    bool kept = false;
    for (const auto& [name, rc] : CallAll(b, &kept)) EXPECT_NE(rc, 4002) << name;
    u32 mask = 0;
    line.banks(1).set_discrete(0, true);
    // Discrete input 0 is set and count is 2, so only bit 0 of the mask is set.
    EXPECT_EQ(T8K_DI_Reads(b, 0, 2, &mask), 0);
    EXPECT_EQ(mask, 1u);
}

TEST_F(T8KExports, OutVariablesAreWrittenToTheirSizeOnly) {
    const int port = StartLine();
    const int h = ConnectT8K(port, 0x232);
    line.banks(1).set_holding(0x7566, 1);
    line.banks(1).set_coil(0x140, true);
    // The 0xEE filler in an 8-byte-aligned buffer shows how many bytes each getter wrote.
    alignas(8) u8 buf[8];
    std::memset(buf, 0xEE, sizeof buf);
    ASSERT_EQ(T8K_GetSafeStatus(h, reinterpret_cast<u16*>(buf)), 0);
    // Safe status fills one little-endian u16 and byte 2 keeps its filler.
    EXPECT_EQ(buf[0] | buf[1] << 8, 1);
    EXPECT_EQ(buf[2], 0xEE);
    std::memset(buf, 0xEE, sizeof buf);
    // DO_Reads writes a full u32: bit 0 comes from coil 0x140, bytes 1 to 3 are zero and byte 4
    // keeps its filler.
    ASSERT_EQ(T8K_DO_Reads(h, 0, 8, reinterpret_cast<u32*>(buf)), 0);
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(buf[3], 0);
    EXPECT_EQ(buf[4], 0xEE);

    // A failing getter leaves its out-variable; the handle stays usable.
    line.banks(1).set_holding(0x7566, 2);
    u16 status = 7;
    // A read-back safe status of 2 fails with 4009 and leaves status at 7.
    EXPECT_EQ(T8K_GetSafeStatus(h, &status), 4009);
    EXPECT_EQ(status, 7);
    u16 bad[1] = {2};
    // Mode 2 handed in gives 4008; the write that follows, setting channel 1 at coil 0x141, shows
    // the handle still works.
    EXPECT_EQ(T8K_DO_SetModes(h, 0, 1, bad), 4008);
    EXPECT_EQ(T8K_DO_Writes(h, 0, 2, 0x2), 0);
    EXPECT_TRUE(line.banks(1).coil(0x141));
}

}  // namespace
