// Shared pieces of the message-listener tests: what the callbacks
// received, free ports, scratch files and external programs.
#pragma once
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
#include "zvio.h"

namespace zvmsg {

using Block = std::vector<uint8_t>;

// What the callbacks received, per transport.
struct Received {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Block> tcp, udp, other;

    void Add(std::vector<Block>& to, const uint8_t* d, uint16_t n) {
        std::lock_guard<std::mutex> l(mu);
        to.emplace_back(d, d + n);
        cv.notify_all();
    }
    bool WaitFor(std::vector<Block>& v, size_t n, int ms = 3000) {
        std::unique_lock<std::mutex> l(mu);
        return cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return v.size() >= n; });
    }
    bool WaitForBytes(std::vector<Block>& v, size_t n, int ms = 3000) {
        std::unique_lock<std::mutex> l(mu);
        return cv.wait_for(l, std::chrono::milliseconds(ms), [&] {
            size_t have = 0;
            for (auto& b : v) have += b.size();
            return have >= n;
        });
    }
    // The blocks of a stream, joined.
    Block Joined(std::vector<Block>& v) {
        std::lock_guard<std::mutex> l(mu);
        Block all;
        for (auto& b : v) all.insert(all.end(), b.begin(), b.end());
        return all;
    }
    void Clear() {
        std::lock_guard<std::mutex> l(mu);
        tcp.clear();
        udp.clear();
        other.clear();
    }
};

inline Block Text(const char* s) { return Block(s, s + std::strlen(s)); }

// A port that was free a moment ago.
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

using StartFn = int (*)(int, uint16_t, ZV_RAW_CALLBACK);

// Starts a listener on a free port (probe, retry on 2003); the port.
inline uint16_t StartOnFreePort(StartFn start, int type, ZV_RAW_CALLBACK cb) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        const uint16_t port = ProbePort(type == 1 ? SOCK_STREAM : SOCK_DGRAM);
        const int rc = start(type, port, cb);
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

}  // namespace zvmsg
