#include "rtu/RTUIPHelp.h"

#include <cstring>

#include "core/IPHelp.h"

// The interface walk is the library's one (CIPHelp): same list, same rule
// for which interfaces qualify, records 288 bytes apart.
int CRTUIPHelp::get_ListIf(u16* count) { return CIPHelp().get_ListIf(count); }

int CRTUIPHelp::get_IfInfoEx(_STRU_IF_INFO_EX* records, int max) {
    const int rc = CIPHelp().get_IfInfo(reinterpret_cast<char*>(records), max, sizeof *records);
    // Every filled record (an interface name is never empty) ends in six "0"
    // characters; the cleared ones stay zero.
    for (int i = 0; i < max && records[i].szName[0] != 0; ++i) std::memcpy(records[i].byExtra, "000000", 6);
    return rc;
}
