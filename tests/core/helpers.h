// Shared pieces of the core tests: a simulated device with a framing
// connected to it, frame access, and a guard that runs a call and returns
// the code it throws.
#pragma once
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/test_helpers.h"
#include "core/ModbusTCP.h"
#include "core/SockEIO.h"
#include "sim/sim.h"

namespace zvtest {

inline long long MsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t)
        .count();
}

inline std::string Hex(const std::vector<uint8_t>& v) { return zvsim::Hex(v); }
inline std::string Hex(const std::vector<uint8_t>& v, size_t from, size_t n) {
    if (from >= v.size()) return "";
    return zvsim::Hex(std::vector<uint8_t>(v.begin() + long(from), v.begin() + long(std::min(v.size(), from + n))));
}

// A framing (owning its transport) connected to addr:port.
inline std::unique_ptr<CModbusTCP> OpenFraming(const std::string& addr, uint16_t port, unsigned timeout_ms = 1000,
                                               unsigned char unit = 1) {
    auto* sock = new CSockEIO();
    auto framing = std::make_unique<CModbusTCP>(sock, unit);
    std::string text = addr;
    EXPECT_EQ(sock->Connect(&text[0], port, timeout_ms), 0);
    return framing;
}

// A simulated device at addr and a standalone transport with a framing
// (unit 1) that owns it.
class SimDevice : public ::testing::Test {
protected:
    explicit SimDevice(const char* addr = "127.0.2.1") : dev(addr) {}
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(dev.Start(&err)) << err;
    }
    // Connects a new framing to the device; the framing owns its transport.
    std::unique_ptr<CModbusTCP> Open(unsigned timeout_ms = 1000, unsigned char unit = 1) {
        return OpenFraming(dev.addr(), dev.port(), timeout_ms, unit);
    }
    // Frames received so far, waiting for at least n.
    std::vector<zvsim::Frame> Frames(size_t n) {
        dev.WaitForFrames(n, 2000);
        return dev.log();
    }
    std::vector<uint8_t> LastFrame() {
        auto log = dev.log();
        return log.empty() ? std::vector<uint8_t>() : log.back().bytes;
    }

    zvsim::TcpDevice dev;
};

// A connected pair of TCP sockets on loopback: first the accepted end,
// then the connecting end.
inline std::pair<int, int> TcpPair(const char* addr = "127.0.2.9") {
    int lfd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    inet_pton(AF_INET, addr, &sa.sin_addr);
    bind(lfd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    listen(lfd, 1);
    socklen_t sl = sizeof sa;
    getsockname(lfd, reinterpret_cast<sockaddr*>(&sa), &sl);
    int cfd = socket(AF_INET, SOCK_STREAM, 0);
    connect(cfd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    int afd = accept(lfd, nullptr, nullptr);
    close(lfd);
    return {afd, cfd};
}

}  // namespace zvtest
