// A unit connected directly or through the relay host, for the channel
// operations: connect by id and slot codes, run an operation on a slot, and
// the requests it sent from the MBAP unit byte on.
#pragma once
#include <cmath>
#include <cstring>
#include <functional>

#include "v0k/v0k_site.h"

namespace v0ktest {

class V0kOps : public ::testing::TestWithParam<Path> {
protected:
    V0kOps(const char* unitAddr, const char* hostAddr) : site(GetParam(), unitAddr, hostAddr) {}
    void SetUp() override { ASSERT_TRUE(site.Start()); }

    // A connected unit of the id (0x114: CV0975 without bus, 0x109 with;
    // 0x103 / 0x10A: CV0983), slots by code; the log starts empty.
    CModule0K* Connect(u16 id, std::vector<uint16_t> codes = {}) {
        zvsim::V0kConfig c;
        c.id = id;
        c.slots = std::move(codes);
        site.unit().ConfigureV0k(c);
        int h = 0;
        EXPECT_EQ(site.Connect(&h), 0);
        handle = h;
        site.wire().ClearLog();
        return UnitOf(h);
    }
    // The code of an operation on slot s of the unit.
    static int On(CModule0K* u, u16 s, const std::function<void()>& op) {
        u->SetCurSlot(s);
        return Code(op);
    }
    std::vector<std::string> Sent() { return site.Sent(); }
    void Clear() { site.wire().ClearLog(); }
    zvsim::Banks& banks() { return site.unit().banks(); }
    // Faults go where the requests arrive (the relay host when relayed).
    void Fault(const zvsim::Rule& r) { site.wire().AddFault(r); }
    // A float or signed 32-bit value as two registers, low half first.
    static std::vector<uint16_t> LowFirst(float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        return {uint16_t(bits), uint16_t(bits >> 16)};
    }
    static std::vector<uint16_t> LowFirst(int32_t v) { return {uint16_t(v), uint16_t(uint32_t(v) >> 16)}; }

    Site site;
    int handle = 0;
};

#define V0K_BOTH_PATHS(Fixture) \
    INSTANTIATE_TEST_SUITE_P(Paths, Fixture, ::testing::Values(Path::kDirect, Path::kRelayed), PathName)

}  // namespace v0ktest
