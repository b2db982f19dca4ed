// Device search by UDP: probes on ports 4801 (73K adapters), 4800 (Ethernet
// I/O devices listed in the model list) and 8000 (PB-7585 adapter), round
// after round, until one reply record is accepted.
//
// Every search keeps its receive buffer and result record to itself, so two
// searches in one process do not disturb each other. A reply to a probe of
// one host counts only when it comes from that host; a broadcast probe takes
// any sender.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/QiraIO.h"
#include "core/zv_export.h"

namespace {

constexpr int kMaskAny = 0x7EFF;        // a mask needs one of these bits
constexpr int kMask4801 = 0x4;
#if ZVIO_RTU_BUILD
constexpr int kMask4800 = 0x5FFA;
constexpr int kRecvFailPauseMs = 100;   // pause after a failed port-4800 receive
#else
constexpr int kMask4800 = 0xFFA;
constexpr int kRecvFailPauseMs = 0;
#endif
constexpr int kMask8000 = 1;            // the whole mask, exactly
constexpr int kDefaultWaitMs = 3000;

constexpr u16 kPort4801 = 4801, kPort4800 = 4800, kPort8000 = 8000;
constexpr size_t kBufSize = 2048;

// Record sizes on the wire.
constexpr size_t kRec4801 = 35;
constexpr size_t kRec116 = 116;
constexpr size_t kRec121 = 121;
constexpr size_t kRecShort = 34;         // short port-4800 record (listed size 24)
constexpr size_t kRec8000 = 40;
constexpr size_t kUnlistedShortSkip = 24;
constexpr int kListedShort = 24;         // model-list size that means the short record
constexpr int kListed121 = 121;
constexpr size_t kMaxSlots = 32;

constexpr u16 kType7355 = 0x7355;
constexpr u16 kType7585 = 0x7585;

// Bit i of a slot presence mask.
const u32 gBitWiseArray[32] = {
    1u << 0,  1u << 1,  1u << 2,  1u << 3,  1u << 4,  1u << 5,  1u << 6,  1u << 7,
    1u << 8,  1u << 9,  1u << 10, 1u << 11, 1u << 12, 1u << 13, 1u << 14, 1u << 15,
    1u << 16, 1u << 17, 1u << 18, 1u << 19, 1u << 20, 1u << 21, 1u << 22, 1u << 23,
    1u << 24, 1u << 25, 1u << 26, 1u << 27, 1u << 28, 1u << 29, 1u << 30, 1u << 31};

u16 le16(const u8* p) { return u16(p[0] | p[1] << 8); }
u32 le32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }

bool ipv4_zero(const u8* p) { return (p[0] | p[1] | p[2] | p[3]) == 0; }

void ipv4_text(char out[16], const u8* p) {
    in_addr a;
    std::memcpy(&a, p, 4);
    if (!inet_ntop(AF_INET, &a, out, 16)) out[0] = 0;
}

long long now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// True when addr is the limited broadcast or a local interface's broadcast.
bool is_broadcast(in_addr_t addr) {
    if (addr == htonl(INADDR_BROADCAST)) return true;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool found = false;
    for (ifaddrs* i = list; i && !found; i = i->ifa_next) {
        if (!(i->ifa_flags & IFF_BROADCAST) || !i->ifa_broadaddr || i->ifa_broadaddr->sa_family != AF_INET)
            continue;
        found = reinterpret_cast<sockaddr_in*>(i->ifa_broadaddr)->sin_addr.s_addr == addr;
    }
    freeifaddrs(list);
    return found;
}

enum class Stage { k4801, k4800, k8000 };

// What a walk step decided.
enum class Walk { kAccept, kNext, kKeep, kDrop };

// One search: the socket, the destination and everything received.
class Search {
public:
    Search(CQiraIO& io, in_addr_t dest, int wait_ms) : io_(io), wait_ms_(wait_ms) {
        dest_.sin_family = AF_INET;
        dest_.sin_addr.s_addr = dest;
        any_sender_ = is_broadcast(dest);
    }
    ~Search() { Close(); }

    void Open() {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) throw zv::kErrSocket;
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            Close();
            throw zv::kErrSocket;
        }
        if (io_.m_pSelIF) {
            char name[IFNAMSIZ] = {};
            size_t n = strnlen(io_.m_pSelIF->szName, sizeof name - 1);
            std::memcpy(name, io_.m_pSelIF->szName, n);
            setsockopt(fd_, SOL_SOCKET, SO_BINDTODEVICE, name, socklen_t(n));
        }
        int on = 1;
        if (setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) Close();  // the first send fails
        std::memset(&result_, 0, sizeof result_);
    }

    // Sends one probe and walks the replies; true on a find.
    bool RunStage(Stage stage) {
        const void* req = io_.m_bySearchReq;
        size_t req_len = sizeof io_.m_bySearchReq;
        u16 port = kPort4800;
        size_t min_len = kRecShort;
        if (stage == Stage::k4801) {
            port = kPort4801;
            min_len = kRec4801;
        } else if (stage == Stage::k8000) {
            port = kPort8000;
            req = io_.m_wSearchReq8000;
            req_len = sizeof io_.m_wSearchReq8000;
            min_len = kRec8000;
        }
        dest_.sin_port = htons(port);
        if (fd_ < 0 || sendto(fd_, req, req_len, 0, reinterpret_cast<sockaddr*>(&dest_), sizeof dest_) !=
                           ssize_t(req_len)) {
            Close();
            throw zv::kErrSendRecv;
        }
        held_ = 0;
        restart_wait_ = true;
        for (;;) {
            if (!WaitReadable()) return false;
            sockaddr_in from{};
            socklen_t from_len = sizeof from;
            ssize_t n = recvfrom(fd_, buf_ + held_, kBufSize - held_, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from),
                                 &from_len);
            if (n < 0) {
                if (stage == Stage::k4800 && kRecvFailPauseMs > 0) Pause(kRecvFailPauseMs);
                return false;
            }
            if (!any_sender_ && from.sin_addr.s_addr != dest_.sin_addr.s_addr) continue;  // not the probed host
            restart_wait_ = true;
            if (size_t(n) < min_len) continue;
            held_ += std::min(size_t(n), kBufSize - held_);
            if (WalkBuffer(stage)) return true;
        }
    }

    void Found(int* count, _MODULE_LIST* list) {
        Close();
        *count = 1;
        std::memcpy(list, &result_, sizeof result_);
    }

    void Close() {
        if (fd_ < 0) return;
        int off = 0;
        setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &off, sizeof off);
        CQiraIO::CloseSockets(fd_);
        fd_ = -1;
    }

private:
    // Waits for a datagram: each datagram of the stage gives the full time
    // again; one from another host does not.
    bool WaitReadable() {
        if (restart_wait_ || deadline_ == 0) deadline_ = now_ms() + wait_ms_;
        restart_wait_ = false;
        for (;;) {
            long long left = deadline_ - now_ms();
            if (left <= 0) {
                deadline_ = 0;
                return false;
            }
            pollfd p{fd_, POLLIN, 0};
            int r = poll(&p, 1, int(left));
            if (r > 0) return (p.revents & POLLIN) != 0;
            if (r < 0 && errno != EINTR) return false;
        }
    }

    static void Pause(int ms) {
        timespec ts{ms / 1000, long(ms % 1000) * 1000000};
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
    }

    // Walks the records held; keeps an incomplete one at the front.
    bool WalkBuffer(Stage stage) {
        size_t pos = 0;
        while (pos < held_) {
            size_t step = 0;
            Walk w = stage == Stage::k4801   ? Walk4801(buf_ + pos, held_ - pos, step)
                     : stage == Stage::k4800 ? Walk4800(buf_ + pos, held_ - pos, step)
                                             : Walk8000(buf_ + pos, held_ - pos, step);
            if (w == Walk::kAccept) return true;
            if (w == Walk::kDrop) {
                held_ = 0;
                return false;
            }
            if (w == Walk::kKeep) break;
            pos += std::max<size_t>(1, std::min(step, held_ - pos));  // never 0, never past the bytes held
        }
        if (pos >= held_) {
            held_ = 0;
        } else {
            std::memmove(buf_, buf_ + pos, held_ - pos);
            held_ -= pos;
        }
        return false;
    }

    // A record of the given size that is not all here yet is kept for the
    // next datagram, unless it could never fit the buffer.
    Walk NeedMore(size_t need, size_t have, size_t& step) {
        if (have < need && need <= kBufSize) return Walk::kKeep;
        step = need;
        return Walk::kNext;
    }

    Walk Walk4801(const u8* r, size_t have, size_t& step) {
        // The start bytes that are here already decide; the rest waits.
        if (r[0] != 0x81 || (have > 1 && r[1] != 0)) return Walk::kDrop;
        if (have < 4) return Walk::kKeep;
        size_t len = le16(r + 2);
        if (len == 0) return Walk::kDrop;
        if (have < len) return NeedMore(len, have, step);
        step = len;
        if (len != kRec4801) return Walk::kNext;
        if ((ipv4_zero(r + 26) && ipv4_zero(r + 30)) || le16(r + 12) != kType7355) return Walk::kNext;
        result_.wModuleType = kType7355;
        result_.byAdapterInfo = r[34];
        ipv4_text(result_.szIP, r + 26);
        std::memcpy(result_.byMAC, r + 14, 6);
        ipv4_text(result_.szIP2, r + 30);
        std::memcpy(result_.byMAC2, r + 20, 6);
        return Walk::kAccept;
    }

    Walk Walk4800(const u8* r, size_t have, size_t& step) {
        if (have < 14) return Walk::kKeep;
        u16 id = le16(r + 12);
        bool flag = false;
        int size = 0;
        if (!io_.Check_AllModel_ID(id, &flag, &size)) {
            step = have < kRec116 ? kUnlistedShortSkip : kRec116;
            return Walk::kNext;
        }
        if (size == kListedShort) return Walk4800Short(r, have, step, id);
        if (size == kListed121) return Walk4800Slots(r, have, step, id);
        // 116, and a listed id without a size.
        if (have < kRec116) return Walk::kKeep;
        step = kRec116;
        if (ipv4_zero(r + 20) || !io_.IsSearchModelType_ID(0, id)) return Walk::kNext;
        FillCommon(r, id);
        result_.byFlag0 = r[34] & 1;
        result_.byFlag1 = (r[34] >> 1) & 1;
        return Walk::kAccept;
    }

    Walk Walk4800Short(const u8* r, size_t have, size_t& step, u16 id) {
        if (have < kRecShort) return Walk::kKeep;
        step = kRecShort;
        if (ipv4_zero(r + 20) || !io_.IsSearchModelType_ID(0, id)) return Walk::kNext;
        result_.wModuleType = id;
        ipv4_text(result_.szIP, r + 20);
        std::memcpy(result_.byMAC, r + 14, 6);
        return Walk::kAccept;
    }

    // A 121-byte record and its slot records: it waits for them only as far
    // as the buffer can hold them.
    Walk Walk4800Slots(const u8* r, size_t have, size_t& step, u16 id) {
        if (have < kRec121) return Walk::kKeep;
        size_t slots = r[116];
        size_t fit = (kBufSize - kRec121) / kRec116;
        size_t need = kRec121 + std::min(slots, fit) * kRec116;
        if (have < need) return Walk::kKeep;
        if (ipv4_zero(r + 20) || !io_.IsSearchModelType_ID(0, id)) {
            step = kRec121;
            return Walk::kNext;
        }
        size_t held_slots = std::min({slots, (have - kRec121) / kRec116, kMaxSlots});
        FillCommon(r, id);
        result_.wSlotCount = u16(held_slots);
        ipv4_text(result_.szIP2, r + 41);
        std::memcpy(result_.byMAC2, r + 35, 6);
        ipv4_text(result_.szIP3, r + 51);
        std::memcpy(result_.byMAC3, r + 45, 6);
        u32 present = le32(r + 117);
        for (size_t i = 0; i < held_slots; ++i) {
            result_.Slot[i].wModuleType = le16(r + kRec121 + i * kRec116 + 12);
            result_.Slot[i].bPresent = (present & gBitWiseArray[i]) ? 1 : 0;
        }
        return Walk::kAccept;
    }

    void FillCommon(const u8* r, u16 id) {
        std::memcpy(result_.szServerName, r + 56, sizeof result_.szServerName);
        result_.wFirmware = le16(r + 32);
        result_.wModuleType = id;
        ipv4_text(result_.szIP, r + 20);
        std::memcpy(result_.byMAC, r + 14, 6);
    }

    Walk Walk8000(const u8* r, size_t have, size_t& step) {
        if (r[0] != 0xEE || (have > 1 && r[1] != 0xEE)) return Walk::kDrop;
        if (have < 8) return Walk::kKeep;
        u16 field = le16(r + 6);
        if (field == 0) return Walk::kDrop;
        size_t size = size_t(field) + 10;
        if (have < size) return NeedMore(size, have, step);
        step = size;
        if (size != kRec8000) return Walk::kNext;
        if (le16(r) != 0xEEEE || le16(r + 2) != 0xFFFF || le16(r + 4) != 0x800E) return Walk::kNext;
        result_.wModuleType = kType7585;
        ipv4_text(result_.szIP, r + 8);
        std::memcpy(result_.byMAC, r + 20, 6);
        return Walk::kAccept;
    }

    CQiraIO& io_;
    int fd_ = -1;
    int wait_ms_;
    sockaddr_in dest_{};
    bool any_sender_ = false;
    long long deadline_ = 0;
    bool restart_wait_ = true;
    u8 buf_[kBufSize];
    size_t held_ = 0;
    _MODULE_LIST result_{};
};

}  // namespace

void CQiraIO::ZVIO_AutoSearch(int type_mask, int rounds, int timeout_ms, int* count, _MODULE_LIST* list,
                              const char* address) {
    *count = 0;
    if ((type_mask & kMaskAny) == 0) throw zv::kErrUnknownModel;
    // Only a strict dotted IPv4 address other than 0.0.0.0 is a destination.
    in_addr dest{};
    if (!address || inet_pton(AF_INET, address, &dest) != 1 || dest.s_addr == htonl(INADDR_ANY))
        throw zv::kErrBadCount;
    if (timeout_ms == 0) timeout_ms = kDefaultWaitMs;

    Search search(*this, dest.s_addr, timeout_ms);
    search.Open();
    for (int round = 1; round <= rounds; ++round) {
        if ((type_mask & kMask4801) && search.RunStage(Stage::k4801)) return search.Found(count, list);
        if ((type_mask & kMask4800) && search.RunStage(Stage::k4800)) return search.Found(count, list);
        if (type_mask == kMask8000 && search.RunStage(Stage::k8000)) return search.Found(count, list);
    }
    search.Close();
}

extern "C" ZV_EXPORT int ZVIO_AutoSearch(int type_mask, int rounds, int timeout_ms, int* count, _MODULE_LIST* list,
                                         char* address) {
    return zv_call([&] { zvio.ZVIO_AutoSearch(type_mask, rounds, timeout_ms, count, list, address); });
}
