// Serial ports by handle; connects on a serial port (RTU or ASCII), through
// a 3K module acting as a Modbus gateway, and over a connection that a
// device opened towards the host.
//
// Transports that a connect does not own stay with their owner: a framing on
// a serial port shares the port (closed at once by CloseCommport, after
// which it gives 3002), a gateway framing shares the 3K module's socket
// (2005 once that module is disconnected), an inbound framing works on a
// view that re-checks the table entry at every exchange (2001 once the entry
// is cleared or replaced).
#include <cstring>
#include <memory>
#include <vector>

#include "adapters/Adapter7K.h"
#include "core/CommPort.h"
#include "core/ModbusAscii.h"
#include "core/ModbusRTU.h"
#include "core/ModbusTCP.h"
#include "core/QiraIO.h"
#include "core/SockEIO.h"
#include "module3k/Module3K.h"
#include "modules/K8KModels.h"
#include "modules/T8KModels.h"
#include "push/SockEIOModbus.h"

namespace {

constexpr u8 kFcReadInput = 4;
constexpr u16 kIdReg = 0x1003;        // 1-based: wire 0x1002
constexpr u16 kIdRegSerial = 0x7531;  // 1-based: wire 0x7530, serial only
constexpr u8 kRtu = 0;
constexpr u8 kAscii = 1;
constexpr unsigned char kInboundUnit = 1;
constexpr size_t kMacSize = 6;

u16 ReadId(CModbus& framing, u16 address) {
    u16 id = 0;
    framing.ReadRegs(kFcReadInput, address, 1, &id);
    return id;
}

bool IsT8KId(u16 id) {
    switch (id) {
        case 0x230: case 0x330: case 0x232: case 0x332: case 0x234: case 0x334:
        case 0x235: case 0x335: case 0x236: case 0x336:
            return true;
        default:
            return false;
    }
}

bool IsSerial3KId(u16 id) { return id == 0x3885 || id == 0x3875; }
bool Is7KId(u16 id) { return id == 0x300 || id == 0x301; }

// The 3K ids of an inbound connection (current, alias and short ids of the
// seven Ethernet models; the factory picks the class).
bool IsInbound3KId(u16 id) {
    switch (id) {
        case 0x150: case 0x3385: case 0x3388: case 0x151: case 0x3383: case 0x152: case 0x3387:
        case 0x153: case 0x3375: case 0x3378: case 0x154: case 0x3373: case 0x155: case 0x3345:
        case 0x156: case 0x3343:
            return true;
        default:
            return false;
    }
}

// The K8K object for an inbound id; none for another id.
CModule8K* MakeInboundK8K(u16 id, CModbus* framing) {
    switch (id) {
        case 0x220: case 0x221: case 0x224: return new CK8085(framing);
        case 0x222: case 0x223: case 0x225: return new CK8083(framing);
        case 0x340: case 0x341: return new CK8348J(framing);
        case 0x342: case 0x343: return new CK8349J(framing);
        case 0x59: case 0x5A: return new CK8348(framing);
        default: return nullptr;
    }
}

// The live entry of a port handle (1 to the table's size); else 4002.
std::shared_ptr<CCommPort>& PortEntry(std::vector<std::shared_ptr<CCommPort>>& ports, int handle) {
    if (handle < 1 || size_t(handle) > ports.size() || !ports[size_t(handle) - 1]) throw zv::kErrBadHandle;
    return ports[size_t(handle) - 1];
}

// What the connect found in a table entry, under the table lock.
struct Inbound {
    int slot = -1;
    const CSockEIOModbus* conn = nullptr;
    u64 serial = 0;
    int sock = zv::kNoSocket;
    u16 id = 0;
};

}  // namespace

int CQiraIO::OpenCommport(char* name, u32 baud, u8 mode, u32 timeout_ms) {
    auto port = std::make_shared<CCommPort>();
    port->OpenCommPort(name, baud, mode, timeout_ms);
    for (size_t i = 0; i < m_vCommPort.size(); ++i) {
        if (!m_vCommPort[i]) {
            m_vCommPort[i] = std::move(port);
            return int(i) + 1;
        }
    }
    m_vCommPort.push_back(std::move(port));
    return int(m_vCommPort.size());
}

// The port closes now, as if it were destroyed (its settings restored);
// framings made on it keep their share of the closed object and give 3002
// without any I/O.
void CQiraIO::CloseCommport(int port) {
    std::shared_ptr<CCommPort>& entry = PortEntry(m_vCommPort, port);
    entry->CloseNow();
    entry.reset();
    if (size_t(port) == m_vCommPort.size()) m_vCommPort.pop_back();
}

int CQiraIO::SConnect(int handle, u8 unit, u8 protocol) {
    std::unique_ptr<CModbus> framing;
    const bool serial = handle < zv::kBase3K;  // handles up to 19999 name serial ports
    if (serial) {
        const std::shared_ptr<CCommPort>& port = PortEntry(m_vCommPort, handle);
        if (protocol == kRtu)
            framing = std::make_unique<CModbusRTU>(port, unit);
        else if (protocol == kAscii)
            framing = std::make_unique<CModbusAscii>(port, unit);
        else
            throw zv::kErrSerialNoDevice;
    } else {
        CModule3K* gateway = nullptr;
        // 20001..29999 name 3K modules; 20000 and 30000 up no gateway.
        if (!MappingConnectionHandle_K3K(handle, &gateway)) throw zv::kErrUnknownModel;
        if (gateway == nullptr) throw zv::kErrBadHandle;
        // A 3K module on a serial line (T38xx) has no socket to share.
        auto* tcp = dynamic_cast<CModbusTCP*>(gateway->GetModbus());
        if (tcp == nullptr) throw zv::kErrUnknownModel;
        framing = std::make_unique<CModbusTCP>(tcp, unit);
    }

    u16 id;
    try {
        id = ReadId(*framing, kIdReg);
    } catch (int) {
        if (!serial) throw;
        id = ReadId(*framing, kIdRegSerial);
    }

    if (IsT8KId(id)) {
        CModuleT8K* module = zv::CreateT8K(id, framing.get());
        framing.release();
        return AllocHandle(m_vT8K, module, zv::kBaseT8K);
    }
    if (IsSerial3KId(id)) {
        CModule3K* module = CModule3K::Create(id, framing.get());
        framing.release();
        module->SetSubType(0);
        return AllocHandle(m_v3K, module, zv::kBase3K);
    }
    if (Is7KId(id)) {
        std::unique_ptr<CAdapter7K> adapter(new CAdapter7K(framing.release()));
        adapter->Init();
        return AllocHandle(m_v7K, adapter.release(), zv::kBase7K);
    }
    throw zv::kErrUnknownModel;
}

// No probe and no login: the id is the one the device reported when it
// connected. The entries are looked at under the table lock alone, so a
// connection under configuration delays no connect; the connect changes
// nothing in the table but the connection's time-out. A connection whose
// device has not been sent its acknowledgement yet is not found.
int CQiraIO::ACTTAG_EConnect(u32 timeout_ms, u8* mac, u16, char*) {
    if (mac == nullptr) throw zv::kErrBadHandle;
    Inbound found;
    {
        std::lock_guard<std::mutex> table(m_TableMutex);
        for (int i = 0; i < zv::kActiveDevSlots && found.conn == nullptr; ++i) {
            const _ACTIVE_DEV_SLOT& slot = m_ActiveDev[i];
            CSockEIOModbus* conn = slot.pModbus;
            if (conn != nullptr && conn->m_bAlive && !conn->m_bAwaitingAck && !slot.bReplacing &&
                std::memcmp(conn->m_byMAC, mac, kMacSize) == 0) {
                conn->m_dwTimeout = timeout_ms;
                found.slot = i;
                found.conn = conn;
                found.serial = conn->m_qwSerial;
                found.sock = conn->m_nSocket;
                found.id = conn->m_wModuleType;
            }
        }
    }
    if (found.conn == nullptr) throw zv::kErrBadHandle;

    // An unknown id deletes the framing and its view; the device's
    // connection stays open.
    auto framing = std::make_unique<CModbusTCP>(
        new CSockEIO(timeout_ms, found.slot, this, found.conn, found.serial, found.sock), kInboundUnit);
    if (IsInbound3KId(found.id)) {
        CModule3K* module = CModule3K::Create(found.id, framing.get());
        framing.release();
        return AllocHandle(m_v3K, module, zv::kBase3K);
    }
    CModule8K* module = MakeInboundK8K(found.id, framing.get());
    if (module == nullptr) throw zv::kErrUnknownModel;
    framing.release();
    return AllocHandle(m_v8K, module, zv::kBase8K);
}
