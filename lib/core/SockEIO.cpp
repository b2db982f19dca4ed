#include "core/SockEIO.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/QiraIO.h"
#include "core/wait.h"
#include "core/zv_errors.h"
#include "push/PushThreads.h"
#include "push/SockEIOModbus.h"
#include "push/SockEIOTagData.h"

namespace {

constexpr int kStandaloneSlot = 0xFFFF;
constexpr int64_t kConnectExtraMs = 10000;  // added to the time-out for the connect budget
constexpr int64_t kConnectRoundMs = 10000;  // longest wait of one connect round
constexpr std::chrono::milliseconds kRefusedPause(2000);
constexpr int64_t kArmSlackUs = 1000;  // armed time-outs may differ this much from the time left
constexpr long kMbapSize = 7;          // Modbus/TCP header before the function code
constexpr long kMinReply = 9;          // header, function code and one byte
constexpr long kTargetSize = 6;
constexpr long kProbeCapacity = 500;
constexpr long kTargetProbeCapacity = 494;
constexpr u8 kExceptionBit = 0x80;
constexpr char kRawAltByte3 = '!';

u8 At(const char* p, long i) { return static_cast<u8>(p[i]); }
u16 Word(const char* p, long i) { return u16(At(p, i) << 8 | At(p, i + 1)); }

using zv::NowUs;
using zv::WaitReady;

}  // namespace

// The connection an exchange runs on. For a view it holds the slot's
// Modbus mutex (tag-data mutex for the tag-data form) from before the
// first byte is sent to the end of the exchange, and checks that the slot
// still holds the live connection the view was built on.
class CSockEIO::Link {
public:
    explicit Link(CSockEIO& s) {
        if (!s.m_bView) {
            fd = s.m_nSocket;
            m_standalone = &s;
            return;
        }
        if (s.m_bDetached) return;  // closed by its owner: no socket
        if (s.m_pIO == nullptr || s.m_nSlot < 0 || s.m_nSlot >= zv::kActiveDevSlots ||
            s.m_pViewConn == nullptr)
            throw zv::kErrTimeout;
        _ACTIVE_DEV_SLOT& slot = s.m_pIO->m_ActiveDev[s.m_nSlot];
        pthread_mutex_t* mutex = s.m_bTagData ? &slot.TagMutex : &slot.ModbusMutex;
        if (pthread_mutex_lock(mutex) != 0) throw zv::kErrTimeout;
        // The identity under the table lock; the connection then stays in
        // the slot while the slot's mutex is held.
        std::unique_lock<std::mutex> table(s.m_pIO->m_TableMutex);
        bool same;
        if (s.m_bTagData) {
            same = slot.pTagData == s.m_pViewConn;
            if (same) fd = slot.pTagData->m_nSocket;
        } else {
            same = slot.pModbus == s.m_pViewConn && slot.pModbus->m_qwSerial == s.m_qwViewSerial &&
                   slot.pModbus->m_bAlive;
            if (same) {
                m_conn = slot.pModbus;
                fd = m_conn->m_nSocket;
            }
        }
        table.unlock();
        if (!same) {
            pthread_mutex_unlock(mutex);
            throw zv::kErrTimeout;
        }
        m_mutex = mutex;
    }
    ~Link() {
        if (m_mutex != nullptr) pthread_mutex_unlock(m_mutex);
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // The exchange failed on the wire: a view's connection no longer counts
    // as alive, and its thread, which waits on its entry, is told. Called
    // with the lock held.
    void Broken() {
        if (m_conn == nullptr) return;
        m_conn->m_bAlive = 0;
        zv::WakePush(*m_conn->m_pIO, m_conn->m_wSlot);
    }
    // Throws code after marking the link broken.
    [[noreturn]] void Fail(int code) {
        Broken();
        throw code;
    }
    void Check(Io io) {
        if (io == Io::kTimeout) Fail(zv::kErrTimeout);
        if (io == Io::kFailed) Fail(zv::kErrSendRecv);
    }
    // Part of a frame was read and the rest is still due: no later exchange
    // may run on this connection. A view's connection no longer counts as
    // alive; a standalone socket is closed at once (CSockEIO::CutSockets).
    void Cut() {
        Broken();
        if (m_standalone != nullptr) m_standalone->CutSockets();
    }

    int fd = zv::kNoSocket;

private:
    pthread_mutex_t* m_mutex = nullptr;
    CSockEIOModbus* m_conn = nullptr;
    CSockEIO* m_standalone = nullptr;
};

CSockEIO::CSockEIO()
    : m_nSlot(kStandaloneSlot), m_bView(0), m_pIO(nullptr), m_nSocket(zv::kNoSocket), m_dwTimeout(0) {}

CSockEIO::CSockEIO(unsigned int ms, int slot, CQiraIO* io) : CSockEIO(ms, slot, io, 0) {}

CSockEIO::CSockEIO(unsigned int ms, int slot, CQiraIO* io, int tagData)
    : m_nSlot(slot), m_bView(1), m_pIO(io), m_nSocket(zv::kNoSocket), m_dwTimeout(ms) {
    m_bTagData = tagData != 0;
    if (io == nullptr || slot < 0 || slot >= zv::kActiveDevSlots) return;
    _ACTIVE_DEV_SLOT& s = io->m_ActiveDev[slot];
    pthread_mutex_t* mutex = m_bTagData ? &s.TagMutex : &s.ModbusMutex;
    pthread_mutex_lock(mutex);
    std::unique_lock<std::mutex> table(io->m_TableMutex);
    if (m_bTagData && s.pTagData != nullptr) {
        m_pViewConn = s.pTagData;
        m_nSocket = s.pTagData->m_nSocket;
    } else if (!m_bTagData && s.pModbus != nullptr) {
        m_pViewConn = s.pModbus;
        m_qwViewSerial = s.pModbus->m_qwSerial;
        m_nSocket = s.pModbus->m_nSocket;
    }
    table.unlock();
    pthread_mutex_unlock(mutex);
}

CSockEIO::CSockEIO(unsigned int ms, int slot, CQiraIO* io, const CSockEIOModbus* conn, u64 serial, int sock)
    : m_nSlot(slot), m_bView(1), m_pIO(io), m_nSocket(sock), m_dwTimeout(ms) {
    m_pViewConn = conn;
    m_qwViewSerial = serial;
}

CSockEIO::~CSockEIO() {
    if (!m_bView) Close();
}

int CSockEIO::Connect(char* address, unsigned short port, unsigned int ms) {
    m_dwTimeout = ms;
    return OpenSockets(address, port);
}

int CSockEIO::OpenSockets(char* address, unsigned short port) {
    // Only dotted IPv4 text is an address; anything else fails at once.
    sockaddr_in peer;
    std::memset(&peer, 0, sizeof peer);
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    if (m_bView || address == nullptr || inet_pton(AF_INET, address, &peer.sin_addr) != 1)
        throw zv::kErrSocket;
    CloseSockets();

    int64_t budget = int64_t(m_dwTimeout) + kConnectExtraMs;
    int64_t start = NowUs();
    for (;;) {
        m_nSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_nSocket < 0) {
            m_nSocket = zv::kNoSocket;
            throw zv::kErrSocket;
        }
        int on = 1;
        if (ioctl(m_nSocket, FIONBIO, &on) != 0) throw zv::kErrSocket;

        bool refused = false;
        bool writable = false;
        if (connect(m_nSocket, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0) {
            writable = true;
        } else if (errno == ECONNREFUSED || errno == ENETUNREACH || errno == EHOSTUNREACH ||
                   errno == ETIMEDOUT) {
            refused = true;  // failed at once: the same as a pending error below
        } else if (errno != EINPROGRESS) {
            throw zv::kErrSocket;
        } else {
            const int wait = int(budget < kConnectRoundMs ? budget : kConnectRoundMs);
            pollfd p = {m_nSocket, POLLOUT, 0};
            int r;
            const int64_t waitEnd = NowUs() + int64_t(wait) * 1000;
            do {
                const int64_t left = waitEnd - NowUs();
                r = poll(&p, 1, left <= 0 ? 0 : int((left + 999) / 1000));
            } while (r < 0 && errno == EINTR);
            if (r < 0) throw zv::kErrSocket;
            writable = r > 0;
        }
        const int64_t now = NowUs();
        const int64_t elapsed = (now - start) / 1000;
        start = now;

        if (writable && !refused) {
            int err = 0;
            socklen_t len = sizeof err;
            if (getsockopt(m_nSocket, SOL_SOCKET, SO_ERROR, &err, &len) != 0) throw zv::kErrSocket;
            if (err == 0) break;
            refused = true;
        }
        if (elapsed >= budget) throw zv::kErrTimeout;
        budget -= elapsed;
        if (budget <= 0) throw zv::kErrTimeout;
        // The pause counts against the budget: never longer than what is left.
        if (refused) std::this_thread::sleep_for(std::min(kRefusedPause, std::chrono::milliseconds(budget)));
        CloseSockets();
    }

    // Connected. Exchanges block on the socket with its time-outs armed
    // (SendAll, RecvOnce), so a reply that is ready costs one receive.
    int off = 0;
    ioctl(m_nSocket, FIONBIO, &off);
    int one = 1;
    setsockopt(m_nSocket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_bBlocking = true;
    m_nArmedSendUs = -1;
    m_nArmedRecvUs = -1;
    return 0;
}

int CSockEIO::CloseSockets() {
    if (m_bView) {
        // The device's connection is not ours to close: the view only
        // lets go of it.
        m_nSocket = zv::kNoSocket;
        m_bDetached = true;
        return 0;
    }
    CQiraIO::CloseSockets(m_nSocket);
    m_nSocket = zv::kNoSocket;
    m_bBlocking = false;
    return 0;
}

int CSockEIO::Close() { return CloseSockets(); }

// The connection is aborted (a linger of 0 s: the kernel drops what is
// unsent and resets it) rather than closed with the 1-s linger of
// CloseSockets, whose close waits until the device acknowledges the end:
// a device that stopped mid-reply, or lost its network, would hold the
// exchange up to a second past its deadline.
void CSockEIO::CutSockets() {
    if (m_bView || m_nSocket == zv::kNoSocket) return;
    struct linger lg;
    lg.l_onoff = 1;
    lg.l_linger = 0;
    setsockopt(m_nSocket, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    close(m_nSocket);
    m_nSocket = zv::kNoSocket;
    m_bBlocking = false;
}

CSockEIO::Io CSockEIO::Arm(int fd, int option, int64_t* armed, int64_t remaining) {
    if (*armed >= 0 && *armed - remaining <= kArmSlackUs && remaining - *armed <= kArmSlackUs)
        return Io::kOk;
    timeval tv;
    tv.tv_sec = time_t(remaining / 1000000);
    tv.tv_usec = suseconds_t(remaining % 1000000);
    if (setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) != 0) return Io::kFailed;
    *armed = remaining;
    return Io::kOk;
}

// A connected standalone socket first blocks with its time-out armed for a
// short stretch (zv::ArmedStretch), so a request and a reply that are on
// time cost one send and one receive; the rest of the wait is made with
// poll, which keeps the deadline. A socket we do not block on awaits
// readiness with poll before each call.
CSockEIO::Io CSockEIO::SendAll(int fd, const char* data, long length, int64_t deadline) {
    long sent = 0;
    bool blocked = false;
    while (sent < length) {
        int flags = MSG_NOSIGNAL;
        const int64_t stretch = m_bBlocking && !blocked ? zv::ArmedStretch(deadline - NowUs()) : 0;
        blocked = true;
        if (stretch == 0) {
            flags |= MSG_DONTWAIT;
        } else if (Arm(fd, SO_SNDTIMEO, &m_nArmedSendUs, stretch) != Io::kOk) {
            return Io::kFailed;
        }
        const ssize_t n = send(fd, data + sent, size_t(length - sent), flags);
        if (n > 0) {
            sent += long(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (stretch == 0 && !WaitReady(fd, POLLOUT, deadline)) return Io::kTimeout;
            continue;
        }
        return Io::kFailed;
    }
    return Io::kOk;
}

CSockEIO::Io CSockEIO::RecvOnce(int fd, char* buffer, long capacity, int64_t deadline, long* received) {
    bool looked = false;
    bool blocked = false;
    for (;;) {
        int flags = MSG_DONTWAIT;
        const int64_t left = deadline - NowUs();
        const int64_t stretch = m_bBlocking && !blocked ? zv::ArmedStretch(left) : 0;
        blocked = true;
        if (stretch > 0) {
            flags = 0;
            if (Arm(fd, SO_RCVTIMEO, &m_nArmedRecvUs, stretch) != Io::kOk) return Io::kFailed;
        } else {
            // After the deadline one look at what is already there.
            if (left > 0 ? !WaitReady(fd, POLLIN, deadline) : looked) return Io::kTimeout;
            looked = true;
        }
        const ssize_t n = recv(fd, buffer, size_t(capacity), flags);
        if (n > 0) {
            *received = long(n);
            return Io::kOk;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        return Io::kFailed;
    }
}

// Receives until buffer holds, at *at, a whole frame with the transaction
// id of frame (a Modbus/TCP request); *size is the number of bytes from
// there on. Whole frames with another transaction id come from earlier
// requests and are skipped, also when one arrives in the same receive as the
// next frame. A frame that arrives in pieces (fewer than the 7 header bytes,
// or fewer than its length field announces) is received again against the
// same deadline, which is checked after every receive; a reply that is
// there at once costs one receive. A time-out
// or failure mid-frame cuts the connection; so does a header that announces
// more than capacity, which gives 2004 without waiting.
CSockEIO::Io CSockEIO::ReceiveFrame(Link& link, const char* frame, char* buffer, long capacity, int64_t deadline,
                                    long* at, long* size) {
    long offset = 0;
    long have = 0;
    bool received = false;
    for (;;) {
        if (have >= kMbapSize) {
            const char* p = buffer + offset;
            const long frameSize = long(Word(p, 4)) + 6;
            const bool own = p[0] == frame[0] && p[1] == frame[1];
            if (frameSize > capacity) {
                link.Cut();
                throw zv::kErrBadReply;
            }
            if (own && (have >= frameSize || frameSize < kMinReply)) {
                *at = offset;
                *size = have;
                return Io::kOk;
            }
            if (!own && frameSize < kMinReply) {
                have = 0;  // no frame to step over: drop what came
                continue;
            }
            if (!own && have >= frameSize) {
                offset += frameSize;
                have -= frameSize;
                continue;
            }
        }
        if (have > 0 && offset > 0) std::memmove(buffer, buffer + offset, size_t(have));
        offset = 0;
        // Checked after every receive: replies that keep coming never hold
        // the exchange past its deadline.
        if (received && NowUs() >= deadline) {
            if (have > 0) link.Cut();
            return Io::kTimeout;
        }
        received = true;
        long got = 0;
        const Io io = RecvOnce(link.fd, buffer + have, capacity - have, deadline, &got);
        if (io != Io::kOk) {
            if (have > 0) link.Cut();
            return io;
        }
        have += got;
    }
}

// Receives the reply to frame (a Modbus/TCP request) and checks it.
void CSockEIO::ReceiveReply(Link& link, const char* frame, long capacity, bool loginCodes, char* reply,
                            long* replyLength, int64_t deadline) {
    char buffer[kReplySize];
    if (capacity > kReplySize) capacity = kReplySize;
    if (capacity < kMinReply) capacity = kMinReply;
    long at = 0;
    long have = 0;
    link.Check(ReceiveFrame(link, frame, buffer, capacity, deadline, &at, &have));
    const char* p = buffer + at;
    if (have < kMinReply) throw zv::kErrBadReply;
    const long frameSize = long(Word(p, 4)) + 6;
    if (p[3] != frame[3] || p[6] != frame[6]) throw zv::kErrBadReply;
    if (frameSize != have) throw zv::kErrBadReply;
    const u8 fc = At(frame, kMbapSize);
    const u8 got = At(p, kMbapSize);
    if (got == fc) {
        std::memcpy(reply, p + 8, size_t(frameSize - 8));
        *replyLength = frameSize - 8;
        return;
    }
    if (got == u8(fc | kExceptionBit)) {
        const u8 code = At(p, 8);
        if (loginCodes && code == 1 && At(frame, 8) == 0x81 && (At(frame, 9) == 0x33 || At(frame, 9) == 0x50))
            throw zv::kErrWrongPassword;
        throw zv::kErrModbusException + code;
    }
    throw zv::kErrBadReply;
}

int CSockEIO::SendCommand(char* request, long requestLength, char* reply, long* replyLength) {
    *replyLength = 0;
    const int64_t deadline = NowUs() + int64_t(m_dwTimeout) * 1000;
    Link link(*this);
    if (link.fd == zv::kNoSocket) throw zv::kErrSendRecv;
    if (requestLength < kMbapSize + 1 || requestLength > kReplySize) throw zv::kErrIllegalValue;
    link.Check(SendAll(link.fd, request, requestLength, deadline));
    ReceiveReply(link, request, kReplySize - requestLength, true, reply, replyLength, deadline);
    return 0;
}

int CSockEIO::SendOPCCmd(char* request, long requestLength, char* reply, long* replyLength, int mode) {
    *replyLength = 0;
    const int64_t deadline = NowUs() + int64_t(m_dwTimeout) * 1000;
    if (mode != 0 && mode != 1) throw zv::kErrIllegalValue;
    const long minRequest = mode == 0 ? 8 : kTargetSize + kMbapSize + 1;
    if (requestLength < minRequest || requestLength > kReplySize) throw zv::kErrIllegalValue;
    Link link(*this);
    if (link.fd == zv::kNoSocket) throw zv::kErrSendRecv;
    link.Check(SendAll(link.fd, request, requestLength, deadline));
    if (mode == 1) {
        ReceiveReply(link, request + kTargetSize, kReplySize, false, reply, replyLength, deadline);
        return 0;
    }
    char buffer[kReplySize];
    long have = 0;
    link.Check(RecvOnce(link.fd, buffer, kReplySize, deadline, &have));
    if (have < 8) throw zv::kErrBadReply;
    for (long i = 0; i < 8; ++i) {
        if (buffer[i] == request[i]) continue;
        if (i == 3 && buffer[i] == kRawAltByte3) continue;
        throw zv::kErrBadReply;
    }
    std::memcpy(reply, buffer, size_t(have));
    *replyLength = have;
    return 0;
}

// One probe exchange; frame is the Modbus/TCP part of the request, which
// starts length - 12 bytes into the bytes sent.
int CSockEIO::Probe(const char* request, long length, long capacity, int64_t deadline, bool throwOnSilence) {
    const int silent = 2;
    const int closed = 1;
    Link link(*this);
    if (link.fd == zv::kNoSocket) return closed;
    // A view's connection stays alive when no byte of a reply came: that is
    // an ordinary answer of a probe. A reply cut off mid-frame, a failed
    // send or receive leave the shared socket out of step: it is broken.
    Io io = SendAll(link.fd, request, length, deadline);
    if (io != Io::kOk) link.Broken();
    if (io == Io::kTimeout) {
        if (throwOnSilence) throw zv::kErrTimeout;
        return silent;
    }
    if (io == Io::kFailed) return closed;

    const char* frame = request + (length - 12);
    char buffer[kReplySize];
    long at = 0;
    long have = 0;
    io = ReceiveFrame(link, frame, buffer, capacity, deadline, &at, &have);
    if (io == Io::kFailed) link.Broken();
    if (io == Io::kTimeout) {
        if (throwOnSilence) throw zv::kErrTimeout;
        return silent;
    }
    if (io == Io::kFailed) return closed;

    const char* p = buffer + at;
    if (have < kMinReply) throw zv::kErrBadReply;
    if (std::memcmp(p, frame, 4) != 0 || p[6] != frame[6]) throw zv::kErrBadReply;
    if (long(Word(p, 4)) + 6 != have) throw zv::kErrBadReply;
    const u8 fc = At(frame, kMbapSize);
    if (At(p, kMbapSize) == fc) return 0;
    if (At(p, kMbapSize) == u8(fc | kExceptionBit)) throw zv::kErrModbusException + At(p, 8);
    throw zv::kErrBadReply;
}

int CSockEIO::CheckConnection(char* frame, unsigned int ms) {
    return Probe(frame, 12, kProbeCapacity, NowUs() + int64_t(ms) * 1000, false);
}

int CSockEIO::CheckConnection(char* frame, unsigned int, char*) {
    return Probe(frame, 18, kTargetProbeCapacity, NowUs() + int64_t(m_dwTimeout) * 1000, true);
}
