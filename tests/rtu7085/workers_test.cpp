// The RTU build's entry points run the 7085 workers against the simulated
// 7085 (search responder on port 4800, controller on 10124), in-process,
// with the pauses recorded by a fake sleep instead of slept.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/QiraIO.h"
#include "files.h"
#include "plugin/op_record.h"
#include "plugin/plugin.h"
#include "sim/rtu_controller.h"
#include "sim/udp_responder.h"
#include "zvio_plugin.h"

using plugintest::Ip;
using zvsim::Bytes;
using zvsim::Rtu7085Device;
using zvsim::RtuController;

namespace {

// The fake sleep: every pause in order; an action may run on the n-th.
std::vector<u32> g_pauses;
// The action gets the number of pauses so far, the one just recorded included, so n == 1 means the
// first pause.
std::function<void(size_t)> g_on_pause;
// SetUp installs this as CQiraIO::s_pfnSleepMs: each pause is recorded and not slept, so the tests
// run quickly and can check the exact sequence of pauses.
void FakeSleep(u32 ms) {
    g_pauses.push_back(ms);
    if (g_on_pause) g_on_pause(g_pauses.size());
}

// The password SetUp gives the simulated 7085.
const char* const kPwd = "Fact0ry!pw";

using namespace rtu7085test;

// Reads bytes 10 and 11 of a logged frame as a little-endian function code; for example, 0xC5 then
// 0x76 give 0x76C5 = 30405.
uint16_t Fc(const zvsim::Frame& f) { return uint16_t(f.bytes[10] | f.bytes[11] << 8); }

class Workers7085 : public ::testing::Test {
protected:
    // The library is set up once per suite, because the tests call its entry points in this
    // process.
    static void SetUpTestSuite() { ASSERT_EQ(dev_lib_init(), 0); }
    static void TearDownTestSuite() { dev_lib_exit(); }

    void SetUp() override {
        // The real sleep function is saved here and put back in TearDown, so the fake does not
        // reach other suites.
        saved_ = CQiraIO::s_pfnSleepMs;
        CQiraIO::s_pfnSleepMs = FakeSleep;
        g_pauses.clear();
        g_on_pause = nullptr;
        // Counts across tests, so each test binds its own 127.<net>.60.N.
        static int host = 1;
        std::string err;
        udp_ = zvsim::StartOnLoopback(ZVIO_TEST_NET, 60, host++, {4800}, &err);
        ASSERT_TRUE(udp_) << err;
        zvsim::Rec116 r;
        r.id = 0x7085;
        r.ip = udp_->addr();
        r.firmware = 0x0100;
        r.name = "pump-station";
        udp_->SetAnswer(4800, {Record116(r)});
        dev_ = std::make_unique<RtuController>(udp_->addr(), RtuController::kDefaultPort);
        ASSERT_TRUE(dev_->Start()) << "port 10124 on " << udp_->addr();
        // Installs the default device with the reboot hook described at Device.
        Device(Rtu7085Device{});
        dev_->Set7085Password(kPwd);
        char dir[] = "/tmp/zvio_7085_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
    }
    void TearDown() override {
        CQiraIO::s_pfnSleepMs = saved_;
        g_on_pause = nullptr;
        if (dev_) dev_->Stop();
        if (!dir_.empty()) (void)!system(("rm -rf " + dir_).c_str());
    }

    // Down until the fake sleep's first pause (the one after the restart).
    void Device(Rtu7085Device d, bool back_at_first_pause = true, bool search_goes_silent = true) {
        // If back_at_first_pause is set, the first FakeSleep waits until the expected reboot has
        // happened and brings the device up, so the worker's wait after the restart finds it
        // running; later pauses do nothing. If search_goes_silent is false, no responder is
        // passed.
        d.down_ms = -1;
        dev_->Set7085Device(d, search_goes_silent ? udp_.get() : nullptr);
        g_on_pause = nullptr;
        if (!back_at_first_pause) return;
        // The reboot count is taken now, so the hook waits for exactly one more reboot than the
        // device has had so far.
        const int reboot = dev_->reboots() + 1;
        g_on_pause = [this, reboot](size_t n) {
            if (n != 1) return;
            EXPECT_TRUE(dev_->WaitReboots(reboot, 5000));
            dev_->Up();
        };
    }

    dev_op_stru Op(uint64_t flags = DEV_OPT_REBOOT, const char* pwd = kPwd) {
        return plugintest::MakeOp(udp_->addr(), flags, pwd);
    }
    std::string Path(const char* name) { return dir_ + "/" + name; }
    // Seed 7 each time, so a test can compare the device's copy with ReadFile of the same path.
    std::string Firmware(size_t n = 5000) {
        const std::string path = Path("fw.bin");
        WriteFile(path, Random(n, 7));
        return path;
    }
    int Upgrade(const std::string& path, const char* pwd = kPwd) {
        dev_op_stru op = Op(DEV_OPT_REBOOT, pwd);
        return dev_fw_upgrade(&op, path.c_str(), 1);
    }
    int Import(const std::string& path, uint64_t flags = DEV_OPT_REBOOT) {
        dev_op_stru op = Op(flags);
        return dev_import(&op, path.c_str(), 1);
    }
    int SetPassword(const char* new_pwd, const char* old_pwd = kPwd) {
        dev_op_stru op = Op(0, old_pwd);
        // Logs in with old_pwd and passes an empty first argument with the new and old passwords.
        return dev_set_passwd(&op, "", new_pwd, old_pwd, 1);
    }
    int Restart(const char* pwd = kPwd) {
        dev_op_stru op = Op(0, pwd);
        return dev_restart(&op, 1);
    }
    int Export(const std::string& path, const char* pwd = kPwd) {
        dev_op_stru op = Op(0, pwd);
        return dev_export(&op, path.c_str(), 1);
    }
    // The function code of every frame the controller logged, in order.
    std::vector<uint16_t> Fcs() const {
        std::vector<uint16_t> v;
        for (const auto& f : dev_->log()) v.push_back(Fc(f));
        return v;
    }
    size_t Count(uint16_t fc) const {
        size_t n = 0;
        for (uint16_t x : Fcs()) n += x == fc;
        return n;
    }
    // Every connection the device saw is closed again.
    void ExpectAllClosed() { EXPECT_TRUE(dev_->WaitIdle(5000)) << dev_->open_connections() << " still open"; }
    // The pauses from the one after the restart on.
    std::vector<u32> PollPauses(size_t from) const {
        // from is clamped to the number of pauses, so a run with fewer pauses gives an empty
        // vector and no out-of-range iterator.
        return std::vector<u32>(g_pauses.begin() + long(std::min(from, g_pauses.size())), g_pauses.end());
    }

    void (*saved_)(u32) = nullptr;
    std::unique_ptr<zvsim::UdpResponder> udp_;
    std::unique_ptr<RtuController> dev_;
    std::string dir_;
};

TEST_F(Workers7085, RestartOpensWithClientTypeAndLogin) {
    // A null password still sends a login, with an empty password, which the device refuses.
    EXPECT_EQ(Restart(nullptr), DEV_RC_WRONG_PASSWORD) << "no password given: the login sends \"\"";
    ASSERT_FALSE(dev_->requests7085().empty());
    EXPECT_EQ(dev_->requests7085().back().password, "");
    ExpectAllClosed();

    dev_->ClearLog();
    EXPECT_EQ(Restart(), 0);
    const auto log = dev_->log();
    // Exactly three frames: the first fixed frame, 30405 with sequence 1, and the restart request
    // 30002.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(zvsim::Hex(log[0].bytes), "44 41 43 3F 00 01 07 00 00 00 8C 77 00 34 0E");
    EXPECT_EQ(Fc(log[1]), 30405);
    EXPECT_EQ(log[1].bytes[8], 1) << "sequence 1";
    EXPECT_EQ(Fc(log[2]), 30002);
    EXPECT_EQ(dev_->requests7085().back().password, kPwd);
    // A plain restart returns without waiting for the device to come back.
    EXPECT_TRUE(g_pauses.empty()) << "no wait for the device";
    EXPECT_TRUE(dev_->WaitReboots(1, 2000));
    ExpectAllClosed();
}

TEST_F(Workers7085, PasswordChangeLogsInWithTheNewPassword) {
    EXPECT_EQ(SetPassword("ab1!x"), 0);
    // First the 3000 pause after the restart, then 10000 once the device answers again, then two
    // 1000 pauses.
    EXPECT_EQ(g_pauses, (std::vector<u32>{3000, 10000, 1000, 1000}));
    EXPECT_EQ(dev_->password7085(), "ab1!x");
    const auto req = dev_->requests7085();
    ASSERT_EQ(req.size(), 3u);
    // The requests are a login with the old password, a kind-5 request, and a login with the new
    // password.
    EXPECT_EQ(req[0].kind, 1);
    EXPECT_EQ(req[0].password, kPwd);
    EXPECT_EQ(req[1].kind, 5);
    EXPECT_EQ(req[2].kind, 1);
    EXPECT_EQ(req[2].password, "ab1!x");
    EXPECT_EQ(dev_->reboots(), 1);
    ExpectAllClosed();
}

TEST_F(Workers7085, FirmwareUpload) {
    const std::string fw = Firmware();
    EXPECT_EQ(Upgrade(fw), 0);
    // One pause fewer than for a password change.
    EXPECT_EQ(g_pauses, (std::vector<u32>{3000, 10000, 1000}));
    EXPECT_EQ(dev_->file(RtuController::k7085Firmware), ReadFile(fw));
    const auto reqs = dev_->file_requests();
    ASSERT_FALSE(reqs.empty());
    for (const auto& q : reqs) {
        // Uploads send flag 0 and an empty name; exports send flag 1.
        EXPECT_EQ(q.flag, 0) << q.fc;
        EXPECT_EQ(q.name, "");
    }
    EXPECT_EQ(dev_->client_type(), 0);
    ExpectAllClosed();
}

// A refused device is probed once a second (the pacing pauses), 100 times
// for firmware and 30 times otherwise.
TEST_F(Workers7085, ProbesAfterTheRestart) {
    const std::string fw = Firmware();
    struct Case {
        const char* what;
        std::function<int()> run;
        size_t probes;
        int want;
    };
    const std::string cfg = Path("cfg.ini");
    WriteFile(cfg, Random(700, 3));
    const Case cases[] = {
        {"firmware", [&] { return Upgrade(fw); }, 100, -107},
        {"import", [&] { return Import(cfg); }, 30, -107},
        {"password", [&] { return SetPassword("ab1!x"); }, 30, -107},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Up and the password reset undo what the previous case left behind.
        dev_->Up();
        dev_->Set7085Password(kPwd);
        // Without the reboot hook the device never comes back, so every probe is refused and the
        // worker gives up with -107.
        Device(Rtu7085Device{}, false);
        g_pauses.clear();
        EXPECT_EQ(c.run(), c.want);
        ASSERT_EQ(g_pauses.size(), c.probes);
        // The first pause is the 3000 after the restart; each pacing pause lies in (900, 1000], so
        // a pause may be shortened by time already spent in the probe.
        EXPECT_EQ(g_pauses[0], 3000u);
        for (size_t i = 1; i < g_pauses.size(); ++i) {
            EXPECT_GT(g_pauses[i], 900u) << i;
            EXPECT_LE(g_pauses[i], 1000u) << i;
        }
        ExpectAllClosed();
    }

    // Back after the fifth pacing pause.
    dev_->Up();
    dev_->Set7085Password(kPwd);
    Device(Rtu7085Device{}, false);
    g_pauses.clear();
    // The device comes up at the sixth pause, the fifth pacing one. The eight pauses are then
    // 3000, five pacing pauses, 10000 at index 6, and one 1000 poll pause.
    g_on_pause = [this](size_t n) {
        if (n == 6) dev_->Up();
    };
    EXPECT_EQ(Upgrade(fw), 0);
    ASSERT_EQ(g_pauses.size(), 8u);
    EXPECT_EQ(g_pauses[6], 10000u);
}

TEST_F(Workers7085, ImportFlags) {
    const std::string cfg = Path("cfg.ini");
    WriteFile(cfg, Random(3000, 5));
    EXPECT_EQ(Import(cfg), 0);
    // DEV_OPT_REBOOT alone gives import flag 5 on the device.
    EXPECT_EQ(dev_->import_flag7085(), 5);
    EXPECT_EQ(dev_->file(RtuController::k7085Config), ReadFile(cfg));
    EXPECT_EQ(g_pauses, (std::vector<u32>{3000, 10000, 1000}));

    WriteFile(cfg, Random(3000, 6));
    g_pauses.clear();
    // The first import used up the reboot hook, so Device arms it again for the second import.
    Device(Rtu7085Device{});
    EXPECT_EQ(Import(cfg, DEV_OPT_REBOOT | DEV_OPT_KEEP_NET), 0);
    // Adding DEV_OPT_KEEP_NET gives import flag 10.
    EXPECT_EQ(dev_->import_flag7085(), 10);
    EXPECT_EQ(dev_->file(RtuController::k7085Config), ReadFile(cfg));
    ExpectAllClosed();
}

TEST_F(Workers7085, ExportWritesTheConfiguration) {
    // 65553 bytes, not a multiple of 64 KiB.
    const Bytes content = Random(64 * 1024 + 17, 9);
    dev_->SetFile(RtuController::k7085Config, content);
    const std::string out = Path("out.ini");
    WriteFile(out, Random(100, 1));  // an earlier export is no resume prefix
    EXPECT_EQ(Export(out), 0);
    EXPECT_EQ(ReadFile(out), content);
    for (const auto& q : dev_->file_requests()) {
        EXPECT_EQ(q.flag, 1);
        EXPECT_EQ(q.name, "");
        if (q.fc == 30202) {
            EXPECT_EQ(q.value, 0u) << "30202 asks with length 0";
        }
    }
    EXPECT_EQ(dev_->reboots(), 0);
    ExpectAllClosed();
}

// Status polls after the reboot: a pause follows every poll but the 33rd.
TEST_F(Workers7085, StatusPolls) {
    const std::string fw = Firmware(2000);
    const std::string cfg = Path("cfg.ini");
    WriteFile(cfg, Random(500, 2));
    // 32 polls answered 0x31, then 0x32 on the 33rd.
    std::vector<uint8_t> late(32, 0x31);
    late.push_back(0x32);
    struct Case {
        const char* what;
        std::vector<uint8_t> statuses;
        size_t polls;
        int firmware, import, password;
    };
    const Case cases[] = {
        {"0x31 for ever", {0x31}, 33, -7, -6, -199},
        {"0x33", {0x33}, 1, -7, -6, -199},
        {"0x32 on the 33rd poll", late, 33, -7, -6, -199},
        {"0x32 on the 2nd poll", {0x31, 0x32}, 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        for (int op = 0; op < 3; ++op) {
            SCOPED_TRACE(std::string(c.what) + " op " + std::to_string(op));
            Rtu7085Device d;
            d.statuses = c.statuses;
            Device(d);
            dev_->Set7085Password(kPwd);
            dev_->ClearLog();
            g_pauses.clear();
            int got = 0, want = 0;
            // The restart pause and the 10000 come before the polls; a password change has one
            // pause more before them.
            size_t before_polls = 2;
            if (op == 0) got = Upgrade(fw), want = c.firmware;
            if (op == 1) got = Import(cfg), want = c.import;
            if (op == 2) got = SetPassword("ab1!x"), want = c.password, before_polls = 3;
            EXPECT_EQ(got, want);
            EXPECT_EQ(Count(30004), c.polls);
            const std::vector<u32> polls = PollPauses(before_polls);
            // 33 polls give 32 pauses, because none follows the 33rd; otherwise there is one 1000
            // pause per poll.
            EXPECT_EQ(polls, std::vector<u32>(c.polls == 33 ? 32 : c.polls, 1000));
            ExpectAllClosed();
        }
    }
}

TEST_F(Workers7085, Failures) {
    const std::string fw = Firmware(3000);
    const std::string cfg = Path("cfg.ini");
    WriteFile(cfg, Random(3000, 4));
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::function<int()> run;
        int want;
    };
    // The device goes down now and has no reboot hook; with search_goes_silent false, no responder
    // is passed.
    auto down = [this](Rtu7085Device::Down how) {
        Rtu7085Device d;
        d.how = how;
        Device(d, false, false);
        dev_->GoDown();
    };
    const Case cases[] = {
        {"refused", [&] { down(Rtu7085Device::kRefused); }, [&] { return Restart(); }, -107},
        {"connect time-out", [&] { down(Rtu7085Device::kNoAccept); }, [&] { return Restart(); }, -5},
        {"wrong login", [] {}, [&] { return Restart("wrong1!"); }, -2},
        {"undecipherable login reply",
         [&] { dev_->Set7085Reply(zvsim::Rtu7085Reply{zvsim::Rtu7085Reply::kUndecipherable}); },
         [&] { return Restart(); }, -142},
        {"client type word, restart", [&] { dev_->SetWord(30604, 0x1234); }, [&] { return Restart(); }, -199},
        {"client type word, firmware", [&] { dev_->SetWord(30604, 0x1234); }, [&] { return Upgrade(fw); }, -7},
        {"upload word, firmware",
         [&] { dev_->SetFileFault(zvsim::RtuFileFault{zvsim::RtuFileFault::kChunkWord, 0x1234, 1, 1}); },
         [&] { return Upgrade(fw); }, -7},
        {"upload word, import",
         [&] { dev_->SetFileFault(zvsim::RtuFileFault{zvsim::RtuFileFault::kChunkWord, 0x1234, 1, 1}); },
         [&] { return Import(cfg); }, -6},
        {"upload reply of the wrong sequence",
         [&] { dev_->AddFault(zvsim::RtuFault{zvsim::RtuFault::kWrongSequence, 30203}); },
         [&] { return Upgrade(fw); }, -108},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every fault from the previous case is cleared and the device is brought back, so each
        // case starts from the default device.
        dev_->Up();
        dev_->ClearScripts();
        dev_->Set7085Reply(zvsim::Rtu7085Reply{});
        dev_->SetFileFault(zvsim::RtuFileFault{});
        Device(Rtu7085Device{});
        c.arrange();
        EXPECT_EQ(c.run(), c.want);
        ExpectAllClosed();
    }
    dev_->Up();
    dev_->ClearScripts();
    Device(Rtu7085Device{});

    // A status word on the set-account: no restart.
    for (uint16_t word = 0x8113; word <= 0x8116; ++word) {
        dev_->ClearLog();
        zvsim::Rtu7085Reply reply{zvsim::Rtu7085Reply::kWord, word};
        reply.only_kind = 5;
        dev_->Set7085Reply(reply);
        EXPECT_EQ(SetPassword("ab1!x"), -146 - (word - 0x8113)) << word;
        // No 30002 restart request is sent, and the device keeps the old password.
        EXPECT_EQ(Count(30002), 0u);
        EXPECT_EQ(dev_->password7085(), kPwd);
    }
    dev_->Set7085Reply(zvsim::Rtu7085Reply{});

    // A missing file: -4 without a connection.
    const int accepted = dev_->accepted();
    EXPECT_EQ(Upgrade(Path("missing.bin")), DEV_RC_FILE);
    EXPECT_EQ(Import(Path("missing.ini")), DEV_RC_FILE);
    EXPECT_EQ(dev_->accepted(), accepted);

    // A restart that fails after the set-account leaves the new password.
    dev_->SetWord(30002, 0x1234);
    EXPECT_NE(SetPassword("ab1!x"), 0);
    EXPECT_EQ(dev_->password7085(), "ab1!x");
    ExpectAllClosed();
}

// The RTU password rules; every refusal comes before any search.
TEST_F(Workers7085, PasswordRules) {
    // A 17-character old password, one more than the limit.
    const std::string seventeen(17, 'a');
    struct Case {
        const char* new_pwd;
        int want;
    } const cases[] = {
        {"ab12", -11}, {"abc!", -11}, {"a1!", -11}, {"ab1! x", -11}, {"ab1!xxxxxxxxxxxx", 0 /* accepted */},
        {"ab1!xxxxxxxxxxxxx", -8},
    };
    for (const Case& c : cases) {
        if (c.want == 0) {
            EXPECT_EQ(new_pwd_check(c.new_pwd), 0) << c.new_pwd;
            continue;
        }
        EXPECT_EQ(SetPassword(c.new_pwd), c.want) << c.new_pwd;
    }
    EXPECT_EQ(new_pwd_check("ab1!"), 0);
    // Each of these characters, appended to the valid "ab1!", gives -11.
    for (char f : std::string(". ()[]{}/\\'\"@;:")) {
        const std::string p = std::string("ab1!") + f;
        EXPECT_EQ(SetPassword(p.c_str()), -11) << p;
    }
    // The new password is refused too, but the too-long old one is the reported error, so the old
    // password is checked first.
    EXPECT_EQ(SetPassword("ab12", seventeen.c_str()), DEV_RC_PASSWORD_TOO_LONG);
    EXPECT_TRUE(udp_->Log().empty()) << "no search";
    // No connection was accepted during any of the refusals above.
    EXPECT_EQ(dev_->accepted(), 0);

    // Without the password flag the old password is not checked: the login sends "".
    dev_->Set7085Password("");
    // With flags 0 the 17-character old password argument is ignored, and the login with ""
    // matches the device's empty password.
    dev_op_stru op = Op(0, nullptr);
    EXPECT_EQ(dev_set_passwd(&op, "", "ab1!x", seventeen.c_str(), 1), 0);
    EXPECT_EQ(dev_->password7085(), "ab1!x");
}

}  // namespace
