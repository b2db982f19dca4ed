#include "rtu/RTUIPHelp.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr int kMaxEntries = 32;

// The kernel's interface list on a socket of its own.
class IfList {
public:
    IfList() {
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0) return;
        ifconf conf{};
        conf.ifc_len = sizeof m_req;
        conf.ifc_req = m_req;
        if (ioctl(m_fd, SIOCGIFCONF, &conf) != 0) return;
        // Entries are struct ifreq wide; only whole ones within ifc_len.
        m_count = conf.ifc_len / int(sizeof(ifreq));
        m_ok = true;
    }
    ~IfList() {
        if (m_fd >= 0) {
            shutdown(m_fd, SHUT_RDWR);
            close(m_fd);
        }
    }
    IfList(const IfList&) = delete;
    IfList& operator=(const IfList&) = delete;

    bool ok() const { return m_ok; }
    int count() const { return m_count; }
    ifreq& at(int i) { return m_req[i]; }
    // 1 qualifies, 0 does not, -1 flags unreadable.
    int Qualifies(int i) {
        ifreq r{};
        std::memcpy(r.ifr_name, m_req[i].ifr_name, IFNAMSIZ);
        if (ioctl(m_fd, SIOCGIFFLAGS, &r) != 0) return -1;
        const int f = r.ifr_flags;
        return (f & IFF_UP) && (f & IFF_RUNNING) && !(f & IFF_LOOPBACK) ? 1 : 0;
    }
    bool HwAddr(int i, u8 mac[6]) {
        ifreq r{};
        std::memcpy(r.ifr_name, m_req[i].ifr_name, IFNAMSIZ);
        if (ioctl(m_fd, SIOCGIFHWADDR, &r) != 0) return false;
        std::memcpy(mac, r.ifr_hwaddr.sa_data, 6);
        return true;
    }

private:
    int m_fd = -1;
    bool m_ok = false;
    int m_count = 0;
    ifreq m_req[kMaxEntries] = {};
};

}  // namespace

int CRTUIPHelp::get_ListIf(u16* count) {
    *count = 0;
    IfList list;
    if (!list.ok()) return 1;
    for (int i = 0; i < list.count(); ++i)
        if (list.Qualifies(i) == 1) ++*count;
    return 0;
}

int CRTUIPHelp::get_IfInfoEx(_STRU_IF_INFO_EX* records, int max) {
    IfList list;
    if (!list.ok()) return 1;
    int filled = 0;
    for (int i = 0; i < list.count() && filled < max; ++i) {
        if (list.Qualifies(i) == 0) continue;  // unreadable flags: listed
        _STRU_IF_INFO_EX& rec = records[filled++];
        ifreq& e = list.at(i);
        rec.byPosition = u8(i);
        const sockaddr_in* sa = reinterpret_cast<const sockaddr_in*>(&e.ifr_addr);
        char ip[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &sa->sin_addr, ip, sizeof ip);
        std::memcpy(rec.szIP, ip, sizeof rec.szIP - 1);
        rec.szIP[sizeof rec.szIP - 1] = 0;
        if (!list.HwAddr(i, rec.byMAC)) return 1;
        std::memcpy(rec.szName, e.ifr_name, strnlen(e.ifr_name, IFNAMSIZ));
        rec.szName[sizeof rec.szName - 1] = 0;
        std::memcpy(rec.byExtra, "000000", 6);
    }
    return 0;
}
