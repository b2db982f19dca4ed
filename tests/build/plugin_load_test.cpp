#include <dlfcn.h>
#include <gtest/gtest.h>

// Both libraries load and unload cleanly, twice in a row: the central
// object is built at load and torn down at unload.
TEST(PluginLoad, OpenAndCloseTwice) {
    for (const char* path : {ZVIO_LIB_PATH, ZVIO_RTU_LIB_PATH}) {
        for (int round = 0; round < 2; ++round) {
            void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE(h, nullptr) << dlerror();
            EXPECT_EQ(dlclose(h), 0) << path;
        }
    }
}

// The two 3K work-register functions have no C linkage: only their
// mangled names resolve, in both libraries.
TEST(PluginLoad, WorkRegisterFunctionsResolveOnlyUnderTheirMangledNames) {
    for (const char* path : {ZVIO_LIB_PATH, ZVIO_RTU_LIB_PATH}) {
        void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(h, nullptr) << dlerror();
        EXPECT_EQ(dlsym(h, "Module3K_SetWorkInternalRegs"), nullptr) << path;
        EXPECT_EQ(dlsym(h, "Module3K_GetWorkInternalRegs"), nullptr) << path;
        EXPECT_NE(dlsym(h, "_Z28Module3K_SetWorkInternalRegsihhPt"), nullptr) << path;
        EXPECT_NE(dlsym(h, "_Z28Module3K_GetWorkInternalRegsihhPt"), nullptr) << path;
        EXPECT_NE(dlsym(h, "RLY3K_ResetCnt"), nullptr) << path;
        EXPECT_EQ(dlsym(h, "RLY_ResetCnt"), nullptr) << path;
        EXPECT_EQ(dlclose(h), 0) << path;
    }
}
