// The real RTU plug-in (dlopen, its model list beside the test) against the
// simulated 7085: search responder on port 4800 and controller on 10124 of
// 127.<net>.61.N, and socat as an independent search peer.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "common/dir_entries.h"
#include "common/test_helpers.h"
#include "files.h"
#include "plugin/op_record.h"
#include "plugin/plugin_loader.h"
#include "sim/rtu_controller.h"
#include "sim/udp_responder.h"

// Passed to posix_spawn so that socat runs with the test process's environment.
extern char** environ;

using plugintest::Ip;
using plugintest::Plugin;
using zvsim::Bytes;
using zvsim::RtuController;

namespace {

// The password SetUp gives the simulated 7085; Op and Export send it unless a test passes another
// one.
const char* const kPwd = "Rtu7085!pw";
const zvsim::Mac kMac{0x02, 0x42, 0x70, 0x85, 0x00, 0x01};

using namespace rtu7085test;

// Each test loads the plug-in, starts a search responder and a controller on a new loopback
// address, and makes a temporary directory that TearDown removes with everything in it.
class PluginRtu : public ::testing::Test {
protected:
    void SetUp() override {
        plugin_ = std::make_unique<Plugin>(ZVIO_RTU_LIB_PATH);
        ASSERT_NE(plugin_->lib, nullptr) << dlerror();
        ASSERT_EQ(plugin_->init(), 0);
        // Function-local static, so it keeps counting across tests: every SetUp binds the next
        // host number of 127.<net>.61.N.
        static int host = 1;
        std::string err;
        udp_ = zvsim::StartOnLoopback(ZVIO_TEST_NET, 61, host++, {4800}, &err);
        ASSERT_TRUE(udp_) << err;
        // The responder must be running before Answer, because Answer reads its address; firmware
        // 0x0100 is the default answer.
        Answer(0x0100);
        dev_ = std::make_unique<RtuController>(udp_->addr(), RtuController::kDefaultPort);
        ASSERT_TRUE(dev_->Start()) << "port 10124 on " << udp_->addr();
        // Gives the device model the responder as well as the device settings.
        dev_->Set7085Device(zvsim::Rtu7085Device{}, udp_.get());
        dev_->Set7085Password(kPwd);
        // mkdtemp replaces the XXXXXX in dir itself, so dir holds the created path afterwards.
        char dir[] = "/tmp/zvio_rtu_plugin_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
    }
    void TearDown() override {
        if (dev_) dev_->Stop();
        // The (void)! discards system's result without an unused-result warning.
        if (!dir_.empty()) (void)!system(("rm -rf " + dir_).c_str());
    }
    // Replaces the search answer on port 4800 with one 116-byte record, so the next search sees
    // this firmware; the other fields stay the same for every call.
    void Answer(uint16_t firmware) {
        zvsim::Rec116 r;
        r.id = 0x7085;
        r.mac = kMac;
        r.ip = udp_->addr();
        r.firmware = firmware;
        r.flags = 1;
        r.name = "pump-station";
        udp_->SetAnswer(4800, {Record116(r)});
    }
    // Builds an operation on the simulated address; by default it asks for a reboot and logs in
    // with kPwd.
    dev_op_stru Op(uint64_t flags = DEV_OPT_REBOOT, const char* pwd = kPwd) {
        return plugintest::MakeOp(udp_->addr(), flags, pwd);
    }
    // Runs with flags 0 and writes the device's configuration to path.
    int Export(const std::string& path, const char* pwd = kPwd) {
        dev_op_stru op = Op(0, pwd);
        return plugin_->export_(&op, path.c_str(), 1);
    }

    std::unique_ptr<Plugin> plugin_;
    std::unique_ptr<zvsim::UdpResponder> udp_;
    std::unique_ptr<RtuController> dev_;
    std::string dir_;
};

TEST_F(PluginRtu, SearchFindsThe7085) {
    dev_info_stru info{};
    ASSERT_EQ(plugin_->search(Ip(udp_->addr()), &info, 1), 0);
    EXPECT_STREQ(info.model, "U7085");
    EXPECT_STREQ(info.server_name, "pump-station");
    EXPECT_EQ(uint32_t(info.ip), Ip(udp_->addr()));
    // Firmware 0x0100 in the record comes back as fw_ver 0x01000000.
    EXPECT_EQ(uint32_t(info.fw_ver), 0x01000000u);
    EXPECT_EQ(0, std::memcmp(info.mac, kMac.data(), 6));

    // The model list's rules: a customised 1.5 without file transfer, a
    // firmware below the first standard version.
    struct Case {
        uint16_t firmware;
        int want;
    } const cases[] = {{0x0150, DEV_RC_NOT_ALLOWED}, {0x0090, DEV_RC_FW_UNSUPPORTED}, {0x0123, 0}};
    for (const Case& c : cases) {
        Answer(c.firmware);
        EXPECT_EQ(plugin_->search(Ip(udp_->addr()), &info, 1), c.want) << std::hex << c.firmware;
    }
}

TEST_F(PluginRtu, SearchFindsTheSocatPeer) {
    if (access("/usr/bin/socat", X_OK) != 0) GTEST_SKIP() << "socat is not installed";
    const std::string reply = zvtest::read_hex(std::string(ZVIO_FIXTURES_DIR) + "/search_reply_7085.hex");
    // The fixture must hold exactly one search record.
    ASSERT_EQ(reply.size(), 116u);
    const std::string file = dir_ + "/reply7085.bin";
    std::ofstream(file, std::ios::binary) << reply;
    // The address beside the simulated one: .61.(N + 100) of the same net.
    std::string addr = udp_->addr();
    const size_t dot = addr.rfind('.');
    // For example, 127.x.61.3 becomes 127.x.61.103, so socat binds port 4800 beside the simulated
    // responder.
    addr = addr.substr(0, dot + 1) + std::to_string(std::stoi(addr.substr(dot + 1)) + 100);
    // With fork, socat answers each datagram in a child, and the child sends back the file through
    // cat.
    const std::string listen = "UDP4-RECVFROM:4800,bind=" + addr + ",fork";
    const std::string answer = "SYSTEM:cat " + file;
    const char* argv[] = {"socat", listen.c_str(), answer.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, "/usr/bin/socat", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    dev_info_stru info{};
    int r = DEV_RC_NOT_FOUND;
    // Search until socat answers, so that the search does not race its bind.
    for (int i = 0; i < 5 && r == DEV_RC_NOT_FOUND; ++i) r = plugin_->search(Ip(addr), &info, 1);
    // socat is stopped and reaped before the ASSERT, so a failed search does not leave it running.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    ASSERT_EQ(r, 0);
    EXPECT_STREQ(info.model, "U7085");
    EXPECT_STREQ(info.server_name, "socat-7085");
    EXPECT_EQ(uint32_t(info.fw_ver), 0x01020000u);
    const uint8_t mac[6] = {0x02, 0x00, 0x5e, 0x70, 0x85, 0x01};
    EXPECT_EQ(0, std::memcmp(info.mac, mac, 6));
}

TEST_F(PluginRtu, OperationChecks) {
    dev_op_stru op = Op(0);
    EXPECT_EQ(plugin_->restart(&op, 1), 0);
    // A restart with flags 0 still reboots the device, and the plug-in sets client type 0.
    EXPECT_TRUE(dev_->WaitReboots(1, 5000));
    EXPECT_EQ(dev_->client_type(), 0);

    // Refused before anything is sent.
    udp_->ClearLog();
    // The accepted-connection count taken here shows that the refused calls below open no TCP
    // connection.
    const int accepted = dev_->accepted();
    op = Op(DEV_OPT_USER);
    EXPECT_EQ(plugin_->restart(&op, 1), DEV_RC_NOT_ALLOWED);
    // "seventeen-chars-x" has 17 characters, one more than the longest accepted password.
    op = Op(0, "seventeen-chars-x");
    EXPECT_EQ(plugin_->restart(&op, 1), DEV_RC_PASSWORD_TOO_LONG);
    op = Op(0);
    // Import needs DEV_OPT_REBOOT in the flags.
    EXPECT_EQ(plugin_->import(&op, "/etc/hostname", 1), DEV_RC_NOT_ALLOWED) << "no reboot flag";
    EXPECT_TRUE(udp_->Log().empty());

    // A missing firmware file: the search goes out, then -4 without TCP.
    EXPECT_TRUE(dev_->WaitIdle(5000));
    EXPECT_EQ(plugin_->fw_upgrade(&op, (dir_ + "/missing.bin").c_str(), 1), DEV_RC_FILE);
    // Exactly one search datagram reached port 4800.
    EXPECT_EQ(udp_->Received(4800), 1u);
    EXPECT_EQ(dev_->accepted(), accepted);
    EXPECT_EQ(plugin_->port_restart(&op, "1", 1), DEV_RC_NOT_SUPPORTED);
}

// An earlier export survives, byte for byte, every export that fails, and
// no temporary file stays beside it; a successful export replaces it.
TEST_F(PluginRtu, ExportKeepsOldFile) {
    // 20000 bytes, far past the 1000-byte file limit used in the child below.
    const Bytes content = Random(20000, 2);
    dev_->SetFile(RtuController::k7085Config, content);
    const std::string out = dir_ + "/old.ini";
    const Bytes old = Random(300, 3);
    // Lists dir_ again on each call, so a leftover temporary file would show up as a second entry.
    auto entries = [&] { return zvtest::DirEntries(dir_); };
    struct Case {
        const char* what;
        const char* password;
        bool close_mid_transfer;
        int want;
    } const cases[] = {
        {"wrong password", "wrong1!", false, DEV_RC_WRONG_PASSWORD},
        {"the device closes mid-transfer", kPwd, true, -109},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(out, old);
        dev_->ClearScripts();
        // The controller drops the connection while it answers 30204 requests, so the transfer
        // breaks off after it has started.
        if (c.close_mid_transfer) dev_->AddFault(zvsim::RtuFault{zvsim::RtuFault::kCloseMidReply, 30204, 1, -1, 3});
        EXPECT_EQ(Export(out, c.password), c.want);
        EXPECT_EQ(ReadFile(out), old);
        EXPECT_EQ(entries(), std::vector<std::string>{"old.ini"});
    }
    dev_->ClearScripts();

    // A write failure: a child whose files may not grow past 1000 bytes.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With SIGXFSZ ignored, a write past the limit fails with an error and does not kill the
        // process, so the plug-in sees the failure.
        signal(SIGXFSZ, SIG_IGN);
        rlimit lim{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &lim);
        // _exit leaves the child without running the test framework's exit handlers; the exit
        // status carries the result to the parent.
        _exit(Export(out) == DEV_RC_FILE ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write failure gives -4";
    EXPECT_EQ(ReadFile(out), old);
    EXPECT_EQ(entries(), std::vector<std::string>{"old.ini"});

    // A successful export replaces old.ini with the device's 20000 bytes, and the directory still
    // holds that one entry.
    EXPECT_EQ(Export(out), 0);
    EXPECT_EQ(ReadFile(out), content);
    EXPECT_EQ(entries(), std::vector<std::string>{"old.ini"});

    // A name that is a directory: -4 before any TCP.
    const std::string folder = dir_ + "/folder.ini";
    // A directory has the target's name, so the output file cannot be written.
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // Waits until the previous export's connection has closed before accepted() is counted.
    EXPECT_TRUE(dev_->WaitIdle(5000));
    const int accepted = dev_->accepted();
    EXPECT_EQ(Export(folder), DEV_RC_FILE);
    EXPECT_EQ(dev_->accepted(), accepted);
}

}  // namespace
