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
