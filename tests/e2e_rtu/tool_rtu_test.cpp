// hqc_tool end to end with the RTU plug-in: a copy of the tool beside copies
// of libzvio_rtu_hqc.so (and, for the mixed site, libzvio_hqc.so) with their
// model lists, against a simulated 7085 at 127.0.0.3 (search on 4800, the
// controller on 10124) and a K8385 at 127.0.0.2 (port 502). Each ctest of
// this binary runs in its own network namespace (tests/nsrun.sh), so the
// slow cases run in parallel on the same addresses.
//
// Cases named Both* load both plug-ins: a device unknown to one plug-in costs
// it a futile search that the tool's exit waits for. They, and the cases that
// wait out a real reboot, are named Slow* or Both* and run apart.
#include <gtest/gtest.h>

#include <ctime>
#include <random>
#include <sstream>

#include "common/test_helpers.h"
#include "sim/site.h"
#include "e2e/tool_rows.h"
#include "tool/scratch.h"
#include "zvio_plugin.h"
#include "zvio_settings.h"

namespace {

using namespace e2etest;

// Two simulated devices: the K8385 at .2 on port 502, which stays down 300 ms after a restart, and
// the 7085 at .3. The 7085's device line gives port 0, and its rtu line sets the 7085 with a 1000
// ms down time and its configuration read from u7085.ini. @factory stands for the build's factory
// password.
const char kSite[] = R"(
device 127.0.0.2 502 k8385
  kind k8k id=0x8385 login=on password=@factory
  config k8385.cfg
  restart-down 300
  search 4800 id=0x8385 name=Alpha-1 mac=02:00:5e:00:01:02 firmware=0x0100 flags=1

device 127.0.0.3 0 u7085
  search 4800 id=0x7085 name=Pump-7 mac=02:00:5e:00:70:85 firmware=0x0100 flags=1
  rtu 127.0.0.3 device=7085 password=@factory down-ms=1000 config=u7085.ini
)";

// The same seed always gives the same bytes, so each run writes identical files. Each byte is the
// low part of one mt19937 draw, so the result may hold NUL bytes.
std::string Random(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string b(n, '\0');
    for (auto& c : b) c = char(rng());
    return b;
}

// Turns simulator byte vectors into strings so they compare directly with files read back from the
// scratch directory.
std::string Str(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

class ToolRtu : public ::testing::Test {
protected:
    // A test name starting with "Both" also installs the K8k plug-in and its model list. Both
    // configuration files are written before StartSite because loading the site reads them.
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const bool both = name.rfind("Both", 0) == 0;
        s_.plugin(ZVIO_RTU_LIB_PATH, "libzvio_rtu_hqc.so");
        fs::copy_file(std::string(MODEL_LIST_DIR) + "/u7055_model.ini", s_.dir / "u7055_model.ini");
        if (both) {
            s_.plugin(ZVIO_LIB_PATH, "libzvio_hqc.so");
            fs::copy_file(std::string(MODEL_LIST_DIR) + "/k8355_model.ini", s_.dir / "k8355_model.ini");
        }
        fs::create_directory(s_.dir / "out");
        s_.file("k8385.cfg", Random(700, 1));
        s_.file("u7085.ini", "[SYSTEM]\r\nNAME=Pump-7\r\n" + Random(3000, 2));
        StartSite(site_, kSite, s_.dir);
    }
    void TearDown() override { site_.Stop(); }

    // Finds the entry named u7085 and returns its RTU controller; throws when the site has no such
    // entry.
    zvsim::RtuController& U7085() {
        for (auto& e : site_.entries())
            if (e.name == "u7085") return *e.rtu;
        throw std::runtime_error("no 7085");
    }
    zvsim::Site::Entry& K8385() {
        for (auto& e : site_.entries())
            if (e.name == "k8385") return e;
        throw std::runtime_error("no K8385");
    }
    RunResult Run(const std::vector<std::string>& args) { return s_.run(args); }
    // The single row of a run, with its code.
    int RowCode(const RunResult& r) {
        const auto rows = Rows(r.out);
        EXPECT_EQ(rows.size(), 1u) << Masked(r.out) << Masked(r.err);
        return rows.empty() ? 1 : Code(rows[0]);
    }

    Scratch s_;
    zvsim::Site site_;
};

// After each restart, the test waits for the reboot count and for the controller to go idle, then
// calls Up() before the next run talks to the device.
TEST_F(ToolRtu, RestartExportAndPasswordRule) {
    RunResult r = Run({"-re", "-de", "-i", "127.0.0.3", "-p", kFactory, "-t", "5"});
    EXPECT_EQ(r.status, 0) << Masked(r.out) << Masked(r.err);
    EXPECT_EQ(RowCode(r), 0);
    EXPECT_TRUE(U7085().WaitReboots(1, 5000));
    EXPECT_TRUE(U7085().WaitIdle(5000));
    U7085().Up();

    // Taken before the run; if the date rolls over during the export, the file carries the later
    // date, which the fallback on the next line tries.
    const std::string before = Today();
    r = Run({"-cfg", "-ex", "-i", "127.0.0.3", "-p", kFactory, "-o", "out/", "-t", "5"});
    EXPECT_EQ(r.status, 0) << Masked(r.out) << Masked(r.err);
    std::string file = "out/U7085_127_0_0_3_" + before + ".ini";
    if (!s_.exists(file)) file = "out/U7085_127_0_0_3_" + Today() + ".ini";
    ASSERT_TRUE(s_.exists(file)) << Masked(r.out);
    EXPECT_EQ(s_.read(file), Str(U7085().file(zvsim::RtuController::k7085Config)));

    // The weak password "ab12" must be refused with status 245 and DEV_RC_NOT_ALLOWED before any
    // connection, so the accept count must not move.
    const int accepted = U7085().accepted();
    r = Run({"-pw", "-ch", "-i", "127.0.0.3", "-p", kFactory, "-npw", "ab12", "-t", "5"});
    EXPECT_EQ(r.status, 245) << Masked(r.out) << Masked(r.err);
    EXPECT_EQ(U7085().accepted(), accepted) << "no TCP";
    EXPECT_EQ(RowCode(r), DEV_RC_NOT_ALLOWED);
}

// The report over a K8385, a 7085 and an absent address, fed back.
TEST_F(ToolRtu, BothPluginsReportFedBack) {
    s_.file("ips.txt", "127.0.0.2\n127.0.0.3\n127.0.0.4\n");
    RunResult r = Run({"-fw", "-r", "-il", "ips.txt", "-o", "r.txt", "-l", "un.txt", "-t", "2"});
    ASSERT_EQ(r.status, 0) << Masked(r.out) << Masked(r.err);
    const auto rows = Rows(s_.read("r.txt"));
    ASSERT_EQ(rows.size(), 2u) << Masked(s_.read("r.txt"));
    std::string models;
    for (const auto& row : rows) models += row.substr(0, row.find(';')) + " ";
    EXPECT_NE(models.find("K8385"), std::string::npos) << models;
    EXPECT_NE(models.find("U7085"), std::string::npos) << models;
    EXPECT_NE(s_.read("un.txt").find("127.0.0.4"), std::string::npos);

    // The report is fed back as a device list, so one restart run reaches both models through
    // their own plug-ins.
    r = Run({"-re", "-de", "-d", "r.txt", "-t", "5"});
    EXPECT_EQ(r.status, 0) << Masked(r.out) << Masked(r.err);
    EXPECT_TRUE(U7085().WaitReboots(1, 5000));
    EXPECT_TRUE(K8385().down->WaitUp(1, 5000));
    EXPECT_TRUE(U7085().WaitIdle(5000));
    U7085().Up();

    r = Run({"-cfg", "-ex", "-d", "r.txt", "-o", "out/", "-t", "5"});
    EXPECT_EQ(r.status, 0) << Masked(r.out) << Masked(r.err);
    // Exactly two files are expected; names starting with U7085_ are checked against the 7085
    // configuration and every other file against the K8385 one.
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(s_.dir / "out")) {
        ++files;
        const std::string n = e.path().filename().string();
        if (n.rfind("U7085_", 0) == 0) EXPECT_EQ(s_.read("out/" + n), Str(U7085().file(zvsim::RtuController::k7085Config)));
        else EXPECT_EQ(s_.read("out/" + n), Str(K8385().cfg->content())) << n;
    }
    EXPECT_EQ(files, 2u);
}

TEST_F(ToolRtu, BothPluginsPasswordChange) {
    // Once the password has changed, a restart with "ab1!x" succeeds and the later one with the
    // factory password must fail with DEV_RC_WRONG_PASSWORD.
    RunResult r = Run({"-pw", "-ch", "-i", "127.0.0.3", "-p", kFactory, "-npw", "ab1!x", "-t", "5"});
    EXPECT_EQ(r.status, 0) << Masked(r.out) << Masked(r.err);
    EXPECT_EQ(U7085().password7085(), "ab1!x");
    r = Run({"-re", "-de", "-i", "127.0.0.3", "-p", "ab1!x", "-t", "5"});
    EXPECT_EQ(r.status, 0) << Masked(r.out) << Masked(r.err);
    EXPECT_TRUE(U7085().WaitReboots(2, 5000));
    EXPECT_TRUE(U7085().WaitIdle(5000));
    U7085().Up();
    r = Run({"-re", "-de", "-i", "127.0.0.3", "-p", kFactory, "-t", "5"});
    EXPECT_EQ(RowCode(r), DEV_RC_WRONG_PASSWORD) << Masked(r.out);
}

TEST_F(ToolRtu, BothPluginsFirmwareAndImport) {
    s_.file("fw.bin", Random(40000, 3));
    s_.file("cfg.ini", "[SYSTEM]\r\nNAME=Pump-8\r\n" + Random(2000, 4));
    // Firmware is uploaded first, then the configuration is imported with -n; afterwards the
    // import flag must read 10.
    RunResult r = Run({"-fw", "-up", "-i", "127.0.0.3", "-p", kFactory, "-f", "fw.bin", "-t", "5"});
    EXPECT_EQ(r.status, 0) << Masked(r.out) << Masked(r.err);
    r = Run({"-cfg", "-im", "-i", "127.0.0.3", "-p", kFactory, "-f", "cfg.ini", "-n", "-t", "5"});
    EXPECT_EQ(r.status, 0) << Masked(r.out) << Masked(r.err);
    // md5sum of what the device holds against the file.
    s_.file("held.bin", Str(U7085().file(zvsim::RtuController::k7085Firmware)));
    // md5sum prints "hash  name" per file; reading a, the first name into x, then b gives the two
    // hashes to compare.
    RunResult sum = s_.run({"fw.bin", "held.bin"}, "/usr/bin/md5sum");
    std::istringstream lines(sum.out);
    std::string a, b, x;
    lines >> a >> x >> b;
    EXPECT_EQ(a, b) << sum.out;
    EXPECT_EQ(U7085().import_flag7085(), 10);
    EXPECT_EQ(Str(U7085().file(zvsim::RtuController::k7085Config)), s_.read("cfg.ini"));
}

// Replaces the 7085 behaviour with a status list holding only 0x31; entries()[1] is the u7085
// entry, the second in kSite. The upload must then end with DEV_RC_BAD_ANSWER.
TEST_F(ToolRtu, BothPluginsNeverReady) {
    zvsim::Rtu7085Device d;
    d.down_ms = 1000;
    d.statuses = {0x31};
    U7085().Set7085Device(d, site_.entries()[1].udp.get());
    s_.file("fw.bin", Random(3000, 5));
    RunResult r = Run({"-fw", "-up", "-i", "127.0.0.3", "-p", kFactory, "-f", "fw.bin", "-t", "5"});
    EXPECT_EQ(RowCode(r), DEV_RC_BAD_ANSWER) << Masked(r.out);
}

}  // namespace
