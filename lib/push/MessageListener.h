// Message push listeners. A device family (3K modules, 73K adapters, V0K
// units) may push free-form blocks to the host over TCP or UDP, on a port
// the application chooses; every block that arrives goes unchanged to the
// application's callback. The families behave alike and differ only in the
// fields of the central object they use: one listener, one row per family.
#pragma once
#include <atomic>

#include "core/QiraIO.h"

namespace zv {

// Places of the families in the table of receiver threads.
enum MessageFamily { kMessageFamily3K, kMessageFamily73K, kMessageFamilyV0K, kFamilies };

struct MessageRow {
    int index;  // MessageFamily
    std::atomic<u8> CQiraIO::*tcpRun;
    std::atomic<u8> CQiraIO::*udpRun;
    int CQiraIO::*tcpSock;
    int CQiraIO::*udpSock;
    ZV_RAW_CALLBACK CQiraIO::*tcpCallback;
    ZV_RAW_CALLBACK CQiraIO::*udpCallback;
    void* (*tcpThread)(void*);  // receiver threads, argument: the central object
    void* (*udpThread)(void*);
};

extern const MessageRow kMessage3K;
extern const MessageRow kMessageV0K;

constexpr int kMessageTcp = 1;
constexpr int kMessageUdp = 2;
constexpr int kMessageBlockSize = 4096;   // largest block handed to a callback
constexpr int kMessageClients = 1024;     // TCP clients served at once

// type 1 (TCP) or 2 (UDP); a running receiver is left as it is, with its
// first callback. 2006 for another type, 2003 when the socket cannot be
// created, bound or set listening.
void MessageStart(CQiraIO& io, const MessageRow& row, int type, u16 port, ZV_RAW_CALLBACK callback);
// Switches the receiver off; it closes its sockets within about a second.
// 2006 for another type.
void MessageStop(CQiraIO& io, const MessageRow& row, int type);

// Receiver loops, run on the family's threads.
void MessageTcpLoop(CQiraIO& io, const MessageRow& row);
void MessageUdpLoop(CQiraIO& io, const MessageRow& row);

// Switches every receiver of io off and waits for their threads.
void StopMessageListeners(CQiraIO& io);

}  // namespace zv
