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
#include <random>
#include <string>
#include <vector>

#include "peers/peers.h"
#include "sim/push.h"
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

// What every family's listener does, started through `start` with
// callbacks that record into `got`.

// socat sends "hello" over TCP and 5000 random bytes in one datagram,
// which reaches the callback cut to 4096 bytes. Needs socat.
inline void SocatHelloAndLongDatagram(StartFn start, Received& got, ZV_RAW_CALLBACK onTcp, ZV_RAW_CALLBACK onUdp) {
    const uint16_t tcp = StartOnFreePort(start, 1, onTcp);
    const uint16_t udp = StartOnFreePort(start, 2, onUdp);
    ASSERT_NE(tcp, 0);
    ASSERT_NE(udp, 0);

    const std::string hello = Scratch("hello", Text("hello"));
    ASSERT_EQ(RunProgram({"socat", "-u", "OPEN:" + hello + ",rdonly", "TCP:127.0.0.1:" + std::to_string(tcp)}), 0);
    ASSERT_TRUE(got.WaitForBytes(got.tcp, 5));
    EXPECT_EQ(got.Joined(got.tcp), Text("hello"));

    Block big(5000);
    std::mt19937 rng(7);
    for (auto& b : big) b = uint8_t(rng());
    const std::string file = Scratch("big", big);
    ASSERT_EQ(RunProgram({"socat", "-u", "-b", "8192", "OPEN:" + file + ",rdonly",
                          "UDP-SENDTO:127.0.0.1:" + std::to_string(udp)}),
              0);
    ASSERT_TRUE(got.WaitFor(got.udp, 1));
    EXPECT_EQ(got.udp[0], Block(big.begin(), big.begin() + 4096));
    std::remove(hello.c_str());
    std::remove(file.c_str());
}

// Two clients sending in turn: every block arrives, in order per client.
// A client that closes is dropped; the others and newcomers are served.
inline void ClientsInOrderAndDropped(StartFn start, Received& got, ZV_RAW_CALLBACK onTcp) {
    const uint16_t port = StartOnFreePort(start, 1, onTcp);
    ASSERT_NE(port, 0);
    zvsim::PushSender push;
    const int a = push.Connect(port);
    const int b = push.Connect(port);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    const char* order[] = {"a1", "b1", "a2", "b2", "a3"};
    for (size_t i = 0; i < 5; ++i) {
        ASSERT_TRUE(push.Send(order[i][0] == 'a' ? a : b, Text(order[i])));
        ASSERT_TRUE(got.WaitFor(got.tcp, i + 1)) << order[i];
    }
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(got.tcp[i], Text(order[i]));

    push.Disconnect(a);
    const int c = push.Connect(port);
    ASSERT_GE(c, 0);
    ASSERT_TRUE(push.Send(c, Text("c1")));
    ASSERT_TRUE(got.WaitFor(got.tcp, 6));
    ASSERT_TRUE(push.Send(b, Text("b3")));
    ASSERT_TRUE(got.WaitFor(got.tcp, 7));
    EXPECT_EQ(got.tcp[5], Text("c1"));
    EXPECT_EQ(got.tcp[6], Text("b3"));
}

}  // namespace zvmsg
