// The channels a plural write of the K8K, T8K and V0K families reaches.
// Their write primitives send count 0 as one single write of the first
// element, so a write of count 0 still writes channel start: its range
// gate and its value check cover that channel. Writes that build their
// words themselves send nothing for count 0 and check no value then; the
// K8K and T8K ones bound start + count as a read does (start may equal
// the channel count), the V0K unit bounds them as its single writes.
#pragma once
#include "core/zv_types.h"

namespace zv {

constexpr u8 WrittenChannels(u8 count) { return count == 0 ? 1 : count; }

// The first word a write sends that fails ok → code.
template <class Ok>
void CheckWritten(const u16* words, u8 count, int code, Ok ok) {
    for (unsigned i = 0; i < WrittenChannels(count); ++i)
        if (!ok(words[i])) throw code;
}

}  // namespace zv
