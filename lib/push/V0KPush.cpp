// The V0K family's push services: the message listener row and the
// relay-host directory query, with their exports.
#include <cstring>

#include "core/QiraIO.h"
#include "core/SockEIO.h"
#include "core/zv_export.h"
#include "push/MessageListener.h"
#include "zvio.h"

namespace zv {

const MessageRow kMessageV0K = {
    kMessageFamilyV0K,
    &CQiraIO::m_bV0KMsgTcpRun,
    &CQiraIO::m_bV0KMsgUdpRun,
    &CQiraIO::m_nV0KMsgTcpSock,
    &CQiraIO::m_nV0KMsgUdpSock,
    &CQiraIO::m_pfnV0KMsgTcpCallback,
    &CQiraIO::m_pfnV0KMsgUdpCallback,
    &CQiraIO::V0K_MessageTcp,
    &CQiraIO::V0K_MessageUdp,
};

}  // namespace zv

namespace {

constexpr unsigned short kRelayDirectoryPort = 9300;
constexpr long kDirectoryRequestSize = 10;
constexpr long kDirectoryHeader = 10;   // echoed request, then the count or the data
constexpr long kDirectoryEntry = 18;    // one unit in a list reply
constexpr long kDirectoryRecord = 12;   // one unit handed to the caller
constexpr long kHostNameSize = 32;

enum DirectoryQuery { kUnitCount = 1, kUnitList = 2, kHostName = 3 };

}  // namespace

void CQiraIO::V0K_Message_Start(int type, u16 port, ZV_RAW_CALLBACK callback) {
    zv::MessageStart(*this, zv::kMessageV0K, type, port, callback);
}
void CQiraIO::V0K_Message_Stop(int type) { zv::MessageStop(*this, zv::kMessageV0K, type); }

void* CQiraIO::V0K_MessageTcp(void* io) {
    zv::MessageTcpLoop(*static_cast<CQiraIO*>(io), zv::kMessageV0K);
    return nullptr;
}
void* CQiraIO::V0K_MessageUdp(void* io) {
    zv::MessageUdpLoop(*static_cast<CQiraIO*>(io), zv::kMessageV0K);
    return nullptr;
}

// One short connection per query. Nothing is read beyond the bytes of the
// reply, and the caller's count, records or name are written only when the
// reply holds all of them.
int CQiraIO::V0K_ListOpcDevices(char* ip, u32 ms, u16* count, char* list, char* hostName, int type) {
    CSockEIO link;
    link.Connect(ip, kRelayDirectoryPort, ms);
    if (type != kUnitCount && type != kUnitList && type != kHostName) return zv::kErrBadCount;

    char request[kDirectoryRequestSize] = {'D', 'A', 'C', '?', 0x01, 0x00, char(type), 0, 0, 0};
    char reply[CSockEIO::kReplySize];
    long have = 0;
    link.SendOPCCmd(request, sizeof request, reply, &have, 0);

    if (type == kUnitCount) {
        if (have < kDirectoryHeader) throw zv::kErrBadReply;
        *count = u16(u8(reply[8]) | u8(reply[9]) << 8);
    } else if (type == kUnitList) {
        const long units = *count;
        if (have < kDirectoryHeader + kDirectoryEntry * units) throw zv::kErrBadReply;
        for (long i = 0; i < units; ++i) {
            const char* entry = reply + kDirectoryHeader + kDirectoryEntry * i;
            std::memcpy(list + kDirectoryRecord * i, entry, 4);
            std::memcpy(list + kDirectoryRecord * i + 4, entry + 10, 8);
        }
    } else {
        if (have < kDirectoryHeader + kHostNameSize) throw zv::kErrBadReply;
        std::memcpy(hostName, reply + kDirectoryHeader, kHostNameSize);
    }
    return 0;
}

namespace {

// The directory query returns some codes and throws others; both reach
// the caller as the export's result.
template <class F>
int DirectoryCall(F&& query) {
    return zv_call([&] {
        if (const int code = query()) throw code;
    });
}

}  // namespace

int V0K_ListOpcDevices(char* ip, uint32_t timeout_ms, uint16_t* count) {
    return DirectoryCall([&] { return zvio.V0K_ListOpcDevices(ip, timeout_ms, count, nullptr, nullptr, kUnitCount); });
}
int V0K_GetOpcDevicesInfo(char* ip, uint32_t timeout_ms, uint16_t count, char* records) {
    return DirectoryCall([&] { return zvio.V0K_ListOpcDevices(ip, timeout_ms, &count, records, nullptr, kUnitList); });
}
int V0K_GetOpcHostName(char* ip, uint32_t timeout_ms, char* name) {
    return DirectoryCall([&] { return zvio.V0K_ListOpcDevices(ip, timeout_ms, nullptr, nullptr, name, kHostName); });
}
int V0K_Message_Start(int protocol, uint16_t port, ZV_RAW_CALLBACK callback) {
    return zv_call([&] { zvio.V0K_Message_Start(protocol, port, callback); });
}
int V0K_Message_Stop(int protocol) {
    return zv_call([&] { zvio.V0K_Message_Stop(protocol); });
}
