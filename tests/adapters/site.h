// Adapters connected through the central object (ZVEIO_Connect and
// ZVSIO_Connect) to simulated devices, their objects looked up by handle,
// the requests read from the simulator's log. The central object is
// emptied after each test.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapters/Adapter73K.h"
#include "adapters/Adapter7K.h"
#include "common/test_helpers.h"
#include "core/CommPort.h"
#include "core/QiraIO.h"
#include "module3k/Module3K.h"
#include "peers/peers.h"
#include "sim/sim.h"
#include "zvio.h"

namespace adaptertest {

using zvtest::Code;

// The requests of a log from the unit byte on, as hex text.
inline std::vector<std::string> Requests(const std::vector<zvsim::Frame>& log) {
    std::vector<std::string> out;
    for (const zvsim::Frame& f : log)
        out.push_back(zvsim::Hex(std::vector<uint8_t>(f.bytes.begin() + 6, f.bytes.end())));
    return out;
}

// A libmodbus server (mbpeer) at addr playing a 73K: its id, slot ids and
// IO map mode, registers and bits enough for the image, and the further
// "--set" arguments given. mbpeer answers no quantity-0 read: one slot at
// least.
inline zvpeers::Mbpeer::Options Mbpeer73K(const char* addr, const std::vector<u16>& ids, u16 mode,
                                         const std::vector<std::string>& sets) {
    zvpeers::Mbpeer::Options opt;
    opt.addr = addr;
    opt.extra = {"--reg-start", "0", "--reg-count", "0x9000", "--bit-count", "0x1000", "--set", "input", "0x6002",
                 "0x7355", "--set", "input", "0x6064", std::to_string(ids.size()), "--set", "input", "0x6146",
                 std::to_string(mode)};
    for (size_t i = 0; i < ids.size(); ++i)
        opt.extra.insert(opt.extra.end(), {"--set", "input", std::to_string(0x606C + i), std::to_string(ids[i])});
    opt.extra.insert(opt.extra.end(), sets.begin(), sets.end());
    return opt;
}

// Deletes every 3K module and adapter of the central object and closes its
// serial ports.
inline void EmptyCentralObject() {
    for (auto*& m : zvio.m_v73K) delete m;
    for (auto*& m : zvio.m_v7K) delete m;
    for (auto*& m : zvio.m_v3K) delete m;
    zvio.m_v73K.clear();
    zvio.m_v7K.clear();
    zvio.m_v3K.clear();
    for (auto& p : zvio.m_vCommPort)
        if (p) p->CloseNow();
    zvio.m_vCommPort.clear();
}

class AdapterSite : public ::testing::Test {
protected:
    explicit AdapterSite(const char* addr) : dev(addr) {}

    void SetUp() override {
        std::string err;
        ASSERT_TRUE(dev.Start(&err)) << err;
    }

    void TearDown() override { EmptyCentralObject(); }

    int Open(int* h, u32 ms = zvtest::kReplyMs) {
        std::string addr = dev.addr();
        return ZVEIO_Connect(&addr[0], dev.port(), ms, h);
    }

    // A 73K with these slots (count = their number) and IO map mode; the
    // log starts empty.
    CAdapter73K* Connect73K(std::vector<u16> ids, u16 mode, std::vector<zvsim::SlotModule> modules = {}) {
        zvsim::Adapter73kConfig cfg;
        cfg.count = u16(ids.size());
        cfg.slot_ids = ids;
        cfg.io_mode = mode;
        cfg.modules = modules;
        dev.Configure73k(cfg);
        return Open73K();
    }
    CAdapter73K* Open73K() { return OpenAs(&CQiraIO::MappingConnectionHandle_K73K); }
    CAdapter7K* Connect7K(std::vector<u16> ids, std::vector<zvsim::SlotModule> modules = {}) {
        zvsim::Adapter7kConfig cfg;
        cfg.count = u16(ids.size());
        cfg.slot_ids = ids;
        cfg.modules = modules;
        dev.Configure7k(cfg);
        return OpenAs(&CQiraIO::MappingConnectionHandle_PB7K);
    }
    // Connects, looks the handle up with `map` and empties the log.
    template <class T>
    T* OpenAs(bool (CQiraIO::*map)(int, T**)) {
        int h = 0;
        EXPECT_EQ(Open(&h), 0);
        T* a = nullptr;
        EXPECT_TRUE((zvio.*map)(h, &a));
        handle = h;
        dev.ClearLog();
        return a;
    }

    std::vector<std::string> Sent() const { return Requests(dev.log()); }
    zvsim::Banks& banks() { return dev.banks(1); }

    zvsim::TcpDevice dev;
    int handle = 0;
};

}  // namespace adaptertest
