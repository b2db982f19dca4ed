// Steps shared by the K8K channel operations: the capability and channel
// range gate, channel addresses, masks as coil bytes, word checks and
// two-register values. Internal to the Module8K_*.cpp files.
#pragma once
#include "core/zv_errors.h"
#include "modules/ChannelWrites.h"
#include "modules/Module8K.h"

namespace zv::k8k {

constexpr u16 kNoBlock = 0xFFFF;
constexpr u8 kMaxChannels = 24;  // no class has more channels of one kind

using zv::CheckWritten;
using zv::WrittenChannels;

// One data block of a model: whether the operation is offered, the base
// of the block and the number of channels it bounds.
struct Block {
    bool offered;
    u16 base;
    u8 channels;
};

// 4007 when the operation is not offered or the model has no such block,
// 4004 when start + count (without wrap) passes the channels.
inline void Gate(const Block& b, u8 start, u8 count) {
    if (!b.offered || b.base == kNoBlock) throw kErrNotSupported;
    if (unsigned(start) + count > b.channels) throw kErrChannelRange;
}

// The gate of a write: channel start at least (see ChannelWrites.h).
inline void GateWrite(const Block& b, u8 start, u8 count) { Gate(b, start, WrittenChannels(count)); }

// 1-based address of a channel; of a two-register channel.
inline u16 At(u16 base, u8 start) { return u16(base + start + 1); }
inline u16 At2(u16 base, u8 start) { return u16(base + 2 * start + 1); }

// A mask as coil bytes, channel start in bit 0 of the first byte.
inline void WriteMask(CModule8K& m, u16 address, u8 count, u32 mask) {
    u8 bytes[4] = {u8(mask), u8(mask >> 8), u8(mask >> 16), u8(mask >> 24)};
    m.WriteCoils(address, count, bytes);
}

// Coils read into a zeroed buffer: bits above count are 0.
inline u32 ReadMask(CModule8K& m, u8 fc, u16 address, u8 count) {
    u8 bytes[4] = {};
    m.ReadCoils(fc, address, count, bytes);
    return u32(bytes[0]) | u32(bytes[1]) << 8 | u32(bytes[2]) << 16 | u32(bytes[3]) << 24;
}

inline u32 GetMask(CModule8K& m, const Block& b, u8 fc, u8 start, u8 count) {
    Gate(b, start, count);
    return ReadMask(m, fc, At(b.base, start), count);
}

inline void SetMask(CModule8K& m, const Block& b, u8 start, u8 count, u32 mask) {
    GateWrite(b, start, count);
    WriteMask(m, At(b.base, start), count, mask);
}

// Every channel's coil set to bit pattern `fill` (0xFF or 0x00).
inline void FillCoils(CModule8K& m, const Block& b, u8 start, u8 count, u8 fill) {
    GateWrite(b, start, count);
    WriteMask(m, At(b.base, start), count, fill ? 0xFFFFFFFFu : 0u);
}

// The first word that fails ok → code.
template <class Ok>
void CheckWords(const u16* words, u8 count, int code, Ok ok) {
    for (u8 i = 0; i < count; ++i)
        if (!ok(words[i])) throw code;
}

// A caller's words checked, then written from the channel's address.
template <class Ok>
void SetWords(CModule8K& m, const Block& b, u8 start, u8 count, u16* words, int code, Ok ok) {
    GateWrite(b, start, count);
    CheckWritten(words, count, code, ok);
    m.WriteRegs(At(b.base, start), count, words);
}

// Words read (code fc) into the caller's array, then checked.
template <class Ok>
void GetWords(CModule8K& m, const Block& b, u8 fc, u8 start, u8 count, u16* words, int code, Ok ok) {
    Gate(b, start, count);
    m.ReadRegs(fc, At(b.base, start), count, words);
    CheckWords(words, count, code, ok);
}

// The same without a value rule.
inline void SetWords(CModule8K& m, const Block& b, u8 start, u8 count, u16* words) {
    GateWrite(b, start, count);
    m.WriteRegs(At(b.base, start), count, words);
}
inline void GetWords(CModule8K& m, const Block& b, u8 fc, u8 start, u8 count, u16* words) {
    Gate(b, start, count);
    m.ReadRegs(fc, At(b.base, start), count, words);
}

// Two-register values, high word first.
inline void ReadU32s(CModule8K& m, u8 fc, u16 address, u8 count, u32* out) {
    u16 w[2 * kMaxChannels] = {};
    m.ReadRegs(fc, address, u16(2 * count), w);
    for (u8 i = 0; i < count; ++i) out[i] = u32(w[2 * i]) << 16 | w[2 * i + 1];
}

inline void GetU32s(CModule8K& m, const Block& b, u8 fc, u8 start, u8 count, u32* out) {
    Gate(b, start, count);
    ReadU32s(m, fc, At2(b.base, start), count, out);
}

// Two registers from a 32-bit value's low and high half (low half first).
inline u32 LowFirst(const u16* w) { return u32(w[1]) << 16 | w[0]; }

}  // namespace zv::k8k
