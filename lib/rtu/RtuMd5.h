// The RTU client's split MD5 steps over the library's digest core: the
// total length is declared first, the data then fed in pieces of any size
// with a buffer position that the caller keeps between the pieces.
#pragma once
#include "plugin/md5.h"

namespace zvrtu {

// position = (low length word / 8) mod 64, then adds count bytes to the
// 64-bit bit length. Feeds no data.
void MD5_Set_Total_Len(zv::md5::MD5_CTX* ctx, int* position, unsigned int count);
// Feeds bytes into the block buffer at position, one transform per full
// block; the length is not changed. position must be 0-63.
void MD5_Update_Data(zv::md5::MD5_CTX* ctx, int* position, const unsigned char* data, unsigned int length);

}  // namespace zvrtu
