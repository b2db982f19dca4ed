// Checks and word rules shared by the 3K channel operations. Channel sums are
// taken in int, so a start near 255 never wraps into range.
#pragma once
#include <cstring>

#include "core/zv_errors.h"
#include "core/zv_types.h"

namespace zv3k {

// Largest block one operation moves: 16 TC channels of two registers, or 24
// internal registers.
constexpr int kMaxWords = 32;

inline void Require(bool ok, int code) {
    if (!ok) throw code;
}

// start + count within limit channels, else 4004 (a singular channel is a
// block of one).
inline void CheckBlock(int start, int count, int limit) { Require(start + count <= limit, zv::kErrChannelRange); }

// The 1-based address of entry `offset` of a block at a 0-based wire base.
inline u16 Addr(u16 base, int offset) { return u16(base + offset + 1); }

// Two registers, high word first / low word first.
inline u32 HighFirst(const u16* w) { return (u32(w[0]) << 16) | w[1]; }
inline u32 LowFirst(const u16* w) { return (u32(w[1]) << 16) | w[0]; }

// An IEEE single from two registers, low half first.
inline double FloatLowFirst(const u16* w) {
    const u32 bits = LowFirst(w);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Bits 0..count-1 of a coil mask.
inline u32 CountMask(int count) { return count >= 32 ? 0xFFFFFFFFu : (u32(1) << count) - 1; }

}  // namespace zv3k
