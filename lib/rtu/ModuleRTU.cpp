/*
 * Carries out the device commands of a CModuleRTU over the owned CRTUTCP frame object: each
 * command builds its request in a Request, sends it through Exchange (SendCommand on m_pFrames)
 * into a stack reply area sized for that command, and checks the reply's length and status word
 * before copying fields out. Failures are thrown as int codes, either zv error codes or the
 * device's own non-zero status word, so callers must catch int. Multi-byte fields are
 * little-endian on both sides. Gateway commands wrap an inner frame with a device address, and
 * file download loops over chunk requests, tracking progress in a DownloadState.
 */
#include "rtu/ModuleRTU.h"

#include <poll.h>

#include <chrono>
#include <cstring>
#include <new>

#include "core/zv_errors.h"
#include "zvio_settings.h"

using namespace zvrtu;

namespace {

// Reply areas of the commands.
constexpr long kAreaPlain = 32;     // commands without record results
// Sizes of the stack reply buffers passed as capacity to SendCommand; a reply cannot exceed the
// area of its command.
constexpr long kAreaFile = 256;     // file attributes and delete
constexpr long kAreaFileInfo = 4096;
constexpr long kAreaRecord = 4400;  // every other command, direct and gateway

constexpr int kMaxLogItems = 50;
constexpr int kMaxIndexItems = 10;
constexpr int kMaxAccounts = 32;
constexpr int kAccountField = 65;
constexpr int kMaxStringSettings = 255;
// Gateway reply layout: 6-byte address echo and a 2-byte error word, then the inner header of
// kHeaderSize bytes, the inner data and a 2-byte CRC. A reply of 30 bytes carries 30 - 22 = 8
// inner data bytes.
constexpr long kGatewayHead = 8;    // address, gateway error word
constexpr long kGatewayInner = 20;  // gateway head and the inner header
constexpr long kGatewayMin = 22;    // ... and the inner CRC

// Download reply head: status word, mode byte, then the chunk length word; chunk bytes follow.
constexpr long kDownloadHead = 5;  // status, mode, chunk length
constexpr u8 kModeBusy = 1;
constexpr int kBusyPauseMs = 10;

// Device status words that SendCmdDirectly maps to their own error codes instead of a generic bad
// reply.
constexpr u16 kWordNotSupported = 0x8100;
constexpr u16 kWordDeployMode = 0x8101;

// Little-endian word at p; p must have two readable bytes.
u16 Le16(const u8* p) { return u16(p[0] | p[1] << 8); }

// Request data, built field by field; overflowing one frame gives 1003.
class Request {
public:
    // All writers go through Bytes, so the frame limit is enforced once for every field.
    void U8(u8 v) { Bytes(&v, 1); }
    void U16(u16 v) {
        const u8 b[2] = {u8(v), u8(v >> 8)};
        Bytes(b, 2);
    }
    void U32(u32 v) {
        const u8 b[4] = {u8(v), u8(v >> 8), u8(v >> 16), u8(v >> 24)};
        Bytes(b, 4);
    }
    void Bytes(const void* p, long n) {
        // Written as n > kMaxData - m_n so the sum m_n + n cannot overflow; a throw leaves earlier
        // fields in place.
        if (n < 0 || n > kMaxData - m_n) throw zv::kErrBadCount;
        // Zero-length writes skip memcpy, so a null pointer with n == 0 is accepted.
        if (n > 0) std::memcpy(m_b + m_n, p, size_t(n));
        m_n += n;
    }
    const u8* data() const { return m_b; }
    long size() const { return m_n; }

private:
    u8 m_b[kMaxData];
    long m_n = 0;
};

// A name preceded by its one-byte length.
void PutName(Request& r, const u8* name, int length) {
    // Names longer than 255 bytes cannot be described by the one length byte and are rejected
    // before anything is written.
    if (length < 0 || length > 255) throw zv::kErrBadCount;
    r.U8(u8(length));
    r.Bytes(name, length);
}

// Any non-zero status word becomes the generic bad-reply code; use ThrowWord where the caller
// needs the device's word.
void CheckWord(const u8* reply, long n) {
    if (n < 2 || reply[0] != 0 || reply[1] != 0) throw zv::kErrBadReply;
}

// Throws the device's non-zero status word itself as the error code.
void ThrowWord(const u8* reply, long n) {
    if (n < 2) throw zv::kErrBadReply;
    if (const u16 word = Le16(reply)) throw int(word);
}

void Exactly(long n, long want) {
    if (n != want) throw zv::kErrBadReply;
}

// Callers must have checked the reply holds 2 * count bytes, as both users do with Exactly.
void Words(const u8* reply, int count, u16* out) {
    for (int i = 0; i < count; ++i) out[i] = Le16(reply + 2 * i);
}

// The item count at countAt: above max 4013, then the reply must be
// exactly head + count items long (2004). Checked before anything is copied.
int Items(const u8* reply, long n, long countAt, int max, long head, long itemSize) {
    // The caller must have checked that the reply holds countAt + 2 bytes. With count 3, itemSize
    // 8 and head 4 the reply must be exactly 28 bytes.
    const int count = Le16(reply + countAt);
    if (count > max) throw zv::kErrTooManyItems;
    Exactly(n, head + itemSize * count);
    return count;
}

void CheckCount(int count, int max) {
    if (count < 0 || count > max) throw zv::kErrBadCount;
}

// A request record of a count and its items: the count (at most max, else
// 1003), then that many items.
template <class Record>
void PutItems(Request& r, const Record& record, int max) {
    // Record must have wCount and an items array; the count is checked before any item byte is
    // added.
    CheckCount(record.wCount, max);
    r.U16(record.wCount);
    r.Bytes(record.items, long(sizeof(record.items[0])) * record.wCount);
}

}  // namespace

CModuleRTU::CModuleRTU() = default;

// The object takes ownership of frames and deletes it in the destructor.
CModuleRTU::CModuleRTU(CRTUTCP* frames) : m_pFrames(frames) {}

CModuleRTU::~CModuleRTU() { delete m_pFrames; }

void CModuleRTU::SetByGatewayEnable(bool on) {
    // Without a frame object the gateway settings are silently ignored.
    if (m_pFrames) m_pFrames->SetByGatewayEnable(on);
}

void CModuleRTU::SetByGatewayMacAddress(const u8 address[6]) {
    if (m_pFrames) m_pFrames->SetByGatewayMacAddress(address);
}

int CModuleRTU::DataEncDecrypt(char* bytes, int length) {
    // XOR with a fixed mask, in place; applying it twice restores the input. Returns length so a
    // call can feed Request::Bytes directly.
    for (int i = 0; i < length; ++i) bytes[i] = char(u8(bytes[i]) ^ u8(ZVIO_RTU_ACCOUNT_MASK));
    return length;
}

long CModuleRTU::Exchange(u16 function, const u8* data, long length, u8* reply, long capacity) {
    // Every command fails here with kErrSendRecv when there is no frame object.
    if (m_pFrames == nullptr) throw zv::kErrSendRecv;
    long n = 0;
    // n is the reply length SendCommand reports, at most capacity.
    m_pFrames->SendCommand(function, data, length, reply, capacity, &n);
    return n;
}

void CModuleRTU::Plain(u16 function, const u8* data, long length) {
    u8 reply[kAreaPlain];
    // Replies of these commands are judged only by a zero status word.
    CheckWord(reply, Exchange(function, data, length, reply, sizeof reply));
}

void CModuleRTU::SendCmdByGateway(const u8 address[6], const u8* innerFrame, int innerLength, u8* reply,
                                  int capacity, int& replyLength) {
    if (innerLength < 0) throw zv::kErrBadCount;
    u8 outer[kMaxData];
    // The outer frame is the 6-byte address followed by the inner frame and must fit one frame.
    if (innerLength > kMaxData - 6) throw zv::kErrBadCount;
    std::memcpy(outer, address, 6);
    std::memcpy(outer + 6, innerFrame, size_t(innerLength));
    u8 got[kAreaRecord];
    const long n = Exchange(kFcGateway, outer, 6 + innerLength, got, sizeof got);
    if (n < kGatewayMin) throw zv::kErrBadReply;
    // The reply must echo the address and carry a zero gateway error word, otherwise it is
    // rejected.
    if (std::memcmp(got, address, 6) != 0) throw zv::kErrBadReply;
    if (got[6] != 0 || got[7] != 0) throw zv::kErrBadReply;
    const long count = n - kGatewayMin;
    // Inner data is copied without the inner header and CRC, only when it fits capacity.
    if (count > capacity) throw zv::kErrBadReply;
    std::memcpy(reply, got + kGatewayInner, size_t(count));
    replyLength = int(count);
    static_assert(kGatewayInner - kGatewayHead == kHeaderSize, "inner header after the gateway head");
}

void CModuleRTU::TimeSync(const _SYSTEMTIME& t) {
    Request r;
    // Ten bytes: a leading zero, year word, month, day, hour, minute and second bytes, then the
    // milliseconds word.
    r.U8(0);
    r.U16(t.wYear);
    r.U8(u8(t.wMonth));
    r.U8(u8(t.wDay));
    r.U8(u8(t.wHour));
    r.U8(u8(t.wMinute));
    r.U8(u8(t.wSecond));
    r.U16(t.wMilliseconds);
    Plain(30001, r.data(), r.size());
}

void CModuleRTU::Restart() { Plain(30002, nullptr, 0); }
void CModuleRTU::Reset() { Plain(30003, nullptr, 0); }

void CModuleRTU::CheckDeviceStatus(u8 kind, u8* status) {
    u8 reply[kAreaPlain];
    const long n = Exchange(30004, &kind, 1, reply, sizeof reply);
    CheckWord(reply, n);
    // The status is the fourth byte; the third byte is not read.
    if (n < 4) throw zv::kErrBadReply;
    *status = reply[3];
}

void CModuleRTU::GetFileAttribute(const u8* name, int nameLength, u8 attributes[3]) {
    Request r;
    PutName(r, name, nameLength);
    u8 reply[kAreaFile];
    // Exactly 5 bytes: a status word, then the three attribute bytes copied out.
    Exactly(Exchange(30005, r.data(), r.size(), reply, sizeof reply), 5);
    std::memcpy(attributes, reply + 2, 3);
}

void CModuleRTU::SetFileAttribute(const u8* name, int nameLength, const u8 attributes[3]) {
    Request r;
    // The attributes come before the name here, the reverse of a name-first layout.
    r.Bytes(attributes, 3);
    PutName(r, name, nameLength);
    u8 reply[kAreaFile];
    Exactly(Exchange(30006, r.data(), r.size(), reply, sizeof reply), 2);
}

void CModuleRTU::UpgradeModelInfo(u8 mode, int count, const u32* values, u16* result) {
    CheckCount(count, 0xFFFF);
    Request r;
    r.U8(mode);
    r.U16(u16(count));
    // Ensures all count 32-bit values fit the frame before any is added; count up to 0xFFFF passes
    // the first check only.
    if (count > (kMaxData - r.size()) / 4) throw zv::kErrBadCount;
    for (int i = 0; i < count; ++i) r.U32(values[i]);
    u8 reply[kAreaPlain];
    Exactly(Exchange(30007, r.data(), r.size(), reply, sizeof reply), 2);
    *result = Le16(reply);
}

void CModuleRTU::Calibration(u8 a, u8 b) {
    const u8 data[2] = {a, b};
    Plain(30008, data, 2);
}

void CModuleRTU::WarmReset() { Plain(30009, nullptr, 0); }

void CModuleRTU::IECReset() {
    u8 reply[kAreaPlain];
    // A non-zero status word is thrown as the device's own value.
    ThrowWord(reply, Exchange(30010, nullptr, 0, reply, sizeof reply));
}

void CModuleRTU::IECGetResourceStatus(_IEC_GET_RESOURCE* out) {
    u8 reply[kAreaRecord];
    const long n = Exchange(30011, nullptr, 0, reply, sizeof reply);
    CheckWord(reply, n);
    if (n < 4) throw zv::kErrBadReply;
    // Count at byte 2, items from byte 4; wError stores 0, since CheckWord has passed.
    const int count = Items(reply, n, 2, kMaxLogItems, 4, sizeof(out->items[0]));
    out->wError = Le16(reply);
    out->wCount = u16(count);
    std::memcpy(out->items, reply + 4, sizeof(out->items[0]) * size_t(count));
}

void CModuleRTU::SystemLogGetEnable(_SYSTEM_LOG_GET* out) {
    u8 reply[kAreaRecord];
    const long n = Exchange(30012, nullptr, 0, reply, sizeof reply);
    CheckWord(reply, n);
    if (n < 6) throw zv::kErrBadReply;
    // The three words are stored before the count is checked, so a throw from Items leaves them
    // set in out.
    out->wError = Le16(reply);
    out->wReserved = Le16(reply + 2);
    out->wCount = Le16(reply + 4);
    const int count = Items(reply, n, 4, kMaxLogItems, 6, sizeof(out->items[0]));
    std::memcpy(out->items, reply + 6, sizeof(out->items[0]) * size_t(count));
}

void CModuleRTU::SystemLogSetEnable(const _SYSTEM_LOG_SET& request, _SYSTEM_LOG_SET_RES* out) {
    Request r;
    PutItems(r, request, kMaxLogItems);
    u8 reply[kAreaRecord];
    const long n = Exchange(30013, r.data(), r.size(), reply, sizeof reply);
    CheckWord(reply, n);
    if (n < 6) throw zv::kErrBadReply;  // the three words
    out->wError = Le16(reply);
    out->wReserved = Le16(reply + 2);
    out->wCount = Le16(reply + 4);
    // Each result is a 4-byte value; count at byte 4, results from byte 6.
    const int count = Items(reply, n, 4, kMaxLogItems, 6, sizeof(out->dwResult[0]));
    std::memcpy(out->dwResult, reply + 6, 4 * size_t(count));
}

void CModuleRTU::GetConfigErrors(_CONFIG_ERRORS_DATA* out) {
    u8 reply[kAreaRecord];
    const long n = Exchange(30014, nullptr, 0, reply, sizeof reply);
    // This reply has no status word; its first word is the item count, and a reply under two bytes
    // is reported as not supported.
    if (n < 2) throw zv::kErrNotSupported;
    const int count = Le16(reply);
    if (count > kMaxLogItems) throw zv::kErrTooManyItems;
    // Unlike Items, extra trailing bytes are accepted here.
    if (n < 2 + long(sizeof(out->items[0])) * count) throw zv::kErrBadReply;
    out->wCount = u16(count);
    std::memcpy(out->items, reply + 2, sizeof(out->items[0]) * size_t(count));
}

void CModuleRTU::IECGetResourceStatusByIXL(_IEC_GET_RESOURCE_BY_IXL* out) {
    u8 reply[kAreaRecord];
    const long n = Exchange(30015, nullptr, 0, reply, sizeof reply);
    // A short reply counts as not supported before the status word is judged.
    if (n < 4) throw zv::kErrNotSupported;
    CheckWord(reply, n);
    const int count = Items(reply, n, 2, kMaxLogItems, 4, sizeof(out->items[0]));
    out->wError = 0;
    out->wCount = u16(count);
    std::memcpy(out->items, reply + 4, sizeof(out->items[0]) * size_t(count));
}

void CModuleRTU::LogRetrieveGetFileIndex(const _LOG_RETRIEVE_FILE_INDEX_GET& request,
                                         _LOG_RETRIEVE_FILE_INDEX_GET_RES* out) {
    Request r;
    PutItems(r, request, kMaxIndexItems);
    u8 reply[kAreaRecord];
    const long n = Exchange(30016, r.data(), r.size(), reply, sizeof reply);
    if (n < 4) throw zv::kErrBadReply;
    CheckWord(reply, n);
    // Index items are 4-byte values; at most kMaxIndexItems of them.
    const int count = Items(reply, n, 2, kMaxIndexItems, 4, sizeof(out->dwIndex[0]));
    out->wError = 0;
    out->wCount = u16(count);
    std::memcpy(out->dwIndex, reply + 4, 4 * size_t(count));
}

void CModuleRTU::GetConfigReleaseDate(_CONFIG_RELEASE_DATE_RES* out) {
    u8 reply[kAreaRecord];
    const long n = Exchange(30017, nullptr, 0, reply, sizeof reply);
    ThrowWord(reply, n);
    // Only the bytes that came; the rest of the record is zero.
    const long have = n - 2 < long(sizeof *out) ? n - 2 : long(sizeof *out);
    std::memset(out, 0, sizeof *out);
    std::memcpy(out, reply + 2, size_t(have));
}

void CModuleRTU::RegisterToBootLoader() { Plain(30018, nullptr, 0); }

void CModuleRTU::GetFwUpgradePercentage(u16* value) {
    if (m_pFrames == nullptr) throw zv::kErrSendRecv;
    u8 data[kAreaRecord];
    long n = 0;
    // Receives the device's response data for 30019 without sending a request first.
    m_pFrames->RecvResponseData(30019, data, sizeof data, &n);
    if (n < 2) throw zv::kErrBadReply;
    *value = Le16(data);
    // An acknowledgement is sent only when the second byte of the reply is non-zero.
    if (data[1] != 0) m_pFrames->SendAckResponseData(30019, 0);
}

void CModuleRTU::ReadChannelInfo(u8 selector1, u8 selector2, u16* value, _READ_CHANNEL_STATUS* status) {
    constexpr long kFixed = 13;
    const u8 data[2] = {selector1, selector2};
    u8 reply[kAreaRecord];
    const long n = Exchange(30100, data, 2, reply, sizeof reply);
    // At least 13 fixed bytes before the status word is judged; value is the word at bytes 3 and
    // 4.
    if (n < kFixed) throw zv::kErrBadReply;
    ThrowWord(reply, n);
    // When byte 2 is 1 the status data is left untouched; otherwise every byte past the fixed part
    // is copied.
    if (reply[2] != 1) std::memcpy(status->data, reply + kFixed, size_t(n - kFixed));
    *value = Le16(reply + 3);
}

void CModuleRTU::WriteChannelInfo(u8 mode, int count, const _WRITE_CHANNEL_STATUS* items, u16* results) {
    CheckCount(count, 0xFFFF);
    Request r;
    r.U8(mode);
    r.U16(u16(count));
    r.Bytes(items, long(sizeof(items[0])) * count);
    u8 reply[kAreaRecord];
    const long n = Exchange(30101, r.data(), r.size(), reply, sizeof reply);
    // The reply is one result word per item, exactly 2 * count bytes; results needs count slots.
    Exactly(n, 2L * count);
    Words(reply, count, results);
}

void CModuleRTU::GetFileInfo(const _PGM_GET_FILE_INFO_REQ& q, _PGM_GET_FILE_INFO_ACK* ack) {
    Request r;
    r.U8(q.byMode);
    r.U8(q.byFlag);
    r.U32(q.dwLength);
    PutName(r, q.pName, q.byNameLength);
    u8 reply[kAreaFileInfo];
    // The reply must be exactly the size of the ack record and is copied raw.
    Exactly(Exchange(30202, r.data(), r.size(), reply, sizeof reply), long(sizeof *ack));
    std::memcpy(ack, reply, sizeof *ack);
}

void CModuleRTU::UploadFileToDevice(const _PGM_UPLOAD_FILE_TO_DEVICE_REQ& q, u16* ack) {
    Request r;
    r.U8(q.byMode);
    r.U8(q.byFlag);
    r.U32(q.dwOffset);
    r.U16(q.wChunkLength);
    PutName(r, q.pName, q.byNameLength);
    // wChunkLength bytes are read from pChunk after the name; a chunk that overflows the frame is
    // rejected by Request.
    r.Bytes(q.pChunk, q.wChunkLength);
    u8 reply[kAreaRecord];
    const long n = Exchange(30203, r.data(), r.size(), reply, sizeof reply);
    if (n < 2) throw zv::kErrBadReply;
    *ack = Le16(reply);
    // A non-zero ack word is stored and then thrown as the error code.
    if (*ack != 0) throw int(*ack);
}

bool zvrtu::TakeDownloadReply(DownloadState* state, const u8* reply, long n, _PGM_DOWNLOAD_FILE_FROM_DEVICE_ACK* ack,
                              ZVRTU_PROGRESS_CALLBACK progress) {
    // Reads one download reply into ack and state, and returns true when the download is complete.
    if (n < kDownloadHead) throw zv::kErrBadReply;
    ack->wStatus = Le16(reply);
    ack->byMode = reply[2];
    ack->wChunkLength = Le16(reply + 3);
    if (ack->wStatus != 0) throw int(ack->wStatus);
    const u32 chunk = ack->wChunkLength;
    // The announced chunk must fit in the bytes that actually came after the 5-byte head.
    if (chunk > u32(n - kDownloadHead)) throw zv::kErrBadReply;
    // A busy reply carries no data: offset and collected stay unchanged, but progress is still
    // reported.
    const bool busy = ack->byMode == kModeBusy;
    if (!busy) {
        if (chunk > state->size - state->offset) throw zv::kErrBadReply;  // beyond the announced size
        // A zero chunk is accepted only at the announced end, where it ends the transfer.
        if (chunk == 0 && state->offset < state->size) throw zv::kErrBadReply;  // ended early
        try {
            ack->pData->insert(ack->pData->end(), reply + kDownloadHead, reply + kDownloadHead + chunk);
        } catch (const std::bad_alloc&) {
            // Running out of memory while appending to pData is reported as a bad reply.
            throw zv::kErrBadReply;
        }
        state->collected += chunk;
        state->offset += chunk;
    }
    // Progress report: 1 when this reply carried data, then the percentage from TransferPercent.
    u8 report[2] = {u8(chunk != 0 ? 1 : 0), TransferPercent(state->collected, state->size)};
    if (progress) progress(report, 2);
    // collected counts only this call's bytes, so a resumed download ends on the zero chunk: size
    // 100 from offset 40 reaches offset 100 with collected 60, and the next reply's zero chunk
    // ends it.
    return !busy && (state->collected >= state->size || chunk == 0);
}

void CModuleRTU::DownloadFileFromDevice(const _PGM_DOWNLOAD_FILE_FROM_DEVICE_REQ& q,
                                        _PGM_DOWNLOAD_FILE_FROM_DEVICE_ACK* ack, const _PGM_GET_FILE_INFO_ACK& info,
                                        ZVRTU_PROGRESS_CALLBACK progress) {
    using Clock = std::chrono::steady_clock;
    // Starting beyond the file size is rejected so size - offset never wraps.
    if (q.dwOffset > info.dwFileSize) throw zv::kErrBadReply;
    zvrtu::DownloadState state = {info.dwFileSize, q.dwOffset, 0};
    bool busy = false;
    Clock::time_point busySince;
    // The busy limit is the frame object's time-out in milliseconds.
    const auto busyLimit = std::chrono::milliseconds(m_pFrames ? m_pFrames->Timeout() : 0);
    u8 reply[kAreaRecord];
    for (;;) {
        Request r;
        r.U8(q.byMode);
        r.U8(q.byFlag);
        // Each request asks for the chunk at the current offset, which advances only on non-busy
        // replies.
        r.U32(state.offset);
        r.U16(q.wChunkSize);
        PutName(r, q.pName, q.byNameLength);
        const long n = Exchange(30204, r.data(), r.size(), reply, sizeof reply);
        if (zvrtu::TakeDownloadReply(&state, reply, n, ack, progress)) return;
        if (ack->byMode != kModeBusy) {
            busy = false;
            continue;
        }
        // Neither advances nor ends; a run longer than the time-out fails.
        const Clock::time_point now = Clock::now();
        // The busy clock starts at the first busy reply of a run and is reset by any non-busy
        // reply.
        if (!busy) busySince = now;
        busy = true;
        if (now - busySince > busyLimit) throw zv::kErrBadReply;
        // poll with no descriptors only sleeps for 10 ms before the next request.
        poll(nullptr, 0, kBusyPauseMs);
    }
}

void CModuleRTU::DeleteFileAndFolder(const u8* name, int nameLength) {
    Request r;
    PutName(r, name, nameLength);
    u8 reply[kAreaFile];
    Exactly(Exchange(30205, r.data(), r.size(), reply, sizeof reply), 2);
}

// function is chosen by the caller, so one routine serves several account commands with the same
// layout.
void CModuleRTU::VerifyWriteAccountInfo(u16 function, const _PGM_VERIFY_WRITE_ACCOUNT_REQ& q, u16* ack) {
    Request r;
    r.U8(q.byFormat);
    r.U8(q.byNameLength);
    r.U8(q.byPasswordLength);
    if (q.byFormat == 2) {
        // Masked copies in 65-byte fields; longer values do not fit them.
        if (q.byNameLength > kAccountField || q.byPasswordLength > kAccountField) throw zv::kErrBadCount;
        char name[kAccountField], password[kAccountField];
        std::memcpy(name, q.pName, q.byNameLength);
        std::memcpy(password, q.pPassword, q.byPasswordLength);
        r.Bytes(name, DataEncDecrypt(name, q.byNameLength));
        r.Bytes(password, DataEncDecrypt(password, q.byPasswordLength));
    } else {
        r.Bytes(q.pName, q.byNameLength);
        r.Bytes(q.pPassword, q.byPasswordLength);
    }
    u8 reply[kAreaPlain];
    Exactly(Exchange(function, r.data(), r.size(), reply, sizeof reply), 2);
    *ack = Le16(reply);
    // A non-zero ack word is stored and thrown as the error code.
    if (*ack != 0) throw int(*ack);
}

void CModuleRTU::ReadAccountInfo(u8 request, u16* count, _GET_USER_NAME_PWD* accounts) {
    u8 reply[kAreaRecord];
    const long n = Exchange(30401, &request, 1, reply, sizeof reply);
    if (n < 4) throw zv::kErrBadReply;
    ThrowWord(reply, n);
    // Reply layout: status word, format byte, total entry count, then per entry a name length, a
    // password length, the name and the password.
    const u8 format = reply[2];
    const int total = reply[3];
    // At most 32 entries are unpacked, yet *count reports the total the device announced.
    const int unpack = total < kMaxAccounts ? total : kMaxAccounts;
    long at = 4;
    for (int i = 0; i < unpack; ++i) {
        if (at + 2 > n) throw zv::kErrBadReply;
        const int nameLength = reply[at], passwordLength = reply[at + 1];
        // Each length is limited to the 65-byte fields, and the entry must fit the bytes received.
        if (nameLength > kAccountField || passwordLength > kAccountField) throw zv::kErrBadReply;
        if (at + 2 + nameLength + passwordLength > n) throw zv::kErrBadReply;
        _USER_NAME_PWD& e = accounts->entries[i];
        e.byNameLength = u8(nameLength);
        e.byPasswordLength = u8(passwordLength);
        std::memcpy(e.szName, reply + at + 2, size_t(nameLength));
        std::memcpy(e.szPassword, reply + at + 2 + nameLength, size_t(passwordLength));
        // Format 2 entries arrive masked and are unmasked in place.
        if (format == 2) {
            DataEncDecrypt(e.szName, nameLength);
            DataEncDecrypt(e.szPassword, passwordLength);
        }
        at += 2 + nameLength + passwordLength;
    }
    *count = u16(total);
}

void CModuleRTU::SendCmdDirectly(u16 function, const u8* data, int length, u8* reply, int* replyLength) {
    // reply must have room for a whole reply of up to kAreaRecord bytes.
    if (length < 0 || length > kMaxData) throw zv::kErrBadCount;
    u8 got[kAreaRecord];
    const long n = Exchange(function, data, length, got, sizeof got);
    if (n < 2) throw zv::kErrFunctionNotSupport;
    // The reply is copied out before its status word is judged, so callers see it even when an
    // error is thrown.
    std::memcpy(reply, got, size_t(n));
    *replyLength = int(n);
    const u16 word = Le16(got);
    if (word == 0) return;
    if (word == kWordNotSupported) throw zv::kErrFunctionNotSupport;
    if (word == kWordDeployMode) throw zv::kErrInDeployMode;
    throw zv::kErrBadReply;
}

void CModuleRTU::LocateDevice(u8 value) { Plain(30600, &value, 1); }

void CModuleRTU::SetNetworkSetting(u8 mode, int count, const _SET_NETWORK_SETTING* items, u16* ack) {
    Request r;
    r.U8(mode);
    // Only mode 0 carries the settings items; other modes send the mode byte alone.
    if (mode == 0) {
        if (count < 0) throw zv::kErrBadCount;
        for (int i = 0; i < count; ++i) {
            r.U8(items[i].byId);
            r.U8(items[i].byLength);
            r.Bytes(items[i].pValue, items[i].byLength);
        }
    }
    u8 reply[kAreaPlain];
    // The ack word is returned, not thrown.
    Exactly(Exchange(30601, r.data(), r.size(), reply, sizeof reply), 2);
    *ack = Le16(reply);
}

void CModuleRTU::SetStringSetting(int count, const _SET_STRING_SETTING* items, u16* results) {
    // At most 255 items, as the count travels in one byte.
    CheckCount(count, kMaxStringSettings);
    Request r;
    r.U8(u8(count));
    for (int i = 0; i < count; ++i) {
        r.U8(items[i].byId);
        r.U8(items[i].byLength);
        r.Bytes(items[i].pValue, items[i].byLength);
    }
    u8 reply[kAreaRecord];
    const long n = Exchange(30602, r.data(), r.size(), reply, sizeof reply);
    Exactly(n, 2L * count);
    Words(reply, count, results);
}

void CModuleRTU::SendClientTypeToDevice(u8 type) {
    u8 reply[kAreaPlain];
    ThrowWord(reply, Exchange(30604, &type, 1, reply, sizeof reply));
}

void CModuleRTU::ClearMemory(u8 value) { Plain(30606, &value, 1); }

void CModuleRTU::CheckDeviceMACExist(const _GATEWAY_CHECK_DEVICE_MAC_EXIST& mac,
                                     _GATEWAY_CHECK_DEVICE_MAC_EXIST_RES* out) {
    u8 reply[kAreaPlain];
    const long n = Exchange(30701, mac.byMAC, 6, reply, sizeof reply);
    if (n < 2) throw zv::kErrBadReply;
    // The first two reply bytes are copied raw as the result, with no status word check.
    std::memcpy(out->byResult, reply, 2);
}
