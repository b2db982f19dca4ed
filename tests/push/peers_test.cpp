// The active-tag listener against independent peers: libmodbus (mbpeer) on
// a connection that the test opened and greeted as a device would, and
// socat sending a hello from a fixture.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "tag_fixture.h"
#include "peers/peers.h"

extern char** environ;

namespace {

using namespace pushtest;

class PushPeers : public TagPush {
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
    // The bytes of a hex fixture (comment lines start with '#').
    static Bytes Fixture(const char* name) {
        std::ifstream hex(std::string(ZVIO_FIXTURES_DIR) + "/" + name);
        Bytes out;
        std::string line, tok;
        while (std::getline(hex, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream words(line);
            while (words >> tok) out.push_back(uint8_t(std::stoul(tok, nullptr, 16)));
        }
        return out;
    }
    // Runs argv and returns what it printed within 5 s.
    static std::string Run(const std::vector<std::string>& args) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return "pipe failed";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        std::string printed;
        char buf[256];
        ssize_t n;
        pollfd p = {out[0], POLLIN, 0};
        while (spawned == 0 && poll(&p, 1, 5000) > 0 && (n = read(out[0], buf, sizeof buf)) > 0)
            printed.append(buf, size_t(n));
        close(out[0]);
        int status = 0;
        if (spawned == 0) waitpid(pid, &status, 0);
        return printed;
    }
    // socat sends bytes from a file to 127.0.0.1:to from bind and prints
    // what came back. With keepOpen it does not half-close the connection at
    // the file's end, but closes it after its 3-s wait.
    static std::string Socat(const Bytes& bytes, uint16_t to, const char* bind, bool keepOpen = false) {
        char path[] = "/tmp/zvio_push_XXXXXX";
        const int file = mkstemp(path);
        if (file < 0) return "mkstemp failed";
        const bool written = write(file, bytes.data(), bytes.size()) == ssize_t(bytes.size());
        close(file);
        const std::string printed =
            written ? Run({"/usr/bin/socat", "-t", "3", std::string("OPEN:") + path + ",rdonly!!STDOUT",
                           "TCP:127.0.0.1:" + std::to_string(to) + ",bind=" + bind + (keepOpen ? ",shut-none" : "")})
                    : "write failed";
        unlink(path);
        return printed;
    }
    // The module id register read through a connect by MAC; -1 when the
    // connect or the read fails.
    int ReadId(const zvsim::Mac& mac) {
        u8 m[6];
        std::memcpy(m, mac.data(), 6);
        int handle = 0;
        u16 v = 0;
        if (zv_call([&] { handle = io->ACTTAG_EConnect(1000, m, 0, nullptr); }) != 0) return -1;
        const int rc = zv_call([&] { io->ReadRegs(handle, 4, 0x1003, 1, &v); });
        io->EDisconnect(handle);
        return rc == 0 ? v : -1;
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

    EXPECT_EQ(ReadId(mac), 0x3385);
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
    const Bytes hello = Fixture("hello_3385.hex");
    ASSERT_EQ(hello.size(), 19u);
    EXPECT_EQ(Socat(hello, port, "127.0.25.30"), "trevlan");
}

// socat sends a create from a fixture on the tag-data connection of a
// registered device; python's struct module reads the raw record.
TEST_F(PushPeers, SocatCreateIsAckedAndPythonReadsTheRecord) {
    if (access("/usr/bin/socat", X_OK) != 0) GTEST_SKIP() << "socat is not installed";
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 is not installed";
    ASSERT_EQ(Init(true, 3), 0);
    const zvsim::Mac mac = {2, 0, 0, 0, 0, 1};
    zvsim::ActiveDevice& d = Device(31, 0x3385, mac);
    ASSERT_GE(SlotOf(d.mac()), 0);
    const Bytes create = Fixture("create_3385.hex");
    ASSERT_EQ(create.size(), 141u);
    // The connection stays open until the record is delivered: an ending
    // connection replaces what still waits with its loss record.
    EXPECT_EQ(Socat(create, tagPort, "127.0.25.31", true), "trevlan");
    ASSERT_TRUE(sink->WaitRecords(1, 2000));
    EXPECT_EQ(sink->Lengths().at(0), 5457);

    char path[] = "/tmp/zvio_record_XXXXXX";
    const int file = mkstemp(path);
    ASSERT_GE(file, 0);
    const _TREVLANSTRUCT rec = sink->at(0);
    ASSERT_EQ(write(file, &rec, sizeof rec), ssize_t(sizeof rec));
    close(file);
    const std::string script =
        "import struct,sys\n"
        "r=open(sys.argv[1],'rb').read()\n"
        "assert len(r)==5457\n"
        "print(r[20], struct.unpack_from('<H',r,21)[0], list(r[49:52]), r[69],\n"
        "      struct.unpack_from('<I',r,1105)[0], struct.unpack_from('<20I',r,1233)[19],\n"
        "      struct.unpack_from('<I',r,1313)[0], struct.unpack_from('<I',r,5329)[0], r[14:20].hex())\n";
    const std::string printed = Run({"/usr/bin/python3", "-c", script, path});
    unlink(path);
    EXPECT_EQ(printed, "3 5 [100, 101, 102] 0 161 4115 0 178 020000000001\n");
}

// The whole path with libmodbus as the Modbus side of a device whose tag
// side is the simulator's.
TEST_F(PushPeers, LibmodbusModbusSideWithASimulatedTagSide) {
    ASSERT_EQ(Init(false, 3), 0);
    const zvsim::Mac mac = {2, 0, 0, 0, 0, 0x23};
    const int fd = Greet(32, 0x3385, mac);
    ASSERT_GE(fd, 0);
    auto peer = Serve(fd);
    const int slot = SlotOf(mac);
    ASSERT_GE(slot, 0);
    zvsim::TagDevice& t = Tag(32);
    ASSERT_TRUE(t.Send(zvsim::TagFrames(0x3385, mac).Create(5, {}, Values(0x3385, 3))));
    ASSERT_TRUE(t.WaitAcks(1, 3000));
    ASSERT_EQ(SlotOf(mac, true), slot);
    ASSERT_TRUE(sink->WaitRecords(1, 2000));
    EXPECT_EQ(sink->at(0).byKind, 3);
    EXPECT_EQ(Val(sink->at(0).dwValues[0][4]), 304u);
    EXPECT_EQ(ReadId(mac), 0x3385);
}

}  // namespace
