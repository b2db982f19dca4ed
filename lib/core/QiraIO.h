// The central I/O object. One instance, zvio, lives from library load to
// unload. It owns every open connection of the application interface, filed
// by family in seven vectors; a connection handle's number range names the
// family and its offset in the range is the index into the vector. It also
// keeps the state of the push services and of the device search.
#pragma once
#include <pthread.h>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/ModelId.h"
#include "core/zv_errors.h"
#include "core/zv_types.h"
#include "modules/T8KOps.h"
#include "zvio.h"

class CCommPort;
class CModule3K;
class CAdapter7K;
class CAdapter73K;
class CModule0K;
class CModule8K;
class CModuleT8K;
class CSockEIOTagData;
class CSockEIOModbus;
struct _TREVLANSTRUCT;
struct _PGM_STRUCT;

// Handle bases: a family's handles run from base + 1 to base + 9999.
namespace zv {
constexpr int kBaseCommPort = 0;
constexpr int kBase3K = 20000;
constexpr int kBase7K = 40000;
constexpr int kBase73K = 60000;
constexpr int kBase0K = 80000;
constexpr int kBase8K = 100000;
constexpr int kBaseT8K = 140000;
constexpr int kHandleSpan = 9999;  // handles per family
constexpr int kNoSocket = -2;      // descriptor value of "no socket"
constexpr int kActiveDevSlots = 256;
class ListenerSockets;  // the sockets of one run of a push listener

// The index of a handle in the family whose handles follow base, computed
// in unsigned arithmetic so that every int (INT_MIN and INT_MAX too) maps
// without overflow; handles at or below base wrap to large indexes.
constexpr u32 HandleIndex(int handle, int base) { return u32(handle) - u32(base) - 1u; }
constexpr bool InHandleRange(int handle, int base) { return HandleIndex(handle, base) < u32(kHandleSpan); }
}  // namespace zv

// One entry of the table of device-initiated connections. No padding lies
// between the fields; the entry is 8-aligned so that every entry's pointers
// and mutexes stay naturally aligned in the array.
//
// Locks. The table lock (CQiraIO::m_TableMutex, one for all entries) guards
// every entry's identity and state: pTagData, pModbus, bReplacing and bPGM,
// and the identity of the connections filed there (MAC, IP, device name).
// They are read and changed only under it, and it is held for nothing else:
// never across network I/O, a wait or a callback, and no lock is taken while
// it is held. ModbusMutex serialises the exchanges on the entry's Modbus
// connection (its configuration and the application's views); TagMutex
// guards the tag connection's record queues, its tag list as the directory
// reads it, and the delivery from the entry.
//
// Order, on every path: a tag connection's tag-list mutex, then TagMutex,
// then ModbusMutex, then the table lock; a thread holds one entry's
// TagMutex and one entry's ModbusMutex at most. The delivery thread holds
// the TagMutex of the entry it delivers from while the application's
// callback runs, and the callback may connect to a device (table lock) and
// read it through a view (that entry's ModbusMutex). So no path takes a
// TagMutex while it holds a ModbusMutex: the configuration of a device holds
// the entry's ModbusMutex through its exchanges and sets the tag
// connection's heartbeat and idle limit under the table lock alone.
//
// A Modbus connection is filed in its entry before its device's
// acknowledgement is sent, and the application's connect finds it only once
// the acknowledgement has gone out, so no request reaches a device before
// it. A connection is filed in an entry under the table lock; a newer
// connection of the same device may take over the entry of the live one it
// replaces (a tag connection under the entry's TagMutex, taking over its
// queued records); a connection never replaces a newer one of its device
// (accepted later), whose registration came first. A connection leaves its
// entry under its entry mutex (ModbusMutex or TagMutex) and then the table
// lock, and closes its socket only afterwards, so a thread that holds that
// mutex and found the connection in the entry keeps it usable until it lets
// go. A connection that is replaced is told to end and its socket is shut
// down under the table lock, which wakes its thread at once. bReplacing is
// set only on an entry whose connection has been told to end, and cleared
// when that connection leaves the entry; no registration takes an entry
// while it is set.
//
// Beneath all of these, each held only for a moment and with no lock taken
// under it: the socket list of a listener's run (a stop shuts the run's
// sockets down holding it alone; an exchange on a Modbus connection looks
// at it under ModbusMutex) and the push threads' wait registry (a wake may
// come under any lock above but the table lock). Neither is taken under the
// table lock.
struct __attribute__((packed, aligned(8))) _ACTIVE_DEV_SLOT {
    CSockEIOTagData* pTagData;  // tag-data connection, null when none
    CSockEIOModbus* pModbus;    // inbound Modbus connection, null when none
    pthread_mutex_t TagMutex;   // record queues and delivery of the entry
    pthread_mutex_t ModbusMutex;  // exchanges on the Modbus connection
    u8 bReplacing;  // 1 while a newer connection of the device replaces this one
    u8 bPGM;        // 1 for a PGM device's tag-data connection
};

class CQiraIO {
public:
    CQiraIO();
    virtual ~CQiraIO();
    CQiraIO(const CQiraIO&) = delete;
    CQiraIO& operator=(const CQiraIO&) = delete;

    // Handle lookups. False when the handle lies outside the family's range
    // (out untouched); 4002 past the end of the vector; otherwise the entry,
    // null for a disconnected handle.
    bool MappingConnectionHandle_K3K(int handle, CModule3K** out);
    bool MappingConnectionHandle_PB7K(int handle, CAdapter7K** out);
    bool MappingConnectionHandle_K73K(int handle, CAdapter73K** out);
    bool MappingConnectionHandle_V0K(int handle, CModule0K** out);
    bool MappingConnectionHandle_K8K(int handle, CModule8K** out);
    bool MappingConnectionHandle_T8K(int handle, CModuleT8K** out);

    // Files an object in its family's vector: the first null entry, else a
    // new last one. Returns the handle.
    template <class T>
    static int AllocHandle(std::vector<T*>& v, T* obj, int base) {
        for (size_t i = 0; i < v.size(); ++i) {
            if (v[i] == nullptr) {
                v[i] = obj;
                return base + 1 + int(i);
            }
        }
        v.push_back(obj);
        return base + int(v.size());
    }

    // Calls f with the live object behind a handle of any family, looked
    // up in the order 3K, 7K, 73K, V0K, K8K, T8K; 4002 for a handle of no
    // family or a disconnected one. f takes a pointer to the family class
    // (a generic lambda) and its results must share one type.
    template <class F>
    auto WithObject(int handle, F&& f) -> decltype(f(static_cast<CModule8K*>(nullptr))) {
        CModule3K* m3k;
        CAdapter7K* a7k;
        CAdapter73K* a73k;
        CModule0K* m0k;
        CModule8K* m8k;
        CModuleT8K* mt8k;
        if (MappingConnectionHandle_K3K(handle, &m3k)) return f(Live(m3k));
        if (MappingConnectionHandle_PB7K(handle, &a7k)) return f(Live(a7k));
        if (MappingConnectionHandle_K73K(handle, &a73k)) return f(Live(a73k));
        if (MappingConnectionHandle_V0K(handle, &m0k)) return f(Live(m0k));
        if (MappingConnectionHandle_K8K(handle, &m8k)) return f(Live(m8k));
        if (MappingConnectionHandle_T8K(handle, &mt8k)) return f(Live(mt8k));
        throw zv::kErrBadHandle;
    }
    // The object itself; 4002 for a disconnected handle's null entry.
    template <class T>
    static T* Live(T* obj) {
        if (obj == nullptr) throw zv::kErrBadHandle;
        return obj;
    }

    void EDisconnect(int handle);
    void SDisconnect(int handle);

    u16 GetModuleType(int handle, u8 slot);
    int GetSubType(int handle, u8 slot);

    // K8K channel operations by handle (K8K handles only).
#include "core/QiraIO_K8K.inc"

    // Generic register and coil access (1-based addresses). The count is
    // checked first (1003), then the handle of any family but serial ports.
    // A K8K module sends this one request with the standard function code.
    void ReadRegs(int handle, u8 fc, u16 start, u16 count, u16* values);
    void WriteRegs(int handle, u16 start, u16 count, u16* values);
    void ReadCoils(int handle, u8 fc, u16 start, u16 count, u8* states);
    void WriteCoils(int handle, u16 start, u16 count, u8* states);
    // The same on a K8K handle only (checked first), with the module's
    // private function codes.
    void ReadRegs_Ex(int handle, u8 fc, u16 start, u16 count, u16* values);
    void WriteRegs_Ex(int handle, u16 start, u16 count, u16* values);
    void ReadCoils_Ex(int handle, u8 fc, u16 start, u16 count, u8* states);
    void WriteCoils_Ex(int handle, u16 start, u16 count, u8* states);

    void ZVIO_Reset(int handle);
    void ZVIO_Restart(int handle);
    void ReadFirmwareDate(int handle, u16* date);
    void ReadFirmwareRevision(int handle, u8* revision);
    // Probe status 0, 1 or 2; not for T8K handles (4002).
    int ECheckConnection(int handle, u32 timeout_ms);

    // Connects over TCP: open the connection, probe the module-type id,
    // create and file the device object; the new handle. On failure the
    // connection is closed and nothing is filed.
    int EConnect(char* ip, u16 port, u32 timeout_ms);
    int K8K_EConnect(char* ip, u16 port, u32 timeout_ms, char* password);
    int V0K_EConnect(char* ip, u16 port, u32 timeout_ms, char* mac_text);

    // Serial ports, and connects on a port, through a 3K module acting as a
    // gateway, or over a connection that a device opened towards the host
    // (lib/core/QiraIOSerial.cpp).
    int OpenCommport(char* name, u32 baud, u8 mode, u32 timeout_ms);
    void CloseCommport(int port);
    int SConnect(int handle, u8 unit, u8 protocol);
    int ACTTAG_EConnect(u32 timeout_ms, u8* mac, u16 reserved, char* password);
    int ACTTAG_EConnect_Ex(u32, char*, u16, char*, char*) { return 0; }

    // T8K forwarding methods (lib/core/ZVIO_T8K.cpp).
#include "core/QiraIO_T8K.inc"

    // 3K forwarding methods and the 3K message listener.
#include "module3k/QiraIO_3K.inc"

    // V0K forwarding methods (lib/core/QiraIOV0K.cpp).
#include "core/QiraIO_V0K.inc"

    // K8K login password scrambler: short form (5 words, up to 8
    // characters), long form (9 words, up to 16); the salt is the last word.
    static void EncryptPassword(char* password, u16* out);
    static void EncryptPassword(char* password, u16* out, bool);
    static void DecryptPassword(u16* in, char* out);
    static void DecryptPassword(u16* in, char* out, bool);
    // Source of the scrambler's varying byte: the low byte of a
    // millisecond tick count. Tests may replace it.
    static u8 (*s_pfnTickByte)();
    // Every fixed pause of the management workers (never exported). Tests may replace it.
    static void (*s_pfnSleepMs)(u32 ms);

    void InitSockets() {}
    void TerminateSocket() {}
    void CheckModel(u16, u16*) {}
    static int compare(const void* a, const void* b);
    static int CloseSockets(int socket);

    // Module-type id classification.
    void SetMLAddress(_ML_ID_STRUCT* table, int* count);
    static bool Check_ExternDev_ID(u16 id, bool* flag, _ML_ID_STRUCT* table, int* count);
    bool Check_AllModel_ID(u16 id, bool* flag, int* size);
    bool IsSearchModelType_ID(int mask, u16 id);
    static bool CompareMACAddr(u8* a, u8* b);
    static bool Check_K3555_ID(u16 id, bool* flag);
    static bool Check_V0955_ID(u16 id, bool* flag);
    static bool Check_K8055_ID(u16 id, bool* flag);
    static bool Check_K8955_ID(u16 id, bool* flag);
    static bool Check_K3055_ID(u16 id, bool* flag);
    static bool Check_RTU_ID(u16 id, bool* flag);
    static bool Check_PGM_ID(u16 id);
    static bool Check_Tolva2555_ID(u16 id);
    static bool Check_AKVS_ID(u16 id);
    static bool Check_K7355_ID(u16 id);

    // Device search by UDP (lib/core/Search.cpp). Its buffers and result
    // record live on the caller's stack, so searches may run at once.
    void ZVIO_AutoSearch(int type_mask, int rounds, int timeout_ms, int* count, _MODULE_LIST* list,
                         const char* address);

    // V0K push services (lib/push). The relay-host directory query on TCP
    // port 9300: type 1 the unit count, 2 count unit records of 12 bytes,
    // 3 the host name (32 bytes); 1003 for another type. Message listener:
    // type 1 TCP, 2 UDP; the receiver threads take the central object.
    int V0K_ListOpcDevices(char* ip, u32 ms, u16* count, char* list, char* hostName, int type);
    void V0K_Message_Start(int type, u16 port, ZV_RAW_CALLBACK callback);
    void V0K_Message_Stop(int type);
    static void* V0K_MessageTcp(void* io);
    static void* V0K_MessageUdp(void* io);

#include "core/QiraIO_Net.inc"

#include "adapters/QiraIO_Adapters.inc"

    // Active-tag service (lib/push/ActiveTag.cpp).
#include "core/QiraIO_ActTag.inc"
    // Tag snapshots, their listener and delivery.
#include "core/QiraIO_TagData.inc"
    // PGM devices.
#include "core/QiraIO_PGM.inc"

    // Fields, in layout order.
    pthread_mutex_t m_QueueMutex;
    // Active-tag settings and state: written by the application's threads,
    // read by the push threads. The lock word's address goes to the
    // application: it is touched only with the __atomic builtins.
    std::atomic<u32> m_dwToleranceTimeout{3000};
    std::atomic<u32> m_dwModbusTimeout{3000};
    std::atomic<u16> m_wQueueSize{1};
    u16 m_wLock = 0;
    std::atomic<u16> m_wExitCount{0};
    _ACTIVE_DEV_SLOT m_ActiveDev[zv::kActiveDevSlots];
    // The table lock of m_ActiveDev (see _ACTIVE_DEV_SLOT).
    std::mutex m_TableMutex;
    ZV_RAW_CALLBACK m_pfnModbusCallback = nullptr;
    ZV_TAG_CALLBACK m_pfnTagCallback = nullptr;
    ZV_RAW_CALLBACK m_pfnTagCallbackEx = nullptr;
    std::list<_TREVLANSTRUCT*> m_lstTagRecords;
    std::list<_PGM_STRUCT*> m_lstPGMRecords;
    u8* m_pActiveTagDevs = nullptr;  // 256 entries of 10 bytes
    u8* m_pPGMDevs = nullptr;        // 256 entries of 266 bytes
    int m_nModbusListenSock = zv::kNoSocket;
    int m_nTagDataListenSock = zv::kNoSocket;
    // Serial ports by handle (1 up); framings made on a port share it.
    std::vector<std::shared_ptr<CCommPort>> m_vCommPort;
    std::vector<CModule3K*> m_v3K;
    std::vector<CAdapter7K*> m_v7K;
    std::vector<CAdapter73K*> m_v73K;
    std::vector<CModule0K*> m_v0K;
    std::vector<CModule8K*> m_v8K;
    std::vector<CModuleT8K*> m_vT8K;
    // Message listeners of the 3K, 73K and V0K families. The running flags
    // are written by the application's threads and read by the receivers.
    std::atomic<u8> m_b3KMsgTcpRun{0}, m_b3KMsgUdpRun{0};
    int m_n3KMsgTcpSock = 0, m_n3KMsgUdpSock = 0;
    std::atomic<u8> m_b73KMsgTcpRun{0}, m_b73KMsgUdpRun{0};
    int m_n73KMsgTcpSock = 0, m_n73KMsgUdpSock = 0;
    std::atomic<u8> m_bV0KMsgTcpRun{0}, m_bV0KMsgUdpRun{0};
    int m_nV0KMsgTcpSock = 0, m_nV0KMsgUdpSock = 0;
    std::atomic<u8> m_bModbusRun{0}, m_bTagDataRun{0}, m_bQueueRun{0};
    std::atomic<u32> m_dwFirstIdle{0};
    ZV_RAW_CALLBACK m_pfn3KMsgTcpCallback = nullptr, m_pfn3KMsgUdpCallback = nullptr;
    ZV_RAW_CALLBACK m_pfn73KMsgTcpCallback = nullptr, m_pfn73KMsgUdpCallback = nullptr;
    ZV_RAW_CALLBACK m_pfnV0KMsgTcpCallback = nullptr, m_pfnV0KMsgUdpCallback = nullptr;
    _MODULE_LIST m_SearchResult = {};
    u8 m_bySearchReq[8];
    u16 m_wSearchReq8000[8];
    u8 m_bySearchReply34[34] = {};    // reserved
    u8 m_bySearchReply8000[40] = {};  // last accepted port-8000 reply
    u8 m_bySearchReply116[116] = {};  // reserved
    u8 m_bySearchReply4801[35] = {};  // last accepted port-4801 reply
    _STRU_IF_INFO* m_pSelIF = nullptr;
    _STRU_IF_INFO m_SelIF = {};
    _ML_ID_STRUCT* m_pMLData = nullptr;
    int* m_pMLCount = nullptr;
};

static_assert(sizeof(std::atomic<u32>) == sizeof(u32) && sizeof(std::atomic<u16>) == sizeof(u16) &&
                  sizeof(std::atomic<u8>) == sizeof(u8),
              "shared settings and flags keep their width");

extern CQiraIO zvio;
