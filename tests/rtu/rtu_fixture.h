// A connection through the ZVRTU_ exports to a simulated RTU controller.
#pragma once
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/test_helpers.h"
#include "sim/rtu_controller.h"
#include "zvio_rtu.h"

namespace rtutest {

inline std::string Hex(const std::vector<uint8_t>& v) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < v.size(); ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", v[i]);
        s += b;
    }
    return s;
}

inline std::vector<uint8_t> Bytes(const std::string& hex) {
    std::vector<uint8_t> v;
    for (size_t i = 0; i + 1 < hex.size(); i += 3) v.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return v;
}

inline char* C(const std::string& s) { return const_cast<char*>(s.c_str()); }

// Descriptors the process holds.
inline int OpenFds() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (readdir(d) != nullptr) ++n;
    closedir(d);
    return n;
}

template <class F>
long ElapsedMs(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
}

inline zvsim::RtuFault Fault(zvsim::RtuFault::Kind kind, int ms = -1) {
    zvsim::RtuFault f;
    f.kind = kind;
    f.ms = ms;
    return f;
}

// The time-out of the connections on which silence, late replies and
// time-out windows are checked; exchanges that are answered get
// zvtest::kReplyMs.
constexpr int kSilenceMs = 300;

class RtuTest : public ::testing::Test {
protected:
    explicit RtuTest(const char* addr = "127.0.0.61", int timeoutMs = int(zvtest::kReplyMs))
        : dev(addr), timeout(timeoutMs) {}
    void SetUp() override {
        ASSERT_TRUE(dev.Start());
        ASSERT_EQ(ZVRTU_Connect(C(dev.addr()), dev.port(), timeout, &h), 0);
    }
    void TearDown() override {
        if (h) ZVRTU_Disconnect(h);
        if (quiet) ZVRTU_Disconnect(quiet);
    }
    // A second connection to the device with the short time-out, for the
    // exchanges that meet silence or a late reply (0 when the connect
    // fails); it lasts to the end of the test.
    int Quiet() {
        if (!quiet) {
            EXPECT_EQ(ZVRTU_Connect(C(dev.addr()), dev.port(), kSilenceMs, &quiet), 0) << "ZVRTU_Connect";
        }
        return quiet;
    }
    // The request frames the controller accepted.
    std::vector<std::vector<uint8_t>> Sent() const {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& f : dev.log()) out.push_back(f.bytes);
        return out;
    }
    std::vector<uint8_t> Last() const {
        auto s = Sent();
        return s.empty() ? std::vector<uint8_t>() : s.back();
    }
    // The data of the last request frame.
    std::vector<uint8_t> LastData() const {
        auto f = Last();
        return f.size() < 14 ? std::vector<uint8_t>() : std::vector<uint8_t>(f.begin() + 12, f.end() - 2);
    }

    zvsim::RtuController dev;
    int timeout;
    int h = 0;
    int quiet = 0;
};

}  // namespace rtutest
