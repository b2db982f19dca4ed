// A simulated device on its own loopback address, and Modbus/TCP framings
// connected to it, for driving module and adapter objects directly.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/test_helpers.h"
#include "core/ModbusTCP.h"
#include "core/SockEIO.h"
#include "sim/sim.h"

class SimLink : public ::testing::Test {
protected:
    explicit SimLink(const char* addr) : dev(addr) {}

    void SetUp() override {
        std::string err;
        ASSERT_TRUE(dev.Start(&err)) << err;
    }

    // A framing that owns a fresh connection to the device (unit 1), whose
    // exchanges time out after ms.
    CModbusTCP* Connect(u32 ms = zvtest::kReplyMs) {
        CSockEIO* sock = new CSockEIO();
        std::string addr = dev.addr();
        try {
            sock->Connect(&addr[0], dev.port(), ms);
        } catch (int code) {
            delete sock;
            ADD_FAILURE() << "connect failed: " << code;
            return nullptr;
        }
        return new CModbusTCP(sock, 1);
    }

    // The requests received so far, from the unit byte on, as hex text.
    std::vector<std::string> Sent() const {
        std::vector<std::string> out;
        for (const zvsim::Frame& f : dev.log())
            out.push_back(zvsim::Hex(std::vector<uint8_t>(f.bytes.begin() + 6, f.bytes.end())));
        return out;
    }

    zvsim::Banks& banks() { return dev.banks(1); }

    zvsim::TcpDevice dev;
};

using zvtest::Code;
using zvtest::CodeOf;
