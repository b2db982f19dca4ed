// The 3K family's message listener: its row of the shared listener and the
// Message3K_ exports.
#include "core/QiraIO.h"
#include "core/zv_export.h"
#include "push/MessageListener.h"
#include "zvio.h"

namespace zv {

// Unlike the 73K row, this one has external linkage and is declared in MessageListener.h; its
// member pointers select the 3K flags, sockets, callbacks and thread bodies.
const MessageRow kMessage3K = {
    kMessageFamily3K,
    &CQiraIO::m_b3KMsgTcpRun,
    &CQiraIO::m_b3KMsgUdpRun,
    &CQiraIO::m_n3KMsgTcpSock,
    &CQiraIO::m_n3KMsgUdpSock,
    &CQiraIO::m_pfn3KMsgTcpCallback,
    &CQiraIO::m_pfn3KMsgUdpCallback,
    &CQiraIO::MessageTcp,
    &CQiraIO::MessageUdp,
};

}  // namespace zv

void CQiraIO::Message3K_Start(int type, u16 port, ZV_RAW_CALLBACK callback) {
    zv::MessageStart(*this, zv::kMessage3K, type, port, callback);
}
void CQiraIO::Message3K_Stop(int type) { zv::MessageStop(*this, zv::kMessage3K, type); }

// Both bodies only cast their argument back to the central object; the loops close their sockets
// before returning.
void* CQiraIO::MessageTcp(void* io) {
    zv::MessageTcpLoop(*static_cast<CQiraIO*>(io), zv::kMessage3K);
    return nullptr;
}
void* CQiraIO::MessageUdp(void* io) {
    zv::MessageUdpLoop(*static_cast<CQiraIO*>(io), zv::kMessage3K);
    return nullptr;
}

// In these C exports, protocol is 1 for TCP or 2 for UDP, and the work runs on the global zvio
// object inside zv_call.
int Message3K_Start(int protocol, uint16_t port, ZV_RAW_CALLBACK callback) {
    return zv_call([&] { zvio.Message3K_Start(protocol, port, callback); });
}
int Message3K_Stop(int protocol) {
    return zv_call([&] { zvio.Message3K_Stop(protocol); });
}
