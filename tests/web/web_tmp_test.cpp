// The workers' temporary files: one private directory under TMPDIR, gone
// after every run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugin/web_workers.h"
#include "zvio_plugin.h"
#include "web/web_fixture.h"

namespace fs = std::filesystem;
using zvsim::HttpDevice;
using zvsim::HttpDeviceConfig;
using zvsim::HttpTokenMode;

namespace {

const char kAddress[] = "127.0.0.40";

class WebTmp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty());
        tmp_ = scratch_.file("tmp");
        ASSERT_TRUE(fs::create_directory(tmp_));
        ASSERT_EQ(setenv("TMPDIR", tmp_.c_str(), 1), 0);
        cfg_.address = kAddress;
        cfg_.password = "pw";
        cfg_.token_mode = HttpTokenMode::HomeAnd07;
        restart_device();
    }
    // A fresh device with the password "pw".
    void restart_device() {
        dev_.reset();
        dev_ = std::make_unique<HttpDevice>(cfg_);
        webtest::start_or_skip(*dev_, cfg_);
    }
    void TearDown() override { unsetenv("TMPDIR"); }

    int change(const char* old_pwd, const char* new_pwd, int seconds = 5) {
        zv::WebJob job;
        job.address = kAddress;
        job.password = old_pwd;
        job.new_password = new_pwd;
        job.seconds = seconds;
        return zv::WebChangePassword(job);
    }
    int upgrade(const char* password, const std::string& image, int seconds = 5) {
        zv::WebJob job;
        job.address = kAddress;
        job.password = password;
        job.fw_path = image.c_str();
        job.seconds = seconds;
        return zv::WebUpgradeFirmware(job);
    }
    std::vector<std::string> entries(const std::string& dir) const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        return out;
    }

    webtest::ScratchDir scratch_;  // the test's own files, outside TMPDIR
    std::string tmp_;
    HttpDeviceConfig cfg_;
    std::unique_ptr<HttpDevice> dev_;
};

TEST_F(WebTmp, CookieJarLiesInAPrivateDirectoryThatGoesAway) {
    // Seen from the password page's and the upload's handlers, while the
    // worker runs.
    int dirs = 0;
    mode_t mode = 0;
    bool jar = false;
    dev_->on_request([&](const zvsim::HttpLogEntry& e) {
        if (e.path != "/07.htm" && e.path != "/06_4_1.htm") return;
        dirs = 0;
        mode = 0;
        jar = false;
        for (const auto& d : fs::directory_iterator(tmp_)) {
            struct stat st;
            if (lstat(d.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
            ++dirs;
            mode = st.st_mode & 07777;
            jar = fs::is_regular_file(d.path() / "ZVIO_cookie.txt");
        }
    });
    ASSERT_EQ(change("pw", "new1"), 0);
    EXPECT_EQ(dirs, 1);
    EXPECT_EQ(mode, 0700u);
    EXPECT_TRUE(jar);
    EXPECT_TRUE(entries(tmp_).empty());

    // A failing run leaves nothing either.
    EXPECT_EQ(change("wrong", "new2"), -2);
    EXPECT_TRUE(entries(tmp_).empty());

    // The firmware upload keeps its files the same way.
    const std::string image = scratch_.file("fw.bin");
    ASSERT_TRUE(webtest::write_private(image, "image"));
    EXPECT_EQ(upgrade("new1", image), 0);
    EXPECT_EQ(dirs, 1);
    EXPECT_EQ(mode, 0700u);
    EXPECT_TRUE(jar);
    EXPECT_TRUE(entries(tmp_).empty());
    EXPECT_EQ(upgrade("wrong", image), -2);
    EXPECT_TRUE(entries(tmp_).empty());
}

TEST_F(WebTmp, PlantedSymlinkLeavesTheVictimUntouched) {
    const std::string victim = scratch_.file("victim.txt");
    ASSERT_TRUE(webtest::write_private(victim, "precious"));
    for (const char* name : {"ZVIO_HomePage.htm", "ZVIO_cookie.txt", "ZVIO_password.htm"})
        ASSERT_EQ(symlink(victim.c_str(), (tmp_ + "/" + name).c_str()), 0);
    ASSERT_EQ(change("pw", "new1"), 0);
    EXPECT_EQ(webtest::read_file(victim), "precious");
    EXPECT_EQ(entries(tmp_).size(), 3u);  // the planted links only
}

TEST_F(WebTmp, DirectoryThatCannotBeMadeGivesFileError) {
    // 254 characters still work; 255 are refused before any request.
    std::string dir254 = tmp_ + "/";
    dir254 += std::string(254 - dir254.size(), 'd');
    ASSERT_EQ(dir254.size(), 254u);
    ASSERT_TRUE(fs::create_directory(dir254));
    ASSERT_EQ(setenv("TMPDIR", dir254.c_str(), 1), 0);
    EXPECT_EQ(change("pw", "new1"), 0);
    EXPECT_TRUE(entries(dir254).empty());

    const size_t before = dev_->log().size();
    const std::string dir255 = dir254 + "e";
    ASSERT_TRUE(fs::create_directory(dir255));
    ASSERT_EQ(setenv("TMPDIR", dir255.c_str(), 1), 0);
    EXPECT_EQ(change("new1", "new2"), -4);

    ASSERT_EQ(setenv("TMPDIR", (tmp_ + "/missing").c_str(), 1), 0);
    EXPECT_EQ(change("new1", "new2"), -4);
    const std::string image = scratch_.file("fw.bin");
    ASSERT_TRUE(webtest::write_private(image, "image"));
    EXPECT_EQ(upgrade("new1", image), -4);
    EXPECT_EQ(dev_->log().size(), before);
    EXPECT_EQ(dev_->password(), "new1");
}

// Bytes in the files below dir; files that go while it counts are skipped.
std::uintmax_t tree_size(const std::string& dir) {
    std::uintmax_t total = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code size_ec;
        const std::uintmax_t n = fs::file_size(it->path(), size_ec);
        if (!size_ec) total += n;
    }
    return total;
}

// An answer larger than anything a page needs stops its transfer, and the
// worker ends at once as for an unexpected answer, whatever the page and
// whatever the cut content would have shown: a body past 1 MiB (400 MiB
// announced by its length, or chunks without end), headers past 64 KiB, or
// one header line without end. Each ends long before the transfer
// time-out, the answer files never grow past 1 MiB of body and 64 KiB of
// header (with room for the small pages before), nothing stays in TMPDIR,
// and the password stays as it was.
TEST_F(WebTmp, CappedAnswersAreTransferErrors) {
    using zvsim::HttpFault;
    enum Worker { kChange, kUpgrade };
    struct Case {
        const char* what;
        HttpFault fault;
        const char* page;
        Worker worker;
    };
    const Case cases[] = {
        {"body past the cap on the home page", HttpFault::HugeBody, "/", kChange},
        {"headers without end on the form login", HttpFault::EndlessHeaders, "home.htm", kChange},
        {"chunked body without end on the password page", HttpFault::EndlessBody, "07.htm", kChange},
        {"header line without end on the change request", HttpFault::EndlessHeaderLine, "set.htm", kChange},
        {"headers without end on the home page", HttpFault::EndlessHeaders, "/", kUpgrade},
        {"header line without end on the logins", HttpFault::EndlessHeaderLine, "home.htm", kUpgrade},
        {"chunked body without end on the upgrade page", HttpFault::EndlessBody, "06_4.htm", kUpgrade},
        {"body past the cap on the upload answer", HttpFault::HugeBody, "06_4_1.htm", kUpgrade},
    };
    const std::string image = scratch_.file("fw.bin");
    ASSERT_TRUE(webtest::write_private(image, "image"));
    const std::uintmax_t bound = (std::uintmax_t(1) << 20) + (64 << 10) + (64 << 10);
    constexpr int kSeconds = 10;
    std::mutex mu;
    std::uintmax_t most = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart_device();
        dev_->add_fault(c.fault, c.page);
        most = 0;
        dev_->on_stream([&](size_t) {
            const std::uintmax_t now = tree_size(tmp_);
            std::lock_guard<std::mutex> lock(mu);
            most = std::max(most, now);
        });
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(c.worker == kChange ? change("pw", "next", kSeconds) : upgrade("pw", image, kSeconds),
                  DEV_RC_BAD_ANSWER);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
        const auto log = dev_->log();
        ASSERT_FALSE(log.empty());
        // Nothing is asked after the capped page.
        EXPECT_EQ(log.back().path, c.page[0] == '/' ? std::string(c.page) : std::string("/") + c.page);
        EXPECT_EQ(dev_->password(), "pw");
        {
            std::lock_guard<std::mutex> lock(mu);
            EXPECT_LE(most, bound);
        }
        EXPECT_TRUE(entries(tmp_).empty());
        dev_->stop();
    }
}

}  // namespace
