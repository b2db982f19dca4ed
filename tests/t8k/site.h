// A site for the T8K and connect tests: simulated units on a pty pair
// (their banks and kind from a TcpDevice that is not listening), 3K modules
// on loopback, and the central object cleaned after each test.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "adapters/Adapter7K.h"
#include "core/CommPort.h"
#include "core/QiraIO.h"
#include "module3k/Module3K.h"
#include "modules/Module8K.h"
#include "modules/ModuleT8K.h"
#include "peers/peers.h"
#include "push/SockEIOModbus.h"
#include "serial/serial_util.h"
#include "sim/serial_sim.h"
#include "sim/sim.h"
#include "zvio.h"

namespace t8ktest {

using serialtest::Code;
using serialtest::kBusGapMs;
using serialtest::kReplyMs;
using serialtest::MsSince;
using zvsim::SerialMode;
using zvsim::SerialRule;

// One serial line: a pty pair and the simulator on its far end.
struct Line {
    zvpeers::PtyPair pty;
    zvsim::TcpDevice logic{"127.0.0.1"};  // banks and kind only: never started
    std::unique_ptr<zvsim::SerialDevice> sim;

    void Start(SerialMode mode, std::vector<uint8_t> units) {
        std::string err;
        ASSERT_TRUE(pty.Start(&err)) << err;
        sim = std::make_unique<zvsim::SerialDevice>(pty.path(1), mode, units, &logic.logic());
        ASSERT_TRUE(sim->Start(&err)) << err;
    }
    zvsim::Banks& banks(uint8_t unit = 1) { return logic.banks(unit); }
    std::vector<std::string> Sent() const {
        std::vector<std::string> out;
        for (const zvsim::Frame& f : sim->log()) out.push_back(zvsim::Hex(f.bytes));
        return out;
    }
    std::string Text(size_t i) const {
        auto log = sim->log();
        return i < log.size() ? std::string(log[i].bytes.begin(), log[i].bytes.end()) : std::string();
    }
    ~Line() {
        if (sim) sim->Stop();
    }
};

class Site : public ::testing::Test {
protected:
    // The deadline of a port for requests that are never answered; other
    // ports give answered exchanges kReplyMs.
    static constexpr unsigned kTimeoutMs = 300;

    // Starts the line with the given units and opens a port on it.
    int StartLine(SerialMode mode = SerialMode::kRtu, std::vector<uint8_t> units = {1}) {
        line.Start(mode, units);
        return OpenPort(line);
    }
    int OpenPort(Line& l, unsigned ms = kReplyMs) {
        std::string name = l.pty.name(0);
        int h = -1;
        EXPECT_EQ(ZVSIO_OpenCommport(&name[0], 9600, 3, ms, &h), 0);
        return h;
    }
    // A T8K module with this id on unit 1 of the line, connected on port.
    int ConnectT8K(int port, u16 id = 0x232, u8 unit = 1, u8 protocol = 0) {
        line.banks(unit).set_input(0x1002, id);
        int h = -1;
        EXPECT_EQ(ZVSIO_Connect(port, unit, protocol, &h), 0);
        return h;
    }

    // The 3K module of a started device, connected over TCP.
    int Connect3K(zvsim::TcpDevice& dev, u16 id = 0x3385) {
        zvsim::M3kConfig cfg;
        cfg.id = id;
        dev.Configure3k(cfg);
        std::string addr = dev.addr();
        int h = -1;
        EXPECT_EQ(ZVEIO_Connect(&addr[0], dev.port(), kReplyMs, &h), 0);
        return h;
    }

    void TearDown() override {
        for (auto*& m : zvio.m_vT8K) delete m;
        for (auto*& m : zvio.m_v3K) delete m;
        for (auto*& m : zvio.m_v7K) delete m;
        for (auto*& m : zvio.m_v8K) delete m;
        zvio.m_vT8K.clear();
        zvio.m_v3K.clear();
        zvio.m_v7K.clear();
        zvio.m_v8K.clear();
        for (auto& p : zvio.m_vCommPort)
            if (p) p->CloseNow();
        zvio.m_vCommPort.clear();
    }

    Line line;
};

}  // namespace t8ktest
