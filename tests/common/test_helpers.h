// Helpers that every suite shares: the code a call throws, whole files,
// hex fixtures, and the one rule for skipping a test that needs a
// privileged bind.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace zvtest {

// The reply deadline of exchanges that a peer answers: reached only when a
// reply is missing, and far beyond what a peer takes on a loaded machine.
// Silence, late replies and time-out windows are checked with a short
// deadline on a connection of their own.
constexpr unsigned kReplyMs = 10000;

// The int code that a call throws, 0 when it returns.
template <class F>
int CodeOf(F&& f) {
    try {
        f();
        return 0;
    } catch (int code) {
        return code;
    }
}
inline int Code(const std::function<void()>& f) { return CodeOf(f); }

// A library call that must succeed (gtest): a failure names the call and the
// code it threw, where a bare call would only report an unknown exception.
#define ASSERT_OK(...) ASSERT_EQ(0, ::zvtest::CodeOf([&] { __VA_ARGS__; })) << #__VA_ARGS__
#define EXPECT_OK(...) EXPECT_EQ(0, ::zvtest::CodeOf([&] { __VA_ARGS__; })) << #__VA_ARGS__

// A whole file as bytes ("" when it cannot be read).
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The bytes of a hex fixture: hex pairs separated by blanks; empty lines
// and lines starting with '#' are skipped.
inline std::string read_hex(const std::string& path) {
    std::ifstream in(path);
    std::string out, line, word;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        while (words >> word) out.push_back(char(std::stoul(word, nullptr, 16)));
    }
    return out;
}

// The errno of binding addr:port (type SOCK_STREAM or SOCK_DGRAM), 0 when
// the bind works.
inline int BindError(const std::string& addr, int port, int type = SOCK_STREAM) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    int err = inet_pton(AF_INET, addr.c_str(), &sa.sin_addr) == 1 ? 0 : EINVAL;
    if (err == 0 && bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) err = errno;
    close(fd);
    return err;
}

// Leaves the test program with the skip code 77 when addr:port may not be
// bound for lack of privilege (a port below 1024 outside root and a network
// namespace), saying which. Any other failure to start is the test's own.
inline void SkipWithoutBindPrivilege(const std::string& addr, int port, int type = SOCK_STREAM) {
    const int err = BindError(addr, port, type);
    if (err != EACCES && err != EPERM) return;
    std::fprintf(stderr, "binding %s:%d needs root or tests/nsrun.sh (%s): skipped\n", addr.c_str(), port,
                 std::strerror(err));
    std::exit(77);
}

}  // namespace zvtest
