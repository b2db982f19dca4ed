// Active-tag tests: a fresh central object whose listener binds 127.0.0.1
// on an ephemeral port; simulated devices connect from their own loopback
// addresses. The test files the tag-data side itself: a stand-in
// CSockEIOTagData with the device's MAC, in the entry where the device
// registered, as the tag-data listener would.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/QiraIO.h"
#include "core/helpers.h"
#include "core/zv_export.h"
#include "push/PushThreads.h"
#include "push/SockEIOModbus.h"
#include "push/SockEIOTagData.h"
#include "sim/active.h"

namespace pushtest {

using Bytes = std::vector<uint8_t>;
using Ms = std::chrono::milliseconds;
inline const Bytes kAck = {'t', 'r', 'e', 'v', 'l', 'a', 'n'};

inline zvsim::Mac MacN(uint8_t n) { return {0x00, 0x0E, 0xC6, 0x00, 0x00, n}; }

class Push : public ::testing::Test {
protected:
    void SetUp() override { Select("127.0.0.1"); }
    void TearDown() override {
        // A device hears "trevlan" before anything else on its connection.
        for (const auto& d : devices)
            EXPECT_FALSE(d->stray()) << "device " << int(d->mac()[5]) << " heard something else before \"trevlan\"";
        devices.clear();
        io.reset();  // switches the service off and joins its threads
        for (CSockEIOTagData* t : standIns) delete t;
    }

    void Select(const char* ip) {
        std::memset(&io->m_SelIF, 0, sizeof io->m_SelIF);
        std::strncpy(io->m_SelIF.szIP, ip, sizeof io->m_SelIF.szIP - 1);
        io->m_pSelIF = &io->m_SelIF;
    }
    // Starts the listener (tag listener flag on unless told otherwise) and
    // returns its port.
    uint16_t Start(u32 ms = 3000, bool tagRun = true) {
        io->m_bTagDataRun = tagRun ? 1 : 0;
        io->ACTTAG_Modbus_Start(1, 0, nullptr, ms);
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        getsockname(io->m_nModbusListenSock, reinterpret_cast<sockaddr*>(&sa), &len);
        port = ntohs(sa.sin_port);
        return port;
    }
    // A device on 127.0.25.n (id, MAC), connected with its hello sent.
    zvsim::ActiveDevice& Device(uint8_t n, u16 id = 0x3385, zvsim::Mac mac = {},
                                zvsim::ActiveDevice::HelloFault fault = zvsim::ActiveDevice::kHelloOk) {
        if (mac == zvsim::Mac{}) mac = MacN(n);
        devices.push_back(std::make_unique<zvsim::ActiveDevice>("127.0.25." + std::to_string(n), id, mac));
        zvsim::ActiveDevice& d = *devices.back();
        d.device().banks().set_holding(0x8421, 1);
        d.device().banks().set_input(0x1002, id);
        d.set_hello_fault(fault);
        std::string err;
        EXPECT_TRUE(d.Connect("127.0.0.1", port, &err)) << err;
        return d;
    }

    // A device whose replies follow rule, registered; its entry in *slot
    // (-1 when it did not register).
    zvsim::ActiveDevice& FaultyDevice(uint8_t n, const zvsim::Rule& rule, int* slot) {
        zvsim::ActiveDevice& d = Device(n);
        d.device().AddFault(rule);
        *slot = SlotOf(d.mac());
        return d;
    }

    // The entry whose Modbus connection carries mac, acknowledged (and, if
    // asked, configured), within ms; -1 when none. The application's
    // connect finds the device from then on.
    int SlotOf(const zvsim::Mac& mac, bool configured = false, int ms = 3000) {
        int found = -1;
        zv::WaitPush(zv::PushClock::now() + Ms(ms), [&] {
            found = Find(mac, configured);
            return found >= 0;
        });
        return found;
    }
    int Find(const zvsim::Mac& mac, bool configured) {
        std::lock_guard<std::mutex> table(io->m_TableMutex);
        for (int i = 0; i < zv::kActiveDevSlots; ++i) {
            const _ACTIVE_DEV_SLOT& e = io->m_ActiveDev[i];
            const CSockEIOModbus* c = e.pModbus;
            if (c != nullptr && c->m_bAlive && !c->m_bAwaitingAck && std::memcmp(c->m_byMAC, mac.data(), 6) == 0 &&
                (!configured || c->m_bConfigured))
                return i;
        }
        return -1;
    }
    // f(entry) under the table lock, which guards the entries' fields.
    template <class F>
    auto Entry(int slot, F f) {
        std::lock_guard<std::mutex> table(io->m_TableMutex);
        return f(io->m_ActiveDev[slot]);
    }
    // True once entry slot is free, within ms.
    bool Freed(int slot, int ms = 1500) {
        return zv::WaitPush(zv::PushClock::now() + Ms(ms), [&] {
            return Entry(slot, [](const _ACTIVE_DEV_SLOT& e) { return e.pModbus == nullptr && e.bReplacing == 0; });
        });
    }

    // Files a tag-data stand-in for mac in entry slot (tag mutex, then the
    // table lock), with the heartbeat interval of a create frame (field x
    // 1000 ms).
    CSockEIOTagData* StandIn(int slot, const zvsim::Mac& mac, u32 heartbeatField = 5) {
        auto [served, ours] = zvtest::TcpPair("127.0.25.250");
        close(served);
        auto* t = new CSockEIOTagData(ours, 30000, io.get());
        std::memcpy(t->m_Snapshot.Header.byMAC, mac.data(), 6);
        std::memcpy(t->m_byDeviceMAC, mac.data(), 6);
        t->m_dwHeartbeat = heartbeatField * 1000;
        standIns.push_back(t);
        FileTag(slot, t);
        return t;
    }
    void FileTag(int slot, CSockEIOTagData* t) {
        _ACTIVE_DEV_SLOT& e = io->m_ActiveDev[slot];
        pthread_mutex_lock(&e.TagMutex);
        Entry(slot, [t](_ACTIVE_DEV_SLOT& entry) { entry.pTagData = t; });
        pthread_mutex_unlock(&e.TagMutex);
        zv::WakePushThreads();
    }
    // A device registered and configured with a stand-in; its entry.
    int Configured(zvsim::ActiveDevice& d, u32 heartbeatField = 5, CSockEIOTagData** tag = nullptr) {
        const int slot = SlotOf(d.mac());
        EXPECT_GE(slot, 0);
        if (slot < 0) return slot;
        CSockEIOTagData* t = StandIn(slot, d.mac(), heartbeatField);
        if (tag) *tag = t;
        EXPECT_EQ(SlotOf(d.mac(), true), slot);
        return slot;
    }

    std::unique_ptr<CQiraIO> io = std::make_unique<CQiraIO>();
    uint16_t port = 0;
    std::vector<std::unique_ptr<zvsim::ActiveDevice>> devices;
    std::vector<CSockEIOTagData*> standIns;
};

inline int64_t MsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace pushtest
