// Whole-file AES decipherment (and encipherment) through OpenSSL's EVP.
#pragma once
#include <cstddef>
#include <cstdio>

// Ciphers the whole of an open file into a new NUL-terminated buffer that the
// caller frees with free(). The key and IV come from pass_phrase through
// EVP_BytesToKey (MD5, no salt, one iteration). encrypt: 1 to encipher, 0 to
// decipher. When length is given it receives the number of bytes produced
// (the NUL not counted). Returns 0; -1 when the cipher, the digest or the key
// derivation is not available; -2 when memory is short.
// A padding failure at the end of a decipherment is not reported: the text
// then holds what was deciphered before it.
int cipher_aes_file_to_buf(FILE* file, unsigned char** text, const char* cipher_name, const char* pass_phrase,
                           int encrypt, size_t* length = nullptr);
