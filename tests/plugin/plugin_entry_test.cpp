// The real plug-ins, loaded as hqc_tool loads them, against simulated search
// responders on 127.<net>.50.N (one address per test case; <net> starts at
// the build tree's and moves on where another suite holds the address).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "op_record.h"
#include "plugin_loader.h"
#include "sim/udp_responder.h"
#include "zvio_plugin.h"

// Allocation failure on request: while a thread has it armed, every
// allocation made on that thread, in the test or in a loaded plug-in,
// throws std::bad_alloc.
namespace {
thread_local bool t_failAllocations = false;
}  // namespace

void* operator new(std::size_t n) {
    if (t_failAllocations) throw std::bad_alloc();
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return t_failAllocations ? nullptr : std::malloc(n == 0 ? 1 : n);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return ::operator new(n, t); }
// Every block of these comes from malloc (a sanitizer's runtime sees the
// pairs match), whatever the compiler infers from the names.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

using plugintest::Ip;
using plugintest::Plugin;
using zvsim::UdpResponder;

namespace {

constexpr int kBlock = 50;
// How long a test waits for a probe to be logged.
constexpr int kLogWaitMs = 5000;

// A responder on 127.<net>.50.n, or on the same host of another <net>.
std::unique_ptr<UdpResponder> Responder(int n) {
    std::string err;
    auto d = zvsim::StartOnLoopback(ZVIO_TEST_NET, kBlock, n, {4800}, &err);
    if (d) return d;
    ADD_FAILURE() << err;
    return std::make_unique<UdpResponder>("127.0.0.1");
}

const zvsim::Mac kMac{0x02, 0x42, 0x00, 0x00, 0x83, 0x85};

class PluginEntry : public ::testing::Test {
protected:
    void SetUp() override {
        plugin_ = std::make_unique<Plugin>(ZVIO_LIB_PATH);
        ASSERT_NE(plugin_->lib, nullptr) << dlerror();
        ASSERT_EQ(plugin_->init(), 0);
    }

    // A K8385-family device answering the port-4800 probe at host n.
    std::unique_ptr<UdpResponder> Device(int n, uint16_t id = 0x8385, uint16_t firmware = 0x0123) {
        auto d = Responder(n);
        SetReply(*d, id, firmware);
        return d;
    }
    void SetReply(UdpResponder& d, uint16_t id, uint16_t firmware, uint8_t flags = 1) {
        zvsim::Rec116 r;
        r.id = id;
        r.mac = kMac;
        r.ip = d.addr();
        r.firmware = firmware;
        r.flags = flags;
        r.name = "line-3-cabinet";
        d.SetAnswer(4800, {Record116(r)});
    }

    dev_op_stru Op(const std::string& address, uint64_t flags = DEV_OPT_REBOOT, const char* pwd = nullptr) {
        return plugintest::MakeOp(address, flags, pwd);
    }

    std::unique_ptr<Plugin> plugin_;
};

}  // namespace

#if !PLUGIN_SLOW
TEST_F(PluginEntry, SearchFillsTheRecord) {
    auto dev = Device(1);
    dev_info_stru info;
    std::memset(&info, 0xEE, sizeof info);
    ASSERT_EQ(plugin_->search(Ip(dev->addr()), &info, 1), 0);
    EXPECT_STREQ(info.model, "K8385");
    EXPECT_STREQ(info.server_name, "line-3-cabinet");
    EXPECT_EQ(+info.ip, Ip(dev->addr()));
    EXPECT_EQ(0, std::memcmp(info.mac, kMac.data(), 6));
    EXPECT_EQ(+info.fw_ver, 0x01020300u);
    EXPECT_EQ(+info.ml_flag, 1u);
    EXPECT_EQ((unsigned char)info.user[0], 0xEE) << "nothing written past byte 145";

    // Firmware and model cases; the record is filled whenever the device answered.
    struct Case {
        const char* what;
        uint16_t id, firmware;
        int want;
        uint32_t fw_ver;
    } const cases[] = {
        {"firmware 0.9 below the list", 0x8385, 0x0090, DEV_RC_FW_UNSUPPORTED, 0x00090000},
        {"firmware 1.0", 0x8385, 0x0100, 0, 0x01000000},
        {"firmware 3.1: no FILE_IMEXPORT", 0x8385, 0x0310, DEV_RC_NOT_ALLOWED, 0x03010000},
        {"customised 2.5, checked as 2.5", 0x8385, 0x0250, DEV_RC_NOT_ALLOWED, 0x02050000},
        {"customised 1.5", 0x8385, 0x0150, 0, 0x01050000},
        {"10.1.0 checked as 10.1 (ver3.0)", 0x8385, 0x0A10, DEV_RC_NOT_ALLOWED, 0x10010000},
        {"2.5.1 is not the customised 2.5", 0x8385, 0x0251, 0, 0x02050100},
        {"0x8386: a model without rules", 0x8386, 0x0123, DEV_RC_NOT_FOUND, 0x01020300},
        {"unlisted id", 0x1234, 0x0123, DEV_RC_NOT_FOUND, 0},
    };
    for (const Case& c : cases) {
        SetReply(*dev, c.id, c.firmware);
        std::memset(&info, 0, sizeof info);
        EXPECT_EQ(plugin_->search(Ip(dev->addr()), &info, 1), c.want) << c.what;
        EXPECT_EQ(+info.fw_ver, c.fw_ver) << c.what;
    }
    EXPECT_EQ(plugin_->search(0, &info, 1), 1003) << "address 0 passes the library's code on";
}

// The checks of the operations, in their order; refused ones send no probe.
TEST_F(PluginEntry, OperationChecks) {
    auto dev = Device(2);
    const std::string a = dev->addr();
    const char* pwd16 = "0123456789abcdef";
    const char* pwd17 = "0123456789abcdefg";
    dev_op_stru op;

    struct Case {
        const char* what;
        std::function<int()> call;
        int want;
        size_t probes;
    };
    const Case cases[] = {
        {"restart: 17-character password", [&] { op = Op(a, 0, pwd17); return plugin_->restart(&op, 1); },
         DEV_RC_PASSWORD_TOO_LONG, 0},
        {"restart: 16 characters pass to the flag test",
         [&] { op = Op(a, DEV_OPT_USER, pwd16); return plugin_->restart(&op, 1); }, DEV_RC_NOT_ALLOWED, 0},
        {"restart: no password given, its length is not checked",
         [&] { op = Op(a, DEV_OPT_USER, pwd17); op.pwd_flag = 0; return plugin_->restart(&op, 1); },
         DEV_RC_NOT_ALLOWED, 0},
        {"set_passwd: old password of 17", [&] { op = Op(a, DEV_OPT_REBOOT, pwd16); return plugin_->set_passwd(&op, "", "new", pwd17, 1); },
         DEV_RC_PASSWORD_TOO_LONG, 0},
        {"set_passwd: new password of 17", [&] { op = Op(a); return plugin_->set_passwd(&op, "", pwd17, "", 1); },
         DEV_RC_NEW_PASSWORD_TOO_LONG, 0},
        {"set_passwd: user flag", [&] { op = Op(a, DEV_OPT_USER | DEV_OPT_REBOOT); return plugin_->set_passwd(&op, "", "new", "", 1); },
         DEV_RC_NOT_ALLOWED, 0},
        {"set_passwd: no reboot flag", [&] { op = Op(a, 0); return plugin_->set_passwd(&op, "", "new", "", 1); },
         DEV_RC_NOT_ALLOWED, 0},
        {"set_passwd: a character outside the table", [&] { op = Op(a); return plugin_->set_passwd(&op, "", "new pw", "", 1); },
         DEV_RC_NOT_ALLOWED, 0},
        {"fw_upgrade: user flag", [&] { op = Op(a, DEV_OPT_USER); return plugin_->fw_upgrade(&op, "/nonexistent", 1); },
         DEV_RC_NOT_ALLOWED, 0},
        {"import: key flag", [&] { op = Op(a, DEV_OPT_KEY | DEV_OPT_REBOOT); return plugin_->import(&op, "/nonexistent", 1); },
         DEV_RC_NOT_ALLOWED, 0},
        {"import: no reboot flag", [&] { op = Op(a, 0); return plugin_->import(&op, "/nonexistent", 1); },
         DEV_RC_NOT_ALLOWED, 0},
        {"export: searches first, then the key flag", [&] { op = Op(a, DEV_OPT_KEY); return plugin_->export_(&op, "/nonexistent/x", 1); },
         DEV_RC_NOT_ALLOWED, 1},
        {"export: password too long, after the search", [&] { op = Op(a, 0, pwd17); return plugin_->export_(&op, "/nonexistent/x", 1); },
         DEV_RC_PASSWORD_TOO_LONG, 1},
        {"port restart: never supported", [&] { op = Op(a); return plugin_->port_restart(&op, "1,2", 1); },
         DEV_RC_NOT_SUPPORTED, 0},
        {"import: path over 255 characters", [&] { op = Op(a); return plugin_->import(&op, std::string(256, 'p').c_str(), 1); },
         DEV_RC_FILE, 1},
        {"export: path over 255 characters", [&] { op = Op(a, 0); return plugin_->export_(&op, std::string(300, 'p').c_str(), 1); },
         DEV_RC_FILE, 1},
    };
    for (const Case& c : cases) {
        dev->ClearLog();
        EXPECT_EQ(c.call(), c.want) << c.what;
        EXPECT_EQ(dev->Received(4800), c.probes) << c.what;
    }

    // An unreachable device gives -1 from export even when the flags would refuse.
    auto silent = Responder(3);
    op = Op(silent->addr(), DEV_OPT_KEY);
    EXPECT_EQ(plugin_->export_(&op, "/nonexistent/x", 1), DEV_RC_NOT_FOUND);
}

TEST_F(PluginEntry, VersionText) {
    char text[128];
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(plugin_->version(text, sizeof text), 0);
    EXPECT_STREQ(text, "Model list build 20261201\r\nver1.1_build_18090518");
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(plugin_->version(text, 8), 0);
    EXPECT_STREQ(text, "Model l") << "at most size bytes, terminated";
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(plugin_->version(text, 0), 0);
    EXPECT_EQ(text[0], 'x');
}

// Two searches at once keep their own records: a prompt device answers
// while a slow one still pends.
TEST_F(PluginEntry, ConcurrentSearches) {
    auto slow = Device(5, 0x8385, 0x0100);
    auto prompt = Device(6, 0x8385, 0x0123);
    slow->SetDelayMs(2500);
    dev_info_stru slow_info{}, prompt_info{};
    int slow_rc = -99;
    // Two rounds for the slow one, so that a loaded host cannot make it miss.
    std::thread t([&] { slow_rc = plugin_->search(Ip(slow->addr()), &slow_info, 3); });
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(plugin_->search(Ip(prompt->addr()), &prompt_info, 1), 0);
    auto prompt_time = std::chrono::steady_clock::now() - t0;
    t.join();
    EXPECT_EQ(slow_rc, 0);
    EXPECT_EQ(+slow_info.ip, Ip(slow->addr()));
    EXPECT_EQ(+slow_info.fw_ver, 0x01000000u);
    EXPECT_EQ(+prompt_info.ip, Ip(prompt->addr()));
    EXPECT_EQ(+prompt_info.fw_ver, 0x01020300u);
    EXPECT_LT(prompt_time, std::chrono::milliseconds(2000));
}

// Both plug-ins in one process, each with its own list, search mask and stamp.
TEST(PluginPair, OwnListsInOneProcess) {
    Plugin web(ZVIO_LIB_PATH), rtu(ZVIO_RTU_LIB_PATH);
    ASSERT_NE(web.lib, nullptr);
    ASSERT_NE(rtu.lib, nullptr);
    ASSERT_EQ(web.init(), 0);
    ASSERT_EQ(rtu.init(), 0);
    char text[128];
    rtu.version(text, sizeof text);
    EXPECT_STREQ(text, "RTU model list build 20261201\r\nver1.1_build_21021814");
    web.version(text, sizeof text);
    EXPECT_STREQ(text, "Model list build 20261201\r\nver1.1_build_18090518");

    auto d = Responder(7);
    UdpResponder& dev = *d;
    zvsim::Rec116 k;
    k.ip = dev.addr();
    k.firmware = 0x0100;
    dev.SetAnswer(4800, {Record116(k)});
    dev_info_stru info{};
    EXPECT_EQ(web.search(Ip(dev.addr()), &info, 1), 0);
    EXPECT_EQ(rtu.search(Ip(dev.addr()), &info, 1), DEV_RC_NOT_FOUND) << "the RTU plug-in never claims K-series devices";
    k.id = 0x7085;
    dev.SetAnswer(4800, {Record116(k)});
    EXPECT_EQ(rtu.search(Ip(dev.addr()), &info, 1), 0);
    EXPECT_STREQ(info.model, "U7085");
    EXPECT_EQ(web.search(Ip(dev.addr()), &info, 1), DEV_RC_NOT_FOUND);
    for (const auto& e : dev.Log()) EXPECT_EQ(e.port, 4800) << "one probe kind in both builds";
}

// A program with only "k8355_model.ini" beside it: the RTU plug-in misses its list.
TEST(PluginPair, ProbeBesideTheWebListOnly) {
    char dir[] = "/tmp/zvio_probe_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string d = dir;
    std::string cmd = "cp '" PLUGIN_PROBE_PATH "' '" + d + "/probe' && cp '" + std::string(MODEL_LIST_DIR) +
                      "/k8355_model.ini' '" + d + "/'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    auto run = [&](const char* lib) {
        std::string out;
        if (FILE* p = popen(("'" + d + "/probe' '" + lib + "'").c_str(), "r")) {
            char buf[256];
            while (fgets(buf, sizeof buf, p)) out += buf;
            pclose(p);
        }
        return out;
    };
    EXPECT_EQ(run(ZVIO_RTU_LIB_PATH), "init -1\n");
    EXPECT_EQ(run(ZVIO_LIB_PATH), "init 0\n");
    std::system(("rm -rf '" + d + "'").c_str());
}

// An allocation that fails inside an entry point (the export's check of its
// target folder) is a result, -199, and nothing is thrown out; the plug-in
// then serves the next call.
TEST_F(PluginEntry, NoExceptionLeavesAnEntryPoint) {
    auto dev = Device(7);
    dev_op_stru op = Op(dev->addr(), 0);
    int r = 1;
    std::string thrown = "nothing";
    t_failAllocations = true;
    try {
        r = plugin_->export_(&op, "/nonexistent-folder-of-a-long-name/x.cfg", 1);
    } catch (const std::exception& e) {
        thrown = e.what();
    }
    t_failAllocations = false;
    std::printf("export with allocations failing: result %d, thrown out: %s\n", r, thrown.c_str());
    EXPECT_EQ(thrown, "nothing");
    EXPECT_EQ(r, DEV_RC_OTHER);
    dev_info_stru info{};
    EXPECT_EQ(plugin_->search(Ip(dev->addr()), &info, 1), 0);
}

#else
// An existing output file stays as it was when the export fails; a refused
// port 502 costs s + 10 s and gives -5.
TEST_F(PluginEntry, ExportKeepsTheOldFile) {
    auto dev = Device(4);
    char dir[] = "/tmp/zvio_export_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/old.cfg";
    std::ofstream(path) << "old configuration";
    dev_op_stru op = Op(dev->addr(), 0);
    auto t0 = std::chrono::steady_clock::now();
    int r = plugin_->export_(&op, path.c_str(), 1);
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(r, DEV_RC_TIMEOUT);
    EXPECT_GE(took, std::chrono::milliseconds(10900));
    EXPECT_LT(took, std::chrono::milliseconds(16000));
    std::ifstream in(path);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "old configuration");
    unlink(path.c_str());
    rmdir(dir);
}

// A silent address costs (s/3 + 1) waits of 3 s, one probe each.
TEST_F(PluginEntry, SilentAddress) {
    auto dev = Device(8);
    dev->SetAnswer(4800, {});
    dev_info_stru info{};
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(plugin_->search(Ip(dev->addr()), &info, 1), DEV_RC_NOT_FOUND);
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_TRUE(dev->WaitReceived(4800, 1, kLogWaitMs));
    EXPECT_EQ(dev->Received(4800), 1u);
    EXPECT_GE(took, std::chrono::milliseconds(2900));
    EXPECT_LT(took, std::chrono::milliseconds(6000));
    dev->ClearLog();
    EXPECT_EQ(plugin_->search(Ip(dev->addr()), &info, 3), DEV_RC_NOT_FOUND);
    EXPECT_TRUE(dev->WaitReceived(4800, 2, kLogWaitMs));
    EXPECT_EQ(dev->Received(4800), 2u);
}
#endif
