// MD5 message digest (RFC 1321), the library's own implementation.
//
// The context is the 104-byte record of the public header; inside the
// library it goes by MD5_CTX in its own namespace, so that it never meets
// OpenSSL's type of the same name.
#pragma once
#include "zvio.h"

namespace zv::md5 {

using MD5_CTX = ::ZVIO_MD5_CTX;

void MD5_Init(MD5_CTX* ctx);
void MD5_Update(MD5_CTX* ctx, const unsigned char* data, unsigned int length);
void MD5_Final(unsigned char digest[16], MD5_CTX* ctx);
// The compression of one 64-byte block, read as sixteen little-endian words
// (byte 0 lowest), whatever the host's byte order.
void MD5_Transform(uint32_t state[4], const unsigned char block[64]);

}  // namespace zv::md5
