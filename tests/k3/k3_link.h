// Simulated 3K modules for the exported 3K functions: devices of the
// simulator's 3K map on their own loopback addresses, connected through
// ZVEIO_Connect (a handle in zvio.m_v3K) or as module objects.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ModbusTCP.h"
#include "core/QiraIO.h"
#include "core/SockEIO.h"
#include "module3k/Module3K.h"
#include "modules/sim_link.h"  // CodeOf
#include "serial/serial_util.h"  // kReplyMs
#include "sim/m3k_map.h"
#include "sim/sim.h"
#include "zvio.h"

namespace k3 {

// Configures dev as the model of id at revision "b0.b1", its blocks at
// their defaults, and clears the log.
inline void Model(zvsim::TcpDevice& dev, u16 id, const char* revision = "3.3") {
    zvsim::M3kConfig cfg;
    cfg.id = id;
    dev.Configure3k(cfg);
    zvsim::M3kMap(dev.banks(1), id).SetRevision(revision);
    dev.ClearLog();
}

// A handle from ZVEIO_Connect (ms: also each request's time-out), 0 (with
// a failure) when it fails. Requests that the device answers get
// serialtest::kReplyMs; silence and time-out windows are checked on a
// connection of their own with a short deadline.
inline int Handle(zvsim::TcpDevice& dev, u32 ms = serialtest::kReplyMs) {
    std::string addr = dev.addr();
    int h = 0;
    const int rc = ZVEIO_Connect(&addr[0], dev.port(), ms, &h);
    EXPECT_EQ(rc, 0) << "ZVEIO_Connect to " << addr;
    dev.ClearLog();
    return rc == 0 ? h : 0;
}

// A module object of model id on its own connection to dev (unit 1), whose
// requests get serialtest::kReplyMs.
inline std::unique_ptr<CModule3K> Direct(zvsim::TcpDevice& dev, u16 id) {
    auto* sock = new CSockEIO();
    std::string addr = dev.addr();
    try {
        sock->Connect(&addr[0], dev.port(), serialtest::kReplyMs);
    } catch (int code) {
        delete sock;
        ADD_FAILURE() << "connect failed: " << code;
        return nullptr;
    }
    std::unique_ptr<CModule3K> m(CModule3K::Create(id, new CModbusTCP(sock, 1)));
    dev.ClearLog();
    return m;
}

// The requests received, from the protocol id on (the transaction id left
// out), as hex text.
inline std::vector<std::string> Requests(const zvsim::TcpDevice& dev) {
    std::vector<std::string> out;
    for (const zvsim::Frame& f : dev.log())
        out.push_back(zvsim::Hex(std::vector<uint8_t>(f.bytes.begin() + 2, f.bytes.end())));
    return out;
}

// Model ids.
constexpr u16 kK3385 = 0x3385, kK3383 = 0x3383, kK3387 = 0x3387, kK3375 = 0x3375, kK3373 = 0x3373,
              kK3345 = 0x3345, kK3343 = 0x3343, kT3885 = 0x3885;

}  // namespace k3
