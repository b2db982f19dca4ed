// The host's network interfaces, ARP table and routing table, through the
// system's ioctl requests on an IPv4 datagram socket (no shell, no external
// command). Each operation opens one socket and closes it on every path.
#pragma once
#include <cstddef>

#include "core/zv_types.h"

class CIPHelp {
public:
    // Fills up to max interface records, stride bytes apart (282 for
    // _STRU_IF_INFO, 288 for the extended form): every listed interface
    // except those whose flags show loopback, not up or not running. An
    // entry whose flags cannot be read is taken. Byte 0 is the entry's
    // position in the system's list. 0 on success; 1 when the socket, the
    // list or a hardware-address query fails (the records filled so far
    // stay).
    int get_IfInfo(char* records, int max, size_t stride = kRecordSize);
    // Sets *count to the number of listed interfaces that are up, running
    // and no loopback (an entry whose flags cannot be read does not count).
    int get_ListIf(u16* count);
    // SIOCADDRT or SIOCDELRT for a route with flags up, gateway and host;
    // 0, or -1 on failure (also for text that is no IPv4 address).
    int Route_Cmd(int request, char* destination, char* gateway, char* mask, char* device);
    // kind 0 sets a permanent entry with the 6-byte hardware address, 1 reads the
    // entry's hardware address into hardware, 2 deletes the entry. The
    // request's result (0 or -1); 1 without a socket; -1 for another kind.
    int Arp_Cmd(int kind, char* address, unsigned char* hardware, char* device);

    static constexpr size_t kRecordSize = 282;
    static constexpr size_t kRecordSizeEx = 288;
    enum { kArpSet = 0, kArpGet = 1, kArpDelete = 2 };
};

// True for dotted IPv4 text of 7-15 characters with four decimal parts of
// 0-255 that converts to an address other than 0.0.0.0 and
// 255.255.255.255.
bool ConfirmIP(const char* text);
// True when every character is a decimal digit (the empty text too).
bool ConfirmDigit(char* text);
// "dd-hh:mm:ss.mmm @ " of the local time, in szdbg.
char* ShowTime();
extern char szdbg[64];
