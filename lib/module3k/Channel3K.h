// Building blocks of the 3K channel operations: the template's checks, and
// coil and register transfers through the module's register access with
// zeroed stack buffers. Addresses handed on are 1-based (base + index + 1);
// start + count is computed in int, so a u8 sum never wraps into range.
#pragma once
#include <cstring>

#include "core/zv_errors.h"
#include "core/zv_types.h"
#include "modules/RegisterLink.h"

namespace zv3k {

constexpr int kMaxWords = 32;  // largest block of one request (12 channels x 2)

// Capability flag or model test: 4007 when it fails.
inline void Need(bool ok) {
    if (!ok) throw zv::kErrNotSupported;
}

// A singular channel below the limit, else 4004.
inline void CheckChannel(int ch, int limit) {
    if (ch >= limit) throw zv::kErrChannelRange;
}

// A plural block within the limit (count 0 passes), else 4004.
inline void CheckBlock(int start, int count, int limit) {
    if (start + count > limit) throw zv::kErrChannelRange;
}

inline u16 Address(u16 base, int index) { return u16(base + index + 1); }

// The stack buffers hold 32 coils and kMaxWords registers; the channel
// checks keep every block within them, and this keeps it so.
inline void Fits(int units, int capacity) {
    if (units > capacity) throw zv::kErrChannelRange;
}

// The bits of a mask that belong to count channels (all bits for 32).
inline u32 CountMask(int count) { return count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1u; }

// One coil or discrete input: bit 0 of the reply.
inline u8 ReadBit(CRegisterLink& link, u8 fc, u16 base, int index) {
    u8 bytes[4] = {};
    link.ReadCoils(fc, Address(base, index), 1, bytes);
    return u8(bytes[0] & 1);
}

// count coils or discrete inputs from start as a mask; bits at and above
// count are 0 whatever the reply's padding holds.
inline u32 ReadMask(CRegisterLink& link, u8 fc, u16 base, int start, int count) {
    Fits(count, 32);
    u8 bytes[4] = {};
    link.ReadCoils(fc, Address(base, start), u16(count), bytes);
    const u32 mask = u32(bytes[0]) | u32(bytes[1]) << 8 | u32(bytes[2]) << 16 | u32(bytes[3]) << 24;
    return mask & CountMask(count);
}

// One coil: a single-coil write, on for an odd value.
inline void WriteBit(CRegisterLink& link, u16 base, int index, u8 value) {
    u8 bytes[4] = {value};
    link.WriteCoils(Address(base, index), 1, bytes);
}

// count coils from start: the mask's four bytes, lowest first.
inline void WriteMask(CRegisterLink& link, u16 base, int start, int count, u32 mask) {
    Fits(count, 32);
    u8 bytes[4] = {u8(mask), u8(mask >> 8), u8(mask >> 16), u8(mask >> 24)};
    link.WriteCoils(Address(base, start), u16(count), bytes);
}

// count 32-bit values of two registers each, high word first.
inline void Write32s(CRegisterLink& link, u16 base, int start, int count, const u32* values) {
    Fits(2 * count, kMaxWords);
    u16 words[kMaxWords] = {};
    for (int i = 0; i < count; ++i) {
        words[2 * i] = u16(values[i] >> 16);
        words[2 * i + 1] = u16(values[i] & 0xFFFF);
    }
    link.WriteRegs(Address(base, 2 * start), u16(2 * count), words);
}

inline void Read32s(CRegisterLink& link, u8 fc, u16 base, int start, int count, u32* values) {
    Fits(2 * count, kMaxWords);
    u16 words[kMaxWords] = {};
    link.ReadRegs(fc, Address(base, 2 * start), u16(2 * count), words);
    for (int i = 0; i < count; ++i) values[i] = u32(words[2 * i]) << 16 | words[2 * i + 1];
}

inline u32 Read32(CRegisterLink& link, u8 fc, u16 base, int ch) {
    u32 value = 0;
    Read32s(link, fc, base, ch, 1, &value);
    return value;
}

// The values a one-register block accepts, and the code a value outside
// them gives (0: any value passes).
struct Range {
    u16 lo, hi;
    int code;
};
constexpr Range kAny = {0, 0xFFFF, 0};

inline void Check(const Range& r, const u16* values, int count) {
    for (int i = 0; i < count; ++i)
        if (r.code != 0 && (values[i] < r.lo || values[i] > r.hi)) throw r.code;
}

// One register of a holding block: the value checked, then one write.
inline void PutReg(CRegisterLink& link, u16 base, int ch, u16 value, const Range& r) {
    Check(r, &value, 1);
    link.WriteReg(Address(base, ch), value);
}

// One holding register read, then checked.
inline u16 TakeReg(CRegisterLink& link, u16 base, int ch, const Range& r) {
    u16 value = 0;
    link.ReadRegs(3, Address(base, ch), 1, &value);
    Check(r, &value, 1);
    return value;
}

// count holding registers from start: every value checked before the one
// request (count 0 sends nothing).
inline void PutRegs(CRegisterLink& link, u16 base, int start, int count, u16* values, const Range& r) {
    Check(r, values, count);
    link.WriteRegs(Address(base, start), u16(count), values);
}

// count holding registers read into the caller's array, then checked: the
// array holds what was read even when a value fails.
inline void TakeRegs(CRegisterLink& link, u16 base, int start, int count, u16* values, const Range& r) {
    link.ReadRegs(3, Address(base, start), u16(count), values);
    Check(r, values, count);
}

// ---- analog and temperature words ---------------------------------------------

// A check on a value: `code` when it fails.
inline void Require(bool ok, int code) {
    if (!ok) throw code;
}

// Two registers as one 32-bit value, low word first.
inline u32 LowFirst(const u16* w) { return (u32(w[1]) << 16) | w[0]; }

// An IEEE single from two registers, low half first.
inline double FloatLowFirst(const u16* w) {
    const u32 bits = LowFirst(w);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

}  // namespace zv3k

// The four operations of a plain coil block (one set, one get, a mask set,
// a mask get) and of a plain holding-register block (set, get, plural set,
// plural get with the value checks), defined as CModule3K methods: the
// capability flag, the channel against the count, then the transfer.
#define ZV_3K_COIL_FAMILY(SetOne, GetOne, SetMany, GetMany, flag, limit, base)       \
    void CModule3K::SetOne(u8 ch, u8 value) {                                        \
        zv3k::Need(flag);                                                            \
        zv3k::CheckChannel(ch, limit);                                               \
        zv3k::WriteBit(*this, base, ch, value);                                      \
    }                                                                                \
    u8 CModule3K::GetOne(u8 ch) {                                                    \
        zv3k::Need(flag);                                                            \
        zv3k::CheckChannel(ch, limit);                                               \
        return zv3k::ReadBit(*this, 1, base, ch);                                    \
    }                                                                                \
    void CModule3K::SetMany(u8 start, u8 n, u32 mask) {                              \
        zv3k::Need(flag);                                                            \
        zv3k::CheckBlock(start, n, limit);                                           \
        zv3k::WriteMask(*this, base, start, n, mask);                                \
    }                                                                                \
    u32 CModule3K::GetMany(u8 start, u8 n) {                                         \
        zv3k::Need(flag);                                                            \
        zv3k::CheckBlock(start, n, limit);                                           \
        return zv3k::ReadMask(*this, 1, base, start, n);                             \
    }

#define ZV_3K_REG_FAMILY(SetOne, GetOne, SetMany, GetMany, flag, limit, base, given, read) \
    void CModule3K::SetOne(u8 ch, u16 value) {                                       \
        zv3k::Need(flag);                                                            \
        zv3k::CheckChannel(ch, limit);                                               \
        zv3k::PutReg(*this, base, ch, value, given);                                 \
    }                                                                                \
    u16 CModule3K::GetOne(u8 ch) {                                                   \
        zv3k::Need(flag);                                                            \
        zv3k::CheckChannel(ch, limit);                                               \
        return zv3k::TakeReg(*this, base, ch, read);                                 \
    }                                                                                \
    void CModule3K::SetMany(u8 start, u8 n, u16* values) {                           \
        zv3k::Need(flag);                                                            \
        zv3k::CheckBlock(start, n, limit);                                           \
        zv3k::PutRegs(*this, base, start, n, values, given);                         \
    }                                                                                \
    void CModule3K::GetMany(u8 start, u8 n, u16* values) {                           \
        zv3k::Need(flag);                                                            \
        zv3k::CheckBlock(start, n, limit);                                           \
        zv3k::TakeRegs(*this, base, start, n, values, read);                         \
    }
