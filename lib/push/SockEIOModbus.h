// A Modbus/TCP connection that a device opened towards the host. The
// active-Modbus listener creates one per accepted connection; its own thread
// owns it and files it in an entry of the central object's device-connection
// table, where a transport view (CSockEIO) sends the application's Modbus
// requests over its socket.
#pragma once
#include <atomic>
#include <memory>

#include "core/zv_types.h"

class CQiraIO;
namespace zv {
class ListenerSockets;
}

class CSockEIOModbus {
public:
    static constexpr long kRecvSize = 1518;
    static constexpr u16 kNoSlot = 0xFFFF;
    // Modes of SendCommand.
    enum : char { kReceiveOnly = 0, kSendOnly = 1, kSendReceive = 2 };

    CSockEIOModbus(int sock, unsigned int ms, CQiraIO* io);
    virtual ~CSockEIOModbus();
    CSockEIOModbus(const CSockEIOModbus&) = delete;
    CSockEIOModbus& operator=(const CSockEIOModbus&) = delete;

    // Mode 1 sends, mode 0 receives once, mode 2 sends a Modbus/TCP request
    // and receives its reply: the bytes after the function code. Each phase
    // has the time-out as its budget. A reply with another transaction id is
    // skipped; a reply in pieces is assembled by its length field. Nothing is
    // stored beyond capacity bytes at reply (a longer reply: 2004). 2001
    // nothing in time (or the connection was told to end, or the listener
    // stopped: a wait sees either within 1 s), 2004 bad reply,
    // 2005 send or receive failure, 2007 the login refused, 1000 + code for
    // an exception reply.
    int SendCommand(char* request, long length, char* reply, long* replyLength, char mode,
                    long capacity = kRecvSize);
    int CloseSockets();
    // Shuts the socket down in both directions, so that every wait on it
    // ends at once; the socket stays open until CloseSockets. Called under
    // the table lock while the connection is in its entry.
    void ShutDown();
    // Files the socket in the run of the listener that accepted it, whose
    // stop shuts it down; it leaves the run when it is closed.
    void JoinRun(std::shared_ptr<zv::ListenerSockets> run);
    // Whether the listener's run that accepted the connection was stopped.
    bool Stopped() const;

    // Fields, in layout order.
    int m_nSocket;                     // the accepted socket; -2 once closed
    std::atomic<u32> m_dwTimeout;      // ms, budget of each send and receive phase
    std::atomic<u8> m_bAlive{1};       // cleared when the connection must end
    std::atomic<u8> m_bConfigured{0};  // set once the heartbeat is configured
    // Set by the listener from the accept until "trevlan" has gone out: no
    // application exchange is let onto the connection before it.
    std::atomic<u8> m_bAwaitingAck{0};
    CQiraIO* m_pIO;
    char m_byRecvBuf[kRecvSize] = {};  // holds the hello and the replies
    u16 m_wVersion = 0;                // from the hello
    u16 m_wModuleType = 0;             // hardware id, from the hello
    u8 m_byMAC[6] = {};                // from the hello: the device's identity
    u16 m_wSlot = kNoSlot;             // entry of the table while registered
    // Unique per connection object: a view recognises a replaced connection
    // even when the new object happens to reuse the old one's address.
    const u64 m_qwSerial;
    std::shared_ptr<zv::ListenerSockets> m_pRun;  // none for a connection made by hand

private:
    static inline std::atomic<u64> s_qwNextSerial{0};
};

static_assert(sizeof(std::atomic<u32>) == sizeof(u32) && sizeof(std::atomic<u8>) == sizeof(u8),
              "connection flags and time-outs keep their width");
