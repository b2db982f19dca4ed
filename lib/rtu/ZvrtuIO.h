// The RTU client's connection table: handles 10001 + position, the first
// empty entry reused, the table shrinking when its last entry is closed,
// and the interface that new connections bind to. One instance, zvrtuio.
// No locks: one thread at a time.
#pragma once
#include <vector>

#include "core/zv_types.h"
#include "rtu/ModuleRTU.h"
#include "zvio.h"

namespace zvrtu {
constexpr int kFirstHandle = 10001;
constexpr int kLastHandle = 19999;
constexpr size_t kMaxConnections = kLastHandle - kFirstHandle + 1;  // 9999
}  // namespace zvrtu

class CZvrtuIO {
public:
    CZvrtuIO() = default;
    virtual ~CZvrtuIO();
    CZvrtuIO(const CZvrtuIO&) = delete;
    CZvrtuIO& operator=(const CZvrtuIO&) = delete;

    // Returns the new handle; a gateway address of exactly 17 characters
    // switches gateway mode on, any other text leaves it off.
    int EConnect(const char* ip, u16 port, u32 timeoutMs, const char* gatewayAddress);
    void EDisconnect(int handle);
    // The connection of a handle; 4002 when none.
    CModuleRTU& At(int handle);

    void ZVRTU_SelectIFEx(u16 count, const _STRU_IF_INFO_EX* list, u32 index);
    void ZVRTU_GetIFInfoEx(u16 count, _STRU_IF_INFO_EX* list);
    void ZVRTU_ListIF(u16* count);

    u8 Mode() const { return m_byMode; }
    size_t TableSize() const { return m_Table.size(); }
    const _STRU_IF_INFO_EX* Selected() const { return m_pIf; }
    // Internal hook: appends n entries that hold a connection object without
    // a socket (the full-table check without 9999 sockets).
    void AppendIdleEntries(size_t n);
    // Closes every connection and empties the table.
    void Clear();

private:
    std::vector<CModuleRTU*> m_Table;
    u16 m_wVersion = 0x0100;
    u8 m_byMode = 0;
    const _STRU_IF_INFO_EX* m_pIf = nullptr;
    _STRU_IF_INFO_EX m_If = {};
};

extern CZvrtuIO zvrtuio;
