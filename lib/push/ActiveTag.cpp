// Active-tag service: settings, start and stop of the active-Modbus
// listener, the registration of the devices that connect to it, and the
// exports of the service.
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "core/QiraIO.h"
#include "core/zv_export.h"
#include "push/PushBind.h"
#include "push/PushThreads.h"
#include "push/SockEIOModbus.h"
#include "push/SockEIOTagData.h"
#include "zvio.h"

namespace {

constexpr u32 kMinTimeoutMs = 3000;
constexpr u16 kMaxQueueSize = 256;
constexpr int kListenerType = 1;
constexpr int kBacklog = 256;
constexpr int kAcceptSliceMs = 1000;
constexpr auto kPause = std::chrono::seconds(1);
// Every change that ends the supervision wakes it (the connection told to
// end or broken by an exchange, the entry's tag connection ending or
// replaced); the look it takes on its own is only a net beneath them.
constexpr auto kSuperviseLook = std::chrono::seconds(5);
constexpr auto kTagWait = std::chrono::seconds(30);  // for the device's tag connection
constexpr auto kDrainLimit = std::chrono::seconds(30);
constexpr auto kCloseLimit = std::chrono::seconds(30);
constexpr u16 kHelloVersion = 0x0100;
constexpr long kHelloMin = 14;  // up to the end of the MAC
const char kMagic[4] = {'D', 'A', 'C', '?'};
const char kAck[7] = {'t', 'r', 'e', 'v', 'l', 'a', 'n'};
constexpr u64 kMaxWord = 0xFFFFFFFFu;

// Serialises the starts of the listeners.
std::mutex g_startMutex;

// The two configuration requests of a device family: the heartbeat-unit
// read and the write of 1 (function code, wire address).
struct Family {
    u8 readFc;
    u16 readAddr;
    u8 writeFc;
    u16 writeAddr;
};
constexpr Family kRegisterFamily = {3, 0x8421, 6, 0x8414};
constexpr Family kPrivateFamily = {0x67, 0x7002, 0x6A, 0x80F6};

const Family* FamilyOf(u16 id) {
    bool legacy;
    if (CQiraIO::Check_K3555_ID(id, &legacy) || CQiraIO::Check_V0955_ID(id, &legacy)) return &kRegisterFamily;
    if (CQiraIO::Check_K8055_ID(id, &legacy)) return &kPrivateFamily;
    return nullptr;
}

// Multiplier of a heartbeat unit code (0 milliseconds: a divisor instead).
u64 ScaleHeartbeat(u64 ms, u8 unit) {
    switch (unit) {
        case 0: return ms / 1000;
        case 2: return ms * 60;
        case 3: return ms * 3600;
        case 4: return ms * 86400;
        default: return ms;  // seconds, also unknown codes
    }
}

u32 Saturate(u64 v) { return u32(std::min(v, kMaxWord)); }

using TableLock = std::lock_guard<std::mutex>;

// An entry mutex held for a scope.
class Guard {
public:
    explicit Guard(pthread_mutex_t* m) : m_m(m) { pthread_mutex_lock(m_m); }
    ~Guard() { pthread_mutex_unlock(m_m); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    pthread_mutex_t* m_m;
};

// The hello: magic, version 0x0100, hardware id and MAC, byte sum 0.
void TakeHello(CSockEIOModbus& c) {
    char hello[CSockEIOModbus::kRecvSize];
    long got = 0;
    c.SendCommand(nullptr, 0, hello, &got, CSockEIOModbus::kReceiveOnly, sizeof hello);
    u8 sum = 0;
    for (long i = 0; i < got; ++i) sum = u8(sum + u8(hello[i]));
    if (got < kHelloMin || std::memcmp(hello, kMagic, sizeof kMagic) != 0 || sum != 0)
        throw zv::kErrNoExpansionBus;
    const u16 version = u16(u8(hello[4]) | u8(hello[5]) << 8);
    if (version != kHelloVersion) throw zv::kErrNoExpansionBus;
    c.m_wVersion = version;
    c.m_wModuleType = u16(u8(hello[6]) | u8(hello[7]) << 8);
    std::memcpy(c.m_byMAC, hello + 8, sizeof c.m_byMAC);
}

// Registration, one step under the table lock. c takes the lowest free
// entry (both connections none, no replacement under way) or, when none is
// free, the entry of the device's live connection that it replaces. The
// device's live connection is told to end, its entry marked as being
// replaced unless c takes it over, and its socket shut down so that it
// leaves at once. 4001, with nothing changed, when c finds no entry or a
// newer connection of the device (accepted later) is registered already.
void Register(CQiraIO& io, CSockEIOModbus& c) {
    int slot = -1;
    {
        TableLock table(io.m_TableMutex);
        int own = -1;
        bool newer = false;
        for (int i = 0; i < zv::kActiveDevSlots; ++i) {
            const _ACTIVE_DEV_SLOT& e = io.m_ActiveDev[i];
            const CSockEIOModbus* old = e.pModbus;
            if (old != nullptr && old->m_bAlive && old->m_qwSerial > c.m_qwSerial &&
                CQiraIO::CompareMACAddr(const_cast<u8*>(old->m_byMAC), c.m_byMAC))
                newer = true;
            if (old == nullptr) {
                if (slot < 0 && e.pTagData == nullptr && !e.bReplacing) slot = i;
            } else if (old->m_bAlive && !e.bReplacing &&
                       CQiraIO::CompareMACAddr(const_cast<u8*>(old->m_byMAC), c.m_byMAC)) {
                own = i;
            }
        }
        if (slot < 0) slot = own;
        if (newer) slot = -1;
        if (slot >= 0) {
            for (int i = 0; i < zv::kActiveDevSlots; ++i) {
                _ACTIVE_DEV_SLOT& e = io.m_ActiveDev[i];
                CSockEIOModbus* old = e.pModbus;
                if (old == nullptr || !old->m_bAlive || !CQiraIO::CompareMACAddr(old->m_byMAC, c.m_byMAC)) continue;
                if (i != slot) e.bReplacing = 1;
                old->m_bAlive = 0;
                old->ShutDown();
            }
            _ACTIVE_DEV_SLOT& e = io.m_ActiveDev[slot];
            e.pModbus = &c;
            c.m_wSlot = u16(slot);
        }
    }
    zv::WakePush(io);
    if (slot < 0) throw zv::kErrUnknownModel;
}

// The tag connection of c's entry as c's side sees it: the connection and
// its serial number, and whether it is the device's own, alive and not
// being replaced. Under the table lock.
struct TagSide {
    const CSockEIOTagData* conn = nullptr;
    u64 serial = 0;
    bool alive = false;
    bool ready = false;
};

TagSide LookAtTag(CQiraIO& io, const CSockEIOModbus& c) {
    const _ACTIVE_DEV_SLOT& e = io.m_ActiveDev[c.m_wSlot];
    TableLock table(io.m_TableMutex);
    TagSide s;
    const CSockEIOTagData* tag = e.pTagData;
    if (tag == nullptr) return s;
    s.conn = tag;
    s.serial = tag->m_qwSerial;
    s.alive = tag->m_bAlive != 0;
    s.ready = s.alive && !e.bReplacing && std::memcmp(tag->DeviceMAC(), c.m_byMAC, sizeof c.m_byMAC) == 0;
    return s;
}

// Whether the entry's tag connection is another than seen, or has ended.
bool TagChanged(CQiraIO& io, const CSockEIOModbus& c, const TagSide& seen) {
    const TagSide now = LookAtTag(io, c);
    return now.conn != seen.conn || now.serial != seen.serial || now.alive != seen.alive;
}

// One configuration request of 12 bytes; the reply's bytes after the
// function code.
long Exchange(CSockEIOModbus& c, u8 tid, u8 fc, u16 addr, u16 value, char* reply, long capacity) {
    char req[12] = {char(tid), 0, 0, 0, 0, 6, 1, char(fc), char(addr >> 8), char(addr & 0xFF),
                    char(value >> 8), char(value & 0xFF)};
    long got = 0;
    c.SendCommand(req, sizeof req, reply, &got, CSockEIOModbus::kSendReceive, capacity);
    return got;
}

// Reads the heartbeat unit, sets the tag connection's interval and idle
// limit, then writes 1, all under the entry's Modbus mutex: the
// application's requests on this connection wait for the configuration,
// no other device does. No tag mutex is taken: the application's callback
// runs under one and may read this device (see _ACTIVE_DEV_SLOT). The
// interval is set under the table lock, which keeps the tag connection in
// the entry, once the entry is found still to hold the same live tag
// connection, not being replaced; false (nothing written) when it does
// not. 2001 when c no longer holds the entry.
bool Configure(CQiraIO& io, CSockEIOModbus& c, const TagSide& seen) {
    _ACTIVE_DEV_SLOT& e = io.m_ActiveDev[c.m_wSlot];
    const Family* family = FamilyOf(c.m_wModuleType);
    Guard exchanges(&e.ModbusMutex);
    u8 unit = 1;  // seconds: devices without the read
    if (family != nullptr) {
        char reply[CSockEIOModbus::kRecvSize];
        const long got = Exchange(c, 1, family->readFc, family->readAddr, 1, reply, sizeof reply);
        if (got < 3) throw zv::kErrBadReply;  // byte count and the value's two bytes
        unit = u8(reply[2]);
    }
    {
        TableLock table(io.m_TableMutex);
        if (e.pModbus != &c) throw zv::kErrTimeout;
        CSockEIOTagData* tag = e.pTagData;
        if (tag != seen.conn || tag == nullptr || tag->m_qwSerial != seen.serial || !tag->m_bAlive || e.bReplacing)
            return false;
        const u32 stored = Saturate(ScaleHeartbeat(tag->m_dwHeartbeat, unit));
        tag->m_dwHeartbeat = stored;
        tag->m_dwIdleLimit = stored == 0 ? 0 : Saturate(u64(stored) + io.m_dwToleranceTimeout);
    }
    if (family != nullptr) {
        char reply[CSockEIOModbus::kRecvSize];
        Exchange(c, 2, family->writeFc, family->writeAddr, 1, reply, sizeof reply);
    }
    return true;
}

bool SameTag(const TagSide& a, const TagSide& b) { return a.conn == b.conn && a.serial == b.serial; }

// Configures the device once its tag connection is in c's entry, and again
// for a newer tag connection of the device that takes its place, and then
// watches the pair until it breaks or c is told to end. An unconfigured
// connection waits 30 s at most, while the tag listener runs, and then
// ends.
void Serve(CQiraIO& io, CSockEIOModbus& c) {
    const auto end = zv::PushClock::now() + kTagWait;
    TagSide configured;
    while (c.m_bAlive) {
        const TagSide seen = LookAtTag(io, c);
        if (seen.ready && !SameTag(seen, configured)) {
            // A tag connection that went meanwhile is looked at again.
            if (Configure(io, c, seen)) {
                configured = seen;
                c.m_bConfigured = 1;
                zv::WakePush(io, c.m_wSlot);
            }
            continue;
        }
        const bool waiting = configured.conn == nullptr;
        if (!waiting && !seen.ready) {
            c.m_bAlive = 0;  // the pair broke
            return;
        }
        if (waiting && (!io.m_bTagDataRun || zv::PushClock::now() >= end)) return;
        // The pause ends early when a tag connection comes or goes, or c is
        // told to end; a configured pair is looked at every few seconds
        // beyond that.
        const auto now = zv::PushClock::now();
        zv::WaitPush(io, c.m_wSlot, waiting ? std::min(now + kPause, end) : now + kSuperviseLook, [&] {
            return !c.m_bAlive || (waiting && !io.m_bTagDataRun) || TagChanged(io, c, seen);
        });
    }
}

}  // namespace

u32 CQiraIO::ACTTAG_SetToleranceTimeout(u32 ms) {
    const u32 v = std::max(ms, kMinTimeoutMs);
    m_dwToleranceTimeout = v;
    return v;
}

u32 CQiraIO::ACTTAG_SetModbusTimeout(u32 ms) {
    const u32 v = std::max(ms, kMinTimeoutMs);
    m_dwModbusTimeout = v;
    return v;
}

void CQiraIO::ACTTAG_SetQueueSize(u16 n) {
    if (n < 1 || n > kMaxQueueSize) throw zv::kErrBadCount;
    m_wQueueSize = n;
}

void CQiraIO::ACTTAG_GetQueueSize(u16* n) { *n = m_wQueueSize; }

void CQiraIO::ACTTAG_ReleaseLock() {
    __atomic_store_n(&m_wLock, u16(0), __ATOMIC_SEQ_CST);
    zv::WakePush(*this, zv::kWakeDelivery);  // the delivery waits for the release
}

void CQiraIO::ACTTAG_Modbus_Start(int type, u16 port, ZV_RAW_CALLBACK callback, u32 ms) {
    ACTTAG_SetModbusTimeout(ms);
    if (type != kListenerType) throw zv::kErrListenerType;
    std::lock_guard<std::mutex> lock(g_startMutex);
    if (m_bModbusRun) return;
    // An acceptor switched off a moment ago leaves its loop within its slice.
    zv::AwaitAcceptorGone(*this, zv::Acceptor::kModbus);
    m_pfnModbusCallback = callback;
    const int fd = zv::BindPushSocket(*this, SOCK_STREAM, port, true);
    if (listen(fd, kBacklog) != 0) {
        CloseSockets(fd);
        throw zv::kErrSocket;
    }
    m_nModbusListenSock = fd;
    auto run = std::make_shared<zv::ListenerSockets>(fd);
    zv::SetListenerRun(*this, zv::Acceptor::kModbus, run);
    m_bModbusRun = 1;
    zv::SetAcceptorLooping(*this, zv::Acceptor::kModbus, true);
    if (!zv::StartPushThread(*this, [this, fd, run] { ACTTAG_ModbusTcp(this, fd, run); })) {
        zv::SetAcceptorLooping(*this, zv::Acceptor::kModbus, false);
        m_bModbusRun = 0;
        zv::StopListenerRun(*this, zv::Acceptor::kModbus);
        run->Close(fd);
        m_nModbusListenSock = zv::kNoSocket;
        throw zv::kErrSocket;
    }
}

// A stop reaches every connection of the listener at once: their sockets
// are shut down, which ends every receive, send and wait on them, also an
// application's exchange in flight on a device's connection (2005).
void CQiraIO::ACTTAG_Modbus_Stop(int type) {
    if (type != kListenerType) throw zv::kErrListenerType;
    m_bModbusRun = 0;
    zv::StopListenerRun(*this, zv::Acceptor::kModbus);
    zv::WakePush(*this);
}

void CQiraIO::ACTTAG_TagData_Stop(int type) {
    if (type != kListenerType) throw zv::kErrListenerType;
    m_bTagDataRun = 0;
    m_bQueueRun = 0;
    zv::StopListenerRun(*this, zv::Acceptor::kTagData);
    zv::WakePush(*this);
}

// Waits for the acceptors alone, not for the delivery thread: the callback
// may close the service too.
void CQiraIO::ACTTAG_Close() {
    ACTTAG_TagData_Stop(kListenerType);
    ACTTAG_Modbus_Stop(kListenerType);
    if (!zv::WaitPush(*this, zv::kWakeService, zv::PushClock::now() + kCloseLimit,
                      [this] { return m_wExitCount > 1; }))
        throw zv::kErrTimeout;
}

void CQiraIO::ACTTAG_ModbusTcp(CQiraIO* io, int listenSock, std::shared_ptr<zv::ListenerSockets> run) {
    // Connections of an earlier run, whose stop shut their sockets down,
    // leave their entries themselves.
    while (io->m_bModbusRun && !run->Stopped()) {
        pollfd p = {listenSock, POLLIN, 0};
        const int r = poll(&p, 1, kAcceptSliceMs);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) break;
        if (r == 0) continue;
        const int fd = zv::AcceptPush(listenSock);
        if (fd < 0) continue;
        auto* conn = new CSockEIOModbus(fd, io->m_dwModbusTimeout, io);
        conn->m_bAwaitingAck = 1;
        conn->JoinRun(run);
        if (!zv::StartPushThread(*io, [conn] { ACTTAG_ModbusTcpThread(conn); })) delete conn;
    }
    run->Close(listenSock);
    {
        TableLock table(io->m_TableMutex);
        for (_ACTIVE_DEV_SLOT& e : io->m_ActiveDev)
            if (e.pModbus != nullptr) e.pModbus->m_bAlive = 0;
    }
    zv::WakePush(*io);
    zv::SetAcceptorLooping(*io, zv::Acceptor::kModbus, false);
    // Every connection of this run, registered or not, has ended once its
    // socket has left the run.
    run->AwaitEmpty(zv::PushClock::now() + kDrainLimit);
    io->m_wExitCount.fetch_add(1);
    zv::WakePush(*io, zv::kWakeService);
}

void CQiraIO::ACTTAG_ModbusTcpThread(CSockEIOModbus* conn) {
    CQiraIO& io = *conn->m_pIO;
    try {
        if (conn->m_bAlive) {
            TakeHello(*conn);
            Register(io, *conn);
            // The acknowledgement is the first thing the device hears: the
            // application finds the connection only once it has gone out.
            long none = 0;
            conn->SendCommand(const_cast<char*>(kAck), sizeof kAck, nullptr, &none, CSockEIOModbus::kSendOnly);
            conn->m_bAwaitingAck = 0;
            Serve(io, *conn);
        }
    } catch (int) {
        // The connection ends; the device is no longer reachable.
    }
    if (conn->m_wSlot < zv::kActiveDevSlots) {
        // Under the Modbus mutex: no view's exchange is under way on the
        // socket that the deletion closes.
        _ACTIVE_DEV_SLOT& e = io.m_ActiveDev[conn->m_wSlot];
        Guard exchanges(&e.ModbusMutex);
        TableLock table(io.m_TableMutex);
        // A newer registration in the entry is left as it is.
        if (e.pModbus == conn) {
            e.pModbus = nullptr;
            e.bReplacing = 0;
        }
    }
    const u16 slot = conn->m_wSlot;
    delete conn;
    if (slot < zv::kActiveDevSlots) zv::WakePush(io, slot);
}

void zv::StopActiveTag(CQiraIO& io) {
    io.m_bModbusRun = 0;
    io.m_bTagDataRun = 0;
    io.m_bQueueRun = 0;
    StopListenerRun(io, Acceptor::kModbus);
    StopListenerRun(io, Acceptor::kTagData);
    {
        TableLock table(io.m_TableMutex);
        for (_ACTIVE_DEV_SLOT& e : io.m_ActiveDev) {
            if (e.pModbus != nullptr) e.pModbus->m_bAlive = 0;
            if (e.pTagData != nullptr) e.pTagData->m_bAlive = 0;
        }
    }
    WakePush(io);
    JoinPushThreads(io);
    io.ACTTAG_EndDelivery();
}

// Exports of the service.
int ZVIO_Close_ActiveTag(void) {
    return zv_call([] { zvio.ACTTAG_Close(); });
}
int ZVIO_RelLock_ActiveTag(void) {
    return zv_call([] { zvio.ACTTAG_ReleaseLock(); });
}
int ZVIO_SetQueueSize_ActiveTag(uint16_t size) {
    return zv_call([&] { zvio.ACTTAG_SetQueueSize(size); });
}
int ZVIO_GetQueueSize_ActiveTag(uint16_t* size) {
    return zv_get(size, [] {
        u16 n = 0;
        zvio.ACTTAG_GetQueueSize(&n);
        return n;
    });
}
int ACTTAG_Modbus_Start(int type, uint16_t port, ZV_RAW_CALLBACK callback, uint32_t timeout_ms) {
    return zv_call([&] { zvio.ACTTAG_Modbus_Start(type, port, callback, timeout_ms); });
}
int ACTTAG_Modbus_Stop(int type) {
    return zv_call([&] { zvio.ACTTAG_Modbus_Stop(type); });
}
int ACTTAG_TagData_Stop(int type) {
    return zv_call([&] { zvio.ACTTAG_TagData_Stop(type); });
}
