// The RTU digest exports: plain digest and the split steps, against the
// RFC 1321 vectors and md5sum.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "rtu_fixture.h"

using namespace rtutest;

namespace {

// Writes each of the 16 bytes as two lowercase hex digits; each snprintf of size 3 also writes a
// terminator, and the last one lands in b[32], so the result is the 32-character form that md5sum
// prints.
std::string HexDigest(const uint8_t* d) {
    char b[33];
    for (int i = 0; i < 16; ++i) std::snprintf(b + 2 * i, 3, "%02x", d[i]);
    return b;
}

// md5sum of the bytes; "" when the scratch file or md5sum's output cannot
// be had (the caller fails).
std::string Md5sum(const std::vector<uint8_t>& bytes) {
    // mkstemp rewrites the XXXXXX in place, so path then names the created file, which is removed
    // at the end whichever step failed.
    char path[] = "/tmp/rtu_md5_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        ADD_FAILURE() << "mkstemp: " << std::strerror(errno);
        return "";
    }
    FILE* f = fdopen(fd, "wb");
    // An empty vector counts as written without a call to fwrite, so size 0 is checked against
    // md5sum of an empty file; when fdopen fails, f is null and the descriptor is closed directly
    // on the next line.
    const bool written = f && (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
    const bool closed = f ? std::fclose(f) == 0 : close(fd) == 0;
    std::string out;
    if (written && closed) {
        if (FILE* p = popen(("md5sum " + std::string(path)).c_str(), "r")) {
            char line[128] = {};
            // md5sum prints 32 hex digits, a space, then the file name; requiring the space at
            // index 32 rejects short or error output and leaves out empty.
            if (std::fgets(line, sizeof line, p) && std::strlen(line) > 32 && line[32] == ' ') out.assign(line, 32);
            pclose(p);
        }
    }
    std::remove(path);
    return out;
}

// Runs the split steps: Init, Set_Len with the whole length, then Update in pieces of 0 to 199
// bytes drawn from a generator seeded with seed, so each seed repeats the same cut and zero-length
// pieces are exercised too.
std::string Split(std::vector<uint8_t>& bytes, unsigned seed) {
    ZVIO_MD5_CTX ctx;
    // pos starts at -1, so the check after Set_Len shows that the call set it to 0 rather than
    // leaving it alone.
    int pos = -1;
    EXPECT_EQ(ZVRTU_MD5Gen_4_Tolva_Init(&ctx), 0);
    EXPECT_EQ(ZVRTU_MD5Gen_4_Tolva_Set_Len(&ctx, &pos, int(bytes.size())), 0);
    EXPECT_EQ(pos, 0);
    std::mt19937 rng(seed);
    size_t at = 0;
    while (at < bytes.size()) {
        // min trims the last piece to what is left: with 3 bytes left and rng() % 200 = 150, the
        // piece is 3.
        const size_t piece = std::min<size_t>(bytes.size() - at, rng() % 200);
        EXPECT_EQ(ZVRTU_MD5Gen_4_Tolva_Update(&ctx, &pos, bytes.data() + at, int(piece)), 0);
        at += piece;
    }
    uint8_t d[16];
    EXPECT_EQ(ZVRTU_MD5Gen_4_Tolva_Final(&ctx, d), 0);
    return HexDigest(d);
}

}  // namespace

TEST(RtuMd5, AbcWholeAndSplit) {
    uint8_t abc[] = {'a', 'b', 'c'}, d[16];
    ASSERT_EQ(ZVRTU_MD5Gen(abc, 3, d), 0);
    EXPECT_EQ(HexDigest(d), "900150983cd24fb0d6963f7d28e17f72");
    ZVIO_MD5_CTX ctx;
    int pos = 0;
    ZVRTU_MD5Gen_4_Tolva_Init(&ctx);
    ZVRTU_MD5Gen_4_Tolva_Set_Len(&ctx, &pos, 3);
    ZVRTU_MD5Gen_4_Tolva_Update(&ctx, &pos, abc, 1);
    ZVRTU_MD5Gen_4_Tolva_Update(&ctx, &pos, abc + 1, 2);
    EXPECT_EQ(pos, 3);
    ZVRTU_MD5Gen_4_Tolva_Final(&ctx, d);
    EXPECT_EQ(HexDigest(d), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(RtuMd5, SixtyFourBytesAsSixtyThreeAndOneTransformOnce) {
    uint8_t block[64];
    std::memset(block, 'x', sizeof block);
    ZVIO_MD5_CTX ctx;
    int pos = 0;
    ZVRTU_MD5Gen_4_Tolva_Init(&ctx);
    ZVRTU_MD5Gen_4_Tolva_Set_Len(&ctx, &pos, 64);
    // The state after Set_Len and before any data, kept so the check after 63 bytes can show that
    // no block was transformed yet.
    const uint32_t initial[4] = {ctx.state[0], ctx.state[1], ctx.state[2], ctx.state[3]};
    ZVRTU_MD5Gen_4_Tolva_Update(&ctx, &pos, block, 63);
    EXPECT_EQ(std::memcmp(ctx.state, initial, sizeof initial), 0);  // 63 bytes: no transform
    ZVRTU_MD5Gen_4_Tolva_Update(&ctx, &pos, block + 63, 1);
    EXPECT_EQ(pos, 0);
    // One transform of the block from the initial state: what the plain
    // digest has after the same 64 bytes.
    ZVIO_MD5_CTX plain;
    ZVIO_MD5_Init(&plain);
    // Exactly one 64-byte block with no Final, so plain.state holds one transform from the initial
    // state.
    ZVIO_MD5_Update(&plain, block, 64);
    EXPECT_EQ(std::memcmp(ctx.state, plain.state, sizeof plain.state), 0);
}

TEST(RtuMd5, WrongDeclaredLengthGivesAnotherDigest) {
    uint8_t abc[] = {'a', 'b', 'c'}, d[16];
    ZVIO_MD5_CTX ctx;
    int pos = 0;
    ZVRTU_MD5Gen_4_Tolva_Init(&ctx);
    // The declared 4 is more than the 3 bytes fed, and Final then gives a digest other than the
    // one for abc.
    ZVRTU_MD5Gen_4_Tolva_Set_Len(&ctx, &pos, 4);
    ZVRTU_MD5Gen_4_Tolva_Update(&ctx, &pos, abc, 3);
    ZVRTU_MD5Gen_4_Tolva_Final(&ctx, d);
    EXPECT_NE(HexDigest(d), "900150983cd24fb0d6963f7d28e17f72");
}

// 0x1FFFFFFF bytes plus 1 byte is 0x20000000 bytes, which is 2^32 bits, so the expected count
// words are low 0 and high 1.
TEST(RtuMd5, LengthCarriesIntoTheHighWord) {
    ZVIO_MD5_CTX ctx;
    int pos = 0;
    ZVRTU_MD5Gen_4_Tolva_Init(&ctx);
    ZVRTU_MD5Gen_4_Tolva_Set_Len(&ctx, &pos, 0x1FFFFFFF);
    ZVRTU_MD5Gen_4_Tolva_Set_Len(&ctx, &pos, 1);
    EXPECT_EQ(ctx.count[0], 0u);
    EXPECT_EQ(ctx.count[1], 1u);
    EXPECT_EQ(pos, 63);
}

TEST(RtuMd5, BadLengthsAndPositionsAre1003) {
    ZVIO_MD5_CTX ctx;
    uint8_t b[1] = {0}, d[16];
    int pos = 0;
    ZVRTU_MD5Gen_4_Tolva_Init(&ctx);
    EXPECT_EQ(ZVRTU_MD5Gen(b, -1, d), 1003);
    EXPECT_EQ(ZVRTU_MD5Gen_4_Tolva_Set_Len(&ctx, &pos, -1), 1003);
    EXPECT_EQ(ZVRTU_MD5Gen_4_Tolva_Update(&ctx, &pos, b, -1), 1003);
    // -1 and 64 lie just below and just above 0 to 63, the offsets within a 64-byte block.
    for (int bad : {-1, 64}) {
        pos = bad;
        EXPECT_EQ(ZVRTU_MD5Gen_4_Tolva_Update(&ctx, &pos, b, 1), 1003) << bad;
    }
}

TEST(RtuMd5, SplitDigestsEqualMd5sum) {
    if (std::system("command -v md5sum >/dev/null 2>&1") != 0) GTEST_SKIP() << "md5sum is not installed";
    std::mt19937 rng(7);
    // Sizes around the padding boundaries: 55 bytes plus the 0x80 byte and the 8-byte length fill
    // one block (55 + 1 + 8 = 64), 56 needs a second block, and 63, 64 and 65 surround one full
    // block; 1,000,000 covers many blocks.
    for (size_t n : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 1000000u}) {
        std::vector<uint8_t> bytes(n);
        for (auto& b : bytes) b = uint8_t(rng());
        const std::string want = Md5sum(bytes);
        ASSERT_FALSE(want.empty()) << "no digest from md5sum for " << n << " bytes";
        // The size doubles as the seed, so each size is cut differently.
        EXPECT_EQ(Split(bytes, unsigned(n)), want) << n << " bytes";
        uint8_t d[16];
        ASSERT_EQ(ZVRTU_MD5Gen(bytes.data(), int(n), d), 0);
        EXPECT_EQ(HexDigest(d), want) << n << " bytes";
    }
}
