/*
 * Runs every family's TCP and UDP receiver threads through one code path, with the family's
 * MessageRow picking the fields of the central object. MessageStart opens the socket through
 * BindPushSocket, records the owner and row in a process-wide table under its mutex, and starts
 * the thread. The thread polls in one-second slices while its atomic run flag is set, hands each
 * block to the callback and closes its sockets when the flag drops. MessageStop only clears the
 * flag. The thread is joined later by the next start of that family and type, by
 * StopMessageListeners or by the table's destructor.
 */
#include "push/MessageListener.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

#include "push/PushBind.h"

namespace zv {

namespace {

// This is the poll timeout of every loop round, so it also bounds how long Join waits after a flag
// is cleared.
constexpr int kSliceMs = 1000;  // a receiver sees its flag switched off within this

// The receiver threads of every family. Whoever goes first at unload, the
// central object or this table, switches the receivers off and joins them.
class ListenerThreads {
public:
    // Flags go to 0 before joining because the loops leave only when they see their flag cleared;
    // a family with a null owner is skipped.
    ~ListenerThreads() {
        std::lock_guard<std::mutex> lock(mu);
        for (int i = 0; i < kFamilies; ++i) {
            if (owner[i] == nullptr) continue;
            (owner[i]->*rows[i]->tcpRun) = 0;
            (owner[i]->*rows[i]->udpRun) = 0;
            Join(tcp[i]);
            Join(udp[i]);
        }
    }
    // Joining the calling thread would throw std::system_error, so that thread is detached
    // instead; a thread never started or already joined is not joinable and is skipped.
    static void Join(std::thread& t) {
        if (!t.joinable()) return;
        if (t.get_id() == std::this_thread::get_id())
            t.detach();  // a callback that restarts its own listener
        else
            t.join();
    }
    std::mutex mu;
    std::thread tcp[kFamilies];
    std::thread udp[kFamilies];
    // MessageStart sets these; StopMessageListeners nulls owner after joining that object's
    // threads, so the destructor no longer reaches it.
    CQiraIO* owner[kFamilies] = {};
    const MessageRow* rows[kFamilies] = {};
};

ListenerThreads& Threads() {
    static ListenerThreads threads;
    return threads;
}

void Deliver(ZV_RAW_CALLBACK callback, u8* data, long length) {
    // A null callback drops the block; received lengths never exceed kMessageBlockSize, so the u16
    // cast keeps them whole.
    if (callback != nullptr) callback(data, u16(length));
}

// Opens the socket, then starts the receiver. The flag is set before the
// thread starts, so that the thread runs at least one round.
void StartOne(CQiraIO& io, std::thread& thread, std::atomic<u8>& run, int& sock, int type, u16 port,
              void* (*body)(void*)) {
    const int fd = BindPushSocket(type == kMessageTcp ? SOCK_STREAM : SOCK_DGRAM, port, false);
    if (type == kMessageTcp && listen(fd, kMessageClients) != 0) {
        close(fd);
        throw kErrSocket;
    }
    sock = fd;
    run = 1;
    try {
        thread = std::thread(body, static_cast<void*>(&io));
    } catch (const std::system_error&) {
        run = 0;
        CQiraIO::CloseSockets(fd);
        sock = 0;
        throw kErrSocket;
    }
}

}  // namespace

void MessageStart(CQiraIO& io, const MessageRow& row, int type, u16 port, ZV_RAW_CALLBACK callback) {
    if (type != kMessageTcp && type != kMessageUdp) throw kErrListenerType;
    const bool tcp = type == kMessageTcp;
    std::atomic<u8>& run = io.*(tcp ? row.tcpRun : row.udpRun);
    ListenerThreads& threads = Threads();
    std::lock_guard<std::mutex> lock(threads.mu);
    // This is checked under mu, so two concurrent starts cannot both open a socket for the same
    // flag.
    if (run) return;
    std::thread& thread = tcp ? threads.tcp[row.index] : threads.udp[row.index];
    // A receiver that was switched off may still be closing its sockets.
    ListenerThreads::Join(thread);
    threads.owner[row.index] = &io;
    threads.rows[row.index] = &row;
    io.*(tcp ? row.tcpCallback : row.udpCallback) = callback;
    StartOne(io, thread, run, io.*(tcp ? row.tcpSock : row.udpSock), type, port,
             tcp ? row.tcpThread : row.udpThread);
}

// No lock and no join here: the receiver sees the cleared flag within one slice. Stopping a
// listener that is already stopped just stores 0 again.
void MessageStop(CQiraIO& io, const MessageRow& row, int type) {
    if (type == kMessageTcp)
        io.*row.tcpRun = 0;
    else if (type == kMessageUdp)
        io.*row.udpRun = 0;
    else
        throw kErrListenerType;
}

void MessageTcpLoop(CQiraIO& io, const MessageRow& row) {
    const int listener = io.*row.tcpSock;
    int clients[kMessageClients] = {};  // a free position holds 0
    int used = 0;                       // positions in use, free ones among them
    pollfd watched[1 + kMessageClients];
    int position[1 + kMessageClients];
    u8 block[kMessageBlockSize];

    while (io.*row.tcpRun) {
        int n = 0;
        watched[n++] = {listener, POLLIN, 0};
        for (int p = 0; p < used; ++p) {
            if (clients[p] == 0) continue;
            position[n] = p;
            watched[n++] = {clients[p], POLLIN, 0};
        }
        const int ready = poll(watched, nfds_t(n), kSliceMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        if (ready == 0) continue;

        if (watched[0].revents & POLLIN) {
            const int client = AcceptPush(listener);
            if (client >= 0) {
                // The lowest free position is taken: with used 3 and clients {5, 0, 7}, p is 1;
                // with no hole, p equals used and used grows by one.
                int p = 0;
                while (p < used && clients[p] != 0) ++p;
                if (p == kMessageClients) {
                    close(client);  // every position taken
                } else {
                    const int on = 1;
                    setsockopt(client, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
                    clients[p] = client;
                    if (p == used) ++used;
                }
            }
        }
        for (int i = 1; i < n; ++i) {
            if (watched[i].revents == 0) continue;
            const int p = position[i];
            // MSG_DONTWAIT stops one client from blocking the others if the readiness is stale;
            // got 0 means the peer closed and falls through to closing.
            const ssize_t got = recv(clients[p], block, sizeof block, MSG_DONTWAIT);
            if (got > 0) {
                Deliver(io.*row.tcpCallback, block, long(got));
                continue;
            }
            if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            CQiraIO::CloseSockets(clients[p]);
            clients[p] = 0;
            // used shrinks only when the last position is freed: freeing position 3 of 4 leaves
            // used at 3, while freeing position 1 leaves 4 with a hole.
            if (p + 1 == used) --used;
        }
    }
    for (int p = 0; p < used; ++p)
        if (clients[p] != 0) CQiraIO::CloseSockets(clients[p]);
    CQiraIO::CloseSockets(listener);
}

void MessageUdpLoop(CQiraIO& io, const MessageRow& row) {
    const int sock = io.*row.udpSock;
    u8 block[kMessageBlockSize];
    while (io.*row.udpRun) {
        pollfd p = {sock, POLLIN, 0};
        const int ready = poll(&p, 1, kSliceMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        if (ready == 0) continue;
        // A longer datagram is cut to the block size.
        const ssize_t got = recv(sock, block, sizeof block, MSG_DONTWAIT);
        // A failed receive is skipped; a zero-length datagram is still delivered, with length 0.
        if (got < 0) continue;
        Deliver(io.*row.udpCallback, block, long(got));
    }
    CQiraIO::CloseSockets(sock);
}

void StopMessageListeners(CQiraIO& io) {
    ListenerThreads& threads = Threads();
    std::lock_guard<std::mutex> lock(threads.mu);
    // All six flags of io are cleared, but threads are joined only in the table slots that io
    // owns.
    for (std::atomic<u8>* run : {&io.m_b3KMsgTcpRun, &io.m_b3KMsgUdpRun, &io.m_b73KMsgTcpRun,
                                 &io.m_b73KMsgUdpRun, &io.m_bV0KMsgTcpRun, &io.m_bV0KMsgUdpRun})
        *run = 0;
    for (int i = 0; i < kFamilies; ++i) {
        if (threads.owner[i] != &io) continue;
        ListenerThreads::Join(threads.tcp[i]);
        ListenerThreads::Join(threads.udp[i]);
        threads.owner[i] = nullptr;
    }
}

}  // namespace zv
