/*
 * Keeps the global connection table behind the RTU handles. EConnect opens a socket bound to the
 * interface chosen by ZVRTU_SelectIFEx, wraps it in a CRTUTCP frame layer and a CModuleRTU, and
 * stores the module at the first empty position; its handle is 10001 plus that position. At maps a
 * handle back to its module, EDisconnect deletes the module and empties its slot, and Clear
 * deletes them all.
 */
#include "rtu/ZvrtuIO.h"

#include <cstring>
#include <memory>

#include "core/zv_errors.h"
#include "rtu/RTUIPHelp.h"

using namespace zvrtu;

CZvrtuIO zvrtuio;

namespace {
constexpr size_t kGatewayTextLength = 17;  // six hex pairs and five separators
}

CZvrtuIO::~CZvrtuIO() { Clear(); }

void CZvrtuIO::Clear() {
    for (CModuleRTU* m : m_Table) delete m;
    m_Table.clear();
}

int CZvrtuIO::EConnect(const char* ip, u16 port, u32 timeoutMs, const char* gatewayAddress) {
    size_t pos = 0;
    while (pos < m_Table.size() && m_Table[pos] != nullptr) ++pos;
    // Positions 0 to 9998 give handles 10001 to 19999, so a table that is full with no empty slot
    // stops here.
    if (pos >= kMaxConnections) throw zv::kErrBadHandle;  // its handle could not be addressed

    // The unique_ptr deletes the socket if Connect throws; only after success is the pointer
    // released to CRTUTCP.
    std::unique_ptr<CZvrtuSockEIO> socket(new CZvrtuSockEIO());
    socket->Connect(ip, port, timeoutMs, m_pIf);
    CRTUTCP* frames = new CRTUTCP(socket.release(), m_wVersion);
    CModuleRTU* module = new CModuleRTU(frames);
    frames->setModuleRTUPoint(module);

    if (gatewayAddress != nullptr && std::strlen(gatewayAddress) == kGatewayTextLength) {
        u8 mac[6];
        for (int k = 0; k < 6; ++k) {
            u16 hi, lo;
            // Pair k occupies characters 3k and 3k+1, so k = 2 reads characters 6 and 7. The
            // separator characters are never read or checked. hi and lo are each taken from one
            // character and combined as hi * 16 + lo.
            CRTUTCP::HexAscToInt(gatewayAddress + 3 * k, &hi);
            CRTUTCP::HexAscToInt(gatewayAddress + 3 * k + 1, &lo);
            mac[k] = u8(hi << 4 | lo);
        }
        frames->SetByGatewayMacAddress(mac);
        frames->SetByGatewayEnable(true);
    }
    if (pos == m_Table.size()) m_Table.push_back(module);
    else m_Table[pos] = module;
    return kFirstHandle + int(pos);
}

CModuleRTU& CZvrtuIO::At(int handle) {
    const long pos = long(handle) - kFirstHandle;
    if (pos < 0 || size_t(pos) >= m_Table.size() || m_Table[size_t(pos)] == nullptr) throw zv::kErrBadHandle;
    return *m_Table[size_t(pos)];
}

void CZvrtuIO::EDisconnect(int handle) {
    CModuleRTU& module = At(handle);
    const size_t pos = size_t(long(handle) - kFirstHandle);
    delete &module;
    m_Table[pos] = nullptr;
    // Only a last entry is popped, so empty positions before it stay in the table and are reused
    // by EConnect.
    if (pos + 1 == m_Table.size()) m_Table.pop_back();
}

void CZvrtuIO::AppendIdleEntries(size_t n) {
    for (size_t i = 0; i < n; ++i) m_Table.push_back(new CModuleRTU());
}

void CZvrtuIO::ZVRTU_SelectIFEx(u16 count, const _STRU_IF_INFO_EX* list, u32 index) {
    m_pIf = nullptr;
    // Cleared first, so a call that finds no matching record leaves no interface selected for
    // later connections.
    std::memset(&m_If, 0, sizeof m_If);
    if (list == nullptr) return;
    for (u16 i = 0; i < count; ++i) {
        // The index field: one byte in a cleared 32-bit field.
        u32 recordIndex;
        // The first four bytes of each record are compared with index, and when several match the
        // last one is kept. The record is copied into m_If, so the caller's list need not outlive
        // the call.
        std::memcpy(&recordIndex, &list[i], sizeof recordIndex);
        if (recordIndex != index) continue;
        m_If = list[i];
        m_pIf = &m_If;
    }
    if (m_pIf == nullptr) throw zv::kErrRtuIfIndex;
}

void CZvrtuIO::ZVRTU_GetIFInfoEx(u16 count, _STRU_IF_INFO_EX* list) {
    if (count == 0) return;
    if (list == nullptr) throw zv::kErrBadCount;
    std::memset(list, 0, sizeof(*list) * count);
    CRTUIPHelp help;
    if (help.get_IfInfoEx(list, count) != 0) throw zv::kErrRtuIfList;
}

void CZvrtuIO::ZVRTU_ListIF(u16* count) {
    if (count == nullptr) throw zv::kErrBadCount;
    CRTUIPHelp help;
    if (help.get_ListIf(count) != 0) throw zv::kErrRtuIfList;
}
