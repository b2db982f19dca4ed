// Classification of module-type ids: the model list that the management
// plug-in loaded, and the fixed device series that the library knows.
#include <cstring>

#include "core/QiraIO.h"

namespace {

// An inclusive range of ids, all with the same flag.
struct IdRange {
    // Both bounds are inclusive: {0x223, 0x225} covers 0x223, 0x224 and 0x225.
    u16 first, last;
    bool flag;
};

// Scans the ranges in table order and stops at the first that holds id. flag is written only on a
// hit, so on a miss the caller's value stays as it was.
template <size_t N>
bool Lookup(const IdRange (&table)[N], u16 id, bool* flag) {
    for (const IdRange& r : table) {
        if (id >= r.first && id <= r.last) {
            if (flag != nullptr) *flag = r.flag;
            return true;
        }
    }
    return false;
}

// The flag is raised only for 0x150 to 0x156; the single ids listed before them leave it false.
const IdRange kK3555[] = {
    {0x3385, 0x3385, false}, {0x3388, 0x3388, false}, {0x3383, 0x3383, false},
    {0x3387, 0x3387, false}, {0x3375, 0x3375, false}, {0x3378, 0x3378, false},
    {0x3373, 0x3373, false}, {0x3345, 0x3345, false}, {0x3343, 0x3343, false},
    {0x150, 0x156, true},
};

// Example: 0x10A lies in {0x109, 0x10B}, so the result is true with the flag raised, while 0x10C
// lies in {0x10C, 0x10D} and gives true with the flag false.
const IdRange kV0955[] = {
    {0x0983, 0x0983, false}, {0x0975, 0x0975, false}, {0x102, 0x104, false},
    {0x106, 0x108, false},   {0x10C, 0x10D, false},   {0x110, 0x111, false},
    {0x114, 0x114, false},   {0x100, 0x101, true},    {0x105, 0x105, true},
    {0x109, 0x10B, true},    {0x10E, 0x10F, true},    {0x112, 0x113, true},
};

const IdRange kK8055[] = {
    {0x220, 0x220, false}, {0x222, 0x222, false},
    {0x221, 0x221, true},  {0x223, 0x225, true},
};

// 0x364 falls in {0x362, 0x366, true}; 0x367 lies in no range, so the result is false and the flag
// is left alone.
const IdRange kK8955[] = {
    {0x262, 0x266, false}, {0x26A, 0x26E, false}, {0x462, 0x463, false},
    {0x46A, 0x46B, false}, {0x260, 0x260, true},  {0x268, 0x268, true},
    {0x360, 0x360, true},  {0x362, 0x366, true},  {0x368, 0x368, true},
    {0x36A, 0x36E, true},  {0x460, 0x460, true},  {0x468, 0x468, true},
    {0x560, 0x560, true},  {0x562, 0x563, true},  {0x568, 0x568, true},
    {0x56A, 0x56B, true},
};

const IdRange kK3055[] = {
    {0x250, 0x250, false}, {0x252, 0x256, false}, {0x258, 0x258, false},
    {0x25A, 0x25E, false}, {0x450, 0x450, false}, {0x452, 0x453, false},
    {0x458, 0x458, false}, {0x45A, 0x45B, false}, {0x350, 0x350, true},
    {0x352, 0x356, true},  {0x358, 0x358, true},  {0x35A, 0x35E, true},
    {0x550, 0x550, true},  {0x552, 0x553, true},  {0x558, 0x558, true},
    {0x55A, 0x55B, true},
};

// Every range here carries the flag, so a hit always raises it.
const IdRange kRTU[] = {
    {0x189, 0x1A0, true},
    {0x2085, 0x2085, true}, {0x2088, 0x2088, true}, {0x2083, 0x2083, true}, {0x2089, 0x2089, true},
    {0x2035, 0x2035, true}, {0x2038, 0x2038, true}, {0x2033, 0x2033, true}, {0x2039, 0x2039, true},
    {0x2135, 0x2135, true}, {0x2138, 0x2138, true}, {0x2133, 0x2133, true}, {0x2139, 0x2139, true},
    {0x2195, 0x2195, true}, {0x2198, 0x2198, true}, {0x2193, 0x2193, true}, {0x2199, 0x2199, true},
};

// Check_PGM_ID asks only whether an id is listed, so the flags here are never read.
const IdRange kPGM[] = {
    {0x115, 0x11C, false}, {0x181, 0x188, false}, {0x201, 0x208, false},
};

// The entry of the table that lists id first, or null.
const _ML_ID_STRUCT* FindModel(u16 id, const _ML_ID_STRUCT* table, const int* count) {
    // count is read through its pointer on every call, so a table that grew after SetMLAddress is
    // searched to its new size. A null pointer or a count of 0 or less finds nothing, and the
    // first entry with the id wins.
    if (table == nullptr || count == nullptr || *count <= 0) return nullptr;
    for (int i = 0; i < *count; ++i) {
        if (table[i].wModuleType == id) return &table[i];
    }
    return nullptr;
}

}  // namespace

// Stores only the two pointers: the caller keeps the table and count alive and may fill them
// later.
void CQiraIO::SetMLAddress(_ML_ID_STRUCT* table, int* count) {
    m_pMLData = table;
    m_pMLCount = count;
}

// The flag is only ever raised here: callers clear it first.
bool CQiraIO::Check_ExternDev_ID(u16 id, bool* flag, _ML_ID_STRUCT* table, int* count) {
    // Searches the table passed in, not the one stored by SetMLAddress.
    const _ML_ID_STRUCT* entry = FindModel(id, table, count);
    if (entry == nullptr) return false;
    if (entry->byFlag != 0 && flag != nullptr) *flag = true;
    return true;
}

bool CQiraIO::Check_AllModel_ID(u16 id, bool* flag, int* size) {
    // Before SetMLAddress both pointers are null and every id is unknown. size receives the
    // entry's nKind whether or not the flag is raised.
    const _ML_ID_STRUCT* entry = FindModel(id, m_pMLData, m_pMLCount);
    if (entry == nullptr) return false;
    if (entry->byFlag != 0 && flag != nullptr) *flag = true;
    if (size != nullptr) *size = entry->nKind;
    return true;
}

// The first argument does not affect the result: any id listed in the stored table matches.
bool CQiraIO::IsSearchModelType_ID(int, u16 id) {
    return FindModel(id, m_pMLData, m_pMLCount) != nullptr;
}

// Compares six bytes at each address, so both pointers must reach six bytes.
bool CQiraIO::CompareMACAddr(u8* a, u8* b) { return std::memcmp(a, b, 6) == 0; }

bool CQiraIO::Check_K3555_ID(u16 id, bool* flag) { return Lookup(kK3555, id, flag); }
bool CQiraIO::Check_V0955_ID(u16 id, bool* flag) { return Lookup(kV0955, id, flag); }
bool CQiraIO::Check_K8055_ID(u16 id, bool* flag) { return Lookup(kK8055, id, flag); }
bool CQiraIO::Check_K8955_ID(u16 id, bool* flag) { return Lookup(kK8955, id, flag); }
bool CQiraIO::Check_K3055_ID(u16 id, bool* flag) { return Lookup(kK3055, id, flag); }
bool CQiraIO::Check_RTU_ID(u16 id, bool* flag) { return Lookup(kRTU, id, flag); }
bool CQiraIO::Check_PGM_ID(u16 id) { return Lookup(kPGM, id, nullptr); }
bool CQiraIO::Check_Tolva2555_ID(u16 id) { return id == 0x180; }
bool CQiraIO::Check_AKVS_ID(u16 id) { return id == 0xA09C; }
bool CQiraIO::Check_K7355_ID(u16 id) { return id == 0x7355; }
