// Version and build date as an application sees them through dlopen.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sim/sim.h"

namespace {

// A missing symbol is recorded as a test failure and returns -1 instead of calling through null.
int Call(void* lib, const char* name) {
    auto fn = reinterpret_cast<int (*)()>(dlsym(lib, name));
    EXPECT_NE(fn, nullptr) << name;
    return fn ? fn() : -1;
}

// Both libraries must report version 4096 and their own build date. The mangled CQiraIO
// constructor must not be exported, so only the C entry points are visible to dlopen users.
TEST(DllIdentity, VersionAndBuildDate) {
    struct Case {
        const char* path;
        int date;
    };
    for (const Case& c : {Case{ZVIO_LIB_PATH, 538446085}, Case{ZVIO_RTU_LIB_PATH, 538447876}}) {
        void* lib = dlopen(c.path, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        EXPECT_EQ(Call(lib, "ZVIO_GetDllVersion"), 4096);
        EXPECT_EQ(Call(lib, "ZVIO_GetDllBuildDate"), c.date) << c.path;
        EXPECT_EQ(dlsym(lib, "_ZN7CQiraIOC1Ev"), nullptr);  // internals stay hidden
        dlclose(lib);
    }
}

// The K8K_ exports of each library on a connected K8085.
TEST(K8KExportsDlopen, InputsAndCountersOfAK8085) {
    zvsim::TcpDevice dev("127.0.11.5");
    std::string err;
    ASSERT_TRUE(dev.Start(&err)) << err;
    zvsim::K8kConfig cfg;
    cfg.id = 0x220;
    dev.ConfigureK8k(cfg);
    // Discrete inputs 1 and 11 set give the mask 0x802 (0x2 | 0x800) over 12 inputs from 0.
    dev.banks(1).set_discrete(1, true);
    dev.banks(1).set_discrete(11, true);
    // Each counter is built from two registers, high word first: 0x0001 and 0x0002 give
    // 0x00010002.
    dev.banks(1).set_inputs(0x0010, {0x0001, 0x0002, 0xFFFF, 0xFFFE});
    for (const char* path : {ZVIO_LIB_PATH, ZVIO_RTU_LIB_PATH}) {
        SCOPED_TRACE(path);
        void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        auto connect = reinterpret_cast<int (*)(char*, uint16_t, uint32_t, int*, char*)>(
            dlsym(lib, "ZVEIO_K8K_Connect"));
        auto disconnect = reinterpret_cast<int (*)(int)>(dlsym(lib, "ZVEIO_Disconnect"));
        auto diReads = reinterpret_cast<int (*)(int, uint8_t, uint8_t, uint32_t*)>(dlsym(lib, "K8K_DI_Reads"));
        auto cntReads = reinterpret_cast<int (*)(int, uint8_t, uint8_t, uint32_t*)>(dlsym(lib, "K8K_Cnt_Reads"));
        auto aiReads = reinterpret_cast<int (*)(int, uint8_t, uint8_t, double*)>(dlsym(lib, "K8K_AI_Reads"));
        ASSERT_TRUE(connect && disconnect && diReads && cntReads && aiReads);
        EXPECT_EQ(dlsym(lib, "K8K_RLY_ResetCnts"), nullptr);
        EXPECT_EQ(dlsym(lib, "K8K_RLY_CurrentCntReads"), nullptr);
        std::string addr = dev.addr();
        int h = 0;
        ASSERT_EQ(connect(&addr[0], dev.port(), 500, &h, nullptr), 0);
        uint32_t mask = 0;
        EXPECT_EQ(diReads(h, 0, 12, &mask), 0);
        EXPECT_EQ(mask, 0x802u);
        uint32_t counts[2] = {};
        EXPECT_EQ(cntReads(h, 0, 2, counts), 0);
        EXPECT_EQ(counts[0], 0x00010002u);
        EXPECT_EQ(counts[1], 0xFFFFFFFEu);
        dev.ClearLog();
        double values[2] = {7.0, 7.0};
        // Analog reads on this module are refused with 4007 before any frame is sent, and the
        // output array is not written.
        EXPECT_EQ(aiReads(h, 0, 2, values), 4007);
        EXPECT_TRUE(dev.log().empty());
        EXPECT_EQ(values[0], 7.0);
        EXPECT_EQ(disconnect(h), 0);
        dlclose(lib);
    }
}

}  // namespace
