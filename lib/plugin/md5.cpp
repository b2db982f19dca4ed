// MD5 message digest (RFC 1321). Keep <openssl/md5.h> out of this unit: the
// context type here shares its name with OpenSSL's.
#include "plugin/md5.h"

#include <cstddef>
#include <cstring>

#if defined(OPENSSL_MD5_H) || defined(HEADER_MD5_H)
#error "OpenSSL's MD5 header must stay out of this unit"
#endif

namespace zv::md5 {

// The exported functions below hand a ZVIO_MD5_CTX straight to these functions, so the layout is
// pinned. It holds two 32-bit count words at 0, four state words at 8 (8+8), a 64-byte input block
// at 24 (8+16), and a 16-byte digest at 88 (24+64), ending at 104.
static_assert(sizeof(MD5_CTX) == 104, "the digest context is 104 packed bytes");
static_assert(offsetof(MD5_CTX, count) == 0, "bit count at 0");
static_assert(offsetof(MD5_CTX, state) == 8, "state at 8");
static_assert(offsetof(MD5_CTX, input) == 24, "input block at 24");
static_assert(offsetof(MD5_CTX, digest) == 88, "digest at 88");

namespace {

// Every shift count used below lies between 4 and 23, so neither shift is ever by 32.
inline uint32_t rotl(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

// Builds the word byte by byte, so the result is the same on any host byte order.
inline uint32_t load_le(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void store_le(unsigned char* p, uint32_t v) {
    p[0] = (unsigned char)(v);
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// Each step changes only its first argument. The call lines rotate the argument order, so a, d, c
// and b take turns being updated.
#define ZV_MD5_STEP(f, a, b, c, d, x, s, t) \
    do {                                     \
        (a) += f((b), (c), (d)) + (x) + (t); \
        (a) = rotl((a), (s)) + (b);          \
    } while (0)

}  // namespace

// One 64-byte block, read as sixteen little-endian words.
void MD5_Transform(uint32_t state[4], const unsigned char block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = load_le(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    ZV_MD5_STEP(F, a, b, c, d, x[0], 7, 0xd76aa478);
    ZV_MD5_STEP(F, d, a, b, c, x[1], 12, 0xe8c7b756);
    ZV_MD5_STEP(F, c, d, a, b, x[2], 17, 0x242070db);
    ZV_MD5_STEP(F, b, c, d, a, x[3], 22, 0xc1bdceee);
    ZV_MD5_STEP(F, a, b, c, d, x[4], 7, 0xf57c0faf);
    ZV_MD5_STEP(F, d, a, b, c, x[5], 12, 0x4787c62a);
    ZV_MD5_STEP(F, c, d, a, b, x[6], 17, 0xa8304613);
    ZV_MD5_STEP(F, b, c, d, a, x[7], 22, 0xfd469501);
    ZV_MD5_STEP(F, a, b, c, d, x[8], 7, 0x698098d8);
    ZV_MD5_STEP(F, d, a, b, c, x[9], 12, 0x8b44f7af);
    ZV_MD5_STEP(F, c, d, a, b, x[10], 17, 0xffff5bb1);
    ZV_MD5_STEP(F, b, c, d, a, x[11], 22, 0x895cd7be);
    ZV_MD5_STEP(F, a, b, c, d, x[12], 7, 0x6b901122);
    ZV_MD5_STEP(F, d, a, b, c, x[13], 12, 0xfd987193);
    ZV_MD5_STEP(F, c, d, a, b, x[14], 17, 0xa679438e);
    ZV_MD5_STEP(F, b, c, d, a, x[15], 22, 0x49b40821);

    ZV_MD5_STEP(G, a, b, c, d, x[1], 5, 0xf61e2562);
    ZV_MD5_STEP(G, d, a, b, c, x[6], 9, 0xc040b340);
    ZV_MD5_STEP(G, c, d, a, b, x[11], 14, 0x265e5a51);
    ZV_MD5_STEP(G, b, c, d, a, x[0], 20, 0xe9b6c7aa);
    ZV_MD5_STEP(G, a, b, c, d, x[5], 5, 0xd62f105d);
    ZV_MD5_STEP(G, d, a, b, c, x[10], 9, 0x02441453);
    ZV_MD5_STEP(G, c, d, a, b, x[15], 14, 0xd8a1e681);
    ZV_MD5_STEP(G, b, c, d, a, x[4], 20, 0xe7d3fbc8);
    ZV_MD5_STEP(G, a, b, c, d, x[9], 5, 0x21e1cde6);
    ZV_MD5_STEP(G, d, a, b, c, x[14], 9, 0xc33707d6);
    ZV_MD5_STEP(G, c, d, a, b, x[3], 14, 0xf4d50d87);
    ZV_MD5_STEP(G, b, c, d, a, x[8], 20, 0x455a14ed);
    ZV_MD5_STEP(G, a, b, c, d, x[13], 5, 0xa9e3e905);
    ZV_MD5_STEP(G, d, a, b, c, x[2], 9, 0xfcefa3f8);
    ZV_MD5_STEP(G, c, d, a, b, x[7], 14, 0x676f02d9);
    ZV_MD5_STEP(G, b, c, d, a, x[12], 20, 0x8d2a4c8a);

    ZV_MD5_STEP(H, a, b, c, d, x[5], 4, 0xfffa3942);
    ZV_MD5_STEP(H, d, a, b, c, x[8], 11, 0x8771f681);
    ZV_MD5_STEP(H, c, d, a, b, x[11], 16, 0x6d9d6122);
    ZV_MD5_STEP(H, b, c, d, a, x[14], 23, 0xfde5380c);
    ZV_MD5_STEP(H, a, b, c, d, x[1], 4, 0xa4beea44);
    ZV_MD5_STEP(H, d, a, b, c, x[4], 11, 0x4bdecfa9);
    ZV_MD5_STEP(H, c, d, a, b, x[7], 16, 0xf6bb4b60);
    ZV_MD5_STEP(H, b, c, d, a, x[10], 23, 0xbebfbc70);
    ZV_MD5_STEP(H, a, b, c, d, x[13], 4, 0x289b7ec6);
    ZV_MD5_STEP(H, d, a, b, c, x[0], 11, 0xeaa127fa);
    ZV_MD5_STEP(H, c, d, a, b, x[3], 16, 0xd4ef3085);
    ZV_MD5_STEP(H, b, c, d, a, x[6], 23, 0x04881d05);
    ZV_MD5_STEP(H, a, b, c, d, x[9], 4, 0xd9d4d039);
    ZV_MD5_STEP(H, d, a, b, c, x[12], 11, 0xe6db99e5);
    ZV_MD5_STEP(H, c, d, a, b, x[15], 16, 0x1fa27cf8);
    ZV_MD5_STEP(H, b, c, d, a, x[2], 23, 0xc4ac5665);

    ZV_MD5_STEP(I, a, b, c, d, x[0], 6, 0xf4292244);
    ZV_MD5_STEP(I, d, a, b, c, x[7], 10, 0x432aff97);
    ZV_MD5_STEP(I, c, d, a, b, x[14], 15, 0xab9423a7);
    ZV_MD5_STEP(I, b, c, d, a, x[5], 21, 0xfc93a039);
    ZV_MD5_STEP(I, a, b, c, d, x[12], 6, 0x655b59c3);
    ZV_MD5_STEP(I, d, a, b, c, x[3], 10, 0x8f0ccc92);
    ZV_MD5_STEP(I, c, d, a, b, x[10], 15, 0xffeff47d);
    ZV_MD5_STEP(I, b, c, d, a, x[1], 21, 0x85845dd1);
    ZV_MD5_STEP(I, a, b, c, d, x[8], 6, 0x6fa87e4f);
    ZV_MD5_STEP(I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
    ZV_MD5_STEP(I, c, d, a, b, x[6], 15, 0xa3014314);
    ZV_MD5_STEP(I, b, c, d, a, x[13], 21, 0x4e0811a1);
    ZV_MD5_STEP(I, a, b, c, d, x[4], 6, 0xf7537e82);
    ZV_MD5_STEP(I, d, a, b, c, x[11], 10, 0xbd3af235);
    ZV_MD5_STEP(I, c, d, a, b, x[2], 15, 0x2ad7d2bb);
    ZV_MD5_STEP(I, b, c, d, a, x[9], 21, 0xeb86d391);

    // Adding the block's result back into the running state is what chains one block to the next.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

#undef ZV_MD5_STEP

// Zeroing the count makes the first update start at input offset 0. The input buffer needs no
// clearing, because only buffered bytes are ever read back.
void MD5_Init(MD5_CTX* ctx) {
    ctx->count[0] = ctx->count[1] = 0;
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
}

void MD5_Update(MD5_CTX* ctx, const unsigned char* data, unsigned int length) {
    // This is the number of bytes already buffered: the bit count divided by 8, modulo 64. For
    // example, after 70 bytes count[0] is 560, 560 >> 3 is 70, and 70 & 63 is 6.
    unsigned used = (ctx->count[0] >> 3) & 63;
    // The bit count is 64 bits wide, held as two words. The low word's wrap is carried by the
    // comparison, and length >> 29 adds the bits of length*8 that the shift pushed out. For
    // example, a length of 0x20000000 gives a bits_lo of 0 and adds 1 to count[1].
    uint32_t bits_lo = uint32_t(length) << 3;
    ctx->count[0] += bits_lo;
    if (ctx->count[0] < bits_lo) ++ctx->count[1];
    ctx->count[1] += uint32_t(length) >> 29;

    unsigned i = 0;
    unsigned room = 64 - used;
    // The buffer is topped up first and transformed; then whole blocks are taken straight from
    // data, and the rest is buffered. For example, with used 6 and length 130, 58 bytes fill the
    // buffer, one block is transformed from data+58, and the last 8 bytes go to input+0.
    if (length >= room) {
        std::memcpy(ctx->input + used, data, room);
        MD5_Transform(ctx->state, ctx->input);
        for (i = room; length - i >= 64; i += 64) MD5_Transform(ctx->state, data + i);
        used = 0;
    }
    // When length is less than room, i is still 0 and the bytes are simply appended at used.
    if (length > i) std::memcpy(ctx->input + used, data + i, length - i);
}

void MD5_Final(unsigned char digest[16], MD5_CTX* ctx) {
    unsigned char bits[8];
    // The bit count is captured before padding, because the padding updates below raise it.
    store_le(bits, ctx->count[0]);
    store_le(bits + 4, ctx->count[1]);

    static const unsigned char kPadding[64] = {0x80};
    unsigned used = (ctx->count[0] >> 3) & 63;
    // The padding brings the buffered length to 56 mod 64, so that the 8 length bytes complete a
    // block. Used 55 takes 1 byte of padding, and used 56 takes 64, so at least the 0x80 byte is
    // always added.
    unsigned pad = used < 56 ? 56 - used : 120 - used;
    MD5_Update(ctx, kPadding, pad);
    MD5_Update(ctx, bits, 8);

    // The digest is the four state words in little-endian order. It is kept in the context and
    // also copied out.
    for (int i = 0; i < 4; ++i) store_le(ctx->digest + 4 * i, ctx->state[i]);
    std::memcpy(digest, ctx->digest, 16);
}

}  // namespace zv::md5

extern "C" {

ZV_EXPORT void ZVIO_MD5_Init(ZVIO_MD5_CTX* ctx) { zv::md5::MD5_Init(ctx); }

ZV_EXPORT void ZVIO_MD5_Update(ZVIO_MD5_CTX* ctx, unsigned char* data, unsigned int length) {
    zv::md5::MD5_Update(ctx, data, length);
}

ZV_EXPORT void ZVIO_MD5_Final(unsigned char* digest, ZVIO_MD5_CTX* ctx) { zv::md5::MD5_Final(digest, ctx); }

}  // extern "C"
