// Helpers of the message-listener tests: what the callbacks received, free
// ports, scratch files, running programs and the descriptor limit.
#pragma once
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "peers/peers.h"
#include "common/fd_limit.h"

namespace msgtest {

using Block = std::vector<uint8_t>;

// Blocks received, in order, per callback.
struct Capture {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Block> blocks;

    void Add(const uint8_t* d, uint16_t n) {
        std::lock_guard<std::mutex> l(mu);
        blocks.emplace_back(d, d + n);
        cv.notify_all();
    }
    bool WaitFor(size_t n, int ms = 3000) {
        std::unique_lock<std::mutex> l(mu);
        return cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return blocks.size() >= n; });
    }
    bool WaitForBytes(size_t n, int ms = 3000) {
        std::unique_lock<std::mutex> l(mu);
        return cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return Joined().size() >= n; });
    }
    // Every byte received so far (call with mu held, or after the waits).
    Block Joined() const {
        Block all;
        for (const Block& b : blocks) all.insert(all.end(), b.begin(), b.end());
        return all;
    }
    Block At(size_t i) {
        std::lock_guard<std::mutex> l(mu);
        return i < blocks.size() ? blocks[i] : Block();
    }
    size_t Count() {
        std::lock_guard<std::mutex> l(mu);
        return blocks.size();
    }
    void Clear() {
        std::lock_guard<std::mutex> l(mu);
        blocks.clear();
    }
};

inline Block Text(const char* s) { return Block(s, s + std::strlen(s)); }

// A port that was free a moment ago (type SOCK_STREAM or SOCK_DGRAM).
inline uint16_t ProbePort(int type) {
    const int fd = socket(AF_INET, type, 0);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    close(fd);
    return ntohs(sa.sin_port);
}

// Starts a listener through start(type, port) on a free port, probing
// again while it answers 2003; the port, 0 (with a failure) when none.
template <class Start>
uint16_t StartOnFreePort(Start&& start, int type) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        const uint16_t port = ProbePort(type == 1 ? SOCK_STREAM : SOCK_DGRAM);
        const int rc = start(type, port);
        if (rc == 0) return port;
        if (rc != 2003) {
            ADD_FAILURE() << "start gave " << rc;
            return 0;
        }
    }
    ADD_FAILURE() << "no free port";
    return 0;
}

// Writes bytes to a file in the scratch folder; its path.
inline std::string Scratch(const std::string& name, const Block& bytes) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string path =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/zv_msg_" + std::to_string(getpid()) + "_" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// Runs a program to its end; its exit status, or -1.
inline int RunProgram(const std::vector<std::string>& argv) {
    zvpeers::ChildProcess p;
    std::string err;
    if (!p.Start(argv, true, [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }, &err)) {
        ADD_FAILURE() << argv[0] << ": " << err;
        return -1;
    }
    return p.Wait();
}

inline bool Have(const char* program) {
    return RunProgram({"sh", "-c", std::string("command -v ") + program + " >/dev/null"}) == 0;
}

using zvtest::RaiseFileLimit;

}  // namespace msgtest
