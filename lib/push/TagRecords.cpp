// Tag snapshot records: the channel layouts of the devices and the
// conversions that apply a create, update or heartbeat frame to a device's
// snapshot, or turn it into a connection-lost record.
#include <sys/time.h>

#include <cstring>
#include <ctime>

#include "core/QiraIO.h"

namespace {

constexpr u16 kSnapshotVersion = 0x0102;
constexpr size_t kHeadSize = 32;       // header, kind, heartbeat, time stamp
constexpr size_t kKindEnd = 21;        // header and kind
constexpr size_t kReservedCleared = 16;
constexpr int kWideLayout = 61;        // two leading and two trailing words
constexpr size_t kUpdateMask = 34;     // change mask, then the digital states
constexpr size_t kUpdateStates = 40;
constexpr size_t kUpdateValues = 46;
constexpr int kMaskBytes = 6;
constexpr u8 kKindLost = 5;

struct Layout {
    u16 first, last;  // hardware ids
    int channels;
};
// Ranges are inclusive and the first match wins. A hardware id outside every range has 0 channels.
constexpr Layout kLayouts[] = {
    {0x153, 0x153, 10},   {0x3375, 0x3375, 10}, {0x3378, 0x3378, 10},
    {0x152, 0x152, 12},   {0x220, 0x225, 12},   {0x3387, 0x3387, 12},
    {0x155, 0x155, 16},   {0x3345, 0x3345, 16},
    {0x150, 0x150, 20},   {0x156, 0x156, 20},   {0x3385, 0x3385, 20}, {0x3388, 0x3388, 20}, {0x3343, 0x3343, 20},
    {0x151, 0x151, 24},   {0x3383, 0x3383, 24},
    {0x59, 0x5A, 32},     {0x154, 0x154, 32},   {0x340, 0x341, 32},   {0x3373, 0x3373, 32},
    {0x342, 0x343, 61},
};

// Assembles a little-endian 32-bit word one byte at a time, so p needs no alignment.
u32 Word(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }

// Channel types whose value in an update frame comes from a single state bit.
bool IsDigital(u8 type) { return type == 0 || type == 1 || type == 3 || type == 6 || type == 7; }

}  // namespace

int CQiraIO::TagChannelCount(u16 hardwareId) {
    for (const Layout& l : kLayouts)
        if (hardwareId >= l.first && hardwareId <= l.last) return l.channels;
    return 0;
}

size_t CQiraIO::TagCreateSize(int channels) {
    const size_t words = channels == kWideLayout ? 2 : 1;
    // Sizes the header, then one type byte and one value word per channel, the leading and
    // trailing words, and one more byte. With 10 channels that is 32 + 50 + 8 + 1 = 91; with 61
    // channels it is 32 + 305 + 16 + 1 = 354.
    return kHeadSize + size_t(channels) * 5 + 8 * words + 1;
}

void CQiraIO::CnvLocalTime(u16 hardwareId, _TREVLANSTRUCT* record) {
    bool legacy;
    // If the id fails this check, the record keeps its old time stamp.
    if (!Check_K8055_ID(hardwareId, &legacy)) return;
    timeval now;
    gettimeofday(&now, nullptr);
    tm local;
    const time_t secs = now.tv_sec;
    localtime_r(&secs, &local);
    record->wYear = u16(local.tm_year + 1900);
    record->byMonth = u8(local.tm_mon + 1);
    record->byDay = u8(local.tm_mday);
    record->byHour = u8(local.tm_hour);
    record->byMinute = u8(local.tm_min);
    record->bySecond = u8(local.tm_sec);
    record->wMilliseconds = u16(now.tv_usec / 1000);
}

void CQiraIO::ACTTAG_CnvCreateTag(int, u16 hardwareId, const u8* frame, u16 length, _TREVLANSTRUCT* record) {
    // A record whose header carries another version is left untouched.
    if (record->Header.wVersion != kSnapshotVersion) return;
    const int n = TagChannelCount(hardwareId);
    // An unknown device only gets the local time stamp, and its channel data stays as it was.
    if (n == 0) {
        CnvLocalTime(hardwareId, record);
        return;
    }
    if (length < TagCreateSize(n)) throw zv::kErrNoExpansionBus;
    const int words = n == kWideLayout ? 2 : 1;
    auto* raw = reinterpret_cast<u8*>(record);
    // The frame's 32-byte head is copied raw, and CnvLocalTime overwrites its time stamp at the
    // end.
    std::memcpy(raw, frame, kHeadSize);
    record->byLastGroup = 0;
    // Only group 0 is filled, and byLastGroup 0 marks it as the single group. Its type row is
    // zeroed before the n type bytes are copied, so channels past n read as type 0.
    record->byChannels[0] = u8(n);
    std::memset(record->byTypes[0], 0, sizeof record->byTypes[0]);
    std::memcpy(record->byTypes[0], frame + kHeadSize, size_t(n));
    std::memset(record->byReserved, 0, kReservedCleared);
    record->dwLeading[0] = record->dwLeading[1] = 0;
    // After the type bytes the frame holds the leading words, then n values, then the trailing
    // words; p advances through them in that order.
    const u8* p = frame + kHeadSize + n;
    for (int w = 0; w < words; ++w, p += 4) record->dwLeading[w] = Word(p);
    std::memset(record->dwValues[0], 0, sizeof record->dwValues[0]);
    for (int c = 0; c < n; ++c, p += 4) record->dwValues[0][c] = Word(p);
    record->dwTrailing[0] = record->dwTrailing[1] = 0;
    for (int w = 0; w < words; ++w, p += 4) record->dwTrailing[w] = Word(p);
    CnvLocalTime(hardwareId, record);
}

void CQiraIO::ACTTAG_CnvUpdateTag(int, u16 hardwareId, const u8* frame, u16 length, _TREVLANSTRUCT* record) {
    if (length < kUpdateValues + 1) throw zv::kErrNoExpansionBus;
    // The byte just before the mask counts the changed values, and each takes 4 bytes. With 3
    // changed values, for example, length must be at least 46 + 12 + 1 = 59.
    const int changed = frame[kUpdateMask - 1];
    if (length < kUpdateValues + 4 * size_t(changed) + 1) throw zv::kErrNoExpansionBus;
    std::memcpy(record, frame, kHeadSize);
    CnvLocalTime(hardwareId, record);
    // byLastGroup is an index, so the group count is one more, capped at 16.
    const int groups = record->byLastGroup < 16 ? record->byLastGroup + 1 : 16;
    int total = 0;
    for (int g = 0; g < groups; ++g) total += record->byChannels[g];
    const u8* states = frame + kUpdateStates;
    const u8* mask = frame + kUpdateMask;
    for (int g = 0; g < groups; ++g) {
        // Digital channels first take their bit from the states bytes. This stops at the byte
        // whose first channel index reaches the total across groups.
        for (int l = 0; l < kMaskBytes && 8 * l < total; ++l)
            for (int m = 0; m < 8; ++m)
                if (IsDigital(record->byTypes[g][8 * l + m])) record->dwValues[g][8 * l + m] = (states[l] >> m) & 1;
        // Masked channels are then overwritten in bit order with the next value word. The same
        // states and values are applied to every group.
        int used = 0;
        for (int l = 0; l < kMaskBytes; ++l)
            for (int m = 0; m < 8; ++m)
                if ((mask[l] >> m & 1) && used < changed)
                    record->dwValues[g][8 * l + m] = Word(frame + kUpdateValues + 4 * used++);
    }
}

void CQiraIO::ACTTAG_CnvHeartbeatTag(int, u16 hardwareId, const u8* frame, u16 length, _TREVLANSTRUCT* record) {
    if (length < kKindEnd) throw zv::kErrNoExpansionBus;
    // Only the header and kind are copied; the record's channel data is kept, and the heartbeat
    // counter is reset.
    std::memcpy(record, frame, kKindEnd);
    CnvLocalTime(hardwareId, record);
    record->wHeartbeat = 0;
}

// Builds a connection-lost record from the address alone, reading no frame: it sets the module id,
// IP and MAC, kind kKindLost and heartbeat 1, then stamps the local time.
void CQiraIO::ACTTAG_CnvHBTimeoutTag(int, u16 hardwareId, u32 ip, const u8* mac, _TREVLANSTRUCT* record) {
    record->Header.wModuleType = hardwareId;
    record->Header.dwIP = ip;
    std::memcpy(record->Header.byMAC, mac, sizeof record->Header.byMAC);
    record->byKind = kKindLost;
    record->wHeartbeat = 1;
    CnvLocalTime(hardwareId, record);
}
