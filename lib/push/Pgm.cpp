// PGM devices on the tag-data listener: frames of version 0x0200 with a
// CRC-16, answered one by one; the device's information and tag list kept
// per connection; one record queued per event; the directory of the
// devices and their tags, and the tag writes towards a device.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/QiraIO.h"
#include "core/RtuCrc.h"
#include "core/zv_export.h"
#include "push/PushThreads.h"
#include "push/SockEIOTagData.h"
#include "zvio.h"

namespace {

constexpr u16 kVersion = 0x0200;
constexpr size_t kHeader = 12;       // magic, version, length, sequence, function code
constexpr size_t kCrc = 2;
constexpr u16 kLengthExtra = 8;      // frame size = length field + 8
constexpr u16 kDone = 10000;
constexpr u16 kNotSupported = 9999;
constexpr u16 kFcDeviceInfo = 0;
constexpr u16 kFcHeartbeat = 1;
constexpr u16 kFcHeartbeatChange = 2;
constexpr u16 kFcWriteAck = 10000;
constexpr u16 kFcAdd = 10001;
constexpr u16 kFcDelete = 10002;
constexpr u16 kFcUpdate = 10003;
constexpr u16 kFcValues = 10004;
constexpr u16 kFcWrite = 10005;
constexpr u16 kFcDeleteAll = 10006;
constexpr u16 kFcLost = 60001;
constexpr u8 kResultDone = 0;
constexpr u8 kResultName = 0x82;     // name exists (add) or is missing
constexpr u8 kResultRefused = 0x83;  // type or state refused, item left open
constexpr u8 kMaxState = 2;
constexpr u16 kTypeBool = 1, kTypeWord = 2, kTypeString = 6;
constexpr size_t kAckItem = 8;
constexpr size_t kMaxName = 255;
constexpr size_t kMaxText = 254;
constexpr size_t kMaxItem = 514;     // name length, name, type, STRING value
// Function code, item count and one result byte per item after the header:
// the most items whose reply length (size - 8) still fits 16 bits.
constexpr u16 kMaxReplyItems = u16(0xFFFF - (kHeader + 4 + kCrc - kLengthExtra));
constexpr u32 kDefaultSendMs = 30000;
constexpr u32 kMsPerSecond = 1000;
constexpr int kYearBase = 1900;
const char kMagic[4] = {'D', 'A', 'C', '?'};

class Guard {
public:
    explicit Guard(pthread_mutex_t* m) : m_m(m) {
        if (m_m != nullptr) pthread_mutex_lock(m_m);
    }
    ~Guard() {
        if (m_m != nullptr) pthread_mutex_unlock(m_m);
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    pthread_mutex_t* m_m;
};

using TableLock = std::lock_guard<std::mutex>;

u16 Le16(const u8* p) { return u16(p[0] | p[1] << 8); }
u32 Le32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }
void Put16(u8* p, u16 v) {
    p[0] = u8(v);
    p[1] = u8(v >> 8);
}

// The entry's tag mutex of a registered connection, else none: taken
// after the tag-list mutex whenever the directory may read what changes.
pthread_mutex_t* EntryMutex(CSockEIOTagData& c) {
    return c.m_bRegistered ? &c.m_pIO->m_ActiveDev[c.m_wSlot].TagMutex : nullptr;
}

// Appends a copy of the connection's record to its PGM queue and drops the
// oldest beyond the queue size. Under the entry's tag mutex.
void Enqueue(CSockEIOTagData& c) {
    c.m_lstPGMQueue.push_back(new _PGM_STRUCT(*c.m_pPGMRecord));
    while (c.m_lstPGMQueue.size() > c.m_pIO->m_wQueueSize) {
        delete c.m_lstPGMQueue.front();
        c.m_lstPGMQueue.pop_front();
    }
    c.m_bPending = 1;
}

void EnqueueLocked(CSockEIOTagData& c) {
    if (!c.m_bRegistered) return;
    {
        Guard tag(EntryMutex(c));
        Enqueue(c);
    }
    zv::WakePush(*c.m_pIO, zv::kWakeDelivery);
}

// Reads the fields of one item in order; every field must end before the
// frame's CRC. Fit() turns false at the first field that does not.
class Reader {
public:
    Reader(const u8* p, const u8* end) : m_p(p), m_end(end) {}
    bool Take(size_t n, const u8** out) {
        if (!m_ok || size_t(m_end - m_p) < n) return m_ok = false;
        *out = m_p;
        m_p += n;
        return true;
    }
    bool Byte(u8* v) {
        const u8* p;
        if (!Take(1, &p)) return false;
        *v = *p;
        return true;
    }
    bool Word(u16* v) {
        const u8* p;
        if (!Take(2, &p)) return false;
        *v = Le16(p);
        return true;
    }
    // A length byte and that many characters.
    bool Text(const u8** s, u8* n) { return Byte(n) && Take(*n, s); }
    // A value of a tag type; 1003 for a type outside 1 to 6.
    bool Value(u16 type, const u8** v, size_t* n) {
        static const u8 kSizes[] = {0, 1, 2, 4, 4, 4};
        if (type == 0 || type > kTypeString) throw zv::kErrBadCount;
        if (type == kTypeString) {
            u8 len;
            if (!Text(v, &len)) return false;
            *n = len;
            return true;
        }
        *n = kSizes[type];
        return Take(*n, v);
    }
    bool Fit() const { return m_ok; }
    const u8* At() const { return m_p; }

private:
    const u8* m_p;
    const u8* m_end;
    bool m_ok = true;
};

void CopyText(char* dst, const u8* src, size_t n) {
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

void StoreValue(_PGM_STRUCT& r, u16 type, const u8* v, size_t n) {
    std::memset(r.byValue, 0, sizeof r.byValue);
    std::memcpy(r.byValue, v, n);
    if (type == kTypeBool) r.byValue[0] = r.byValue[0] != 0;
    r.wType = type;
}

void StoreTime(_PGM_STRUCT& r, const u8* t) {
    r.wYear = u16(t[0] + kYearBase);
    r.byMonth = t[1];
    r.byDay = t[2];
    r.byHour = t[3];
    r.byMinute = t[4];
    r.bySecond = t[5];
}

_PGM_TAG_INFO* FindTag(CSockEIOTagData& c, const char* name) {
    for (_PGM_TAG_INFO* t : c.m_lstTags)
        if (std::strcmp(t->szName, name) == 0) return t;
    return nullptr;
}

// The item count of an item frame at offset at; 4011 when the frame ends
// before it. The count may announce more items than the frame holds: those
// in the frame are processed. Where a reply carries one result byte per
// announced item, a count whose reply would not fit the length field is
// refused with 4011 as well.
u16 ItemCount(const CSockEIOTagData& c, const u8* frame, size_t at, bool replied) {
    if (at + 2 + kCrc > c.m_wFrameLength) throw zv::kErrNoExpansionBus;
    const u16 n = Le16(frame + at);
    if (replied && n > kMaxReplyItems) throw zv::kErrNoExpansionBus;
    return n;
}

// Idle limit from a heartbeat interval in seconds: interval * 1000 +
// tolerance, saturating; 0 for interval 0 (no limit).
void SetIdleLimit(CSockEIOTagData& c, u32 seconds) {
    if (seconds == 0) {
        c.m_dwIdleLimit = 0;
        return;
    }
    const unsigned long long ms = (unsigned long long)seconds * kMsPerSecond + c.m_pIO->m_dwToleranceTimeout;
    c.m_dwIdleLimit = u32(std::min<unsigned long long>(ms, 0xFFFFFFFFull));
}

// Builds and sends one reply: header with the sequence and status, the
// data, the CRC.
void Reply(CSockEIOTagData& c, u16 seq, u16 status, const u8* data, size_t n) {
    const size_t size = kHeader + n + kCrc;
    std::vector<u8> buffer(size);
    u8* out = buffer.data();
    std::memcpy(out, kMagic, sizeof kMagic);
    Put16(out + 4, kVersion);
    Put16(out + 6, u16(size - kLengthExtra));
    Put16(out + 8, seq);
    Put16(out + 10, status);
    std::memcpy(out + kHeader, data, n);
    CQiraIO::modbus_rtu_crc16(out, unsigned(size - kCrc), out + size - 2, out + size - 1);
    c.SendCommand(reinterpret_cast<const char*>(out), long(size));
}

bool SameDevice(const CSockEIOTagData& a, const CSockEIOTagData& b) {
    return CQiraIO::CompareMACAddr(const_cast<u8*>(a.m_byMAC), const_cast<u8*>(b.m_byMAC)) &&
           CQiraIO::CompareDeviceName(const_cast<char*>(a.m_szDeviceName), const_cast<char*>(b.m_szDeviceName));
}

// Registration. c takes the lowest free entry (both connections none, no
// replacement under way) or, when none is free, the entry of the live
// connection of the same MAC and name that it replaces, with that
// connection's queued records. The device's live connections are told
// to end, their entries marked as being replaced unless c takes them over,
// and their sockets shut down so that they leave at once: at most one live
// entry per device exists at any moment. 4001, with nothing changed, when
// c finds no entry. An entry taken over is taken under its tag mutex.
void Register(CSockEIOTagData& c) {
    CQiraIO& io = *c.m_pIO;
    int held = -1;  // the entry whose tag mutex is held
    for (;;) {
        Guard tag(held < 0 ? nullptr : &io.m_ActiveDev[held].TagMutex);
        CSockEIOTagData* prev = nullptr;
        {
            TableLock table(io.m_TableMutex);
            int slot = -1, own = -1;
            for (int i = 0; i < zv::kActiveDevSlots; ++i) {
                const _ACTIVE_DEV_SLOT& e = io.m_ActiveDev[i];
                const CSockEIOTagData* t = e.pTagData;
                if (t == nullptr) {
                    if (slot < 0 && e.pModbus == nullptr && !e.bReplacing) slot = i;
                } else if (t != &c && t->m_bAlive && !e.bReplacing && e.bPGM && SameDevice(*t, c)) {
                    own = i;
                }
            }
            if (slot < 0) slot = own;
            if (slot < 0) throw zv::kErrUnknownModel;
            if (slot == own && slot != held) {
                held = slot;
                continue;
            }
            prev = c.TakeEntry(slot, true, SameDevice);
        }
        // The older connection is still in memory: it leaves, and is
        // deleted, only under this tag mutex.
        if (prev != nullptr) c.TakeRecords(*prev);
        break;
    }
    zv::WakePush(io);
}

// Results for the announced items that were not processed.
void LeaveOpen(u8* results, u16 done, u16 count) {
    std::fill(results + done, results + count, kResultRefused);
}

// The items of an add, update, delete or value frame, in order: parse
// reads one into the record (false when it does not fit: processing stops
// and the items left get 0x83); apply gives its result under the tag-list
// mutex and, once registered, the entry's tag mutex, under which a done
// item's record is queued.
template <class Parse, class Apply>
void ForEachItem(CSockEIOTagData& c, u8* frame, u8* results, u16* count, Parse parse, Apply apply) {
    const u16 n = ItemCount(c, frame, kHeader, true);
    *count = n;
    std::memcpy(c.m_pPGMRecord, frame, kHeader);
    Reader r(frame + kHeader + 2, frame + c.m_wFrameLength - kCrc);
    u16 done = 0;
    for (; done < n && parse(r); ++done) {
        Guard list(&c.m_TagListMutex);
        Guard tag(EntryMutex(c));
        results[done] = apply();
        if (results[done] == kResultDone && c.m_bRegistered) Enqueue(c);
    }
    LeaveOpen(results, done, n);
    if (c.m_bRegistered) zv::WakePush(*c.m_pIO, zv::kWakeDelivery);
}

// Whether entry e holds a live device with this MAC and name. Under the
// table lock.
bool MatchesLocked(const _ACTIVE_DEV_SLOT& e, const u8* mac, const char* name, bool needPGM) {
    CSockEIOTagData* t = e.pTagData;
    return t != nullptr && t->m_bAlive && !e.bReplacing && (!needPGM || e.bPGM == 1) &&
           CQiraIO::CompareMACAddr(const_cast<u8*>(mac), t->m_byMAC) &&
           CQiraIO::CompareDeviceName(const_cast<char*>(name), t->m_szDeviceName);
}

// The entry's connection when it matches, else null; takes the table lock.
// With the entry's tag mutex held, the connection stays in the entry until
// the mutex is let go.
CSockEIOTagData* Matches(CQiraIO& io, const _ACTIVE_DEV_SLOT& e, const u8* mac, const char* name, bool needPGM) {
    TableLock table(io.m_TableMutex);
    return MatchesLocked(e, mac, name, needPGM) ? e.pTagData : nullptr;
}

// The last entry that matches, or -1.
int LastMatch(CQiraIO& io, const char* mac, const char* name) {
    int found = -1;
    for (int i = 0; i < zv::kActiveDevSlots; ++i) {
        _ACTIVE_DEV_SLOT& e = io.m_ActiveDev[i];
        if (Matches(io, e, reinterpret_cast<const u8*>(mac), name, true) != nullptr) found = i;
    }
    return found;
}

}  // namespace

void CQiraIO::modbus_rtu_crc16(unsigned char* data, unsigned int length, unsigned char* first,
                               unsigned char* second) {
    ::modbus_rtu_crc16(data, length, first, second);
}

bool CQiraIO::CompareDeviceName(char* a, char* b) { return std::strcmp(a, b) == 0; }

void CQiraIO::PGMCnvLocalTime(_PGM_STRUCT* record) {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    record->wYear = u16(t.tm_year + kYearBase);
    record->byMonth = u8(t.tm_mon + 1);
    record->byDay = u8(t.tm_mday);
    record->byHour = u8(t.tm_hour);
    record->byMinute = u8(t.tm_min);
    record->bySecond = u8(t.tm_sec);
}

void CQiraIO::ACTTAG_PGM_CnvDeviceInfoTag(int, unsigned char* frame, unsigned short length, _PGM_STRUCT* record) {
    Reader r(frame + kHeader, frame + length - kCrc);
    const u8 *mac, *ip, *name, *hb;
    u8 n;
    if (!r.Take(6, &mac) || !r.Take(4, &ip) || !r.Text(&name, &n) || !r.Take(4, &hb)) throw zv::kErrNoExpansionBus;
    std::memcpy(record, frame, kHeader);
    std::memcpy(record->byMAC, mac, sizeof record->byMAC);
    std::memcpy(&record->dwIP, ip, sizeof record->dwIP);
    CopyText(record->szDeviceName, name, n);
    record->dwHeartbeat = Le32(hb);
}

void CQiraIO::ACTTAG_PGM_CnvHeartbeatTag(int, unsigned char* frame, unsigned short, _PGM_STRUCT* record) {
    std::memcpy(record, frame, kHeader);
}

void CQiraIO::ACTTAG_PGM_CnvDeleteAllTag(int, unsigned char* frame, unsigned short, _PGM_STRUCT* record) {
    std::memcpy(record, frame, kHeader);
}

void CQiraIO::ACTTAG_PGM_CnvUpdateHeartbeatTag(int, unsigned char* frame, unsigned short length,
                                               _PGM_STRUCT* record) {
    Reader r(frame + kHeader, frame + length - kCrc);
    const u8* hb;
    if (!r.Take(4, &hb)) throw zv::kErrNoExpansionBus;
    std::memcpy(record, frame, kHeader);
    record->dwHeartbeat = Le32(hb);
}

void CQiraIO::ACTTAG_PGM_CnvAddUpdateTag(unsigned char* frame, unsigned char* results, unsigned short* count,
                                        void* connection) {
    CSockEIOTagData& c = *static_cast<CSockEIOTagData*>(connection);
    _PGM_STRUCT& rec = *c.m_pPGMRecord;
    const bool add = Le16(frame + 10) == kFcAdd;
    u16 type = 0;
    u8 state = 0;
    auto parse = [&](Reader& r) {
        const u8 *name, *text1, *text2, *value, *time, *word;
        u8 nameLen, len1, len2;
        size_t valueLen;
        if (!r.Text(&name, &nameLen) || !r.Text(&text1, &len1) || !r.Word(&type) ||
            !r.Value(type, &value, &valueLen) || !r.Text(&text2, &len2) || !r.Take(6, &time) || !r.Byte(&state) ||
            !r.Take(2, &word))
            return false;
        CopyText(rec.szTagName, name, nameLen);
        CopyText(rec.szText1, text1, len1);
        StoreValue(rec, type, value, valueLen);
        CopyText(rec.szText2, text2, len2);
        StoreTime(rec, time);
        rec.byState = state;
        rec.wWord = Le16(word);
        return true;
    };
    auto apply = [&] {
        _PGM_TAG_INFO* t = FindTag(c, rec.szTagName);
        if (add) {
            if (t != nullptr) return kResultName;
            if (state > kMaxState) return kResultRefused;
            auto* info = new _PGM_TAG_INFO();
            std::memcpy(info->szName, rec.szTagName, sizeof info->szName);
            info->wType = type;
            info->byState = state;
            info->wWord = rec.wWord;
            c.m_lstTags.push_back(info);
            return kResultDone;
        }
        if (t == nullptr) return kResultName;
        if (t->wType != type || state > kMaxState) return kResultRefused;
        t->byState = state;
        t->wWord = rec.wWord;
        return kResultDone;
    };
    ForEachItem(c, frame, results, count, parse, apply);
}

void CQiraIO::ACTTAG_PGM_CnvDeleteTag(unsigned char* frame, unsigned char* results, unsigned short* count,
                                     void* connection) {
    CSockEIOTagData& c = *static_cast<CSockEIOTagData*>(connection);
    _PGM_STRUCT& rec = *c.m_pPGMRecord;
    auto parse = [&](Reader& r) {
        const u8* name;
        u8 nameLen;
        if (!r.Text(&name, &nameLen)) return false;
        CopyText(rec.szTagName, name, nameLen);
        return true;
    };
    auto apply = [&] {
        auto it = std::find_if(c.m_lstTags.begin(), c.m_lstTags.end(),
                               [&](const _PGM_TAG_INFO* t) { return std::strcmp(t->szName, rec.szTagName) == 0; });
        if (it == c.m_lstTags.end()) return kResultName;
        delete *it;
        c.m_lstTags.erase(it);
        return kResultDone;
    };
    ForEachItem(c, frame, results, count, parse, apply);
}

void CQiraIO::ACTTAG_PGM_CnvUpdateValueTag(unsigned char* frame, unsigned char* results, unsigned short* count,
                                          void* connection) {
    CSockEIOTagData& c = *static_cast<CSockEIOTagData*>(connection);
    _PGM_STRUCT& rec = *c.m_pPGMRecord;
    u16 type = 0;
    auto parse = [&](Reader& r) {
        const u8 *name, *value, *time;
        u8 nameLen;
        size_t valueLen;
        if (!r.Text(&name, &nameLen) || !r.Word(&type) || !r.Value(type, &value, &valueLen) || !r.Take(6, &time))
            return false;
        CopyText(rec.szTagName, name, nameLen);
        StoreValue(rec, type, value, valueLen);
        StoreTime(rec, time);
        return true;
    };
    auto apply = [&] {
        const _PGM_TAG_INFO* t = FindTag(c, rec.szTagName);
        return t == nullptr ? kResultName : t->wType != type ? kResultRefused : kResultDone;
    };
    ForEachItem(c, frame, results, count, parse, apply);
}

void CQiraIO::ACTTAG_PGM_CnvWriteTagAckTag(unsigned char* frame, void* connection) {
    CSockEIOTagData& c = *static_cast<CSockEIOTagData*>(connection);
    _PGM_STRUCT& rec = *c.m_pPGMRecord;
    const u16 n = ItemCount(c, frame, kHeader + 2, false);
    std::memcpy(&rec, frame, kHeader);
    Reader r(frame + kHeader + 4, frame + c.m_wFrameLength - kCrc);
    for (u16 done = 0; done < n; ++done) {
        const u8* item;
        if (!r.Take(kAckItem, &item)) break;
        rec.byResult = item[0];
        StoreTime(rec, item + 1);
        rec.byState = item[7];
        EnqueueLocked(c);
    }
}

void CQiraIO::ACTTAG_PGM_CnvHBTimeoutTag(void* connection) {
    CSockEIOTagData& c = *static_cast<CSockEIOTagData*>(connection);
    if (c.m_pPGMRecord == nullptr) c.m_pPGMRecord = new _PGM_STRUCT();
    Put16(reinterpret_cast<u8*>(&c.m_pPGMRecord->wFunction), kFcLost);
    PGMCnvLocalTime(c.m_pPGMRecord);
}

void CQiraIO::ACTTAG_PGM_ConnectionLost(CSockEIOTagData& c) {
    ACTTAG_PGM_CnvHBTimeoutTag(&c);
    for (_PGM_STRUCT* r : c.m_lstPGMQueue) delete r;
    c.m_lstPGMQueue.clear();
    Enqueue(c);
}

void CQiraIO::ACTTAG_PGM_Frame(CSockEIOTagData& c, const u8* in, u16 size) {
    u8* frame = const_cast<u8*>(in);
    u8 first, second;
    modbus_rtu_crc16(frame, unsigned(size - kCrc), &first, &second);
    if (first != frame[size - 2] || second != frame[size - 1]) throw zv::kErrUnknownModel;
    if (c.m_pPGMRecord == nullptr) c.m_pPGMRecord = new _PGM_STRUCT();
    _PGM_STRUCT& rec = *c.m_pPGMRecord;
    const u16 seq = Le16(frame + 8);
    const u16 fc = Le16(frame + 10);
    u8 data[3];
    Put16(data, fc);
    data[2] = 0;
    switch (fc) {
        case kFcDeviceInfo: {
            ACTTAG_PGM_CnvDeviceInfoTag(c.m_nSocket, frame, size, &rec);
            {
                Guard list(&c.m_TagListMutex);
                Guard tag(EntryMutex(c));
                TableLock table(c.m_pIO->m_TableMutex);
                std::memcpy(c.m_byMAC, rec.byMAC, sizeof c.m_byMAC);
                c.m_dwIP = rec.dwIP;
                std::memcpy(c.m_szDeviceName, rec.szDeviceName, sizeof c.m_szDeviceName);
            }
            SetIdleLimit(c, rec.dwHeartbeat);
            Reply(c, seq, kDone, data, 3);
            if (!c.m_bRegistered) Register(c);
            break;
        }
        case kFcHeartbeat:
            ACTTAG_PGM_CnvHeartbeatTag(c.m_nSocket, frame, size, &rec);
            Reply(c, seq, kDone, data, 2);
            break;
        case kFcHeartbeatChange:
            ACTTAG_PGM_CnvUpdateHeartbeatTag(c.m_nSocket, frame, size, &rec);
            SetIdleLimit(c, rec.dwHeartbeat);
            Reply(c, seq, kDone, data, 3);
            break;
        case kFcWriteAck: ACTTAG_PGM_CnvWriteTagAckTag(frame, &c); return;
        case kFcAdd:
        case kFcUpdate:
        case kFcDelete:
        case kFcValues: {
            // Function code, item count, a result byte per announced item.
            std::vector<u8> out(4 + size_t(ItemCount(c, frame, kHeader, true)));
            u8* results = out.data() + 4;
            u16 n = 0;
            if (fc == kFcDelete) ACTTAG_PGM_CnvDeleteTag(frame, results, &n, &c);
            else if (fc == kFcValues) ACTTAG_PGM_CnvUpdateValueTag(frame, results, &n, &c);
            else ACTTAG_PGM_CnvAddUpdateTag(frame, results, &n, &c);
            Put16(out.data(), fc);
            Put16(out.data() + 2, n);
            Reply(c, seq, kDone, out.data(), size_t(n) + 4);
            return;
        }
        case kFcDeleteAll: {
            ACTTAG_PGM_CnvDeleteAllTag(c.m_nSocket, frame, size, &rec);
            {
                Guard list(&c.m_TagListMutex);
                Guard tag(EntryMutex(c));
                for (_PGM_TAG_INFO* t : c.m_lstTags) delete t;
                c.m_lstTags.clear();
            }
            Reply(c, seq, kDone, data, 3);
            break;
        }
        default: Reply(c, seq, kNotSupported, data, 2); break;
    }
    EnqueueLocked(c);
}

void CQiraIO::ACTTAG_ListDevs_PGM(u16* count) {
    std::lock_guard<std::mutex> lock(m_PGMListMutex);
    u16 n = 0;
    TableLock table(m_TableMutex);
    for (_ACTIVE_DEV_SLOT& e : m_ActiveDev) {
        const CSockEIOTagData* t = e.pTagData;
        if (t == nullptr || !t->m_bAlive || e.bReplacing || e.bPGM != 1) continue;
        _PGM_DEV_INFO rec;
        rec.dwIP = t->m_dwIP;
        std::memcpy(rec.byMAC, t->m_byMAC, sizeof rec.byMAC);
        std::memcpy(rec.szName, t->m_szDeviceName, sizeof rec.szName);
        std::memcpy(m_pPGMDevs + sizeof rec * n, &rec, sizeof rec);
        ++n;
    }
    *count = n;
}

void CQiraIO::ACTTAG_GetDevsInfo_PGM(u16 count, char* out) {
    std::lock_guard<std::mutex> lock(m_PGMListMutex);
    const size_t n = std::min<size_t>(count, zv::kActiveDevSlots);
    std::memcpy(out, m_pPGMDevs, n * sizeof(_PGM_DEV_INFO));
}

void CQiraIO::ACTTAG_ListTags_PGM(char* mac, char* name, u16* count) {
    *count = 0;
    for (_ACTIVE_DEV_SLOT& e : m_ActiveDev) {
        Guard tag(&e.TagMutex);
        const CSockEIOTagData* t = Matches(*this, e, reinterpret_cast<u8*>(mac), name, true);
        if (t != nullptr) *count = u16(t->m_lstTags.size());
    }
}

void CQiraIO::ACTTAG_GetTagsInfo_PGM(char* mac, char* name, u16 count, char* out) {
    const int i = LastMatch(*this, mac, name);
    if (i < 0) return;
    _ACTIVE_DEV_SLOT& e = m_ActiveDev[i];
    Guard tag(&e.TagMutex);
    const CSockEIOTagData* c = Matches(*this, e, reinterpret_cast<u8*>(mac), name, true);
    if (c == nullptr) return;
    size_t k = 0;
    for (const _PGM_TAG_INFO* t : c->m_lstTags) {
        if (k >= count) break;
        std::memcpy(out + k * sizeof *t, t, sizeof *t);
        ++k;
    }
}

void CQiraIO::ACTTAG_WriteTag_PGM(char* mac, char* deviceName, char* tagName, u16 sequence, u32 ms,
                                  _PGM_DATA_VAL* values, u8 type, int count) {
    const size_t nameLen = std::strlen(tagName);
    if (nameLen > kMaxName || type == 0 || type > kTypeString || count < 0) throw zv::kErrBadCount;
    const size_t cap = size_t(count) * kMaxItem + kHeader + 2 + kCrc;
    if (cap - kLengthExtra > 0xFFFF) throw zv::kErrBadCount;
    for (int k = 0; type == kTypeString && k < count; ++k)
        if (values[k].byData[0] > kMaxText) throw zv::kErrBadCount;
    std::vector<u8> frame(cap);
    std::memcpy(frame.data(), kMagic, sizeof kMagic);
    Put16(&frame[4], kVersion);
    Put16(&frame[8], sequence);
    Put16(&frame[10], kFcWrite);
    Put16(&frame[12], u16(count));
    size_t at = kHeader + 2;
    for (int k = 0; k < count; ++k) {
        static const u8 kSizes[] = {0, 1, 2, 4, 4, 4};
        frame[at++] = u8(nameLen);
        std::memcpy(&frame[at], tagName, nameLen);
        at += nameLen;
        Put16(&frame[at], type);
        at += 2;
        const size_t n = type == kTypeString ? size_t(values[k].byData[0]) + 1 : kSizes[type];
        std::memcpy(&frame[at], values[k].byData, n);
        at += n;
    }
    const size_t size = at + kCrc;
    Put16(&frame[6], u16(size - kLengthExtra));
    modbus_rtu_crc16(frame.data(), unsigned(at), &frame[at], &frame[at + 1]);
    for (_ACTIVE_DEV_SLOT& e : m_ActiveDev) {
        CSockEIOTagData* c;
        {
            Guard tag(&e.TagMutex);
            c = Matches(*this, e, reinterpret_cast<u8*>(mac), deviceName, false);
            if (c == nullptr) continue;
            c->BeginWrite();  // c stays until EndWrite
        }
        // The send waits without the tag mutex, which the delivery and the
        // device's own connection need; the connection serialises its
        // frames itself.
        struct Done {
            CSockEIOTagData* c;
            ~Done() { c->EndWrite(); }
        } done{c};
        c->SendCommand(reinterpret_cast<const char*>(frame.data()), long(size), ms == 0 ? kDefaultSendMs : ms);
        return;
    }
    throw zv::kErrBadHandle;
}

// Exports of the PGM directory and the tag writes.
namespace {

int WriteOne(char* mac, char* device, char* tag, uint16_t sequence, uint32_t ms, u8 type, const void* v, size_t n) {
    return zv_call([&] {
        _PGM_DATA_VAL value{};
        std::memcpy(value.byData, v, n);
        zvio.ACTTAG_WriteTag_PGM(mac, device, tag, sequence, ms, &value, type, 1);
    });
}

}  // namespace

int ZVIO_ListDevs_PGM(uint16_t* count) {
    return zv_get(count, [] {
        u16 n = 0;
        zvio.ACTTAG_ListDevs_PGM(&n);
        return n;
    });
}
int ZVIO_GetDevsInfo_PGM(uint16_t count, char* records) {
    return zv_call([&] { zvio.ACTTAG_GetDevsInfo_PGM(count, records); });
}
int ZVIO_ListTags_PGM(char* mac, char* name, uint16_t* count) {
    return zv_get(count, [&] {
        u16 n = 0;
        zvio.ACTTAG_ListTags_PGM(mac, name, &n);
        return n;
    });
}
int ZVIO_GetTagsInfo_PGM(char* mac, char* name, uint16_t count, char* records) {
    return zv_call([&] { zvio.ACTTAG_GetTagsInfo_PGM(mac, name, count, records); });
}
int ZVIO_WriteTag_BOOL_PGM(char* mac, char* device, char* tag, uint16_t sequence, uint32_t ms, int, bool value) {
    const u8 b = value ? 1 : 0;
    return WriteOne(mac, device, tag, sequence, ms, 1, &b, 1);
}
int ZVIO_WriteTag_WORD_PGM(char* mac, char* device, char* tag, uint16_t sequence, uint32_t ms, int, uint16_t value) {
    const u8 b[2] = {u8(value), u8(value >> 8)};
    return WriteOne(mac, device, tag, sequence, ms, 2, b, 2);
}
int ZVIO_WriteTag_INTEGER_PGM(char* mac, char* device, char* tag, uint16_t sequence, uint32_t ms, int, uint32_t value) {
    const u8 b[4] = {u8(value), u8(value >> 8), u8(value >> 16), u8(value >> 24)};
    return WriteOne(mac, device, tag, sequence, ms, 3, b, 4);
}
int ZVIO_WriteTag_DWORD_PGM(char* mac, char* device, char* tag, uint16_t sequence, uint32_t ms, int, uint32_t value) {
    const u8 b[4] = {u8(value), u8(value >> 8), u8(value >> 16), u8(value >> 24)};
    return WriteOne(mac, device, tag, sequence, ms, 4, b, 4);
}
int ZVIO_WriteTag_FLOAT_PGM(char* mac, char* device, char* tag, uint16_t sequence, uint32_t ms, int, float value) {
    u32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    const u8 b[4] = {u8(bits), u8(bits >> 8), u8(bits >> 16), u8(bits >> 24)};
    return WriteOne(mac, device, tag, sequence, ms, 5, b, 4);
}
int ZVIO_WriteTag_STRING_PGM(char* mac, char* device, char* tag, uint16_t sequence, uint32_t ms, int, char* text) {
    const size_t len = std::strlen(text);
    if (len > kMaxText) return zv::kErrBadCount;
    u8 b[sizeof(_PGM_DATA_VAL)] = {};
    b[0] = u8(len);
    std::memcpy(b + 1, text, len);
    return WriteOne(mac, device, tag, sequence, ms, 6, b, len + 1);
}
