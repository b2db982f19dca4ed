// hqc_tool end to end: a copy of the tool, beside copies of libzvio_hqc.so
// and the model list, manages simulated devices over real sockets. The
// binary runs in a private network namespace (tests/nsrun.sh), so the
// devices can take the fixed ports 4800 (search), 502 (K8K) and 80 (web
// pages), each on its own 127.0.0.N. 127.0.0.3 is the absent device.
//
// Each case runs as a test of its own (tests/e2e/CMakeLists.txt). Cases with
// the absent device wait out a whole search round (3 s): they are named
// Absent* and labelled slow.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <chrono>
#include <ctime>
#include <random>
#include <sstream>

#include "common/test_helpers.h"
#include "sim/site.h"
#include "tool.h"
#include "e2e/tool_rows.h"
#include "tool/scratch.h"
#include "zvio_settings.h"

namespace {

using namespace e2etest;

// Two present devices; the second has a server name with ';'.
const char kSite[] = R"(
device 127.0.0.2 502 alpha
  kind k8k id=0x8385 login=on password=@factory
  config alpha.cfg
  restart-down 300
  search 4800 id=0x8385 name=Alpha-1 mac=02:00:5e:00:01:02 firmware=0x0100 flags=1
  http 127.0.0.2 password=@factory token=home

device 127.0.0.4 502 line
  kind k8k id=0x8385 login=on password=@factory
  config line.cfg
  restart-down 300
  search 4800 id=0x8385 name=Line;2 mac=02:00:5e:00:01:04 firmware=0x0123 flags=1
  http 127.0.0.4 password=@factory token=07
)";

const char kListTitle[] =
    "Model               ServerName        IP               MAC                FwVer      User              "
    "PWD               CfgFile                                  Key               FwFile                        "
    "        Port            \n";

std::string Random(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string b(n, '\0');
    for (auto& c : b) c = char(rng());
    b[n / 2] = '\0';  // configurations may hold NUL bytes
    return b;
}

std::string Bytes2Str(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// A device-list record: the eleven columns, each ended by ';'.
std::string Record(const std::string& ip, const std::string& mac, const std::string& pwd,
                   const std::string& fw_file = "") {
    return "K8385;x;" + ip + ";" + mac + ";1.0;;" + pwd + ";;;" + fw_file + ";;\n";
}

// Sends a datagram to addr:4800 every 100 ms until something answers, for at
// most ms milliseconds.
bool Answers(const char* addr, int ms) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(4800);
    inet_pton(AF_INET, addr, &to.sin_addr);
    bool up = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        sendto(fd, "?", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        pollfd pf{fd, POLLIN, 0};
        up = poll(&pf, 1, std::min(ms, 100)) > 0;
    } while (!up && std::chrono::steady_clock::now() < deadline);
    close(fd);
    return up;
}

// Whether a TCP connect to addr:502 is accepted.
bool Connects(const char* addr) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(502);
    inet_pton(AF_INET, addr, &to.sin_addr);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    close(fd);
    return ok;
}

class E2e : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file(ZVIO_LIB_PATH, s_.dir / "libzvio_hqc.so");
        fs::copy_file(MODEL_LIST_PATH, s_.dir / "k8355_model.ini");
        fs::create_directory(s_.dir / "out");
        // The web workers keep their temporary files under TMPDIR.
        setenv("TMPDIR", s_.dir.c_str(), 1);
        s_.file("alpha.cfg", Random(700, 1));
        s_.file("line.cfg", "[NETWORK]\r\nNET_CONFIG_OVERWRITE=1\r\n" + Random(231, 2));
        StartSite(site_, kSite, s_.dir);
    }
    void TearDown() override { site_.Stop(); }

    zvsim::Site::Entry& Dev(const std::string& name) {
        for (auto& e : site_.entries())
            if (e.name == name) return e;
        throw std::runtime_error("no device " + name);
    }

    // Restart requests in a device's frame log (fc 108, sub-function 1, 0xFF00).
    static size_t RestartFrames(const zvsim::Site::Entry& e) {
        const std::vector<uint8_t> pdu = {0x6C, 0x00, 0x01, 0xFF, 0x00};
        size_t n = 0;
        for (const auto& f : e.device->log())
            if (f.bytes.size() == 12 && std::equal(pdu.begin(), pdu.end(), f.bytes.begin() + 7)) ++n;
        return n;
    }

    // Waits until each present device is back from n restarts.
    void WaitUp(int n) {
        for (const char* name : {"alpha", "line"}) {
            auto& e = Dev(name);
            EXPECT_EQ(e.down->restarts(), n) << name;
            EXPECT_TRUE(e.down->WaitUp(n, 5000)) << name;
        }
    }

    RunResult Run(const std::vector<std::string>& args) { return s_.run(args); }

    // The report over the present devices, as report.txt.
    void Report() {
        s_.file("ips.txt", "127.0.0.2\n127.0.0.4\n");
        RunResult r = Run({"-fw", "-r", "-il", "ips.txt", "-o", "report.txt", "-l", "un.txt", "-t", "2"});
        ASSERT_EQ(r.status, 0) << Masked(r.out) << Masked(r.err);
        ASSERT_EQ(Rows(s_.read("report.txt")).size(), 2u) << s_.read("report.txt");
    }

    Scratch s_;
    zvsim::Site site_;
};

// The report, fed back as a device list, drives restart, export and import.
TEST_F(E2e, ReportFedBack) {
    Report();
    // Read back with the tool's own list reader: every row gives the eleven
    // fields, the ';' of a server name printed as '_'.
    std::unique_ptr<CFG_STATE[]> table(new CFG_STATE[kMaxDevices]());
    int count = 0;
    ASSERT_EQ(TRDTool_SetState(table.get(), (s_.dir / "report.txt").c_str(), &count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(table[1].server_name, "Line_2");
    EXPECT_STREQ(table[1].ip, "127.0.0.4");
    EXPECT_STREQ(table[1].fw_ver, "1.2.3");
    EXPECT_TRUE(std::strcmp(table[1].password, kFactory) == 0) << "PWD is not the factory password";
    EXPECT_STREQ(table[1].ports, "");

    // Restart: each device once, and it goes down for a while.
    RunResult r = Run({"-re", "-de", "-d", "report.txt", "-t", "2"});
    ASSERT_EQ(r.status, 0) << Masked(r.out) << Masked(r.err);
    std::vector<std::string> rows = Rows(r.out);
    ASSERT_EQ(rows.size(), 2u) << Masked(r.out);
    for (auto& row : rows) EXPECT_EQ(Code(row), 0) << Masked(row);
    for (const char* name : {"alpha", "line"}) EXPECT_EQ(RestartFrames(Dev(name)), 1u) << name;
    WaitUp(1);

    // Export: one file per device, named by model, address and date, holding
    // the device's configuration byte for byte.
    const std::string before = Today();
    r = Run({"-cfg", "-ex", "-d", "report.txt", "-o", "out/", "-t", "2"});
    const std::string after = Today();
    ASSERT_EQ(r.status, 0) << Masked(r.out) << Masked(r.err);
    rows = Rows(r.out);
    ASSERT_EQ(rows.size(), 2u) << Masked(r.out);
    for (const auto& [name, ip] : {std::pair<std::string, std::string>{"alpha", "127_0_0_2"}, {"line", "127_0_0_4"}}) {
        std::string file = "K8385_" + ip + "_" + before + ".ini";
        if (!s_.exists("out/" + file)) file = "K8385_" + ip + "_" + after + ".ini";
        ASSERT_TRUE(s_.exists("out/" + file)) << file << "\n" << Masked(r.out);
        EXPECT_EQ(s_.read("out/" + file), Bytes2Str(Dev(name).cfg->content())) << name;
        EXPECT_EQ(Dev(name).cfg->export_ends(), 1) << name;
    }
    for (auto& row : rows) EXPECT_EQ(Code(row), 0) << Masked(row);

    // Import with the password given on the command line: the device stores
    // the bytes and restarts; the next export hands them out again.
    const std::string cfg = "[SYSTEM]\r\nSERVER_NAME=imported\r\n" + Random(461, 3);
    s_.file("cfg.ini", cfg);
    r = Run({"-cfg", "-im", "-i", "127.0.0.2", "-p", kFactory, "-f", "cfg.ini", "-t", "5"});
    ASSERT_EQ(r.status, 0) << Masked(r.out);
    auto commits = Dev("alpha").cfg->commits();
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0].announced, cfg.size());
    EXPECT_EQ(Bytes2Str(commits[0].content), cfg);
    EXPECT_EQ(RestartFrames(Dev("alpha")), 2u);
    EXPECT_TRUE(Dev("alpha").down->WaitUp(2, 5000));
    EXPECT_TRUE(Dev("line").cfg->commits().empty());

    fs::remove_all(s_.dir / "out");
    fs::create_directory(s_.dir / "out");
    r = Run({"-cfg", "-ex", "-i", "127.0.0.2", "-p", kFactory, "-o", "out/", "-t", "5"});
    ASSERT_EQ(r.status, 0) << Masked(r.out);
    std::vector<std::string> files;
    for (auto& f : fs::directory_iterator(s_.dir / "out")) files.push_back(f.path().string());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(read_file(files[0]), cfg);
}

// A device list with the wrong password: the login fails and nothing moves.
TEST_F(E2e, WrongPasswordFromTheList) {
    s_.file("list.txt", std::string(kListTitle) + Record("127.0.0.2", "02:00:5e:00:01:02", "not-it"));
    RunResult r = Run({"-re", "-de", "-d", "list.txt", "-t", "2"});
    ASSERT_EQ(r.status, 0) << Masked(r.out);
    std::vector<std::string> rows = Rows(r.out);
    ASSERT_EQ(rows.size(), 1u) << Masked(r.out);
    EXPECT_EQ(Code(rows[0]), -2) << rows[0];
    EXPECT_EQ(RestartFrames(Dev("alpha")), 0u);
    EXPECT_EQ(Dev("alpha").down->restarts(), 0);
}

// Password change over the web pages, paired by MAC and address.
TEST_F(E2e, PasswordChange) {
    Report();
    s_.file("new.txt", std::string(kListTitle) + Record("127.0.0.4", "02:00:5e:00:01:04", "line-new-4") +
                           Record("127.0.0.2", "02:00:5e:00:01:02", "alpha-new-2"));
    RunResult r = Run({"-pw", "-ch", "-d", "report.txt", "-nd", "new.txt", "-t", "10"});
    ASSERT_EQ(r.status, 0) << Masked(r.out) << Masked(r.err);
    std::vector<std::string> rows = Rows(r.out);
    ASSERT_EQ(rows.size(), 2u) << Masked(r.out);
    EXPECT_EQ(Dev("alpha").http->password(), "alpha-new-2");
    EXPECT_EQ(Dev("line").http->password(), "line-new-4");
    // The PWD column shows the new password.
    EXPECT_NE(rows[0].find(" alpha-new-2; "), std::string::npos) << rows[0];
    EXPECT_NE(rows[1].find(" line-new-4; "), std::string::npos) << rows[1];
    for (auto& row : rows) EXPECT_EQ(Code(row), 0) << Masked(row);
}

// Firmware upgrade over the web pages: each device gets its own file.
TEST_F(E2e, FirmwareUpgrade) {
    const std::string fw_a = Random(150 * 1024, 4), fw_b = Random(70 * 1024 + 3, 5);
    s_.file("fw_a.bin", fw_a);
    s_.file("fw_b.bin", fw_b);
    s_.file("list.txt", std::string(kListTitle) +
                            Record("127.0.0.2", "02:00:5e:00:01:02", kFactory, (s_.dir / "fw_a.bin").string()) +
                            Record("127.0.0.4", "02:00:5e:00:01:04", kFactory, "fw_b.bin"));
    RunResult r = Run({"-fw", "-up", "-d", "list.txt", "-t", "20"});
    ASSERT_EQ(r.status, 0) << Masked(r.out) << Masked(r.err);
    std::vector<std::string> rows = Rows(r.out);
    ASSERT_EQ(rows.size(), 2u) << Masked(r.out);
    for (auto& row : rows) EXPECT_EQ(Code(row), 0) << Masked(row);
    EXPECT_EQ(Dev("alpha").http->uploaded_size(), fw_a.size());
    EXPECT_EQ(Dev("alpha").http->uploaded_md5(), zvsim::HttpDevice::md5_hex(fw_a));
    EXPECT_EQ(Dev("line").http->uploaded_size(), fw_b.size());
    EXPECT_EQ(Dev("line").http->uploaded_md5(), zvsim::HttpDevice::md5_hex(fw_b));
}

// An independent peer: socat answers the search with a canned 116-byte
// reply (K8385, firmware 1.2, "socat-device"), which the report finds.
TEST_F(E2e, SocatPeerFound) {
    if (access("/usr/bin/socat", X_OK) != 0) GTEST_SKIP() << "socat is not installed";
    const std::string reply = zvtest::read_hex(std::string(ZVIO_FIXTURES_DIR) + "/search_reply_116.hex");
    ASSERT_EQ(reply.size(), 116u);
    s_.file("reply116.bin", reply);

    const std::string listen = "UDP4-RECVFROM:4800,bind=127.0.0.5,fork";
    const std::string answer = "SYSTEM:cat " + (s_.dir / "reply116.bin").string();
    const char* argv[] = {"socat", listen.c_str(), answer.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, "/usr/bin/socat", nullptr, nullptr, const_cast<char**>(argv), environ), 0);

    // Probe until socat answers, so the tool's search does not race its bind.
    const bool up = Answers("127.0.0.5", 5000);

    RunResult r = Run({"-fw", "-r", "-i", "127.0.0.5", "-t", "2"});
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    ASSERT_TRUE(up) << "socat did not answer";
    EXPECT_EQ(r.status, 0) << Masked(r.err);
    std::vector<std::string> rows = Rows(r.out);
    ASSERT_EQ(rows.size(), 1u);
    // The row names the address searched; the columns up to FwVer (the row
    // goes on with the factory password, kept out of the test's output).
    const std::string head = "K8385;              socat-device;     127.0.0.5;       02:00:5e:10:20:30; 1.2;       ";
    EXPECT_EQ(rows[0].substr(0, head.size()), head);
}

// The description lines that the site above uses, and their errors.
TEST(SiteDescription, Lines) {
    Scratch s;
    s.file("c.ini", "x");
    const std::string k8k = "device 127.0.0.9 0\n  kind k8k id=0x8385 login=on password=@factory\n";
    struct Case {
        std::string text, error;  // error "" = loads
    } cases[] = {
        {k8k + "config c.ini\nrestart-down 10\nsearch 4800 name=a;b firmware=0x0123\nsearch 8000\n"
               "http 127.0.0.9 password=@factory\n", ""},
        {"device 127.0.0.9 0\nconfig c.ini\n", "line 2: config needs a kind k8k line before it"},
        {k8k + "restart-down 10\n", "line 3: restart-down needs a config line before it"},
        {k8k + "config missing.ini\n", "line 3: cannot read " + s.dir.string() + "/missing.ini"},
        {k8k + "search 4799\n", "line 3: search 4800|4801|8000 [key=value]..."},
        {k8k + "search 4800 name=" + std::string(61, 'n') + "\n", "line 3: a server name has at most 60 characters"},
        {k8k + "search 4800 mac=02:00\n", "line 3: bad mac 02:00"},
        {k8k + "search 4801 mac=02:00:00:00:00:01,02:00:00:00:00:02,02:00:00:00:00:03\n", "line 3: too many macs"},
        {k8k + "search 8000 id=1\n", "line 3: unknown search field id"},
        {k8k + "http 10.0.0.1\n", "line 3: http devices bind loopback addresses only"},
        {"device 127.0.0.9 0\nrtu 127.0.0.9 device=7085 password=@factory down-ms=500 status=0x31,0x32 config=c.ini\n",
         ""},
        {"device 127.0.0.9 0\nrtu 127.0.0.9 status=0x32\n",
         "line 2: rtu <addr> [port=N] [device=7085] [password=TEXT] [down-ms=N] [status=S1,S2,...] [config=FILE]"},
        {"device 127.0.0.9 0\nrtu 127.0.0.9 device=7085 config=missing.ini\n",
         "line 2: cannot read " + s.dir.string() + "/missing.ini"},
    };
    for (const auto& c : cases) {
        zvsim::Site site;
        std::istringstream in(c.text);
        std::string err;
        EXPECT_EQ(site.Load(in, &err, s.dir.string() + "/"), c.error.empty()) << c.text;
        EXPECT_EQ(err, c.error) << c.text;
    }
    // @factory stands for the build's factory password.
    zvsim::Site site;
    std::istringstream in(cases[0].text);
    ASSERT_TRUE(site.Load(in, nullptr, s.dir.string() + "/"));
    EXPECT_TRUE(site.entries()[0].http->password() == kFactory) << "the web password is not the factory password";
    EXPECT_EQ(site.entries()[0].search.at(4800).size(), 1u);
    EXPECT_EQ(site.entries()[0].search.at(8000).size(), 1u);
    zvsim::Site rtu;
    std::istringstream rtu_in(cases[10].text);
    ASSERT_TRUE(rtu.Load(rtu_in, nullptr, s.dir.string() + "/"));
    const auto& e = rtu.entries()[0];
    EXPECT_TRUE(e.rtu->password7085() == kFactory) << "the 7085 password is not the factory password";
    EXPECT_EQ(e.rtu7085.down_ms, 500);
    EXPECT_EQ(e.rtu7085.statuses, (std::vector<uint8_t>{0x31, 0x32}));
    EXPECT_EQ(e.rtu->file(zvsim::RtuController::k7085Config), (std::vector<uint8_t>{'x'}));
}

// A restart takes the simulated device down for its window: TCP refused,
// the search silent; then it is back.
TEST_F(E2e, RestartDownWindow) {
    zvsim::Site site;
    s_.file("d.ini", "d");
    std::istringstream in("device 127.0.0.6 502 d\n  kind k8k id=0x8385 login=on password=@factory\n"
                          "  config d.ini\n  restart-down 2000\n  search 4800 id=0x8385 firmware=0x0100\n");
    std::string err;
    ASSERT_TRUE(site.Load(in, &err, s_.dir.string() + "/")) << err;
    ASSERT_TRUE(site.Start(&err)) << err;
    ASSERT_TRUE(Connects("127.0.0.6"));
    RunResult r = Run({"-re", "-de", "-i", "127.0.0.6", "-p", kFactory, "-t", "5"});
    ASSERT_EQ(r.status, 0) << Masked(r.out);
    auto& e = site.entries()[0];
    EXPECT_EQ(e.down->restarts(), 1);
    ASSERT_TRUE(e.down->WaitDown(1, 3000));
    EXPECT_FALSE(Connects("127.0.0.6"));
    EXPECT_FALSE(Answers("127.0.0.6", 300));
    ASSERT_TRUE(e.down->WaitUp(1, 5000));
    EXPECT_TRUE(Connects("127.0.0.6"));
    EXPECT_TRUE(Answers("127.0.0.6", 1000));
}

// ---- With the absent device (slow: a whole 3 s search round) ----

// The report over .2, .3 (absent) and .4: the golden rows, and .3 on the
// unreachable list.
TEST_F(E2e, AbsentReport) {
    s_.file("ips.txt", "127.0.0.2\n127.0.0.3\n127.0.0.4\n");
    RunResult r = Run({"-fw", "-r", "-il", "ips.txt", "-o", "report.txt", "-l", "un.txt", "-t", "2"});
    ASSERT_EQ(r.status, 0) << Masked(r.out) << Masked(r.err);
    // The golden rows hold {PWD} for the PWD cell, the factory password
    // padded as the tool pads it; it is masked here, so that a failure does
    // not print it.
    char pwd[64];
    std::snprintf(pwd, sizeof pwd, "%-17s ", (std::string(kFactory) + ";").c_str());
    EXPECT_EQ(replace_all(s_.read("report.txt"), pwd, "{PWD}"), golden("report.txt"));
    EXPECT_EQ(s_.read("un.txt"), golden("unreachable.txt"));
}

TEST_F(E2e, AbsentSingleAddress) {
    RunResult r = Run({"-fw", "-r", "-i", "127.0.0.3", "-t", "2"});
    EXPECT_EQ(r.status, 255) << Masked(r.out) << Masked(r.err);
}

// A restart over three devices whose second is absent: 0, -1, 0.
TEST_F(E2e, AbsentRestartList) {
    s_.file("list3.txt", std::string(kListTitle) + Record("127.0.0.2", "02:00:5e:00:01:02", kFactory) +
                             Record("127.0.0.3", "02:00:5e:00:01:03", kFactory) +
                             Record("127.0.0.4", "02:00:5e:00:01:04", kFactory));
    RunResult r = Run({"-re", "-de", "-d", "list3.txt", "-t", "2"});
    ASSERT_EQ(r.status, 0) << Masked(r.out) << Masked(r.err);
    std::vector<std::string> rows = Rows(r.out);
    ASSERT_EQ(rows.size(), 3u) << Masked(r.out);
    EXPECT_EQ(Code(rows[0]), 0) << rows[0];
    EXPECT_EQ(Code(rows[1]), -1) << rows[1];
    EXPECT_EQ(Code(rows[2]), 0) << rows[2];
    for (const char* name : {"alpha", "line"}) EXPECT_EQ(RestartFrames(Dev(name)), 1u) << name;
    WaitUp(1);
}

}  // namespace
