/*
 * Creates IPv4 sockets for the push services and accepts their connections, both close-on-exec.
 * Binding uses the address of the interface that io selected, or any address when none is
 * selected. Accepting pauses briefly when resources run out.
 */
#include "push/PushBind.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/QiraIO.h"

namespace zv {

int BindPushSocket(int sockType, u16 port, bool reuseAddr) { return BindPushSocket(zvio, sockType, port, reuseAddr); }

int BindPushSocket(const CQiraIO& io, int sockType, u16 port, bool reuseAddr) {
    sockaddr_in local;
    std::memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (const _STRU_IF_INFO* sel = io.m_pSelIF) {
        // The buffer is one byte longer than szIP and zero-filled, so inet_pton gets a terminated
        // string even when the address fills the whole field.
        char text[sizeof sel->szIP + 1] = {};
        std::memcpy(text, sel->szIP, sizeof sel->szIP);
        if (inet_pton(AF_INET, text, &local.sin_addr) != 1) throw kErrSocket;
    }
    const int fd = socket(AF_INET, sockType | SOCK_CLOEXEC, 0);
    if (fd < 0) throw kErrSocket;
    const int one = 1;
    // Short-circuit order matters here: setsockopt runs only when reuseAddr is set, and bind runs
    // only if that call succeeded or was skipped.
    if ((reuseAddr && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) ||
        bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        close(fd);
        throw kErrSocket;
    }
    return fd;
}

int AcceptPush(int listenSock) {
    const int fd = accept4(listenSock, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0 && (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // no event tells when they are back
    return fd;
}

}  // namespace zv
