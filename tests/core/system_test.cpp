// The system helpers: program directory, error text, mutex wrappers.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <string>

#include "core/system.h"

namespace {

std::string OwnDirectory() {
    // The program's directory with its trailing '/'; if readlink fails, n is at most 0, the path
    // is empty, rfind gives npos and npos + 1 wraps to 0, so the result is an empty string.
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    path[n > 0 ? n : 0] = '\0';
    std::string s = path;
    return s.substr(0, s.rfind('/') + 1);
}

TEST(ZvServices, ProgramDirectory) {
    char buf[4096];
    const int n = ZV_GetCurrentPath(buf, sizeof buf);
    EXPECT_GT(n, 0);
    EXPECT_EQ(std::string(buf), OwnDirectory());
    EXPECT_EQ(buf[std::strlen(buf) - 1], '/');

    // A buffer too short for the path keeps what fits, cut back to a '/'.
    char small[6];
    // Filled with 'x' so that a missing terminator or stray byte would show; the return is still
    // the full length n though less is written.
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(ZV_GetCurrentPath(small, sizeof small), n);
    EXPECT_EQ(std::string(small), OwnDirectory().substr(0, std::string(small).size()));
    EXPECT_EQ(small[std::strlen(small) - 1], '/');

    // A zero size gives a negative result and leaves the buffer as it was.
    char untouched[4] = {'a', 'b', 'c', 0};
    EXPECT_LT(ZV_GetCurrentPath(untouched, 0), 0);
    EXPECT_STREQ(untouched, "abc");
}

// Started through a symbolic link, the program's directory is still the
// one of its file. The child is this test binary itself.
TEST(ZvServices, ProgramDirectoryThroughALink) {
    // Set only in the child started below: it writes its directory to the file and returns, so the
    // child exits 0.
    if (const char* out = std::getenv("ZV_TEST_PATH_OUT")) {
        char buf[4096];
        ZV_GetCurrentPath(buf, sizeof buf);
        std::ofstream(out) << buf;
        return;
    }
    char tmpl[] = "/tmp/zvio-link-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    const std::string link = dir + "/linked", out = dir + "/out";
    ASSERT_EQ(symlink(self, link.c_str()), 0);
    // The child runs this same test through the link; _exit(127) is reached only if execl fails,
    // and the parent's exit check then fails.
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("ZV_TEST_PATH_OUT", out.c_str(), 1);
        execl(link.c_str(), link.c_str(), "--gtest_filter=ZvServices.ProgramDirectoryThroughALink", nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string got;
    std::getline(std::ifstream(out), got);
    EXPECT_EQ(got, OwnDirectory());
    unlink(out.c_str());
    unlink(link.c_str());
    rmdir(dir.c_str());
}

TEST(ZvServices, MutexWrappers) {
    pthread_mutex_t m;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // An error-checking mutex makes an unlock by a thread that does not hold it return an error,
    // so the second Leave gives -1.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    pthread_mutex_init(&m, &attr);
    pthread_mutexattr_destroy(&attr);
    EXPECT_EQ(ZV_EnterCriticalSection(&m), 0);
    EXPECT_EQ(ZV_LeaveCriticalSection(&m), 0);
    // The wrapper reports the failed unlock on stdout.
    testing::internal::CaptureStdout();
    EXPECT_EQ(ZV_LeaveCriticalSection(&m), -1);  // not locked by this thread
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(said.rfind("Mutex unlock error:: ", 0), 0u) << said;
    EXPECT_EQ(ZV_FreeCriticalSection(&m), 0);
}

TEST(ZvServices, ShowError) {
    testing::internal::CaptureStdout();
    // Printed to stdout as the text, ": ", the system's message for the code and a newline.
    ZV_ShowError("Something", ENOENT);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Something: No such file or directory\n");
}

}  // namespace
