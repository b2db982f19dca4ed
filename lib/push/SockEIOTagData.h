// A tag-data connection that a device opened towards the host: the device
// pushes its tag snapshots over it. Its own thread owns it; the table entry
// of the device holds a non-owning pointer while it is registered.
#pragma once
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>

#include "core/zv_types.h"
#include "zvio.h"

class CQiraIO;
namespace zv {
class ListenerSockets;
}
struct _PGM_STRUCT;
struct _PGM_TAG_INFO;

class CSockEIOTagData {
public:
    static constexpr long kRecvSize = 1518;
    static constexpr u16 kBufferSize = 6000;
    static constexpr u16 kNoSlot = 0xFFFF;

    // Throws 4012 when the tag-list mutex cannot be made.
    CSockEIOTagData(int sock, unsigned int initialIdleMs, CQiraIO* io);
    virtual ~CSockEIOTagData();
    CSockEIOTagData(const CSockEIOTagData&) = delete;
    CSockEIOTagData& operator=(const CSockEIOTagData&) = delete;

    // Sends all bytes within budgetMs (30 s by default): 2001 not
    // writable in time or the tag listener stopped, 2005 a send failure
    // (also once the listener's stop has shut the socket down). One frame at a time: the
    // connection's thread and the tag writes share the socket; the wait
    // for the other's frame counts against the budget.
    int SendCommand(const char* data, long length, u32 budgetMs = 30000);
    // Waits in 1-s slices for data and receives once, at most capacity
    // bytes (and 1518): 2005 peer closed or receive failure, 2001 the idle
    // limit ran out or, once registered as a snapshot device, the entry's
    // Modbus connection is gone. False (nothing received) once the
    // connection was told to end or the tag listener stopped (its stop
    // shuts the socket down, which ends the wait at once).
    bool RecvCommand(char* data, long* length, long capacity);
    static bool ValidateCheckSum(const u8* data, int length);
    int CloseSockets();
    // Shuts the socket down in both directions: every wait on it ends at
    // once; the socket stays open until CloseSockets. Called under the table
    // lock while the connection is in its entry, or by its own thread.
    void ShutDown();
    // A tag write that found the connection in its entry, under the
    // entry's tag mutex, announces its send (BeginWrite) and reports its end
    // (EndWrite); the connection's thread, once it has left its entry,
    // awaits those writes (AwaitWrites) before the connection is deleted.
    void BeginWrite();
    void EndWrite();
    void AwaitWrites();
    // Registration, under the table lock: files this connection in entry
    // slot (not being replaced; PGM flag pgm) in place of the connection
    // there, and tells the device's other live tag connections
    // (sameDevice) to end, marking their entries as being replaced. Every
    // connection replaced has its socket shut down, so that it leaves at
    // once. Returns the connection that was in the entry, or null. 4001,
    // with nothing changed, when a newer connection of the device (accepted
    // later) is registered already: this one was replaced before it could
    // register.
    CSockEIOTagData* TakeEntry(int slot, bool pgm,
                               bool (*sameDevice)(const CSockEIOTagData& a, const CSockEIOTagData& b));
    // Moves the queued records of an older connection of the device, whose
    // entry this one took over, to the front of this one's queues. Under
    // the entry's tag mutex.
    void TakeRecords(CSockEIOTagData& older);
    // Files the socket in the run of the listener that accepted it, whose
    // stop shuts it down; it leaves the run when it is closed.
    void JoinRun(std::shared_ptr<zv::ListenerSockets> run);
    // Whether the listener's run that accepted the connection was stopped.
    bool Stopped() const;
    // The device's MAC as its snapshot carries it (set by the create frame),
    // kept apart from the snapshot under the table lock.
    const u8* DeviceMAC() const { return m_byDeviceMAC; }

    // Fields, in layout order.
    int m_nSocket;                  // the accepted socket; -2 once closed
    std::atomic<u32> m_dwIdleLimit; // longest silence allowed, ms; 0 no limit
    std::atomic<u32> m_dwHeartbeat{0};  // the device's heartbeat interval, ms
    pthread_mutex_t m_TagListMutex; // guards the PGM tag list
    std::atomic<u8> m_bAlive{1};    // cleared when the connection must end
    CQiraIO* m_pIO;
    u8 m_byBuffer[kBufferSize];     // received bytes not consumed yet
    u16 m_wPending = 0;             // their count
    u16 m_wFrameLength = 0;         // of the frame at the front: length field + 8
    u16 m_wVersion = 0;             // its version word
    u16 m_wModuleType = 0;          // its hardware id
    // The device's MAC and IP as the last frame gave them, and the MAC of
    // its snapshot; written under the table lock (and, once registered, the
    // entry's tag mutex) and read under either.
    u8 m_byMAC[6] = {};
    u32 m_dwIP = 0;
    u8 m_byDeviceMAC[6] = {};
    u16 m_wSlot = kNoSlot;          // table entry while registered
    u8 m_bRegistered = 0;
    // Set after each snapshot frame and loss record; cleared by the
    // delivery when it takes a record from this connection.
    std::atomic<u8> m_bPending{0};
    _TREVLANSTRUCT m_Snapshot = {}; // the device's current tag snapshot
    // Records waiting for delivery, oldest first; under the entry's tag
    // mutex.
    std::list<_TREVLANSTRUCT*> m_lstTagQueue;
    // PGM protocol state: record, queue, device name and tag list. The PGM
    // handler owns their content.
    _PGM_STRUCT* m_pPGMRecord = nullptr;
    std::list<_PGM_STRUCT*> m_lstPGMQueue;
    char m_szDeviceName[256] = {};
    std::list<_PGM_TAG_INFO*> m_lstTags;
    // Whole frames on the socket: a sender waits, within its budget, until
    // no other frame is being sent.
    std::mutex m_SendMutex;
    std::condition_variable m_SendDone;
    bool m_bSending = false;
    // Tag writes under way on the connection; under m_SendMutex.
    int m_nWrites = 0;
    std::condition_variable m_WritesDone;
    // Unique per connection object: the configuration of the device's
    // Modbus side recognises a replaced connection even at a reused address.
    const u64 m_qwSerial;
    std::shared_ptr<zv::ListenerSockets> m_pRun;  // none for a connection made by hand

private:
    static inline std::atomic<u64> s_qwNextSerial{0};
};
