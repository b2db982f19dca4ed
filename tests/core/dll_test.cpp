// Version and build date as an application sees them through dlopen.
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

int Call(void* lib, const char* name) {
    auto fn = reinterpret_cast<int (*)()>(dlsym(lib, name));
    EXPECT_NE(fn, nullptr) << name;
    return fn ? fn() : -1;
}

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

}  // namespace
