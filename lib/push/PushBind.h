// Sockets of the push services. Each binds to the IPv4 address of the
// network interface that the application selected, or to any address when
// none is selected. The acceptors take their connections through one call.
#pragma once
#include "core/zv_types.h"

class CQiraIO;

namespace zv {

// Creates a socket of sockType (SOCK_STREAM or SOCK_DGRAM) bound to port.
// Address reuse only when asked. Any failure closes the socket and throws
// 2003. Returns the descriptor (close-on-exec).
int BindPushSocket(int sockType, u16 port, bool reuseAddr);
// The same with the interface that io selected.
int BindPushSocket(const CQiraIO& io, int sockType, u16 port, bool reuseAddr);

// Takes one pending connection of listenSock (close-on-exec); -1 when none
// was taken. When the process or the system has no descriptor, buffer or
// memory left (EMFILE, ENFILE, ENOBUFS, ENOMEM) the connection stays
// pending and the call pauses 10 ms first: the listener stays readable, and
// an acceptor that polled again at once would spin.
int AcceptPush(int listenSock);

}  // namespace zv
