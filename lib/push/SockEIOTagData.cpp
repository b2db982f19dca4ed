/*
 * Serves one device-opened tag-data connection: receiving in 1-s slices, sending whole frames one
 * at a time, filing itself in a table entry and taking over an older connection's records.
 * Receives and sends recheck the alive word, the listener's run flag and the run's stop each
 * slice, so an end is seen within 1 s; a shutdown of the socket ends a wait at once. m_SendMutex
 * guards both the one-sender flag and the count of tag writes that must finish before deletion.
 */
#include "push/SockEIOTagData.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "core/QiraIO.h"
#include "core/zv_errors.h"
#include "push/PushThreads.h"
#include "push/SockEIOModbus.h"

namespace {

using Clock = std::chrono::steady_clock;

// Longest single poll, so the flags are looked at again at least once a second.
constexpr int kSliceMs = 1000;

// Whether entry e still holds a live Modbus connection; true for a PGM
// entry, which has none. Under the table lock.
bool ModbusSideAlive(CQiraIO& io, _ACTIVE_DEV_SLOT& e) {
    // Takes the table lock itself, so a caller must not already hold it.
    std::lock_guard<std::mutex> table(io.m_TableMutex);
    return e.bPGM != 0 || (e.pModbus != nullptr && e.pModbus->m_bAlive);
}

}  // namespace

CSockEIOTagData::CSockEIOTagData(int sock, unsigned int initialIdleMs, CQiraIO* io)
    : m_nSocket(sock), m_dwIdleLimit(initialIdleMs), m_pIO(io), m_qwSerial(s_qwNextSerial.fetch_add(1) + 1) {
    // A throw here skips the destructor, so the socket stays open for the caller to close.
    if (pthread_mutex_init(&m_TagListMutex, nullptr) != 0) throw zv::kErrMutex;
}

CSockEIOTagData::~CSockEIOTagData() {
    // The socket goes first; the queued records, tag list and PGM record are owned here and freed
    // after it.
    CloseSockets();
    for (_TREVLANSTRUCT* r : m_lstTagQueue) delete r;
    for (_PGM_STRUCT* r : m_lstPGMQueue) delete r;
    for (_PGM_TAG_INFO* t : m_lstTags) delete t;
    delete m_pPGMRecord;
    pthread_mutex_destroy(&m_TagListMutex);
}

int CSockEIOTagData::CloseSockets() {
    // With a run, the socket leaves the run before it is closed, so a later stop cannot reach a
    // reused descriptor.
    if (m_pRun) m_pRun->Close(m_nSocket);
    else CQiraIO::CloseSockets(m_nSocket);
    m_nSocket = zv::kNoSocket;
    return 0;
}

void CSockEIOTagData::ShutDown() {
    if (m_nSocket >= 0) shutdown(m_nSocket, SHUT_RDWR);
}

void CSockEIOTagData::BeginWrite() {
    std::lock_guard<std::mutex> lock(m_SendMutex);
    ++m_nWrites;
}

void CSockEIOTagData::EndWrite() {
    std::lock_guard<std::mutex> lock(m_SendMutex);
    // Only the last write to end wakes AwaitWrites, which waits with no deadline.
    if (--m_nWrites == 0) m_WritesDone.notify_all();
}

void CSockEIOTagData::AwaitWrites() {
    std::unique_lock<std::mutex> lock(m_SendMutex);
    m_WritesDone.wait(lock, [this] { return m_nWrites == 0; });
}

CSockEIOTagData* CSockEIOTagData::TakeEntry(int slot, bool pgm,
                                            bool (*sameDevice)(const CSockEIOTagData&, const CSockEIOTagData&)) {
    for (int i = 0; i < zv::kActiveDevSlots; ++i) {
        const CSockEIOTagData* t = m_pIO->m_ActiveDev[i].pTagData;
        // Checked over every entry before anything changes, so a throw leaves the table as it was.
        if (t != nullptr && t != this && t->m_bAlive && t->m_qwSerial > m_qwSerial && sameDevice(*t, *this))
            throw zv::kErrUnknownModel;
    }
    for (int i = 0; i < zv::kActiveDevSlots; ++i) {
        _ACTIVE_DEV_SLOT& e = m_pIO->m_ActiveDev[i];
        CSockEIOTagData* old = e.pTagData;
        // The entry being taken is skipped here; its occupant is ended below whatever its device.
        if (old == nullptr || old == this || i == slot || !old->m_bAlive || !sameDevice(*old, *this)) continue;
        // Only other entries are marked as being replaced; the taken entry is not.
        e.bReplacing = 1;
        old->m_bAlive = 0;
        old->ShutDown();
    }
    _ACTIVE_DEV_SLOT& e = m_pIO->m_ActiveDev[slot];
    CSockEIOTagData* prev = e.pTagData;
    if (prev != nullptr) {
        prev->m_bAlive = 0;
        prev->ShutDown();
    }
    e.pTagData = this;
    e.bPGM = pgm ? 1 : 0;
    m_wSlot = u16(slot);
    m_bRegistered = 1;
    // The returned connection is still owned by its own thread; the caller may take its records.
    return prev;
}

void CSockEIOTagData::TakeRecords(CSockEIOTagData& older) {
    // Spliced to the front: the older connection's records stay ahead of this one's, keeping
    // oldest first.
    m_lstTagQueue.splice(m_lstTagQueue.begin(), older.m_lstTagQueue);
    m_lstPGMQueue.splice(m_lstPGMQueue.begin(), older.m_lstPGMQueue);
    if (!m_lstTagQueue.empty() || !m_lstPGMQueue.empty()) m_bPending = 1;
}
void CSockEIOTagData::JoinRun(std::shared_ptr<zv::ListenerSockets> run) {
    m_pRun = std::move(run);
    m_pRun->Add(m_nSocket);
}

bool CSockEIOTagData::Stopped() const { return m_pRun && m_pRun->Stopped(); }

bool CSockEIOTagData::ValidateCheckSum(const u8* data, int length) {
    u8 sum = 0;
    // The byte sum wraps mod 256, e.g. 0x10 + 0xF0 gives 0; an empty range passes.
    for (int i = 0; i < length; ++i) sum = u8(sum + data[i]);
    return sum == 0;
}

int CSockEIOTagData::SendCommand(const char* data, long length, u32 budgetMs) {
    // The deadline is set before waiting for another sender, so that wait counts against the
    // budget.
    const auto deadline = Clock::now() + std::chrono::milliseconds(budgetMs);
    {
        std::unique_lock<std::mutex> lock(m_SendMutex);
        if (!m_SendDone.wait_until(lock, deadline, [this] { return !m_bSending; })) throw zv::kErrTimeout;
        m_bSending = true;
    }
    // Runs on every exit, throws included, so the sending flag never stays set.
    struct Done {
        CSockEIOTagData* c;
        ~Done() {
            std::lock_guard<std::mutex> lock(c->m_SendMutex);
            c->m_bSending = false;
            c->m_SendDone.notify_one();
        }
    } done{this};
    if (m_nSocket == zv::kNoSocket) throw zv::kErrSendRecv;
    long sent = 0;
    while (sent < length) {
        // The wait looks at the listener's flag each slice, as the receive
        // does; the listener's stop also shuts the socket down.
        if (!m_pIO->m_bTagDataRun) throw zv::kErrTimeout;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) throw zv::kErrTimeout;
        pollfd p = {m_nSocket, POLLOUT, 0};
        const int r = poll(&p, 1, int(std::min<long long>(left, kSliceMs)));
        if (r < 0 && errno != EINTR) throw zv::kErrSendRecv;
        if (r <= 0) continue;
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; a send of 0 bytes counts as
        // failure.
        const ssize_t n = send(m_nSocket, data + sent, size_t(length - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) throw zv::kErrSendRecv;
        sent += long(n);
    }
    return 0;
}

bool CSockEIOTagData::RecvCommand(char* data, long* length, long capacity) {
    *length = 0;
    const size_t room = size_t(std::min(capacity, kRecvSize));
    u32 empty = 0;
    for (;;) {
        if (!m_bAlive || !m_pIO->m_bTagDataRun || Stopped()) return false;
        // Reread each slice, so a changed limit applies mid-wait; 0 also resets the empty count.
        const u32 limit = m_dwIdleLimit;
        if (limit == 0) empty = 0;
        // Whole seconds, at least one: 30000 ms gives 30 empty slices, 2500 gives 2, 300 gives 1.
        const u32 sliceLimit = std::max<u32>(limit, kSliceMs) / kSliceMs;
        pollfd p = {m_nSocket, POLLIN, 0};
        const int r = poll(&p, 1, kSliceMs);
        if (r < 0 && errno == EINTR) continue;
        // A poll error other than EINTR falls through to recv, which reports it.
        if (r != 0) {
            const ssize_t n = recv(m_nSocket, data, room, MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            // A socket shut down by the listener's stop ends as a stop does.
            if (n <= 0 && Stopped()) return false;
            if (n <= 0) throw zv::kErrSendRecv;
            *length = long(n);
            return true;
        }
        ++empty;
        if (limit != 0 && empty >= sliceLimit) throw zv::kErrTimeout;
        // Only once registered; a lost Modbus side of the entry ends the connection as a time-out.
        if (m_bRegistered && !ModbusSideAlive(*m_pIO, m_pIO->m_ActiveDev[m_wSlot])) throw zv::kErrTimeout;
    }
}
