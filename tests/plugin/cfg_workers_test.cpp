// Configuration export, import and restart through the entry points, against
// a simulated K8K device on port 502 (run in a private network namespace).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cfg_device.h"
#include "common/dir_entries.h"
#include "common/test_helpers.h"
#include "op_record.h"
#include "peers/peers.h"
#include "sim/udp_responder.h"
#include "zvio_plugin.h"

using plugintest::Ip;
using zvsim::Bytes;

namespace {

const char* const kPassword = "cfg-pass-16chars";
// A whole restart frame without its two-byte transaction id. Restart compares it with a 12-byte
// frame from byte 2 on, and Restarts drops its first four bytes to match the shape that Pdus
// returns.
const Bytes kRestart = {0x00, 0x00, 0x00, 0x06, 0x01, 0x6C, 0x00, 0x01, 0xFF, 0x00};

std::string Addr(int n) { return "127.0.0." + std::to_string(n); }

Bytes ReadFile(const std::string& path) {
    const std::string text = zvtest::read_file(path);
    return Bytes(text.begin(), text.end());
}

void WriteFile(const std::string& path, const Bytes& data) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), long(data.size()));
}

// Seeded, so a failing size reproduces the same content on every run.
Bytes Random(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    if (n > 10) b[n / 2] = 0;  // NUL bytes travel too
    return b;
}

// Frames from byte 6 on (unit, fc, ...), the transaction id left out.
std::vector<Bytes> Pdus(const zvsim::TcpDevice& dev) {
    // Frames of six bytes or fewer carry no PDU and are skipped.
    std::vector<Bytes> v;
    for (const auto& f : dev.log())
        if (f.bytes.size() > 6) v.emplace_back(f.bytes.begin() + 6, f.bytes.end());
    return v;
}

bool StartsWith(const Bytes& b, const Bytes& prefix) {
    return b.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), b.begin());
}

class CfgWorkers : public ::testing::Test {
protected:
    // The library is set up once for the whole suite, not once per test.
    static void SetUpTestSuite() { ASSERT_EQ(dev_lib_init(), 0); }
    static void TearDownTestSuite() { dev_lib_exit(); }

    void SetUp() override {
        static int next = 10;
        addr_ = Addr(next++);
        device_ = std::make_unique<zvsim::TcpDevice>(addr_, 502);
        zvsim::K8kConfig cfg;
        cfg.id = 0x8385;
        // With login on, CfgKind hands configuration requests to the K8K kind until the connection
        // has logged in, here with kPassword.
        cfg.login = true;
        cfg.password = kPassword;
        kind_ = cfgsim::ConfigureCfgDevice(*device_, cfg);
        std::string err;
        // Port 502 needs bind privilege. The check comes before Start, so an unprivileged run is
        // skipped rather than failed.
        zvtest::SkipWithoutBindPrivilege(addr_, 502);
        ASSERT_TRUE(device_->Start(&err)) << err;
        // On the same address, port-4800 probes get a 116-byte record that names addr_ as its IP.
        udp_ = std::make_unique<zvsim::UdpResponder>(addr_);
        ASSERT_TRUE(udp_->Start(&err)) << err;
        zvsim::Rec116 r;
        r.ip = addr_;
        r.firmware = 0x0100;
        udp_->SetAnswer(4800, {Record116(r)});
        char tmpl[] = "/tmp/zvio_cfg_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    // Removes the per-test directory and every file written into it.
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    dev_op_stru Op(uint64_t flags, const char* pwd = kPassword) { return plugintest::MakeOp(addr_, flags, pwd); }
    int Export(const std::string& path, const char* pwd = kPassword) {
        dev_op_stru op = Op(0, pwd);
        return dev_export(&op, path.c_str(), 1);
    }
    // DEV_OPT_REBOOT is the default, so each import in ImportBlocks is followed by one restart
    // frame.
    int Import(const std::string& path, uint64_t flags = DEV_OPT_REBOOT, const char* pwd = kPassword) {
        dev_op_stru op = Op(flags, pwd);
        return dev_import(&op, path.c_str(), 1);
    }
    size_t Restarts() {
        size_t n = 0;
        // kRestart.begin() + 4 skips the protocol id and length, which leaves unit, function code
        // and data, as Pdus gives them.
        for (const Bytes& p : Pdus(*device_))
            if (p == Bytes(kRestart.begin() + 4, kRestart.end())) ++n;
        return n;
    }
    std::vector<std::string> DirEntries() { return zvtest::DirEntries(dir_); }

    std::string addr_, dir_;
    std::unique_ptr<zvsim::TcpDevice> device_;
    std::shared_ptr<cfgsim::CfgKind> kind_;
    std::unique_ptr<zvsim::UdpResponder> udp_;
};

}  // namespace

TEST_F(CfgWorkers, ExportSizes) {
    // The block reads: `full` of 115 registers, then one of `last` (0: none).
    struct Case {
        // Each block read carries 230 bytes. full is size / 230, and last is the remainder in
        // registers, rounded up. For example, 65535 gives 284 full reads (65320 bytes), then 215
        // bytes left, which is 108 registers.
        size_t size;
        size_t full;
        uint8_t last;
    } const cases[] = {
        {0, 0, 0}, {1, 0, 1}, {229, 0, 115}, {230, 1, 0}, {231, 1, 1}, {65535, 284, 108},
    };
    for (const Case& c : cases) {
        const size_t size = c.size;
        Bytes content = Random(size, unsigned(size));
        kind_->SetContent(content);
        device_->ClearLog();
        std::string path = dir_ + "/export_" + std::to_string(size) + ".cfg";
        ASSERT_EQ(Export(path), 0) << size;
        // The written file must equal the stored content byte for byte.
        EXPECT_EQ(ReadFile(path), content) << size;
        // The length read, the blocks, then the end marker.
        std::vector<Bytes> pdus = Pdus(*device_);
        // Skips ahead to the length read (function 0x67, register 0x8080, one register); frames
        // before it are not checked.
        size_t i = 0;
        while (i < pdus.size() && !StartsWith(pdus[i], {0x01, 0x67, 0x80, 0x80, 0x00, 0x01})) ++i;
        ASSERT_LT(i, pdus.size()) << size;
        std::vector<Bytes> want(c.full, Bytes{0x01, 0x67, 0x80, 0x81, 0x00, 115});
        if (c.last != 0) want.push_back(Bytes{0x01, 0x67, 0x80, 0x81, 0x00, c.last});
        // The export end: a single write of 0 to 0x80F4.
        want.push_back(Bytes{0x01, 0x6A, 0x80, 0xF4, 0x00, 0x00});
        EXPECT_EQ(std::vector<Bytes>(pdus.begin() + long(i) + 1, pdus.end()), want) << size;
    }
    // Exports alone never send a restart frame.
    EXPECT_EQ(Restarts(), 0u);

    // A file name of 250 characters (a relative path within the 255 allowed).
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The working directory is restored before any assertion on the result, so a failed check
    // cannot leave the process inside the directory that TearDown deletes.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    const std::string name(250, 'e');
    Bytes content = Random(300, 3);
    kind_->SetContent(content);
    int r = Export(name);
    // Read back before chdir, since name is relative to dir_.
    Bytes got = ReadFile(name);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(got, content);
}

TEST_F(CfgWorkers, ImportBlocks) {
    // Blocks are written 230 bytes at a time, so count is size / 230 rounded up (65535 gives 284
    // full blocks and one of 215 bytes). A lone last byte goes as a single write, as with 231. A
    // longer tail goes as a multiple write: 300 leaves 35 registers of 70 bytes, and 229 becomes
    // 115 registers with one pad byte.
    struct Case {
        size_t size;
        size_t count;               // block writes
        std::vector<Bytes> blocks;  // the first block frames, up to their data
    } const cases[] = {
        {230, 1, {{0x01, 0x74, 0x80, 0x0C, 0x00, 0x73, 0xE6}}},
        {231, 2, {{0x01, 0x74, 0x80, 0x0C, 0x00, 0x73, 0xE6}, {0x01, 0x6A, 0x80, 0x0C}}},
        {229, 1, {{0x01, 0x74, 0x80, 0x0C, 0x00, 0x73, 0xE6}}},
        {300, 2, {{0x01, 0x74, 0x80, 0x0C, 0x00, 0x73, 0xE6}, {0x01, 0x74, 0x80, 0x0C, 0x00, 0x23, 0x46}}},
        {65535, 285, {}},
    };
    for (const Case& c : cases) {
        Bytes content = Random(c.size, unsigned(c.size) + 7);
        std::string path = dir_ + "/import.cfg";
        WriteFile(path, content);
        device_->ClearLog();
        // Commits pile up on kind_ across cases, so only the one added by this import is checked.
        size_t commits = kind_->commits().size();
        ASSERT_EQ(Import(path), 0) << c.size;
        auto all = kind_->commits();
        ASSERT_EQ(all.size(), commits + 1) << c.size;
        // The length reaches the device low byte first in the register value, as the frame check
        // below shows, and CfgKind's swap turns it back into the size.
        EXPECT_EQ(all.back().announced, c.size);
        EXPECT_EQ(all.back().received, c.size + c.size % 2) << "one pad byte at most";
        EXPECT_EQ(all.back().content, content) << c.size;

        std::vector<Bytes> pdus = Pdus(*device_);
        size_t i = 0;
        while (i < pdus.size() && !StartsWith(pdus[i], {0x01, 0x6A, 0x80, 0x0B})) ++i;
        ASSERT_LT(i, pdus.size());
        EXPECT_EQ(pdus[i], (Bytes{0x01, 0x6A, 0x80, 0x0B, uint8_t(c.size), uint8_t(c.size >> 8)})) << c.size;
        for (size_t b = 0; b < c.blocks.size(); ++b) {
            ASSERT_LT(i + 1 + b, pdus.size());
            EXPECT_TRUE(StartsWith(pdus[i + 1 + b], c.blocks[b])) << c.size << " block " << b;
        }
        if (c.size == 231) {
            // For 231 bytes, one 230-byte block is followed by the last byte as a single write,
            // with a zero pad after it.
            EXPECT_EQ(pdus[i + 2], (Bytes{0x01, 0x6A, 0x80, 0x0C, content[230], 0x00})) << "byte and pad";
        }
        const size_t blocks = c.count;
        // The end marker comes directly after the count block writes.
        ASSERT_LT(i + blocks + 1, pdus.size());
        EXPECT_EQ(pdus[i + blocks + 1], (Bytes{0x01, 0x6A, 0x80, 0x7F, 0x00, 0x00}));
        // ClearLog at the start of each case makes this restart count apply to one import only.
        EXPECT_EQ(Restarts(), 1u) << "restart after the import";
        // The restart follows the end of the import after a pause of 500 ms.
        auto log = device_->log();
        // Matches a whole frame: its length must be the PDU plus the six header bytes.
        auto is = [&](const zvsim::Frame& f, const Bytes& pdu) {
            return f.bytes.size() == pdu.size() + 6 && std::equal(pdu.begin(), pdu.end(), f.bytes.begin() + 6);
        };
        auto end = std::find_if(log.begin(), log.end(), [&](const auto& f) { return is(f, {0x01, 0x6A, 0x80, 0x7F, 0x00, 0x00}); });
        auto restart = std::find_if(log.begin(), log.end(), [&](const auto& f) { return is(f, Bytes(kRestart.begin() + 4, kRestart.end())); });
        ASSERT_TRUE(end != log.end() && restart != log.end()) << c.size;
        // Allows 10 ms below the 500 ms pause between the end marker and the restart.
        EXPECT_GE(restart->time - end->time, std::chrono::milliseconds(490)) << c.size;
    }
}

TEST_F(CfgWorkers, KeepNetworkSettings) {
    // The key appears twice, so the check can show that DEV_OPT_KEEP_NET rewrites only its first
    // value.
    std::string text = "A=1\nNET_CONFIG_OVERWRITE=1\nB=2\nNET_CONFIG_OVERWRITE=1\n";
    std::string path = dir_ + "/net.cfg";
    WriteFile(path, Bytes(text.begin(), text.end()));
    ASSERT_EQ(Import(path, DEV_OPT_REBOOT | DEV_OPT_KEEP_NET), 0);
    std::string want = "A=1\nNET_CONFIG_OVERWRITE=0\nB=2\nNET_CONFIG_OVERWRITE=1\n";
    EXPECT_EQ(kind_->commits().back().content, Bytes(want.begin(), want.end())) << "first occurrence only";
    ASSERT_EQ(Import(path, DEV_OPT_REBOOT), 0);
    EXPECT_EQ(kind_->commits().back().content, Bytes(text.begin(), text.end())) << "unchanged without the flag";
    std::string ending = "X=1\nNET_CONFIG_OVERWRITE=";
    WriteFile(path, Bytes(ending.begin(), ending.end()));
    ASSERT_EQ(Import(path, DEV_OPT_REBOOT | DEV_OPT_KEEP_NET), 0);
    EXPECT_EQ(kind_->commits().back().content, Bytes(ending.begin(), ending.end())) << "a key at the end is sent unchanged";
}

TEST_F(CfgWorkers, Restart) {
    dev_op_stru op = Op(0);
    ASSERT_EQ(dev_restart(&op, 1), 0);
    // Waits for at least two frames before the last logged frame is compared with kRestart.
    ASSERT_TRUE(device_->WaitForFrames(2, 5000));
    auto log = device_->log();
    const Bytes& last = log.back().bytes;
    ASSERT_EQ(last.size(), 12u);
    EXPECT_EQ(Bytes(last.begin() + 2, last.end()), kRestart);
}

TEST_F(CfgWorkers, Failures) {
    std::string good = dir_ + "/good.cfg";
    WriteFile(good, Random(500, 1));

    // A refused block: -6, and the restart still follows.
    device_->AddFault(zvsim::Rule::Make(zvsim::Rule::kException).Fc(116).Address(0x800C).Param(3));
    device_->ClearLog();
    // The fault answers function 116 at 0x800C with exception 3, so the first multi-register block
    // write is refused.
    EXPECT_EQ(Import(good), DEV_RC_BAD_CFG_FILE);
    EXPECT_EQ(Restarts(), 1u) << "restart after a failed import";

    // Empty and 65536-byte files never write the length.
    for (size_t size : {size_t(0), size_t(65536)}) {
        std::string path = dir_ + "/size.cfg";
        // Neither size is sent: 0 has no content, and 65536 does not fit the 16-bit length
        // register.
        WriteFile(path, Bytes(size, 'c'));
        device_->ClearLog();
        EXPECT_EQ(Import(path), DEV_RC_BAD_CFG_FILE) << size;
        for (const Bytes& p : Pdus(*device_)) EXPECT_FALSE(StartsWith(p, {0x01, 0x6A, 0x80, 0x0B})) << size;
    }
    EXPECT_EQ(Import(dir_ + "/missing.cfg"), DEV_RC_FILE);

    // A wrong password: -2 from all three workers.
    EXPECT_EQ(Import(good, DEV_OPT_REBOOT, "wrong"), DEV_RC_WRONG_PASSWORD);
    EXPECT_EQ(Export(dir_ + "/x.cfg", "wrong"), DEV_RC_WRONG_PASSWORD);
    dev_op_stru op = Op(0, "wrong");
    EXPECT_EQ(dev_restart(&op, 1), DEV_RC_WRONG_PASSWORD);
}

// An earlier export survives, byte for byte, every export that fails, and no
// temporary file stays beside it; a successful export replaces it.
TEST_F(CfgWorkers, ExportKeepsOldFile) {
    const std::string out = dir_ + "/old.cfg";
    const Bytes old = Random(300, 3);
    kind_->SetContent(Random(1000, 2));
    struct Case {
        const char* what;
        const char* password;
        std::vector<zvsim::Rule> faults;
        int want;
    };
    // The close and silence faults target the export block reads (103 at 0x8081), so the transfer
    // has already begun when they hit. A closed connection gives -109, and silence gives
    // DEV_RC_TIMEOUT.
    const Case cases[] = {
        {"wrong password", "wrong", {}, DEV_RC_WRONG_PASSWORD},
        {"the device closes mid-transfer", kPassword,
         {zvsim::Rule::Make(zvsim::Rule::kCloseAfter).Fc(103).Address(0x8081)}, -109},
        {"the device stops answering mid-transfer", kPassword,
         {zvsim::Rule::Make(zvsim::Rule::kSilence).Fc(103).Address(0x8081).Times(0)}, DEV_RC_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The old file is rewritten before each case, so every case starts from the same 300
        // bytes.
        WriteFile(out, old);
        device_->ClearFaults();
        for (const zvsim::Rule& r : c.faults) device_->AddFault(r);
        EXPECT_EQ(Export(out, c.password), c.want);
        EXPECT_EQ(ReadFile(out), old);
        EXPECT_EQ(DirEntries(), std::vector<std::string>{"old.cfg"});
    }
    device_->ClearFaults();
    EXPECT_EQ(Export(out), 0);
    // A successful export holds exactly what the device stores, replacing the old bytes.
    EXPECT_EQ(ReadFile(out), kind_->content());
    EXPECT_EQ(DirEntries(), std::vector<std::string>{"old.cfg"});

    // A name that cannot be replaced gives -4 before the device is asked.
    const std::string folder = dir_ + "/folder.cfg";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    device_->ClearLog();
    // The count of accepted connections before the two bad names; it must not grow, and no frame
    // may be logged.
    const int connections = device_->accepted();
    EXPECT_EQ(Export(folder), DEV_RC_FILE);
    // A path inside a directory that does not exist is refused in the same way.
    EXPECT_EQ(Export(dir_ + "/missing/x.cfg"), DEV_RC_FILE);
    EXPECT_TRUE(device_->log().empty());
    EXPECT_EQ(device_->accepted(), connections);
}

// An independent peer: a libmodbus server knows no login and no private
// function codes, so it answers them with exception 1.
TEST_F(CfgWorkers, LibmodbusPeer) {
    const std::string addr = Addr(99);
    zvpeers::Mbpeer::Options opt;
    opt.addr = addr;
    opt.port = 502;
    opt.extra = {"--set", "input", "0x1002", "0x8385"};
    zvpeers::Mbpeer peer(opt);
    std::string err;
    ASSERT_TRUE(peer.Start(&err)) << err;
    zvsim::UdpResponder udp(addr);
    ASSERT_TRUE(udp.Start(&err)) << err;
    zvsim::Rec116 r;
    r.ip = addr;
    r.firmware = 0x0100;
    // As in SetUp, port-4800 probes get a record naming the peer's address.
    udp.SetAnswer(4800, {Record116(r)});

    dev_op_stru op = plugintest::MakeOp(addr, 0);
    // Restart and export both return -100 when the peer refuses their requests.
    EXPECT_EQ(dev_restart(&op, 1), -100);
    std::string out = dir_ + "/peer.cfg";
    EXPECT_EQ(dev_export(&op, out.c_str(), 1), -100);
    // A failed export must not leave a file at the output path.
    EXPECT_NE(access(out.c_str(), F_OK), 0) << "no file after a failed export";
    EXPECT_TRUE(peer.WaitForRequests(2, 5000)) << "its request log is read from the peer's output, so it may lag";
}
