// Runs in a private network namespace (tests/nsrun.sh): the listener binds
// an address the test adds to the namespace's loopback, and the library
// loaded with dlopen binds any address.
#include <dlfcn.h>
#include <sys/wait.h>

#include "tag_fixture.h"
#include "zvio.h"

namespace {

using namespace pushtest;
using Active = zvsim::ActiveDevice;

// Runs a program (no shell); its exit status, -1 when it cannot run.
int RunProgram(std::vector<const char*> argv) {
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        execvp(argv[0], const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class PushBind : public TagPush {};

TEST_F(PushBind, ListensOnTheSelectedInterfaceOnly) {
    ASSERT_NE(getenv("ZVIO_OUTER_NETNS"), nullptr) << "runs under tests/nsrun.sh only";
    ASSERT_EQ(RunProgram({"ip", "addr", "add", "10.77.1.1/32", "dev", "lo"}), 0);
    Select("10.77.1.1");
    Start(3000, false);

    Active on(std::string("127.0.25.1"), 0x3385, MacN(1));
    std::string err;
    ASSERT_TRUE(on.Connect("10.77.1.1", port, &err)) << err;
    EXPECT_EQ(on.WaitAnswer(2000), kAck);

    Active off(std::string("127.0.25.2"), 0x3385, MacN(2));
    EXPECT_FALSE(off.Connect("127.0.0.1", port, &err));
}

TEST_F(PushBind, TagListenerOnTheSelectedInterfaceOnly) {
    ASSERT_NE(getenv("ZVIO_OUTER_NETNS"), nullptr) << "runs under tests/nsrun.sh only";
    ASSERT_EQ(RunProgram({"ip", "addr", "add", "10.77.1.2/32", "dev", "lo"}), 0);
    Select("10.77.1.2");
    io->ACTTAG_TagData_Start(1, 0, RecordCallback, 30000);
    const uint16_t tag = PortOf(io->m_nTagDataListenSock);
    zvsim::TagDevice on("127.0.25.5");
    std::string err;
    EXPECT_TRUE(on.Connect("10.77.1.2", tag, &err)) << err;
    zvsim::TagDevice off("127.0.25.6");
    EXPECT_FALSE(off.Connect("127.0.0.1", tag, &err));
}

void IgnoreRecord(uint8_t*, uint16_t) {}

// The whole service of the library unloaded without a close, with a
// device whose snapshots are delivered.
TEST(PushUnload, RunningTagServiceAtDlclose) {
    void* lib = dlopen(ZVIO_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using InitFn = int (*)(uint16_t, uint16_t, uint32_t, uint32_t, ZV_RAW_CALLBACK, uint16_t);
    auto init = reinterpret_cast<InitFn>(dlsym(lib, "ZVIO_Init_ActiveTag_Ex"));
    ASSERT_NE(init, nullptr);
    ASSERT_EQ(init(5022, 5021, 3000, 3000, IgnoreRecord, 2), 0);

    Active modbus(std::string("127.0.25.7"), 0x3385, MacN(7));
    std::string err;
    ASSERT_TRUE(modbus.Connect("127.0.0.1", 5021, &err)) << err;
    EXPECT_EQ(modbus.WaitAnswer(2000), kAck);
    zvsim::TagDevice tag("127.0.25.7");
    ASSERT_TRUE(tag.Connect("127.0.0.1", 5022, &err)) << err;
    const zvsim::TagFrames frames(0x3385, MacN(7));
    ASSERT_TRUE(tag.Send(frames.Create(5, {}, {})));
    ASSERT_TRUE(tag.Send(frames.Update(5, {{1, 2}})));
    EXPECT_TRUE(tag.WaitAcks(2, 3000));

    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(dlclose(lib), 0);
    EXPECT_LT(MsSince(t0), 5000);
    EXPECT_TRUE(tag.WaitEof(5000));
}

// The library unloaded while its listener runs, with one device acked and
// one still to say hello: the unload waits for their threads.
TEST(PushUnload, RunningListenerAtDlclose) {
    void* lib = dlopen(ZVIO_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using StartFn = int (*)(int, uint16_t, ZV_RAW_CALLBACK, uint32_t);
    auto start = reinterpret_cast<StartFn>(dlsym(lib, "ACTTAG_Modbus_Start"));
    ASSERT_NE(start, nullptr);
    const uint16_t port = 5020;
    ASSERT_EQ(start(1, port, nullptr, 3000), 0);

    Active acked(std::string("127.0.25.3"), 0x3385, MacN(3));
    Active silent(std::string("127.0.25.4"), 0x3385, MacN(4));
    silent.set_hello_fault(Active::kNoHello);
    std::string err;
    ASSERT_TRUE(acked.Connect("127.0.0.1", port, &err)) << err;
    EXPECT_EQ(acked.WaitAnswer(2000), kAck);
    ASSERT_TRUE(silent.Connect("127.0.0.1", port, &err)) << err;

    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(dlclose(lib), 0);
    EXPECT_LT(MsSince(t0), 5000);
    EXPECT_TRUE(silent.WaitEof(5000));
}

}  // namespace
