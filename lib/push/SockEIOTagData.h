// A tag-data connection that a device opened towards the host: the device
// pushes its tag snapshots over it. Its own thread owns it; the table entry
// of the device holds a non-owning pointer while it is registered.
#pragma once
#include <atomic>

#include "core/zv_types.h"
#include "zvio.h"

class CQiraIO;

class CSockEIOTagData {
public:
    CSockEIOTagData(int sock, unsigned int initialIdleMs, CQiraIO* io);
    virtual ~CSockEIOTagData();
    CSockEIOTagData(const CSockEIOTagData&) = delete;
    CSockEIOTagData& operator=(const CSockEIOTagData&) = delete;

    int CloseSockets();
    // The device's MAC as its snapshot carries it (set by the create frame).
    const u8* DeviceMAC() const { return m_Snapshot.Header.byMAC; }

    int m_nSocket;                  // the accepted socket; -2 once closed
    std::atomic<u32> m_dwIdleLimit; // longest silence allowed, ms; 0 no limit
    std::atomic<u32> m_dwHeartbeat{0};  // the device's heartbeat interval, ms
    std::atomic<u8> m_bAlive{1};    // cleared when the connection must end
    CQiraIO* m_pIO;
    _TREVLANSTRUCT m_Snapshot = {}; // the device's current tag snapshot
};
