// TCP client transport. A standalone object opens its own connection with a
// time budget; a view runs its exchanges over a connection that a device
// opened towards the host (a slot of the central object's table), under the
// slot's lock, and never closes that connection.
//
// Each exchange has one deadline, the time-out from its start, covering the
// send and every receive. Failures are thrown as int (zv_errors.h).
#pragma once
#include <cstdint>

#include "core/zv_types.h"

class CQiraIO;
class CSockEIOModbus;

class CSockEIO {
public:
    CSockEIO();
    CSockEIO(unsigned int ms, int slot, CQiraIO* io);
    CSockEIO(unsigned int ms, int slot, CQiraIO* io, int tagData);
    // A view on the inbound connection conn (serial number serial, socket
    // sock) that the caller found in the slot under the table lock;
    // the slot is not locked again here.
    CSockEIO(unsigned int ms, int slot, CQiraIO* io, const CSockEIOModbus* conn, u64 serial, int sock);
    virtual ~CSockEIO();
    CSockEIO(const CSockEIO&) = delete;
    CSockEIO& operator=(const CSockEIO&) = delete;

    int Connect(char* address, unsigned short port, unsigned int ms);
    int OpenSockets(char* address, unsigned short port);
    // Modbus/TCP exchange: reply gets the bytes after the function code.
    int SendCommand(char* request, long requestLength, char* reply, long* replyLength);
    // Mode 0: raw exchange. Mode 1: six target bytes, then a Modbus/TCP frame.
    int SendOPCCmd(char* request, long requestLength, char* reply, long* replyLength, int mode);
    // Probes: 0 answered, 1 connection closed or send failed, 2 no answer.
    int CheckConnection(char* frame, unsigned int ms);
    int CheckConnection(char* frame, unsigned int ms, char* target);
    int CloseSockets();
    int Close();

    bool IsView() const { return m_bView != 0; }
    int GetSocket() const { return m_nSocket; }
    u32 GetTimeout() const { return m_dwTimeout; }

    // Size of the reply buffer that the exchanges need.
    static constexpr long kReplySize = 512;

private:
    class Link;
    enum class Io { kOk, kTimeout, kFailed };

    // Closes a standalone socket without waiting for the device: a frame
    // was cut off mid-way.
    void CutSockets();

    Io SendAll(int fd, const char* data, long length, int64_t deadline);
    Io RecvOnce(int fd, char* buffer, long capacity, int64_t deadline, long* received);
    Io Arm(int fd, int option, int64_t* armed, int64_t remaining);
    Io ReceiveFrame(Link& link, const char* frame, char* buffer, long capacity, int64_t deadline, long* at,
                    long* size);
    void ReceiveReply(Link& link, const char* frame, long capacity, bool loginCodes, char* reply,
                      long* replyLength, int64_t deadline);
    int Probe(const char* frame, long length, long capacity, int64_t deadline, bool throwOnSilence);

    int m_nSlot;        // slot of a view; 0xFFFF standalone
    u8 m_bView;         // 1 for a view
    CQiraIO* m_pIO;     // central object of a view
    int m_nSocket;      // descriptor; -2 when none
    u32 m_dwTimeout;    // ms: deadline of each exchange, base of the connect budget

    // A view remembers which connection of its slot it was built on.
    u8 m_bTagData = 0;
    const void* m_pViewConn = nullptr;
    u64 m_qwViewSerial = 0;
    bool m_bDetached = false;  // a view that was closed
    // A connected standalone socket blocks, with its send and receive
    // time-outs armed for a stretch of the time left (microseconds, -1
    // unknown).
    bool m_bBlocking = false;
    int64_t m_nArmedSendUs = -1;
    int64_t m_nArmedRecvUs = -1;
};
