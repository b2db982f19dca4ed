#include "rtu/ZvrtuSockEIO.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/RtuCrc.h"
#include "core/wait.h"
#include "core/zv_errors.h"

namespace {

const u8 kMagic[4] = {'D', 'A', 'C', '?'};
constexpr int64_t kArmBandUs = 5000;       // an armed time-out up to this much shorter is kept

u16 Le16(const u8* p) { return u16(p[0] | p[1] << 8); }

bool CrcOk(const u8* frame, long total) {
    u8 first, second;
    modbus_rtu_crc16(frame, unsigned(total - 2), &first, &second);
    return frame[total - 2] == first && frame[total - 1] == second;
}

}  // namespace

using namespace zvrtu;

CZvrtuSockEIO::CZvrtuSockEIO() = default;

CZvrtuSockEIO::~CZvrtuSockEIO() { Close(); }

void CZvrtuSockEIO::Connect(const char* ip, u16 port, u32 timeoutMs, const _STRU_IF_INFO_EX* iface) {
    m_dwTimeout = timeoutMs;
    m_pIf = iface;
    OpenSockets(ip, port);
}

void CZvrtuSockEIO::OpenSockets(const char* ip, u16 port) {
    Close();
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    // Only a full dotted quad; nothing is opened for other text.
    if (ip == nullptr || inet_pton(AF_INET, ip, &sa.sin_addr) != 1) throw zv::kErrSocket;
    const int64_t deadline = zv::NowUs() + int64_t(m_dwTimeout) * 1000;

    m_nSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (m_nSocket < 0) {
        m_nSocket = -2;
        throw zv::kErrSocket;
    }
    int on = 1;
    if (ioctl(m_nSocket, FIONBIO, &on) != 0) {
        Close();
        throw zv::kErrSocket;
    }
    BindServer();
    if (connect(m_nSocket, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 && errno != EINPROGRESS) {
        Close();
        throw zv::kErrSocket;
    }
    // At most the time-out, and one look once it has passed: a time-out
    // of 0 still finds a connection that was made at once.
    if (!zv::WaitReady(m_nSocket, POLLOUT, deadline) && !zv::ReadyNow(m_nSocket, POLLOUT)) {
        Close();
        throw zv::kErrTimeout;
    }
    int pending = 0;
    socklen_t len = sizeof pending;
    if (getsockopt(m_nSocket, SOL_SOCKET, SO_ERROR, &pending, &len) != 0 || pending != 0) {
        Close();
        throw zv::kErrSocket;
    }
    // Connected: receives block with an armed time-out (RecvSome), sends
    // never block (SendAll).
    int off = 0;
    ioctl(m_nSocket, FIONBIO, &off);
}

void CZvrtuSockEIO::BindServer() {
    if (m_pIf == nullptr) return;
    char name[IFNAMSIZ] = {};
    std::memcpy(name, m_pIf->szName, strnlen(m_pIf->szName, IFNAMSIZ - 1));
    if (setsockopt(m_nSocket, SOL_SOCKET, SO_BINDTODEVICE, name, socklen_t(std::strlen(name) + 1)) != 0) {
        Close();
        throw zv::kErrSocket;
    }
}

void CZvrtuSockEIO::SendAll(const u8* frame, long length, int64_t deadline) {
    if (m_nSocket < 0) throw zv::kErrSendRecv;
    long sent = 0;
    while (sent < length) {
        // Try first: a socket with room takes the frame in one call.
        const ssize_t n = send(m_nSocket, frame + sent, size_t(length - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n == 0) throw zv::kErrSendRecv;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) throw zv::kErrSendRecv;
        if (!zv::WaitReady(m_nSocket, POLLOUT, deadline)) throw zv::kErrTimeout;
    }
}

// A receive first blocks with the socket's time-out armed for a short
// stretch (zv::ArmedStretch), so a reply that is there, or comes at once,
// costs one receive; the rest of the wait is made with poll, which keeps the
// deadline.
bool CZvrtuSockEIO::ArmRecv(int64_t us) {
    if (m_nArmedUs > 0 && m_nArmedUs <= us && us - m_nArmedUs <= kArmBandUs) return true;
    const int64_t armed = std::max<int64_t>(us - kArmBandUs / 2, 1);  // 0 would mean no time-out
    timeval tv;
    tv.tv_sec = time_t(armed / 1000000);
    tv.tv_usec = suseconds_t(armed % 1000000);
    if (setsockopt(m_nSocket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return false;
    m_nArmedUs = armed;
    return true;
}

long CZvrtuSockEIO::RecvSome(long have, int64_t deadline) {
    if (have >= kFrameSize) throw zv::kErrBadReply;  // no complete frame fits
    bool looked = false;
    bool blocked = false;
    for (;;) {
        const int64_t left = deadline - zv::NowUs();
        const int64_t stretch = blocked ? 0 : zv::ArmedStretch(left);
        const bool block = stretch > 0 && ArmRecv(stretch);
        blocked = true;
        if (!block) {
            // After the deadline one look at what is already there.
            if (left > 0 ? !zv::WaitReady(m_nSocket, POLLIN, deadline) : looked) return -1;
            looked = true;
        }
        const ssize_t n = recv(m_nSocket, m_Buffer + have, size_t(kFrameSize - have), block ? 0 : MSG_DONTWAIT);
        if (n > 0) return have + n;
        if (n == 0) throw zv::kErrSendRecv;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) throw zv::kErrSendRecv;
    }
}

void CZvrtuSockEIO::Expire(long have, bool dropped) {
    m_nCarried = have;
    throw dropped ? zv::kErrBadReply : zv::kErrTimeout;
}

long CZvrtuSockEIO::FrameTotal(const u8* frame) const {
    if (std::memcmp(frame, kMagic, 4) != 0) throw zv::kErrBadReply;
    if (frame[4] != m_byVersionLo || frame[5] != m_byVersionHi) throw zv::kErrBadReply;
    const long length = Le16(frame + 6);
    if (length < 6 || length + 8 > kFrameSize) throw zv::kErrBadReply;
    return length + 8;
}

void CZvrtuSockEIO::CheckHeader(const u8* frame, bool checkSequence, u16 sequence, u16 function) const {
    FrameTotal(frame);
    if (checkSequence && Le16(frame + 8) != sequence) throw zv::kErrBadReply;
    if (Le16(frame + 10) != function) throw zv::kErrBadReply;
}

bool CZvrtuSockEIO::Awaited(const u8* frame, bool reply, u16 sequence, u16 function) {
    return reply ? Le16(frame + 8) == sequence : Le16(frame + 10) == function;
}

void CZvrtuSockEIO::DropOthers(long* have, bool reply, u16 sequence, u16 function, bool* dropped) {
    while (*have >= kHeaderSize) {
        const long total = FrameTotal(m_Buffer);
        if (Awaited(m_Buffer, reply, sequence, function)) return;
        *dropped = true;
        if (*have < total) return;
        if (!CrcOk(m_Buffer, total)) throw zv::kErrBadReply;
        *have -= total;
        std::memmove(m_Buffer, m_Buffer + total, size_t(*have));
    }
}

long CZvrtuSockEIO::RecvFrame(int64_t deadline, bool reply, u16 sequence, u16 function) {
    long have = m_nCarried;
    m_nCarried = 0;
    bool dropped = false;
    bool received = false;
    for (;;) {
        DropOthers(&have, reply, sequence, function, &dropped);
        if (have >= kHeaderSize && Awaited(m_Buffer, reply, sequence, function)) {
            CheckHeader(m_Buffer, reply, sequence, function);
            const long total = Le16(m_Buffer + 6) + 8;
            if (have > total) throw zv::kErrBadReply;
            if (have == total) {
                if (!CrcOk(m_Buffer, total)) throw zv::kErrBadReply;
                return total;
            }
        }
        // Checked after every receive: bytes that keep coming never hold
        // the call past its deadline.
        if (received && zv::NowUs() >= deadline) Expire(have, dropped);
        const long more = RecvSome(have, deadline);
        if (more < 0) Expire(have, dropped);
        have = more;
        received = true;
    }
}

long CZvrtuSockEIO::RecvGatewayFrames(int64_t deadline, u16 sequence, u16 function, long* delivered) {
    const int64_t timeoutUs = int64_t(m_dwTimeout) * 1000;
    long have = m_nCarried;
    m_nCarried = 0;
    bool dropped = false;
    bool received = false;
    int64_t chunkAt = 0;
    for (;;) {
        DropOthers(&have, true, sequence, function, &dropped);
        // Walk the frames by their lengths; done when they end at the count.
        const bool own = have >= kHeaderSize && Awaited(m_Buffer, true, sequence, function);
        long at = 0;
        if (own) {
            while (at + kHeaderSize <= have) at += FrameTotal(m_Buffer + at);
            if (at == have) break;
        }
        // The deadline restarts after every chunk that carries the reply's
        // own frames. Bytes too few to tell whose frame they start hold it
        // only until they are known; other frames never move it.
        int64_t until = deadline;
        if (received) {
            if (own) deadline = until = chunkAt + timeoutUs;
            else if (have > 0 && have < kHeaderSize) until = std::max(deadline, chunkAt + timeoutUs);
            if (zv::NowUs() >= until) Expire(have, dropped);
        }
        const long more = RecvSome(have, until);
        if (more < 0) Expire(have, dropped);
        have = more;
        received = true;
        chunkAt = zv::NowUs();
    }
    // Every frame checked; later frames give their inner frame only.
    long out = 0;
    for (long at = 0; at < have;) {
        const u8* frame = m_Buffer + at;
        const long length = Le16(frame + 6);
        CheckHeader(frame, true, sequence, function);
        if (!CrcOk(frame, length + 8)) throw zv::kErrBadReply;
        long from = kHeaderSize, count = length - 6;
        if (at != 0) {
            if (length < 14) throw zv::kErrBadReply;
            from = 20;
            count = length - 14;
        }
        std::memmove(m_Buffer + out, frame + from, size_t(count));
        out += count;
        at += length + 8;
    }
    *delivered = out;
    return have;
}

void CZvrtuSockEIO::SendCommand(const u8* frame, long length, const u8** data, long* dataLength, bool gateway) {
    const int64_t deadline = zv::NowUs() + int64_t(m_dwTimeout) * 1000;
    const u16 sequence = Le16(frame + 8);
    const u16 function = Le16(frame + 10);
    SendAll(frame, length, deadline);
    if (gateway) {
        RecvGatewayFrames(deadline, sequence, function, dataLength);
        *data = m_Buffer;
        return;
    }
    const long total = RecvFrame(deadline, true, sequence, function);
    *data = m_Buffer + kHeaderSize;
    *dataLength = total - kHeaderSize - kCrcSize;
}

void CZvrtuSockEIO::RecvData(u16 function, const u8** data, long* dataLength) {
    if (m_nSocket < 0) throw zv::kErrSendRecv;
    const int64_t deadline = zv::NowUs() + int64_t(m_dwTimeout) * 1000;
    const long total = RecvFrame(deadline, false, 0, function);
    *data = m_Buffer + kHeaderSize;
    *dataLength = total - kHeaderSize - kCrcSize;
}

void CZvrtuSockEIO::SendData(u16 /*function*/, const u8* frame, long length) {
    SendAll(frame, length, zv::NowUs() + int64_t(m_dwTimeout) * 1000);
}

void CZvrtuSockEIO::CloseSockets() {
    if (m_nSocket < 0) return;
    shutdown(m_nSocket, SHUT_RDWR);
    close(m_nSocket);  // no linger
    m_nSocket = -2;
    m_nCarried = 0;
    m_nArmedUs = -1;
}

void CZvrtuSockEIO::Close() { CloseSockets(); }
