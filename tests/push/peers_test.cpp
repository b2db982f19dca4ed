// The active-tag listener against independent peers: libmodbus (mbpeer) on
// a connection that the test opened and greeted as a device would, and
// socat sending a hello from a fixture.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "fixture.h"
#include "peers/peers.h"

extern char** environ;

namespace {

using namespace pushtest;

class PushPeers : public Push {
protected:
    // A connection from 127.0.25.n that has sent the hello of id and mac
    // and read the answer; -1 unless the answer was the ack.
    int Greet(uint8_t n, u16 id, const zvsim::Mac& mac) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);  // inherited by mbpeer
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        inet_pton(AF_INET, ("127.0.25." + std::to_string(n)).c_str(), &sa.sin_addr);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
        sa.sin_port = htons(port);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        const Bytes hello = zvsim::ActiveDevice::Hello(id, mac);
        EXPECT_EQ(send(fd, hello.data(), hello.size(), 0), ssize_t(hello.size()));
        Bytes answer(7);
        size_t got = 0;
        pollfd p = {fd, POLLIN, 0};
        while (got < answer.size() && poll(&p, 1, 2000) > 0) {
            const ssize_t r = recv(fd, answer.data() + got, answer.size() - got, 0);
            if (r <= 0) break;
            got += size_t(r);
        }
        if (got != answer.size() || answer != kAck) {
            close(fd);
            return -1;
        }
        return fd;
    }
    // A device played by mbpeer on a greeted connection from 127.0.25.n,
    // registered, with a tag stand-in in its entry; the entry, -1 when the
    // device was not acked or did not register.
    int Attach(uint8_t n, u16 id, const zvsim::Mac& mac, std::unique_ptr<zvpeers::Mbpeer>* peer,
               CSockEIOTagData** tag = nullptr) {
        const int fd = Greet(n, id, mac);
        if (fd < 0) return -1;
        *peer = Serve(fd);
        const int slot = SlotOf(mac);
        if (slot < 0) return -1;
        CSockEIOTagData* t = StandIn(slot, mac, 5);
        if (tag) *tag = t;
        return slot;
    }
    // mbpeer serving the greeted socket fd as the device.
    std::unique_ptr<zvpeers::Mbpeer> Serve(int fd) {
        zvpeers::Mbpeer::Options opt;
        opt.fd = fd;
        opt.extra = {"--reg-start", "0x1000", "--reg-count", "0x7500", "--set", "holding", "0x8421", "2"};
        auto peer = std::make_unique<zvpeers::Mbpeer>(opt);
        std::string err;
        EXPECT_TRUE(peer->Start(&err)) << err;
        close(fd);
        return peer;
    }
};

TEST_F(PushPeers, LibmodbusDeviceIsConfiguredAndReachable) {
    Start();
    const zvsim::Mac mac = {2, 0, 0, 0, 0, 0x21};
    std::unique_ptr<zvpeers::Mbpeer> peer;
    CSockEIOTagData* tag = nullptr;
    const int slot = Attach(1, 0x3385, mac, &peer, &tag);
    ASSERT_GE(slot, 0);
    ASSERT_EQ(SlotOf(mac, true), slot);
    ASSERT_TRUE(peer->WaitForRequests(2, 2000));
    const auto req = peer->requests();
    EXPECT_EQ(req[0], (Bytes{1, 0, 0, 0, 0, 6, 1, 0x03, 0x84, 0x21, 0, 1}));
    EXPECT_EQ(req[1], (Bytes{2, 0, 0, 0, 0, 6, 1, 0x06, 0x84, 0x14, 0, 1}));
    EXPECT_EQ(tag->m_dwHeartbeat, 300000u);  // unit 2: minutes

    u8 m[6];
    std::memcpy(m, mac.data(), 6);
    int handle = 0;
    ASSERT_EQ(zv_call([&] { handle = io->ACTTAG_EConnect(1000, m, 0, nullptr); }), 0);
    u16 v = 0;
    EXPECT_EQ(zv_call([&] { io->ReadRegs(handle, 4, 0x1003, 1, &v); }), 0);
    EXPECT_EQ(v, 0x3385);
    io->EDisconnect(handle);
}

// libmodbus has no private function codes: the configuration fails and the
// device is dropped.
TEST_F(PushPeers, LibmodbusRefusesThePrivateCodes) {
    Start();
    const zvsim::Mac mac = {2, 0, 0, 0, 0, 0x22};
    std::unique_ptr<zvpeers::Mbpeer> peer;
    const int slot = Attach(2, 0x221, mac, &peer);
    ASSERT_GE(slot, 0);
    ASSERT_TRUE(peer->WaitForRequests(1, 2000));
    EXPECT_EQ(peer->requests()[0][7], 0x67);
    EXPECT_TRUE(Freed(slot));
    EXPECT_EQ(peer->request_count(), 1u);
}

TEST_F(PushPeers, SocatHelloGetsTheAck) {
    if (access("/usr/bin/socat", X_OK) != 0) GTEST_SKIP() << "socat is not installed";
    Start(3000, false);
    std::ifstream hex(std::string(ZVIO_FIXTURES_DIR) + "/hello_3385.hex");
    Bytes hello;
    std::string line, tok;
    while (std::getline(hex, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        while (words >> tok) hello.push_back(uint8_t(std::stoul(tok, nullptr, 16)));
    }
    ASSERT_EQ(hello.size(), 19u);
    char path[] = "/tmp/zvio_hello_XXXXXX";
    const int file = mkstemp(path);
    ASSERT_GE(file, 0);
    ASSERT_EQ(write(file, hello.data(), hello.size()), ssize_t(hello.size()));
    close(file);

    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string from = std::string("OPEN:") + path + ",rdonly!!STDOUT";
    const std::string to = "TCP:127.0.0.1:" + std::to_string(port) + ",bind=127.0.25.30";
    const char* argv[] = {"socat", "-t", "3", from.c_str(), to.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, "/usr/bin/socat", &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string printed;
    char buf[64];
    ssize_t n;
    pollfd p = {out[0], POLLIN, 0};
    while (poll(&p, 1, 5000) > 0 && (n = read(out[0], buf, sizeof buf)) > 0) printed.append(buf, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    unlink(path);
    EXPECT_EQ(printed, "trevlan");
}

}  // namespace
