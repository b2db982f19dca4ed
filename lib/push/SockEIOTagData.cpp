#include "push/SockEIOTagData.h"

#include "core/QiraIO.h"

CSockEIOTagData::CSockEIOTagData(int sock, unsigned int initialIdleMs, CQiraIO* io)
    : m_nSocket(sock), m_dwIdleLimit(initialIdleMs), m_pIO(io) {}

CSockEIOTagData::~CSockEIOTagData() { CloseSockets(); }

int CSockEIOTagData::CloseSockets() {
    CQiraIO::CloseSockets(m_nSocket);
    m_nSocket = zv::kNoSocket;
    return 0;
}
