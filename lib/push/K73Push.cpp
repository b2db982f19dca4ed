// The 73K adapters' message listener: their row of the shared listener and
// the K73_Message_ exports.
#include "core/QiraIO.h"
#include "core/zv_export.h"
#include "push/MessageListener.h"
#include "zvio.h"

namespace {

// These member pointers aim the shared listener at the 73K fields of the central object, and
// kMessageFamily73K picks its place in the thread table. The row has internal linkage, so only the
// functions below use it.
const zv::MessageRow kMessage73K = {
    zv::kMessageFamily73K,
    &CQiraIO::m_b73KMsgTcpRun,
    &CQiraIO::m_b73KMsgUdpRun,
    &CQiraIO::m_n73KMsgTcpSock,
    &CQiraIO::m_n73KMsgUdpSock,
    &CQiraIO::m_pfn73KMsgTcpCallback,
    &CQiraIO::m_pfn73KMsgUdpCallback,
    &CQiraIO::K73_MessageTcp,
    &CQiraIO::K73_MessageUdp,
};

}  // namespace

void CQiraIO::K73_Message_Start(int type, u16 port, ZV_RAW_CALLBACK callback) {
    zv::MessageStart(*this, kMessage73K, type, port, callback);
}
void CQiraIO::K73_Message_Stop(int type) { zv::MessageStop(*this, kMessage73K, type); }

// This is the thread body StartOne launches, with the central object as its argument; it returns
// once the 73K TCP run flag is cleared and the loop has closed its sockets.
void* CQiraIO::K73_MessageTcp(void* io) {
    zv::MessageTcpLoop(*static_cast<CQiraIO*>(io), kMessage73K);
    return nullptr;
}
void* CQiraIO::K73_MessageUdp(void* io) {
    zv::MessageUdpLoop(*static_cast<CQiraIO*>(io), kMessage73K);
    return nullptr;
}

int K73_Message_Start(int protocol, uint16_t port, ZV_RAW_CALLBACK callback) {
    return zv_call([&] { zvio.K73_Message_Start(protocol, port, callback); });
}
int K73_Message_Stop(int protocol) {
    return zv_call([&] { zvio.K73_Message_Stop(protocol); });
}
