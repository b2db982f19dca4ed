// Steps shared by the V0K channel operations: the block an operation
// addresses, channel addresses, masks as coil bytes and device floats.
// Internal to the Module0K_*.cpp files.
#pragma once
#include <cstring>

#include "core/zv_errors.h"
#include "modules/ChannelWrites.h"
#include "modules/Module0K.h"
#include "modules/Module8K.h"

// One block of the unit's map and its alias word in a slot object.
struct CModule0K::Block {
    Channel kind;         // the flag and count that bound the channels
    u16 unitBase;         // the unit's 0-based base; kNone: 4007
    int alias;            // the slot's alias word; kUnitOnly: slot -> 4007
    u8 unitFc = 1, slotFc = 1;  // read function on the unit, on a slot
};

namespace zv::v0k {

constexpr int kUnitOnly = -1;
// Working arrays: no unit or slot model has more channels of one kind.
constexpr unsigned kMaxChannels = 32;
constexpr u8 kReadCoils = 1, kReadInputs = 2, kReadHolding = 3, kReadInput = 4;

using zv::CheckWritten;
using zv::WrittenChannels;

// 1-based address of a channel; of a two-register channel.
inline u16 At(u16 base, unsigned start) { return u16(base + start + 1); }
inline u16 At2(u16 base, unsigned start) { return u16(base + 2 * start + 1); }

inline u32 MaskOf(const u8* bytes) {
    return u32(bytes[0]) | u32(bytes[1]) << 8 | u32(bytes[2]) << 16 | u32(bytes[3]) << 24;
}

// 32-bit values, high word first.
inline u32 HighFirst(const u16* w) { return u32(w[0]) << 16 | w[1]; }
// Device floats and signed 32-bit parameters: the first register holds the
// low half.
inline float FloatOf(const u16* w) {
    const u32 bits = u32(w[1]) << 16 | w[0];
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
inline i32 SignedOf(const u16* w) { return i32(u32(w[1]) << 16 | w[0]); }

}  // namespace zv::v0k
