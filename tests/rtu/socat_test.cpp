// An independent peer: socat listens, stores the 14-byte request and answers
// with a fixed reply frame (its CRC computed apart from the library).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "common/test_helpers.h"
#include "peers/peers.h"
#include "rtu_fixture.h"

using namespace rtutest;

namespace {

// A port that is free on addr now.
uint16_t FreePort(const char* addr) {
    // Binds to port 0 so the kernel picks a free port, reads it back, then closes the socket; the
    // port is only known to be free at that moment.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    inet_pton(AF_INET, addr, &sa.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    close(fd);
    return ntohs(sa.sin_port);
}

}  // namespace

TEST(RtuSocatReply, RestartAgainstSocat) {
    if (access("/usr/bin/socat", X_OK) != 0) GTEST_SKIP() << "socat is not installed";
    char dir[] = "/tmp/rtu_socat_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string req = std::string(dir) + "/req.bin", rep = std::string(dir) + "/reply.bin";
    {
        const std::vector<uint8_t> reply = Bytes("44 41 43 3F 00 01 08 00 00 00 32 75 00 00 CA 7F");
        std::ofstream(rep, std::ios::binary).write(reinterpret_cast<const char*>(reply.data()), long(reply.size()));
    }
    const char* addr = "127.0.0.65";
    const uint16_t port = FreePort(addr);
    std::mutex mu;
    std::condition_variable cv;
    bool listening = false;
    zvpeers::ChildProcess socat;
    std::string err;
    // For each connection socat runs the shell command: head -c 14 stores exactly the 14 request
    // bytes, then cat sends the stored reply back.
    ASSERT_TRUE(socat.Start({"/usr/bin/socat", "-d", "-d",
                             "TCP4-LISTEN:" + std::to_string(port) + ",bind=" + addr + ",reuseaddr",
                             "SYSTEM:head -c 14 > " + req + "; cat " + rep},
                            true,
                            [&](const std::string& line) {
                                // Only socat's "listening on" line sets the flag; it is set under
                                // the mutex so the waiting thread sees it.
                                if (line.find("listening on") == std::string::npos) return;
                                std::lock_guard<std::mutex> g(mu);
                                listening = true;
                                cv.notify_all();
                            },
                            &err))
        << err;
    {
        std::unique_lock<std::mutex> l(mu);
        // A connect before socat listens would be refused, so the test waits up to 5 s for that
        // line.
        ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(5), [&] { return listening; }));
    }
    int h = 0;
    ASSERT_EQ(ZVRTU_Connect(C(addr), port, 2000, &h), 0);
    EXPECT_EQ(ZVRTU_Restart(h), 0);
    EXPECT_EQ(ZVRTU_Disconnect(h), 0);
    // Stopping socat before reading req leaves the shell time to finish writing it.
    socat.Stop();
    const std::string got = zvtest::read_file(req);
    EXPECT_EQ(Hex(std::vector<uint8_t>(got.begin(), got.end())), "44 41 43 3F 00 01 06 00 00 00 32 75 E6 C4");
    // These removals run only when every ASSERT above passed.
    unlink(req.c_str());
    unlink(rep.c_str());
    rmdir(dir);
}
