// The central object's interface list, interface selection, ARP entries and
// host routes, and the K8K address change.
#include <net/route.h>
#include <sys/ioctl.h>

#include <cstring>
#include <vector>

#include "core/IPHelp.h"
#include "core/QiraIO.h"
#include "modules/Module8K.h"

namespace {

// An all-ones mask makes every route added or deleted here a host route for the single address.
char kHostMask[] = "255.255.255.255";

// The interface names that auto-selection passes over.
bool IsVirtualMachineLink(const char* name) {
    // A prefix match: the lengths equal the literal lengths, so any name beginning with either
    // word is skipped.
    return std::strncmp(name, "VirtualBox", 10) == 0 || std::strncmp(name, "VMware", 6) == 0;
}

// The ARP entry and the host route that TableAdd makes on the interface.
bool DeleteArp(CIPHelp& help, char* address, _STRU_IF_INFO& sel) {
    // Success is a zero return from the helper; the same holds for DeleteRoute.
    return help.Arp_Cmd(CIPHelp::kArpDelete, address, nullptr, sel.szName) == 0;
}
bool DeleteRoute(CIPHelp& help, char* address, _STRU_IF_INFO& sel) {
    return help.Route_Cmd(SIOCDELRT, address, sel.szIP, kHostMask, sel.szName) == 0;
}

// A zero count returns at once, even with null records; otherwise the buffer must hold count times
// stride bytes, and it is zeroed before being filled.
void FillRecords(u16 count, char* records, size_t stride) {
    if (count == 0) return;
    if (records == nullptr) throw zv::kErrBadCount;
    std::memset(records, 0, size_t(count) * stride);
    CIPHelp help;
    if (help.get_IfInfo(records, count, stride) != 0) throw zv::kErrIfList;
}

}  // namespace

void CQiraIO::ZVIO_ListIF(u16* count) {
    if (count == nullptr) throw zv::kErrBadCount;
    CIPHelp help;
    if (help.get_ListIf(count) != 0) throw zv::kErrIfList;
}

void CQiraIO::ZVIO_GetIFInfo(u16 count, char* records) { FillRecords(count, records, CIPHelp::kRecordSize); }

void CQiraIO::ZVIO_GetIFInfoEx(u16 count, char* records) { FillRecords(count, records, CIPHelp::kRecordSizeEx); }

namespace {
// The previous selection is cleared first, so a null record list or a miss leaves no interface
// selected; if several records carry the same first byte as position, the last one wins.
void Select(CQiraIO& io, u16 count, const char* records, int position, size_t stride) {
    io.m_pSelIF = nullptr;
    std::memset(&io.m_SelIF, 0, sizeof io.m_SelIF);
    if (records == nullptr) return;
    for (u16 i = 0; i < count; ++i) {
        const char* rec = records + size_t(i) * stride;
        if (u8(rec[0]) != position) continue;
        std::memcpy(&io.m_SelIF, rec, sizeof io.m_SelIF);
        io.m_pSelIF = &io.m_SelIF;
    }
    if (io.m_pSelIF == nullptr) throw zv::kErrNoInterface;
}
}  // namespace

void CQiraIO::ZVIO_SelectIF(u16 count, char* records, int position) {
    Select(*this, count, records, position, CIPHelp::kRecordSize);
}

void CQiraIO::ZVIO_SelectIFEx(u16 count, char* records, int position) {
    Select(*this, count, records, position, CIPHelp::kRecordSizeEx);
}

// arp_set becomes true once the ARP entry exists, even if the route step below then throws, so a
// caller can undo the entry.
void CQiraIO::TableAdd(char* address, u8* hardware, bool* arp_set) {
    if (arp_set) *arp_set = false;
    if (!ConfirmIP(address) || hardware == nullptr) throw zv::kErrBadCount;
    CIPHelp help;
    // Without a selection the first named, non-virtual-machine interface in list order is chosen
    // and kept for later calls.
    if (m_pSelIF == nullptr) {
        u16 n = 0;
        if (help.get_ListIf(&n) != 0 || n == 0) throw zv::kErrNoInterface;
        std::vector<_STRU_IF_INFO> list(n);
        std::memset(list.data(), 0, n * sizeof(_STRU_IF_INFO));
        if (help.get_IfInfo(reinterpret_cast<char*>(list.data()), n) != 0) throw zv::kErrNoInterface;
        for (const _STRU_IF_INFO& rec : list) {
            if (rec.szName[0] == 0 || IsVirtualMachineLink(rec.szName)) continue;
            m_SelIF = rec;
            m_pSelIF = &m_SelIF;
            break;
        }
        if (m_pSelIF == nullptr) throw zv::kErrNoInterface;
    }
    if (help.Arp_Cmd(CIPHelp::kArpSet, address, hardware, m_SelIF.szName) != 0) throw zv::kErrHostTable;
    if (arp_set) *arp_set = true;
    // A route left by an earlier add would make the add fail.
    DeleteRoute(help, address, m_SelIF);
    if (help.Route_Cmd(SIOCADDRT, address, m_SelIF.szIP, kHostMask, m_SelIF.szName) != 0)
        throw zv::kErrHostTable;
}

// The deletions short-circuit: if the ARP delete fails the route delete is not tried, and either
// failure throws; TableDrop below tries both and ignores the results.
void CQiraIO::TableDel(char* address) {
    if (!ConfirmIP(address)) throw zv::kErrBadCount;
    CIPHelp help;
    if (!DeleteArp(help, address, m_SelIF) || !DeleteRoute(help, address, m_SelIF)) throw zv::kErrHostTable;
}

void CQiraIO::TableDrop(char* address) noexcept {
    if (!ConfirmIP(address)) return;
    CIPHelp help;
    DeleteArp(help, address, m_SelIF);
    DeleteRoute(help, address, m_SelIF);
}

// Only a handle that maps to a K8K module is accepted; any other handle throws kErrBadHandle
// before any address change is attempted.
void CQiraIO::ZVIO_ChangeIP(int handle, char* new_address) {
    CModule8K* module = nullptr;
    if (!MappingConnectionHandle_K8K(handle, &module)) throw zv::kErrBadHandle;
    Live(module)->ChangeIP(new_address);
}
