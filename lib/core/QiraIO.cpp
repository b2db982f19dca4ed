/*
 * Implements the central object's lifetime and its handle bookkeeping: the global instance, the
 * active-device table's mutexes and buffers, and the shutdown of the push services. Handles are
 * resolved by range through MapHandle, which the per-family lookups, WithObject and both
 * disconnects share. Release deletes the object and keeps the vector's free slots for AllocHandle
 * to reuse. Network and serial disconnect try different sets of families in turn, and differ in
 * whether a disconnected entry is an error. Also holds the type and sub-type queries, the qsort
 * comparison of search results and socket closing.
 */
#include "core/QiraIO.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <type_traits>

#include "adapters/Adapter73K.h"
#include "adapters/Adapter7K.h"
#include "module3k/Module3K.h"
#include "modules/Module0K.h"
#include "modules/Module8K.h"
#include "modules/ModuleT8K.h"
#include "push/MessageListener.h"
#include "push/PushThreads.h"

CQiraIO zvio;

namespace {

// Zero-filled by the constructor: 256 entries of 10 bytes and 256 entries of 266 bytes.
constexpr size_t kActiveTagDevsSize = 256 * 10;
constexpr size_t kPGMDevsSize = 256 * 266;

const u8 kSearchReq[8] = {0x01, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00};
const u16 kSearchReq8000[8] = {0xFFFF, 0xEEEE, 0x000E, 0x0006, 0x0078, 0x0001, 0x0000, 0xCCCC};

// Range test and lookup shared by every family (see the header).
template <class T>
bool MapHandle(const std::vector<T*>& v, int base, int handle, T** out) {
    // Example with base 20000: 20001 gives index 0. 20000 wraps to 0xFFFFFFFF and 30000 gives
    // 9999, both outside the span, so the result is false. 20005 with four entries throws.
    if (!zv::InHandleRange(handle, base)) return false;
    const size_t index = zv::HandleIndex(handle, base);
    if (index >= v.size()) throw zv::kErrBadHandle;
    *out = v[index];
    return true;
}

// Deletes the object behind a handle that MapHandle found, clears its entry
// and drops the entry when it is the last one.
template <class T>
void Release(std::vector<T*>& v, int base, int handle) {
    // Removes at most one entry: releasing c from [a, null, c] leaves [a, null], whose null slot
    // AllocHandle reuses.
    const size_t index = zv::HandleIndex(handle, base);
    delete v[index];
    v[index] = nullptr;
    if (index + 1 == v.size()) v.pop_back();
}

// Network disconnect of one family: the entry must exist and be live.
template <class T>
bool CloseNetworkHandle(std::vector<T*>& v, int base, int handle) {
    T* obj = nullptr;
    if (!MapHandle(v, base, handle, &obj)) return false;
    // A handle that is already disconnected is an error here, unlike in CloseSerialHandle.
    if (obj == nullptr) throw zv::kErrBadHandle;
    Release(v, base, handle);
    return true;
}

// Serial disconnect of one family: a disconnected entry is accepted.
template <class T>
bool CloseSerialHandle(std::vector<T*>& v, int base, int handle) {
    T* obj = nullptr;
    if (!MapHandle(v, base, handle, &obj)) return false;
    // A null entry also goes through Release; deleting null does nothing, and the entry is cleared
    // or dropped as usual.
    Release(v, base, handle);
    return true;
}

}  // namespace

CQiraIO::CQiraIO() {
    std::memcpy(m_bySearchReq, kSearchReq, sizeof m_bySearchReq);
    std::memcpy(m_wSearchReq8000, kSearchReq8000, sizeof m_wSearchReq8000);
    m_pActiveTagDevs = new u8[kActiveTagDevsSize]();
    m_pPGMDevs = new u8[kPGMDevsSize]();
    // && stops at the first failure, so no further mutex is initialised, but every slot's pointers
    // and flags are still set.
    bool ok = pthread_mutex_init(&m_QueueMutex, nullptr) == 0;
    for (_ACTIVE_DEV_SLOT& slot : m_ActiveDev) {
        slot.pTagData = nullptr;
        slot.pModbus = nullptr;
        ok = ok && pthread_mutex_init(&slot.TagMutex, nullptr) == 0;
        ok = ok && pthread_mutex_init(&slot.ModbusMutex, nullptr) == 0;
        slot.bReplacing = 0;
        slot.bPGM = 0;
    }
    // A throwing constructor skips the destructor, so the two buffers are freed here.
    if (!ok) {
        delete[] m_pActiveTagDevs;
        delete[] m_pPGMDevs;
        throw zv::kErrMutex;
    }
}

// Message listeners and the active-tag service are switched off and their
// threads awaited. Objects still connected at unload are abandoned with
// their connections; the mutexes are left as they are.
CQiraIO::~CQiraIO() {
    // The services are stopped first, so the threads the stops await have ended before the buffers
    // are freed.
    zv::StopMessageListeners(*this);
    zv::StopActiveTag(*this);
    delete[] m_pActiveTagDevs;
    delete[] m_pPGMDevs;
}

bool CQiraIO::MappingConnectionHandle_K3K(int handle, CModule3K** out) {
    return MapHandle(m_v3K, zv::kBase3K, handle, out);
}
bool CQiraIO::MappingConnectionHandle_PB7K(int handle, CAdapter7K** out) {
    return MapHandle(m_v7K, zv::kBase7K, handle, out);
}
bool CQiraIO::MappingConnectionHandle_K73K(int handle, CAdapter73K** out) {
    return MapHandle(m_v73K, zv::kBase73K, handle, out);
}
bool CQiraIO::MappingConnectionHandle_V0K(int handle, CModule0K** out) {
    return MapHandle(m_v0K, zv::kBase0K, handle, out);
}
bool CQiraIO::MappingConnectionHandle_K8K(int handle, CModule8K** out) {
    return MapHandle(m_v8K, zv::kBase8K, handle, out);
}
bool CQiraIO::MappingConnectionHandle_T8K(int handle, CModuleT8K** out) {
    return MapHandle(m_vT8K, zv::kBaseT8K, handle, out);
}

// Tries 3K, 7K, 73K, 0K and K8K handles in that order; a T8K or serial-port handle matches none
// and throws kErrBadHandle.
void CQiraIO::EDisconnect(int handle) {
    if (CloseNetworkHandle(m_v3K, zv::kBase3K, handle)) return;
    if (CloseNetworkHandle(m_v7K, zv::kBase7K, handle)) return;
    if (CloseNetworkHandle(m_v73K, zv::kBase73K, handle)) return;
    if (CloseNetworkHandle(m_v0K, zv::kBase0K, handle)) return;
    if (CloseNetworkHandle(m_v8K, zv::kBase8K, handle)) return;
    throw zv::kErrBadHandle;
}

// Tries only 3K, 7K and T8K handles; a handle of any other family throws kErrBadHandle.
void CQiraIO::SDisconnect(int handle) {
    if (CloseSerialHandle(m_v3K, zv::kBase3K, handle)) return;
    if (CloseSerialHandle(m_v7K, zv::kBase7K, handle)) return;
    if (CloseSerialHandle(m_vT8K, zv::kBaseT8K, handle)) return;
    throw zv::kErrBadHandle;
}

// The two adapter families answer for the given slot and every other family ignores slot; the int
// result is cut to 16 bits.
u16 CQiraIO::GetModuleType(int handle, u8 slot) {
    return u16(WithObject(handle, [slot](auto* obj) -> int {
        using T = std::remove_pointer_t<decltype(obj)>;
        if constexpr (std::is_same_v<T, CAdapter7K> || std::is_same_v<T, CAdapter73K>)
            return obj->ReadSlotID(slot);
        else
            return obj->GetModuleType();
    }));
}

// 7K adapters always throw kErrUnknownModel, 73K adapters and 0K modules read the slot, and the
// rest ignore it.
int CQiraIO::GetSubType(int handle, u8 slot) {
    return WithObject(handle, [slot](auto* obj) -> int {
        using T = std::remove_pointer_t<decltype(obj)>;
        if constexpr (std::is_same_v<T, CAdapter7K>)
            throw zv::kErrUnknownModel;
        else if constexpr (std::is_same_v<T, CAdapter73K> || std::is_same_v<T, CModule0K>)
            return obj->ReadSlotSubID(slot);
        else
            return int(obj->GetSubType());
    });
}

// Orders for qsort by module type, then by IP text up to the field's size. Types 0x220 and 0x250
// give a negative value, so 0x220 sorts first.
int CQiraIO::compare(const void* a, const void* b) {
    const _MODULE_LIST* x = static_cast<const _MODULE_LIST*>(a);
    const _MODULE_LIST* y = static_cast<const _MODULE_LIST*>(b);
    const int diff = int(x->wModuleType) - int(y->wModuleType);
    if (diff != 0) return diff;
    return std::strncmp(x->szIP, y->szIP, sizeof x->szIP);
}

int CQiraIO::CloseSockets(int socket) {
    // For kNoSocket the function returns at once without touching any descriptor.
    if (socket == zv::kNoSocket) return 0;
    struct linger lg;
    // A linger of one second makes close wait up to a second for unsent data; the results of the
    // three calls are not checked, and 0 is always returned.
    lg.l_onoff = 1;
    lg.l_linger = 1;
    setsockopt(socket, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    shutdown(socket, SHUT_RDWR);
    close(socket);
    return 0;
}
