#include "push/SockEIOModbus.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/QiraIO.h"
#include "core/zv_errors.h"
#include "push/PushThreads.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kMbapSize = 7;      // Modbus/TCP header before the function code
constexpr long kMinReply = 9;      // header, function code and one byte
constexpr int kSliceMs = 1000;     // a wait looks at the alive word this often
constexpr u8 kExceptionBit = 0x80;

u8 At(const char* p, long i) { return static_cast<u8>(p[i]); }

// Waits until fd is ready for events before the deadline. False on the
// deadline, or when the connection was told to end or the listener was
// stopped meanwhile. The stop shuts the socket down, which ends the poll at
// once; the I/O call then fails.
bool WaitReady(int fd, short events, Clock::time_point deadline, const CSockEIOModbus& c) {
    for (;;) {
        if (!c.m_bAlive || !c.m_pIO->m_bModbusRun || c.Stopped()) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p = {fd, events, 0};
        const int r = poll(&p, 1, int(std::min<long long>(left, kSliceMs)));
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return true;  // the I/O call reports the fault
    }
}

}  // namespace

CSockEIOModbus::CSockEIOModbus(int sock, unsigned int ms, CQiraIO* io)
    : m_nSocket(sock), m_dwTimeout(ms), m_pIO(io), m_qwSerial(s_qwNextSerial.fetch_add(1) + 1) {}

CSockEIOModbus::~CSockEIOModbus() { CloseSockets(); }

int CSockEIOModbus::CloseSockets() {
    if (m_pRun) m_pRun->Close(m_nSocket);
    else CQiraIO::CloseSockets(m_nSocket);
    m_nSocket = zv::kNoSocket;
    return 0;
}

void CSockEIOModbus::ShutDown() {
    if (m_nSocket >= 0) shutdown(m_nSocket, SHUT_RDWR);
}

void CSockEIOModbus::JoinRun(std::shared_ptr<zv::ListenerSockets> run) {
    m_pRun = std::move(run);
    m_pRun->Add(m_nSocket);
}

bool CSockEIOModbus::Stopped() const { return m_pRun && m_pRun->Stopped(); }

int CSockEIOModbus::SendCommand(char* request, long length, char* reply, long* replyLength, char mode,
                                long capacity) {
    *replyLength = 0;
    if (mode != kReceiveOnly && mode != kSendOnly && mode != kSendReceive) throw zv::kErrIllegalValue;
    if (m_nSocket == zv::kNoSocket) throw zv::kErrSendRecv;
    const auto budget = std::chrono::milliseconds(m_dwTimeout.load());

    if (mode != kReceiveOnly) {
        const auto deadline = Clock::now() + budget;
        long sent = 0;
        while (sent < length) {
            if (!WaitReady(m_nSocket, POLLOUT, deadline, *this)) throw zv::kErrTimeout;
            const ssize_t n = send(m_nSocket, request + sent, size_t(length - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (n <= 0) throw zv::kErrSendRecv;
            sent += long(n);
        }
        if (mode == kSendOnly) return 0;
    }

    const auto deadline = Clock::now() + budget;
    char* buf = m_byRecvBuf;
    const long room = mode == kReceiveOnly ? std::min(capacity, kRecvSize) : kRecvSize;
    long have = 0;
    for (;;) {
        // One receive: what is there, up to the room left.
        if (!WaitReady(m_nSocket, POLLIN, deadline, *this)) throw zv::kErrTimeout;
        const ssize_t n = recv(m_nSocket, buf + have, size_t(room - have), MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) throw zv::kErrSendRecv;
        have += long(n);
        if (mode == kReceiveOnly) {
            std::memcpy(reply, buf, size_t(have));
            *replyLength = have;
            return 0;
        }

        // The frames at the front of the buffer: replies to other requests
        // are dropped; the reply to this one must end the bytes received.
        while (have >= kMbapSize) {
            const long frame = long(u16(At(buf, 4) << 8 | At(buf, 5))) + 6;
            if (frame > kRecvSize || frame - 8 > capacity) throw zv::kErrBadReply;
            if (have < frame) break;  // the rest of it is still on its way
            if (frame < kMinReply) throw zv::kErrBadReply;
            if (buf[0] != request[0] || buf[1] != request[1]) {
                have -= frame;
                std::memmove(buf, buf + frame, size_t(have));
                continue;
            }
            if (buf[3] != request[3] || buf[6] != request[6] || have != frame) throw zv::kErrBadReply;
            const u8 fc = At(request, kMbapSize);
            const u8 got = At(buf, kMbapSize);
            if (got == fc) {
                std::memcpy(reply, buf + 8, size_t(frame - 8));
                *replyLength = frame - 8;
                return 0;
            }
            if (got == u8(fc | kExceptionBit)) {
                const u8 code = At(buf, 8);
                if (code == 1 && At(request, 8) == 0x81 && At(request, 9) == 0x33) throw zv::kErrWrongPassword;
                throw zv::kErrModbusException + code;
            }
            throw zv::kErrBadReply;
        }
    }
}
