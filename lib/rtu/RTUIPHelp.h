// The RTU client's view of the host's network interfaces: counts those that
// are up, running and not loopback, and lists them in _STRU_IF_INFO_EX
// records. Each call opens and closes its own datagram socket.
#pragma once
#include "core/zv_types.h"
#include "zvio.h"

class CRTUIPHelp {
public:
    // 0 on success, 1 when a system call fails.
    int get_ListIf(u16* count);
    // Fills up to max cleared records in kernel order; the index of a record
    // is the interface's position in the kernel list. The caller clears the
    // records first.
    int get_IfInfoEx(_STRU_IF_INFO_EX* records, int max);
};
