// The library's MD5 against RFC 1321's own suite and against md5sum.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "zvio.h"

namespace {

std::string hex(const unsigned char* d, size_t n) {
    static const char* k = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += k[d[i] >> 4];
        s += k[d[i] & 15];
    }
    return s;
}

// Digest of data fed in the given piece lengths (the rest in one piece).
std::string digest_in_pieces(const std::vector<unsigned char>& data, const std::vector<size_t>& pieces) {
    ZVIO_MD5_CTX ctx;
    ZVIO_MD5_Init(&ctx);
    size_t off = 0;
    for (size_t n : pieces) {
        ZVIO_MD5_Update(&ctx, const_cast<unsigned char*>(data.data()) + off, unsigned(n));
        off += n;
    }
    ZVIO_MD5_Update(&ctx, const_cast<unsigned char*>(data.data()) + off, unsigned(data.size() - off));
    unsigned char out[16];
    ZVIO_MD5_Final(out, &ctx);
    EXPECT_EQ(hex(out, 16), hex(ctx.digest, 16)) << "the context's digest field is the output";
    return hex(out, 16);
}

// md5sum of the same bytes, through a private temporary file.
std::string md5sum_of(const std::vector<unsigned char>& data) {
    char path[] = "/tmp/zvio_md5_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return "mkstemp failed";
    size_t off = 0;
    while (off < data.size()) {
        ssize_t w = write(fd, data.data() + off, data.size() - off);
        if (w <= 0) break;
        off += size_t(w);
    }
    close(fd);
    std::string cmd = std::string("md5sum ") + path;
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[128];
        if (fgets(buf, sizeof buf, p)) out.assign(buf, 32);
        pclose(p);
    }
    unlink(path);
    return out;
}

}  // namespace

TEST(Md5, Rfc1321Suite) {
    struct Case {
        const char* text;
        const char* want;
    } const cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) {
        std::string t = c.text;
        std::vector<unsigned char> data(t.begin(), t.end());
        EXPECT_EQ(digest_in_pieces(data, {}), c.want) << '"' << c.text << '"';
    }
}

// Sizes around the block and padding boundaries (55 needs one final block,
// 56 two), and 1 MiB; each fed whole and in random pieces.
TEST(Md5, RandomDataMatchesMd5sum) {
    std::mt19937 rng(20261212);
    for (size_t size : {0, 1, 55, 56, 63, 64, 65, 119, 120, 1 << 20}) {
        std::vector<unsigned char> data(size);
        for (auto& b : data) b = (unsigned char)(rng());
        std::string want = md5sum_of(data);
        ASSERT_EQ(want.size(), 32u);
        EXPECT_EQ(digest_in_pieces(data, {}), want) << size << " bytes whole";
        for (int round = 0; round < 4; ++round) {
            std::vector<size_t> pieces;
            size_t left = size;
            while (left > 0) {
                size_t n = std::uniform_int_distribution<size_t>(0, std::min<size_t>(left, round < 2 ? 70 : 5000))(rng);
                pieces.push_back(n);
                left -= n;
            }
            EXPECT_EQ(digest_in_pieces(data, pieces), want) << size << " bytes in " << pieces.size() << " pieces";
        }
    }
}

// One piece of 2^32 - 1 bytes after a 1-byte piece: the block loop runs up to
// the very end of the unsigned length and no further. The bytes are the
// zero pages of a private mapping; the digest of 2^32 zero bytes is what
// `head -c 4294967296 /dev/zero | md5sum` prints.
// The pages are mapped up front, which saves a fault per page. Four GiB
// take a minute and more in the sanitizer build, where the end of the
// mapping would stop an over-read just the same: only the normal build
// has this case.
#if !defined(__SANITIZE_ADDRESS__)
TEST(Md5, PieceOfTheLargestLength) {
    const size_t size = size_t(1) << 32;
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_POPULATE, -1, 0);
    ASSERT_NE(map, MAP_FAILED) << "cannot map 4 GiB: " << std::strerror(errno);
    auto* data = static_cast<unsigned char*>(map);
    ZVIO_MD5_CTX ctx;
    ZVIO_MD5_Init(&ctx);
    ZVIO_MD5_Update(&ctx, data, 1);
    ZVIO_MD5_Update(&ctx, data + 1, 0xFFFFFFFFu);
    unsigned char out[16];
    ZVIO_MD5_Final(out, &ctx);
    munmap(map, size);
    EXPECT_EQ(hex(out, 16), "c9a5a6878d97b48cc965c1e41859f034");
}
#endif
