/*
 * Implements the base slot: every catalogued operation as a 4007 throw, plus the request helpers
 * the families build on. The helpers pass wire addresses through LinkAddress for the range test
 * and the +1, then call the adapter's CModbus link. IOStart caches IO start after one block read.
 * The temperature helpers add the raw image read and a resolution code, read once, that turns raws
 * into engineering values.
 */
#include "adapters/Slot.h"

namespace {
// Takes the parameters of an operation that refuses without reading them.
template <class... T>
void Unread(const T&...) {}
}  // namespace

// Every operation of the base class: not supported by this module.
#define ZV_SLOT_DEFINE(ret, name, params, args) \
    ret CSlot::name params {                    \
        Unread args;                            \
        throw zv::kErrNotSupported;             \
    }
// Expands to one definition per ZV_SLOT_OPS entry; Unread consumes the parameters.
ZV_SLOT_OPS(ZV_SLOT_DEFINE)
#undef ZV_SLOT_DEFINE

namespace {

constexpr u32 kAddressSpace = 0x10000;
constexpr u32 kLastFirst = 0xFFFE;  // its 1-based form is the largest u16

// 1-based address for the framing; 1002 where the request would leave the
// address space.
u16 LinkAddress(u32 first, u32 quantity) {
    // A first address of 0xFFFF throws. First 0xFFF0 with 16 elements ends at 0x10000 and passes,
    // but with 17 it throws. The largest first address, 0xFFFE, becomes 0xFFFF, which still fits a
    // u16.
    if (first > kLastFirst || first + quantity > kAddressSpace) throw zv::kErrBadAddress;
    return u16(first + 1);
}

}  // namespace

void CSlot::CheckChannel(u8 channel, u8 limit) const {
    if (channel >= limit) throw zv::kErrChannelRange;
}

void CSlot::CheckRange(u8 start, u8 count, u8 limit) const {
    // The sum is taken as unsigned, so start 250 with count 10 gives 260 and is rejected instead
    // of wrapping.
    if (unsigned(start) + unsigned(count) > limit) throw zv::kErrChannelRange;
}

u32 CSlot::IOStart(u16 word) {
    // Only an unknown IO start triggers the read. A read that returns 0xFFFF keeps it unknown, so
    // the next call reads again.
    if (m_wIOStart == kUnknownIOStart) {
        u16 v = kUnknownIOStart;
        m_pModbus->ReadRegs(kFcHolding, LinkAddress(BlockWord(word), 1), 1, &v);
        m_wIOStart = v;
    }
    return m_wIOStart;
}

void CSlot::ReadBits(u8 fc, u32 first, u32 count, u8* bits) {
    m_pModbus->ReadCoils(fc, LinkAddress(first, count), u16(count), bits);
}

u32 CSlot::ReadMask(u8 fc, u32 first, u8 count) {
    u8 bits[4] = {0, 0, 0, 0};
    ReadBits(fc, first, count, bits);
    const u32 mask = u32(bits[0]) | u32(bits[1]) << 8 | u32(bits[2]) << 16 | u32(bits[3]) << 24;
    // Coil bytes come least significant first, and SlotMask drops bits past count: count 4 with
    // byte 0xF3 gives 0x3.
    return mask & SlotMask(count);
}

void CSlot::ReadWords(u8 fc, u32 first, u32 count, u16* words) {
    m_pModbus->ReadRegs(fc, LinkAddress(first, count), u16(count), words);
}

u16 CSlot::ReadWord(u8 fc, u32 first) {
    u16 v = 0;
    ReadWords(fc, first, 1, &v);
    return v;
}

void CSlot::WriteBits(u32 first, u32 count, const u8* bits) {
    m_pModbus->WriteCoils(LinkAddress(first, count), u16(count), const_cast<u8*>(bits));
}

void CSlot::WriteMask(u32 first, u8 count, u32 mask) {
    u8 bits[4] = {u8(mask), u8(mask >> 8), u8(mask >> 16), u8(mask >> 24)};
    WriteBits(first, count, bits);
}

void CSlot::WriteWords(u32 first, u32 count, const u16* words) {
    m_pModbus->WriteRegs(LinkAddress(first, count), u16(count), const_cast<u16*>(words));
}

void CSlot::WriteSingle(u32 first, u16 value) { m_pModbus->WriteReg(LinkAddress(first, 1), value); }

void CSlot::ReadImageRaws(u8 regFc, u8 bitFc, u16 word, bool lazy, u8 start, u8 count, u16* out) {
    // With lazy false, m_wIOStart is used as it stands, even while it is still 0xFFFF.
    const u32 io = lazy ? IOStart(word) : m_wIOStart;
    if (m_byKind != kKind7K) {
        ReadWords(regFc, io + start, count, out);
        return;
    }
    u8 bits[kMaxImageBits / 8];
    // Channel c starts at bit 16c, so start 2 with count 1 reads bits 32 to 47; bytes 2i and 2i+1
    // are the low and high halves of raw i.
    ReadBits(bitFc, io + 16u * start, 16u * count, bits);
    for (u8 i = 0; i < count; ++i) out[i] = u16(bits[2 * i] | bits[2 * i + 1] << 8);
}

void CSlot::WriteImageBits(u32 first, u8 count, const u16* raws) {
    u8 bits[kMaxImageBits / 8];
    // The reverse of the kind-0 read: 16 coils per channel, low byte first.
    for (u8 i = 0; i < count; ++i) {
        bits[2 * i] = u8(raws[i] & 0xFF);
        bits[2 * i + 1] = u8(raws[i] >> 8);
    }
    WriteBits(first, 16u * count, bits);
}

// ---- temperature families -------------------------------------------------

namespace {
constexpr u16 kNoMeasurement = 0x8000;
constexpr double kNoMeasurementValue = 32768.0;
constexpr u8 kUnread = 0xFF;
constexpr u8 kFirstResolutionCode = 128;  // 128, 129, 130 have their own
}  // namespace

double CSlot::TempValue(u16 raw, u8& cache, const double resolution[3]) {
    // The no-measurement raw returns 32768.0 before the cache is touched, so it never triggers the
    // code read.
    if (raw == kNoMeasurement) return kNoMeasurementValue;
    if (cache == kUnread) {
        // Kind 1: the slot's sensor-type register; kind 0: block word 17.
        const u32 at = m_byKind == kKind7K ? BlockWord(kWordSafe) : m_wConfigBase + 16u * m_byChannels;
        // Only the low byte becomes the code; a low byte of 0xFF leaves the cache looking unread,
        // so the next value reads it again.
        cache = u8(ReadWord(kFcHolding, at) & 0xFF);
    }
    const double step = cache >= kFirstResolutionCode && cache < kFirstResolutionCode + 3
                            ? resolution[cache - kFirstResolutionCode]
                            : 0.1;
    // The raw is taken as signed: code 129 with raw 0xFF9C (-100) gives -1.0, and code 128 with
    // raw 250 gives 25.0; any code outside 128 to 130 uses 0.1.
    return double(int16_t(raw)) * step;
}

// Kind 1 takes IO start from the adapter only.
void CSlot::TempReadRaws(u8 start, u8 count, u16* out) {
    CheckRange(start, count);
    ReadImageRaws(kFcInputRegs, kFcInputs, kWordInputStart, m_byKind == kKind7K, start, count, out);
}

u16 CSlot::TempReadRaw(u8 channel) {
    CheckChannel(channel);
    u16 raw = 0;
    TempReadRaws(channel, 1, &raw);
    return raw;
}

void CSlot::TempReads(u8 start, u8 count, double* out, u8& cache, const double resolution[3]) {
    u16 raws[16];
    TempReadRaws(start, count, raws);
    for (u8 i = 0; i < count; ++i) out[i] = TempValue(raws[i], cache, resolution);
}

double CSlot::TempRead(u8 channel, u8& cache, const double resolution[3]) {
    return TempValue(TempReadRaw(channel), cache, resolution);
}

void CSlot::TempGetSetting(u16 offset, u16* out) {
    // Kind 0 returns without writing *out, so the caller keeps whatever it put there.
    if (m_byKind == kKind7K) return;
    *out = ReadWord(kFcHolding, m_wConfigBase + 16u * m_byChannels + offset);
}

void CSlot::TempSetSetting(u16 offset, u16 value, bool accepted) {
    // The value test comes before the kind test, so kind 0 still rejects a bad value while sending
    // nothing for a good one.
    if (!accepted) throw zv::kErrIllegalValue;
    if (m_byKind == kKind7K) return;
    WriteWord(m_wConfigBase + 16u * m_byChannels + offset, value);
}
