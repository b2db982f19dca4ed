// Interfaces, ARP entries and routes through ioctl requests on one IPv4
// datagram socket per operation.
#include "core/IPHelp.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ShowTime rewrites this shared buffer on each call, so a returned pointer shows the next call's
// text.
char szdbg[64];

namespace {

// SIOCGIFCONF gets room for this many ifreq entries; further interfaces are not seen.
constexpr int kMaxEntries = 32;
// Record layout for get_IfInfo: byte 0 is the position, the IP text is at 4 (16 bytes), the MAC at
// 20 (6 bytes) and the name at 26 (256 bytes); 26 + 256 = 282, which is kRecordSize.
constexpr size_t kIpOffset = 4;
constexpr size_t kIpText = 16;
constexpr size_t kMacOffset = 20;
constexpr size_t kMacSize = 6;
constexpr size_t kNameOffset = 26;
constexpr size_t kNameSize = 256;

// One IPv4 datagram socket for the requests; shut down and closed when the
// operation ends, whichever way.
class RequestSocket {
public:
    // SOCK_CLOEXEC keeps the descriptor out of programs started by exec. A failed socket leaves
    // -1, which ok() reports.
    RequestSocket() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~RequestSocket() {
        if (fd_ >= 0) {
            shutdown(fd_, SHUT_RDWR);
            close(fd_);
        }
    }
    // A copy would close the same descriptor twice.
    RequestSocket(const RequestSocket&) = delete;
    RequestSocket& operator=(const RequestSocket&) = delete;
    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }

private:
    int fd_;
};

// The system's interface list: up to 32 entries.
struct IfList {
    ifreq entries[kMaxEntries];
    int count = 0;
    bool Read(int fd) {
        ifconf conf{};
        std::memset(entries, 0, sizeof entries);
        // ifc_len goes in as the buffer size and comes back as the number of bytes filled.
        conf.ifc_len = sizeof entries;
        conf.ifc_req = entries;
        if (ioctl(fd, SIOCGIFCONF, &conf) != 0) return false;
        // The kernel returns bytes, so the entry count is a quotient: three entries give 3 *
        // sizeof(ifreq) bytes.
        count = int(size_t(conf.ifc_len) / sizeof(ifreq));
        return true;
    }
};

// Flags of an entry; false when they cannot be read.
bool ReadFlags(int fd, const ifreq& entry, short* flags) {
    // A fresh request carries only the name, because the answer overwrites the union that held the
    // address.
    ifreq q{};
    std::memcpy(q.ifr_name, entry.ifr_name, IFNAMSIZ);
    if (ioctl(fd, SIOCGIFFLAGS, &q) != 0) return false;
    *flags = q.ifr_flags;
    return true;
}

// Loopback is excluded, and an interface must be both up and running.
bool Usable(short flags) { return !(flags & IFF_LOOPBACK) && (flags & IFF_UP) && (flags & IFF_RUNNING); }

bool ToAddress(const char* text, sockaddr* out) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // On null or unparsable text, out is left untouched and the caller gives up.
    if (text == nullptr || inet_pton(AF_INET, text, &a.sin_addr) != 1) return false;
    std::memcpy(out, &a, sizeof a);
    return true;
}

void CopyName(char* dst, const char* device) {
    // Callers pass zeroed destinations, so copying at most IFNAMSIZ - 1 bytes leaves a terminator.
    // A null device leaves the name empty.
    if (device) std::strncpy(dst, device, IFNAMSIZ - 1);
}

}  // namespace

int CIPHelp::get_IfInfo(char* records, int max, size_t stride) {
    RequestSocket s;
    if (!s.ok()) return 1;
    IfList list;
    if (!list.Read(s.fd())) return 1;
    int filled = 0;
    for (int p = 0; p < list.count && filled < max; ++p) {
        const ifreq& e = list.entries[p];
        short flags = 0;
        // Only readable flags can exclude an entry; entries with unreadable flags fall through and
        // are recorded.
        if (ReadFlags(s.fd(), e, &flags) && !Usable(flags)) continue;
        char* rec = records + size_t(filled) * stride;
        // This is the position in the full list, skipped entries included, so it can differ from
        // the record index.
        rec[0] = char(p);
        const auto* sin = reinterpret_cast<const sockaddr_in*>(&e.ifr_addr);
        inet_ntop(AF_INET, &sin->sin_addr, rec + kIpOffset, kIpText);
        // Byte 19 is forced to zero, ending the address text inside its 16-byte field.
        rec[kIpOffset + kIpText - 1] = 0;
        ifreq hw{};
        std::memcpy(hw.ifr_name, e.ifr_name, IFNAMSIZ);
        // A failure here ends the whole call with 1, and earlier records stay filled.
        if (ioctl(s.fd(), SIOCGIFHWADDR, &hw) != 0) return 1;
        std::memcpy(rec + kMacOffset, hw.ifr_hwaddr.sa_data, kMacSize);
        std::strncpy(rec + kNameOffset, e.ifr_name, std::min<size_t>(IFNAMSIZ, kNameSize - 1));
        // Byte 281, the last byte of the 256-byte name field, closes the record.
        rec[kNameOffset + kNameSize - 1] = 0;
        ++filled;
    }
    return 0;
}

int CIPHelp::get_ListIf(u16* count) {
    *count = 0;
    RequestSocket s;
    if (!s.ok()) return 1;
    IfList list;
    if (!list.Read(s.fd())) return 1;
    u16 n = 0;
    for (int p = 0; p < list.count; ++p) {
        short flags = 0;
        if (ReadFlags(s.fd(), list.entries[p], &flags) && Usable(flags)) ++n;
    }
    *count = n;
    return 0;
}

int CIPHelp::Route_Cmd(int request, char* destination, char* gateway, char* mask, char* device) {
    RequestSocket s;
    if (!s.ok()) return -1;
    rtentry rt{};
    // All three addresses must convert before any request is sent.
    if (!ToAddress(destination, &rt.rt_dst) || !ToAddress(gateway, &rt.rt_gateway) ||
        !ToAddress(mask, &rt.rt_genmask))
        return -1;
    rt.rt_flags = RTF_UP | RTF_GATEWAY | RTF_HOST;
    char dev[IFNAMSIZ] = {};
    CopyName(dev, device);
    // This points at the stack copy, which stays valid for the ioctl below.
    rt.rt_dev = dev;
    // The caller's request code, SIOCADDRT or SIOCDELRT, is passed straight through.
    return ioctl(s.fd(), static_cast<unsigned long>(request), &rt) == 0 ? 0 : -1;
}

int CIPHelp::Arp_Cmd(int kind, char* address, unsigned char* hardware, char* device) {
    RequestSocket s;
    // Unlike the other failures, this returns 1, matching the header.
    if (!s.ok()) return 1;
    arpreq req{};
    if (!ToAddress(address, &req.arp_pa)) return -1;
    CopyName(req.arp_dev, device);
    switch (kind) {
    case kArpSet: {
        // The hardware family is the interface's own (Ethernet for veth and
        // bridge ports).
        ifreq hw{};
        CopyName(hw.ifr_name, device);
        // If the interface's hardware family cannot be read, Ethernet is assumed.
        req.arp_ha.sa_family = ioctl(s.fd(), SIOCGIFHWADDR, &hw) == 0 ? hw.ifr_hwaddr.sa_family : ARPHRD_ETHER;
        std::memcpy(req.arp_ha.sa_data, hardware, kMacSize);
        // Permanent: an entry the kernel may re-resolve is replaced by
        // whichever host answers for the address, and the device with this
        // hardware address would no longer be the one reached.
        req.arp_flags = ATF_COM | ATF_PERM;
        return ioctl(s.fd(), SIOCSARP, &req) == 0 ? 0 : -1;
    }
    case kArpGet:
        req.arp_flags = ATF_COM;
        if (ioctl(s.fd(), SIOCGARP, &req) != 0) return -1;
        // Six bytes are copied out, whatever the family.
        std::memcpy(hardware, req.arp_ha.sa_data, kMacSize);
        return 0;
    case kArpDelete:
        req.arp_flags = ATF_COM | ATF_PERM;
        return ioctl(s.fd(), SIOCDARP, &req) == 0 ? 0 : -1;
    default:
        return -1;
    }
}

bool ConfirmDigit(char* text) {
    // A null text leaves the loop at once, so like the empty text it counts as all digits.
    for (const char* c = text; c && *c; ++c)
        if (*c < '0' || *c > '9') return false;
    return true;
}

bool ConfirmIP(const char* text) {
    if (text == nullptr) return false;
    const size_t len = strnlen(text, 16);
    if (len < 7 || len > 15) return false;
    char copy[16];
    // len is at most 15, so the terminator fits. strtok_r writes into this copy, not into the
    // caller's text.
    std::memcpy(copy, text, len + 1);
    // Parts between dots; consecutive dots count as one.
    int parts = 0;
    char* save = nullptr;
    for (char* part = strtok_r(copy, ".", &save); part; part = strtok_r(nullptr, ".", &save)) {
        // A fifth part stops the scan; parts is then 5, and inet_pton rejects the text.
        if (++parts > 4) break;
        // Each part must be digits with a value of at most 255, so "256" fails here.
        if (!ConfirmDigit(part) || std::strtol(part, nullptr, 10) > 255) return false;
    }
    if (parts < 4) return false;
    in_addr a{};
    // This catches what the split lets through, such as "1..2.3.4", which yields four parts.
    if (inet_pton(AF_INET, text, &a) != 1) return false;
    return a.s_addr != htonl(INADDR_ANY) && a.s_addr != htonl(INADDR_BROADCAST);
}

char* ShowTime() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    tm t{};
    localtime_r(&tv.tv_sec, &t);
    std::snprintf(szdbg, sizeof szdbg, "%02d-%02d:%02d:%02d.%03d @ ", t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                  int(tv.tv_usec / 1000));
    return szdbg;
}
