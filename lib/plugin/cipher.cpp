/*
 * Ciphers a whole open file into one malloc'd, NUL-terminated buffer. The cipher and the MD5
 * digest are looked up by name, the key and IV are derived from the pass phrase, and an EVP
 * context owned by a unique_ptr is set up. The file is then streamed in 4096-byte chunks through
 * EVP_CipherUpdate, and append adds each output to the buffer, growing it when needed.
 * EVP_CipherFinal_ex adds the last block. The buffer always keeps one spare byte for the
 * terminating NUL.
 */
#include "plugin/cipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr size_t kChunk = 4096;

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Appends n bytes to a growing heap buffer; false when memory is short.
bool append(unsigned char*& buf, size_t& cap, size_t& len, const unsigned char* data, size_t n) {
    // The extra 1 reserves room for the NUL that is written after the last append. For example,
    // cap 4097, len 4090 and n 16 need 4107, so want doubles from 4097 to 8194.
    if (len + n + 1 > cap) {
        // Doubling from a capacity of 0 would never grow, so an empty buffer starts from kChunk
        // instead.
        size_t want = cap ? cap : kChunk;
        while (want < len + n + 1) want *= 2;
        auto* grown = static_cast<unsigned char*>(std::realloc(buf, want));
        if (!grown) return false;
        buf = grown;
        cap = want;
    }
    std::memcpy(buf + len, data, n);
    len += n;
    return true;
}

}  // namespace

int cipher_aes_file_to_buf(FILE* file, unsigned char** text, const char* cipher_name, const char* pass_phrase,
                           int encrypt, size_t* length) {
    const EVP_CIPHER* cipher = EVP_get_cipherbyname(cipher_name);
    const EVP_MD* md = EVP_get_digestbyname("md5");
    if (!cipher || !md) return -1;

    unsigned char key[EVP_MAX_KEY_LENGTH], iv[EVP_MAX_IV_LENGTH];
    int ok = EVP_BytesToKey(cipher, md, nullptr, reinterpret_cast<const unsigned char*>(pass_phrase),
                            int(std::strlen(pass_phrase)), 1, key, iv);
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(ok > 0 ? EVP_CIPHER_CTX_new() : nullptr);
    bool ready = ctx && EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key, iv, encrypt ? 1 : 0) == 1;
    // The key and IV are wiped before any result is checked, so every return path leaves them
    // cleared.
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(iv, sizeof iv);
    if (ok <= 0) return -1;
    if (!ready) return ctx ? -1 : -2;

    // The text starts at the file's size plus one and grows when needed.
    size_t cap = 1, len = 0;
    // If the size cannot be found or the file is empty, cap stays 1, which still holds the NUL.
    if (std::fseek(file, 0, SEEK_END) == 0) {
        long size = std::ftell(file);
        if (size > 0) cap = size_t(size) + 1;
    }
    std::rewind(file);
    std::unique_ptr<unsigned char[]> in(new (std::nothrow) unsigned char[kChunk]);
    // An update can give back up to one block more than its input, so the output buffer gets
    // EVP_MAX_BLOCK_LENGTH extra bytes.
    std::unique_ptr<unsigned char[]> out(new (std::nothrow) unsigned char[kChunk + EVP_MAX_BLOCK_LENGTH]);
    auto* buf = static_cast<unsigned char*>(std::malloc(cap));
    if (!in || !out || !buf) {
        std::free(buf);
        return -2;
    }

    for (;;) {
        size_t got = std::fread(in.get(), 1, kChunk, file);
        int n = 0;
        if (got > 0 && EVP_CipherUpdate(ctx.get(), out.get(), &n, in.get(), int(got)) == 1 &&
            !append(buf, cap, len, out.get(), size_t(n))) {
            OPENSSL_cleanse(buf, len);
            std::free(buf);
            return -2;
        }
        // A short read means end of file or a read error, and either one ends the loop.
        if (got < kChunk) break;
    }
    int n = 0;
    if (EVP_CipherFinal_ex(ctx.get(), out.get(), &n) == 1 && !append(buf, cap, len, out.get(), size_t(n))) {
        OPENSSL_cleanse(buf, len);
        std::free(buf);
        return -2;
    }
    OPENSSL_cleanse(out.get(), kChunk + EVP_MAX_BLOCK_LENGTH);
    buf[len] = 0;
    *text = buf;
    if (length) *length = len;
    return 0;
}
