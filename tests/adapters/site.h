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

class AdapterSite : public ::testing::Test {
protected:
    explicit AdapterSite(const char* addr) : dev(addr) {}

    void SetUp() override {
        std::string err;
        ASSERT_TRUE(dev.Start(&err)) << err;
    }

    void TearDown() override {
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

    int Open(int* h, u32 ms = 1000) {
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
