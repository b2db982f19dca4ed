// TCP socket of one RTU-controller connection: a non-blocking connect,
// optionally bound to a network interface, and the exchange of whole
// frames with one monotonic deadline per exchange. Failures are thrown as
// int (core/zv_errors.h).
//
// Replies to earlier requests (those that timed out) may still come: a
// whole, well-formed frame with another sequence number is dropped and the
// receive goes on against the same deadline, which is checked after every
// receive, so that no stream of such frames holds a call past it. Bytes of a frame that were
// cut off by a time-out are kept for the next receive, so that the frame
// can be completed and dropped there.
#pragma once
#include "core/zv_types.h"
#include "zvio.h"

namespace zvrtu {
// Largest frame sent or accepted: header 12, data, CRC 2.
constexpr long kFrameSize = 4400;
constexpr long kHeaderSize = 12;
constexpr long kCrcSize = 2;
constexpr long kMaxData = kFrameSize - kHeaderSize - kCrcSize;  // 4386
}  // namespace zvrtu

class CZvrtuSockEIO {
public:
    CZvrtuSockEIO();
    virtual ~CZvrtuSockEIO();
    CZvrtuSockEIO(const CZvrtuSockEIO&) = delete;
    CZvrtuSockEIO& operator=(const CZvrtuSockEIO&) = delete;

    // Stores time-out and interface (not owned; null: no binding), then
    // opens the connection.
    void Connect(const char* ip, u16 port, u32 timeoutMs, const _STRU_IF_INFO_EX* iface);
    void OpenSockets(const char* ip, u16 port);
    void BindServer();

    // Sends a complete frame and receives the reply to it; *data points into
    // the socket's receive buffer and holds *dataLength reply data bytes
    // (error word first) until the next exchange. In gateway mode the
    // deadline restarts after every chunk of the reply's own frames, and
    // several frames may answer.
    void SendCommand(const u8* frame, long length, const u8** data, long* dataLength, bool gateway);
    // Receives one frame that the device sends on its own with this
    // function code, whatever its sequence number; other whole frames (late
    // replies) are dropped.
    void RecvData(u16 function, const u8** data, long* dataLength);
    // Sends a complete frame without waiting for a reply.
    void SendData(u16 function, const u8* frame, long length);

    void CloseSockets();
    void Close();
    static void InitSockets() {}
    static void TerminateSocket() {}

    int GetSocket() const { return m_nSocket; }
    u32 Timeout() const { return m_dwTimeout; }

private:
    void SendAll(const u8* frame, long length, int64_t deadline);
    // Receives one frame into m_Buffer; returns its total length. reply:
    // the reply with this sequence number (and then this function code);
    // otherwise a frame that the device sends on its own with this function
    // code, whatever its sequence number.
    long RecvFrame(int64_t deadline, bool reply, u16 sequence, u16 function);
    long RecvGatewayFrames(int64_t deadline, u16 sequence, u16 function, long* delivered);
    // Magic, version and length of the frame at frame; its total length.
    long FrameTotal(const u8* frame) const;
    void CheckHeader(const u8* frame, bool checkSequence, u16 sequence, u16 function) const;
    // Whether the frame at frame is the one a receive waits for (see RecvFrame).
    static bool Awaited(const u8* frame, bool reply, u16 sequence, u16 function);
    // Drops the whole, well-formed frames that are not awaited from the start
    // of the *have bytes of m_Buffer; *dropped is set when one was seen.
    void DropOthers(long* have, bool reply, u16 sequence, u16 function, bool* dropped);
    // Receives more bytes after the have already in m_Buffer; returns the
    // new count, or -1 when nothing more came before the deadline.
    long RecvSome(long have, int64_t deadline);
    // Ends a receive at its deadline, keeping the have bytes for the next:
    // 2004 when only frames that were not awaited came, else 2001.
    [[noreturn]] void Expire(long have, bool dropped);
    bool ArmRecv(int64_t us);

    int m_nSocket = -2;  // -2: none
    u32 m_dwTimeout = 0;
    const _STRU_IF_INFO_EX* m_pIf = nullptr;
    u8 m_byVersionHi = 1;  // expected reply byte 5
    u8 m_byVersionLo = 0;  // expected reply byte 4
    long m_nCarried = 0;     // bytes at the start of m_Buffer left by a timed-out receive
    int64_t m_nArmedUs = -1;  // receive time-out set on the socket, -1 none
    u8 m_Buffer[zvrtu::kFrameSize];
};
