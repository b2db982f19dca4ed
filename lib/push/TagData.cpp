// Tag-data listener: the acceptor, the connection threads that assemble,
// check and acknowledge the push frames, the delivery of the queued
// snapshots to the application, the start sequence of the service, the
// listing of the registered devices, and their exports.
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "core/QiraIO.h"
#include "core/zv_export.h"
#include "push/PushBind.h"
#include "push/PushThreads.h"
#include "push/SockEIOModbus.h"
#include "push/SockEIOTagData.h"
#include "zvio.h"

namespace {

using std::chrono::milliseconds;

constexpr int kListenerType = 1;
constexpr int kBacklog = 256;
constexpr int kAcceptSliceMs = 1000;
constexpr u32 kStartIdleMs = 30000;
constexpr u16 kSnapshotVersion = 0x0102;
constexpr u16 kPGMVersion = 0x0200;
constexpr u16 kHeaderPeek = 10;          // magic, version, length, hardware id
constexpr u16 kMinSnapshotFrame = 21;    // header and kind
constexpr u16 kMinPGMFrame = 14;
constexpr u16 kLengthExtra = 8;          // frame size = length field + 8
constexpr size_t kMacOffset = 14;
constexpr size_t kIPOffset = 10;
constexpr size_t kKindOffset = 20;
constexpr u8 kKindHeartbeat = 2;
constexpr u8 kKindCreate = 3;
constexpr u8 kKindUpdate = 4;
constexpr u32 kHeartbeatScale = 1000;    // the create's heartbeat field, in ms
constexpr u16 kRawLength = sizeof(_TREVLANSTRUCT);
constexpr auto kPassPause = milliseconds(10);
constexpr auto kLockPoll = milliseconds(2);   // the lock word may be stored through its address
constexpr auto kIdleWait = std::chrono::seconds(1);
constexpr auto kEndWait = milliseconds(306 * 20);  // delivery of what a closing connection queued
const char kMagic[4] = {'D', 'A', 'C', '?'};
const char kAck[7] = {'t', 'r', 'e', 'v', 'l', 'a', 'n'};

// Serialises the starts of the tag-data listener.
std::mutex g_startMutex;

class Guard {
public:
    explicit Guard(pthread_mutex_t* m) : m_m(m) { pthread_mutex_lock(m_m); }
    ~Guard() { pthread_mutex_unlock(m_m); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    pthread_mutex_t* m_m;
};

using TableLock = std::lock_guard<std::mutex>;

u16 Le16(const u8* p) { return u16(p[0] | p[1] << 8); }

// The entry's tag connection and PGM flag, read under the table lock. With
// the entry's tag mutex held the connection stays in the entry until the
// mutex is let go.
struct EntryTag {
    CSockEIOTagData* conn;
    bool pgm;
};
EntryTag TagOf(CQiraIO& io, const _ACTIVE_DEV_SLOT& e) {
    TableLock table(io.m_TableMutex);
    return {e.pTagData, e.bPGM != 0};
}

u16 LoadLock(CQiraIO& io) { return __atomic_load_n(&io.m_wLock, __ATOMIC_SEQ_CST); }
void StoreLock(CQiraIO& io, u16 v) { __atomic_store_n(&io.m_wLock, v, __ATOMIC_SEQ_CST); }

// A pause that a stop of the delivery ends early (a stop wakes every
// channel; records queued meanwhile do not end it).
void DeliveryPause(CQiraIO& io, milliseconds ms) {
    zv::WaitPush(io, zv::kWakeService, zv::PushClock::now() + ms, [&io] { return !io.m_bQueueRun; });
}

// Appends a copy of rec to c's queue and drops the oldest beyond the queue
// size. Under the entry's tag mutex.
void Enqueue(CQiraIO& io, CSockEIOTagData& c, const _TREVLANSTRUCT& rec) {
    c.m_lstTagQueue.push_back(new _TREVLANSTRUCT(rec));
    while (c.m_lstTagQueue.size() > io.m_wQueueSize) {
        delete c.m_lstTagQueue.front();
        c.m_lstTagQueue.pop_front();
    }
}

void ClearQueue(CSockEIOTagData& c) {
    for (_TREVLANSTRUCT* r : c.m_lstTagQueue) delete r;
    c.m_lstTagQueue.clear();
}

bool SameDevice(const CSockEIOTagData& a, const CSockEIOTagData& b) {
    return std::memcmp(a.DeviceMAC(), b.DeviceMAC(), sizeof a.m_byDeviceMAC) == 0;
}

// The entry whose live Modbus connection carries c's MAC and is not being
// replaced, or -1. Under the table lock.
int ModbusEntryOf(CQiraIO& io, const CSockEIOTagData& c) {
    for (int i = 0; i < zv::kActiveDevSlots; ++i) {
        const _ACTIVE_DEV_SLOT& e = io.m_ActiveDev[i];
        const CSockEIOModbus* m = e.pModbus;
        if (m != nullptr && m->m_bAlive && !e.bReplacing &&
            std::memcmp(m->m_byMAC, c.DeviceMAC(), sizeof c.m_byDeviceMAC) == 0)
            return i;
    }
    return -1;
}

// Registration: c is filed in the entry whose live Modbus connection
// carries its MAC and is not being replaced. An older tag connection of
// the device in that entry is taken over: c takes its place and its
// queued records. The device's live tag connections elsewhere are marked
// as being replaced. Every connection that c replaces is told to end and
// its socket shut down, so that it leaves at once. 4001, with nothing
// changed, when no entry holds the device's Modbus connection. The entry's
// tag mutex is held from before the table lock to the end.
void Register(CQiraIO& io, CSockEIOTagData& c) {
    int slot;
    {
        TableLock table(io.m_TableMutex);
        slot = ModbusEntryOf(io, c);
    }
    for (;;) {
        if (slot < 0) throw zv::kErrUnknownModel;
        Guard tag(&io.m_ActiveDev[slot].TagMutex);
        CSockEIOTagData* prev;
        {
            TableLock table(io.m_TableMutex);
            const int now = ModbusEntryOf(io, c);
            if (now != slot) {
                slot = now;
                continue;
            }
            prev = c.TakeEntry(slot, false, SameDevice);
        }
        // The older connection is still in memory: it leaves, and is
        // deleted, only under this tag mutex.
        if (prev != nullptr) c.TakeRecords(*prev);
        break;
    }
    zv::WakePush(io);
}

// Applies a snapshot frame to c's snapshot and takes the device's MAC and
// IP from its header.
void Convert(CSockEIOTagData& c, const u8* frame, u16 size) {
    _TREVLANSTRUCT& s = c.m_Snapshot;
    s.Header.wVersion = c.m_wVersion;
    switch (frame[kKindOffset]) {
        case kKindCreate:
            CQiraIO::ACTTAG_CnvCreateTag(c.m_nSocket, c.m_wModuleType, frame, size, &s);
            c.m_dwHeartbeat = u32(s.wHeartbeat) * kHeartbeatScale;
            break;
        case kKindUpdate: CQiraIO::ACTTAG_CnvUpdateTag(c.m_nSocket, c.m_wModuleType, frame, size, &s); break;
        case kKindHeartbeat: CQiraIO::ACTTAG_CnvHeartbeatTag(c.m_nSocket, c.m_wModuleType, frame, size, &s); break;
        default: break;
    }
    // What other threads compare and list.
    TableLock table(c.m_pIO->m_TableMutex);
    std::memcpy(c.m_byMAC, frame + kMacOffset, sizeof c.m_byMAC);
    std::memcpy(&c.m_dwIP, frame + kIPOffset, sizeof c.m_dwIP);
    std::memcpy(c.m_byDeviceMAC, s.Header.byMAC, sizeof c.m_byDeviceMAC);
}

// One tag-snapshot frame: checked, converted, registered on the first
// create, queued once registered, acknowledged.
void SnapshotFrame(CQiraIO& io, CSockEIOTagData& c, const u8* frame, u16 size) {
    if (!CSockEIOTagData::ValidateCheckSum(frame, size)) throw zv::kErrNoExpansionBus;
    if (c.m_bRegistered) {
        Guard tag(&io.m_ActiveDev[c.m_wSlot].TagMutex);
        Convert(c, frame, size);
        Enqueue(io, c, c.m_Snapshot);
    } else {
        Convert(c, frame, size);
        if (frame[kKindOffset] == kKindCreate) {
            Register(io, c);
            Guard tag(&io.m_ActiveDev[c.m_wSlot].TagMutex);
            Enqueue(io, c, c.m_Snapshot);
        }
    }
    if (c.m_bRegistered) zv::WakePush(io, zv::kWakeDelivery);
    c.SendCommand(kAck, sizeof kAck);
    c.m_bPending = 1;
}

// Processes every whole frame at the front of the pending bytes; what is
// left waits for more. 4011 for bytes that cannot begin a frame.
void Consume(CQiraIO& io, CSockEIOTagData& c) {
    u8* buf = c.m_byBuffer;
    while (c.m_wPending > 0) {
        if (buf[0] != kMagic[0]) throw zv::kErrNoExpansionBus;
        if (c.m_wPending < kHeaderPeek) return;
        if (std::memcmp(buf, kMagic, sizeof kMagic) != 0) throw zv::kErrNoExpansionBus;
        const u16 version = Le16(buf + 4);
        const u32 size = u32(Le16(buf + 6)) + kLengthExtra;
        u16 least;
        if (version == kSnapshotVersion) least = kMinSnapshotFrame;
        else if (version == kPGMVersion) least = kMinPGMFrame;
        else throw zv::kErrNoExpansionBus;
        if (size < least || size > CSockEIOTagData::kBufferSize) throw zv::kErrNoExpansionBus;
        c.m_wVersion = version;
        c.m_wFrameLength = u16(size);
        c.m_wModuleType = Le16(buf + 8);
        if (c.m_wPending < size) return;
        if (version == kSnapshotVersion) SnapshotFrame(io, c, buf, u16(size));
        else CQiraIO::ACTTAG_PGM_Frame(c, buf, u16(size));
        c.m_wPending = u16(c.m_wPending - size);
        std::memmove(buf, buf + size, c.m_wPending);
    }
}

// The end of a connection: a loss record after an error, time for the
// delivery to take what is queued, then the entry is let go.
void EndConnection(CQiraIO& io, CSockEIOTagData& c, bool lost) {
    if (lost && c.m_bRegistered) {
        _ACTIVE_DEV_SLOT& e = io.m_ActiveDev[c.m_wSlot];
        Guard tag(&e.TagMutex);
        if (!TagOf(io, e).pgm) {
            CQiraIO::ACTTAG_CnvHBTimeoutTag(c.m_nSocket, c.m_wModuleType, c.m_dwIP, c.m_byMAC, &c.m_Snapshot);
            ClearQueue(c);
            Enqueue(io, c, c.m_Snapshot);
            c.m_bPending = 1;
        } else {
            CQiraIO::ACTTAG_PGM_ConnectionLost(c);
        }
        zv::WakePush(io, zv::kWakeDelivery);
    }
    c.m_bAlive = 0;
    if (!c.m_bRegistered) return;
    zv::WakePush(io, c.m_wSlot);
    _ACTIVE_DEV_SLOT& e = io.m_ActiveDev[c.m_wSlot];
    // A stop of the listener discards what is queued, also when a start
    // follows at once.
    if (io.m_bTagDataRun && !c.Stopped()) {
        zv::WaitPush(io, c.m_wSlot, zv::PushClock::now() + kEndWait, [&] {
            if (!io.m_bTagDataRun || c.Stopped()) return true;
            Guard tag(&e.TagMutex);
            const EntryTag t = TagOf(io, e);
            // A newer connection of the device that took the entry over
            // took c's records with it.
            if (t.conn != &c) return true;
            // PGM records leave only through a raw-mode delivery.
            return c.m_lstTagQueue.empty() && (!t.pgm || !io.m_bPGMDelivery || c.m_lstPGMQueue.empty());
        });
    }
    {
        // Under the tag mutex: no delivery is at work on c.
        Guard tag(&e.TagMutex);
        TableLock table(io.m_TableMutex);
        if (e.pTagData == &c) {
            e.pTagData = nullptr;
            // An entry left free carries no replacement.
            if (e.bPGM || e.pModbus == nullptr) e.bReplacing = 0;
        }
    }
    // Tag writes that found c before it left end with its socket.
    c.ShutDown();
    c.AwaitWrites();
}

// Whether a record waits that the delivery could hand over.
bool RecordsWaiting(CQiraIO& io, bool raw) {
    if (!io.m_lstTagRecords.empty() || !io.m_lstPGMRecords.empty()) return true;
    if (!io.m_bTagDataRun) return false;
    for (_ACTIVE_DEV_SLOT& e : io.m_ActiveDev) {
        Guard tag(&e.TagMutex);
        const EntryTag t = TagOf(io, e);
        if (t.conn == nullptr) continue;
        if (t.pgm ? raw && !t.conn->m_lstPGMQueue.empty() : io.m_bModbusRun && !t.conn->m_lstTagQueue.empty())
            return true;
    }
    return false;
}

void FreeFront(CQiraIO& io) {
    Guard queue(&io.m_QueueMutex);
    delete io.m_lstTagRecords.front();
    io.m_lstTagRecords.pop_front();
}

void FreeDeliveryList(CQiraIO& io) {
    Guard queue(&io.m_QueueMutex);
    for (_TREVLANSTRUCT* r : io.m_lstTagRecords) delete r;
    io.m_lstTagRecords.clear();
    for (_PGM_STRUCT* r : io.m_lstPGMRecords) delete r;
    io.m_lstPGMRecords.clear();
}

// Raw mode, an entry of a PGM device: moves its oldest record to the PGM
// delivery list and hands the first of that list over (1319 bytes).
// Called with the entry's tag mutex held, which it lets go.
bool DeliverPGM(CQiraIO& io, _ACTIVE_DEV_SLOT& e, CSockEIOTagData* t) {
    bool moved = false;
    if (!t->m_lstPGMQueue.empty()) {
        io.m_lstPGMRecords.push_back(t->m_lstPGMQueue.front());
        t->m_lstPGMQueue.pop_front();
        t->m_bPending = 0;
        moved = true;
        if (!t->m_bAlive) zv::WakePush(io, t->m_wSlot);  // an ending connection waits for its queue
    }
    if (io.m_lstPGMRecords.empty()) {
        pthread_mutex_unlock(&e.TagMutex);
        return moved;
    }
    _PGM_STRUCT* rec = io.m_lstPGMRecords.front();
    StoreLock(io, 1);
    if (io.m_pfnTagCallbackEx != nullptr) io.m_pfnTagCallbackEx(reinterpret_cast<u8*>(rec), sizeof *rec);
    StoreLock(io, 0);
    // The pause holds no entry: the device's next record need not wait.
    pthread_mutex_unlock(&e.TagMutex);
    DeliveryPause(io, kPassPause);
    Guard queue(&io.m_QueueMutex);
    delete io.m_lstPGMRecords.front();
    io.m_lstPGMRecords.pop_front();
    return true;
}

// Hands the first record of the delivery list to the application; called
// with the entry's tag mutex held, which it lets go. False when a stop came
// while the application held the record: it is parked.
bool DeliverFront(CQiraIO& io, _ACTIVE_DEV_SLOT& e, bool raw) {
    _TREVLANSTRUCT* rec = io.m_lstTagRecords.front();
    StoreLock(io, 1);
    if (raw) {
        if (io.m_pfnTagCallbackEx != nullptr) io.m_pfnTagCallbackEx(reinterpret_cast<u8*>(rec), kRawLength);
        StoreLock(io, 0);
    } else if (io.m_pfnTagCallback != nullptr) {
        io.m_pfnTagCallback(rec, &io.m_wLock);
    } else {
        StoreLock(io, 0);
    }
    // The pause holds no entry: the device's next record need not wait.
    pthread_mutex_unlock(&e.TagMutex);
    DeliveryPause(io, kPassPause);
    // The release: ZVIO_RelLock_ActiveTag and a stop wake this wait; a
    // store through the address wakes nothing, so the word is read again
    // every 2 ms.
    while (LoadLock(io) != 0 && io.m_bQueueRun)
        zv::WaitPush(io, zv::kWakeDelivery, zv::PushClock::now() + kLockPoll,
                     [&io] { return LoadLock(io) == 0 || !io.m_bQueueRun; });
    if (LoadLock(io) != 0) {
        Guard queue(&io.m_QueueMutex);
        io.m_lstTagRecords.pop_front();
        io.m_pParkedRecord = rec;
        return false;
    }
    FreeFront(io);
    return true;
}

// The delivery thread of both modes: one record per entry and pass, in
// entry order; asleep while no record waits.
void RunDelivery(CQiraIO& io, bool raw) {
    zv::SetDeliveryThread(&io);
    FreeDeliveryList(io);
    io.m_bPGMDelivery = raw;
    bool parked = false;
    while (io.m_bQueueRun && !parked) {
        bool busy = false;
        for (int i = 0; i < zv::kActiveDevSlots && io.m_bQueueRun && !parked; ++i) {
            if (!io.m_bTagDataRun) continue;
            _ACTIVE_DEV_SLOT& e = io.m_ActiveDev[i];
            pthread_mutex_lock(&e.TagMutex);
            const EntryTag entry = TagOf(io, e);
            CSockEIOTagData* t = entry.conn;
            if (t != nullptr && entry.pgm && raw) {
                if (DeliverPGM(io, e, t)) busy = true;  // lets the mutex go
                continue;
            }
            if (t != nullptr && !entry.pgm && io.m_bModbusRun) {
                if (!t->m_lstTagQueue.empty()) {
                    io.m_lstTagRecords.push_back(t->m_lstTagQueue.front());
                    t->m_lstTagQueue.pop_front();
                    t->m_bPending = 0;
                    busy = true;
                    if (!t->m_bAlive) zv::WakePush(io, i);  // an ending connection waits for its queue
                }
                if (!io.m_lstTagRecords.empty() && LoadLock(io) == 0) {
                    parked = !DeliverFront(io, e, raw);  // lets the mutex go
                    continue;
                }
            }
            pthread_mutex_unlock(&e.TagMutex);
        }
        if (busy) DeliveryPause(io, kPassPause);
        else
            zv::WaitPush(io, zv::kWakeDelivery, zv::PushClock::now() + kIdleWait,
                         [&io, raw] { return !io.m_bQueueRun || RecordsWaiting(io, raw); });
    }
    io.m_bPGMDelivery = 0;
    FreeDeliveryList(io);
    --io.m_nDeliveryThreads;
    zv::SetDeliveryThread(nullptr);
}

void StartTagData(CQiraIO& io, int type, u16 port, bool raw, ZV_TAG_CALLBACK callback, ZV_RAW_CALLBACK rawCallback,
                  u32 initialIdleMs) {
    // The callback runs on the delivery thread, which a start awaits once
    // the listener is off: from there a start while the listener runs does
    // what it does anywhere (nothing), and any other is refused, changing
    // nothing. It takes no lock: a start elsewhere may await this thread
    // holding one.
    if (zv::InDelivery(io) && !io.m_bTagDataRun) throw zv::kErrNotSupported;
    io.m_dwFirstIdle = initialIdleMs;
    if (type != kListenerType) throw zv::kErrListenerType;
    if (zv::InDelivery(io)) return;
    std::lock_guard<std::mutex> lock(g_startMutex);
    if (io.m_bTagDataRun) return;
    // An acceptor switched off a moment ago holds the port until its slice ends.
    zv::AwaitAcceptorGone(io, zv::Acceptor::kTagData);
    io.ACTTAG_EndDelivery();
    if (raw) io.m_pfnTagCallbackEx = rawCallback;
    else io.m_pfnTagCallback = callback;
    const int fd = zv::BindPushSocket(io, SOCK_STREAM, port, true);
    if (listen(fd, kBacklog) != 0) {
        CQiraIO::CloseSockets(fd);
        throw zv::kErrSocket;
    }
    io.m_nTagDataListenSock = fd;
    io.m_bQueueRun = 1;
    ++io.m_nDeliveryThreads;  // counted out by the thread as it ends
    try {
        CQiraIO* p = &io;
        io.m_DeliveryThread = std::thread(raw ? CQiraIO::ACTTAG_TagDataQueue_Ex : CQiraIO::ACTTAG_TagDataQueue, p);
    } catch (const std::system_error&) {
        --io.m_nDeliveryThreads;
        io.m_bQueueRun = 0;
        CQiraIO::CloseSockets(fd);
        io.m_nTagDataListenSock = zv::kNoSocket;
        throw zv::kErrSocket;
    }
    const u32 gen = ++io.m_nTagDataGen;
    auto run = std::make_shared<zv::ListenerSockets>(fd);
    zv::SetListenerRun(io, zv::Acceptor::kTagData, run);
    io.m_bTagDataRun = 1;
    zv::SetAcceptorLooping(io, zv::Acceptor::kTagData, true);
    if (!zv::StartPushThread(io, [p = &io, fd, gen, run] { CQiraIO::ACTTAG_TagDataTcp(p, fd, gen, run); })) {
        zv::SetAcceptorLooping(io, zv::Acceptor::kTagData, false);
        io.m_bTagDataRun = 0;
        zv::StopListenerRun(io, zv::Acceptor::kTagData);
        run->Close(fd);
        io.m_nTagDataListenSock = zv::kNoSocket;
        io.ACTTAG_EndDelivery();
        throw zv::kErrSocket;
    }
}

}  // namespace

void CQiraIO::ACTTAG_TagData_Start(int type, u16 port, ZV_TAG_CALLBACK callback, u32 initialIdleMs) {
    StartTagData(*this, type, port, false, callback, nullptr, initialIdleMs);
}

void CQiraIO::ACTTAG_TagData_Start_Ex(int type, u16 port, ZV_RAW_CALLBACK callback, u32 initialIdleMs) {
    StartTagData(*this, type, port, true, nullptr, callback, initialIdleMs);
}

void CQiraIO::ACTTAG_EndDelivery() {
    m_bQueueRun = 0;
    zv::WakePush(*this);  // the delivery may be in its pause or its idle wait
    // The delivery thread cannot await itself: it ends once its callback
    // returns (a start that would await it refuses to run on it).
    if (zv::InDelivery(*this)) return;
    if (m_DeliveryThread.joinable()) m_DeliveryThread.join();
    delete m_pParkedRecord;
    m_pParkedRecord = nullptr;
    StoreLock(*this, 0);
}

void CQiraIO::ACTTAG_Init(u16 tagPort, u16 modbusPort, u32 toleranceMs, u32 modbusMs, ZV_TAG_CALLBACK callback,
                          ZV_RAW_CALLBACK rawCallback, u16 queueSize, bool raw) {
    // The lock word goes to 0 in the tag-data start, once no delivery
    // thread is left: a record held from a running service stays valid.
    // From the callback, on the delivery thread, a start while the tag-data
    // listener runs applies the settings; any other would await that thread
    // and is refused before anything starts.
    if (zv::InDelivery(*this) && !m_bTagDataRun) throw zv::kErrNotSupported;
    m_wExitCount = 0;
    ACTTAG_Modbus_Start(kListenerType, modbusPort, nullptr, modbusMs);
    if (raw) ACTTAG_TagData_Start_Ex(kListenerType, tagPort, rawCallback, kStartIdleMs);
    else ACTTAG_TagData_Start(kListenerType, tagPort, callback, kStartIdleMs);
    ACTTAG_SetToleranceTimeout(toleranceMs);
    ACTTAG_SetQueueSize(queueSize);
}

void CQiraIO::ACTTAG_TagDataTcp(CQiraIO* io, int listenSock, u32 gen, std::shared_ptr<zv::ListenerSockets> run) {
    auto current = [io, gen, &run] { return io->m_bTagDataRun && io->m_nTagDataGen == gen && !run->Stopped(); };
    // Connections of an earlier run, whose stop shut their sockets down,
    // leave their entries themselves.
    while (current()) {
        pollfd p = {listenSock, POLLIN, 0};
        const int r = poll(&p, 1, kAcceptSliceMs);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) break;
        if (r == 0) continue;
        const int fd = zv::AcceptPush(listenSock);
        if (fd < 0) continue;
        CSockEIOTagData* conn;
        try {
            conn = new CSockEIOTagData(fd, io->m_dwFirstIdle, io);
        } catch (int) {
            CloseSockets(fd);
            continue;
        }
        conn->JoinRun(run);
        if (!zv::StartPushThread(*io, [conn] { ACTTAG_TagDataTcpThread(conn); })) delete conn;
    }
    if (io->m_nTagDataGen == gen) {
        TableLock table(io->m_TableMutex);
        for (_ACTIVE_DEV_SLOT& e : io->m_ActiveDev)
            if (e.pTagData != nullptr) e.pTagData->m_bAlive = 0;
    }
    run->Close(listenSock);
    zv::SetAcceptorLooping(*io, zv::Acceptor::kTagData, false);
    io->m_wExitCount.fetch_add(1);
    zv::WakePush(*io);
}

void CQiraIO::ACTTAG_TagDataTcpThread(CSockEIOTagData* conn) {
    CQiraIO& io = *conn->m_pIO;
    bool lost = false;
    try {
        while (conn->m_bAlive) {
            long got = 0;
            const long room = CSockEIOTagData::kBufferSize - conn->m_wPending;
            if (!conn->RecvCommand(reinterpret_cast<char*>(conn->m_byBuffer + conn->m_wPending), &got, room)) break;
            conn->m_wPending = u16(conn->m_wPending + got);
            Consume(io, *conn);
        }
    } catch (int) {
        // An error after the connection was told to end or its listener
        // stopped (either shuts its socket down) loses nothing.
        lost = conn->m_bAlive != 0 && !conn->Stopped();
    }
    EndConnection(io, *conn, lost);
    const u16 slot = conn->m_bRegistered ? conn->m_wSlot : CSockEIOTagData::kNoSlot;
    delete conn;
    if (slot < zv::kActiveDevSlots) zv::WakePush(io, slot);
}

void CQiraIO::ACTTAG_TagDataQueue(CQiraIO* io) { RunDelivery(*io, false); }

void CQiraIO::ACTTAG_TagDataQueue_Ex(CQiraIO* io) { RunDelivery(*io, true); }

void CQiraIO::ACTTAG_ListDevs_ActiveTag(u16* count) {
    std::lock_guard<std::mutex> lock(m_ListMutex);
    u16 n = 0;
    TableLock table(m_TableMutex);
    for (_ACTIVE_DEV_SLOT& e : m_ActiveDev) {
        const CSockEIOTagData* t = e.pTagData;
        if (t == nullptr || e.pModbus == nullptr || e.bReplacing) continue;
        _ACTTAG_DEV_INFO rec;
        rec.dwIP = t->m_dwIP;
        std::memcpy(rec.byMAC, t->m_byMAC, sizeof rec.byMAC);
        std::memcpy(m_pActiveTagDevs + sizeof rec * n, &rec, sizeof rec);
        ++n;
    }
    *count = n;
}

void CQiraIO::ACTTAG_GetDevsInfo_ActiveTag(u16 count, char* out) {
    std::lock_guard<std::mutex> lock(m_ListMutex);
    const size_t n = std::min<size_t>(count, zv::kActiveDevSlots);
    std::memcpy(out, m_pActiveTagDevs, n * sizeof(_ACTTAG_DEV_INFO));
}

// Exports of the tag snapshots.
int ZVIO_Init_ActiveTag(uint16_t tagPort, uint16_t modbusPort, uint32_t toleranceMs, uint32_t modbusMs,
                        ZV_TAG_CALLBACK callback, uint16_t queueSize) {
    return zv_call([&] { zvio.ACTTAG_Init(tagPort, modbusPort, toleranceMs, modbusMs, callback, nullptr, queueSize, false); });
}
int ZVIO_Init_ActiveTag_Ex(uint16_t tagPort, uint16_t modbusPort, uint32_t toleranceMs, uint32_t modbusMs,
                           ZV_RAW_CALLBACK callback, uint16_t queueSize) {
    return zv_call([&] { zvio.ACTTAG_Init(tagPort, modbusPort, toleranceMs, modbusMs, nullptr, callback, queueSize, true); });
}
int ACTTAG_TagData_Start(int type, uint16_t port, ZV_TAG_CALLBACK callback, uint32_t initialIdleMs) {
    return zv_call([&] { zvio.ACTTAG_TagData_Start(type, port, callback, initialIdleMs); });
}
int ZVIO_ListDevs_ActiveTag(uint16_t* count) {
    return zv_get(count, [] {
        u16 n = 0;
        zvio.ACTTAG_ListDevs_ActiveTag(&n);
        return n;
    });
}
int ZVIO_GetDevsInfo_ActiveTag(uint16_t count, char* records) {
    return zv_call([&] { zvio.ACTTAG_GetDevsInfo_ActiveTag(count, records); });
}
