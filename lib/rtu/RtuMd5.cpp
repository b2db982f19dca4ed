/*
 * Splits MD5 input handling into two steps: one adds a declared byte count to the context's bit
 * length, the other feeds data through the 64-byte block buffer at a position the caller keeps,
 * without touching the length.
 */
#include "rtu/RtuMd5.h"

#include <cstring>

namespace zvrtu {

void MD5_Set_Total_Len(zv::md5::MD5_CTX* ctx, int* position, unsigned int count) {
    *position = int((ctx->count[0] >> 3) & 63);
    // Bytes become bits by shifting left 3; the three bits lost above 32 go to the high word
    // through count >> 29, and a wrap of the low word carries 1. For example, 0x20000000 bytes
    // give bits 0 and add 1 to count[1].
    const uint32_t bits = uint32_t(count) << 3;
    ctx->count[0] += bits;
    if (ctx->count[0] < bits) ++ctx->count[1];
    ctx->count[1] += uint32_t(count) >> 29;
}

void MD5_Update_Data(zv::md5::MD5_CTX* ctx, int* position, const unsigned char* data, unsigned int length) {
    unsigned pos = unsigned(*position);
    while (length > 0) {
        // Whole 64-byte blocks are transformed straight from the caller's data only while the
        // buffer is empty, which saves a copy.
        if (pos == 0 && length >= 64) {  // whole blocks straight from the data
            zv::md5::MD5_Transform(ctx->state, data);
            data += 64;
            length -= 64;
            continue;
        }
        // Takes what fills the buffer up to 64 bytes or what is left, whichever is smaller: with
        // pos 60 and 10 bytes, 4 are copied, a block is transformed and the other 6 start a new
        // buffer.
        const unsigned take = length < 64 - pos ? length : 64 - pos;
        std::memcpy(ctx->input + pos, data, take);
        pos += take;
        data += take;
        length -= take;
        if (pos == 64) {
            zv::md5::MD5_Transform(ctx->state, ctx->input);
            pos = 0;
        }
    }
    *position = int(pos);
}

}  // namespace zvrtu
