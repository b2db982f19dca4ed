// Throughput of the library's MD5 against OpenSSL's EVP MD5 over the same
// buffer. Run by hand; prints MB/s of both and their ratio.
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "zvio.h"

namespace {

// Times all rounds in a single span and returns bytes × rounds / seconds / 1e6. For example, 16
// MiB × 8 rounds is 134.2 MB; done in 0.5 s, that prints 268.4 MB/s.
template <class F>
double mb_per_s(size_t bytes, int rounds, F&& f) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) f();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return double(bytes) * rounds / s / 1e6;
}

}  // namespace

int main() {
    const size_t size = 16u << 20;
    const int rounds = 8;
    std::vector<unsigned char> buf(size);
    // Deterministic content, so both digests cover identical input and can be compared at the end.
    for (size_t i = 0; i < size; ++i) buf[i] = (unsigned char)(i * 131 + (i >> 9));

    unsigned char ours[16], theirs[16];
    double zv = mb_per_s(size, rounds, [&] {
        ZVIO_MD5_CTX ctx;
        ZVIO_MD5_Init(&ctx);
        // The 16 MiB size fits in unsigned, so the cast loses nothing.
        ZVIO_MD5_Update(&ctx, buf.data(), unsigned(size));
        ZVIO_MD5_Final(ours, &ctx);
    });
    double ossl = mb_per_s(size, rounds, [&] {
        unsigned int n = 0;
        EVP_Digest(buf.data(), size, theirs, &n, EVP_md5(), nullptr);
    });
    std::printf("ZVIO_MD5    %8.1f MB/s\n", zv);
    std::printf("EVP MD5     %8.1f MB/s\n", ossl);
    std::printf("ratio       %8.2f (ZVIO_MD5 / EVP)\n", zv / ossl);
    // Both digests come from the last round of each. A mismatch returns 1 even though the rates
    // have already been printed.
    if (std::memcmp(ours, theirs, 16) != 0) {
        std::printf("digests differ\n");
        return 1;
    }
    return 0;
}
