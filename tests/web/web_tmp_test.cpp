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
        HttpDeviceConfig cfg;
        cfg.address = kAddress;
        cfg.password = "pw";
        cfg.token_mode = HttpTokenMode::HomeAnd07;
        dev_ = std::make_unique<HttpDevice>(cfg);
        webtest::start_or_skip(*dev_, cfg);
    }
    void TearDown() override { unsetenv("TMPDIR"); }

    int change(const char* old_pwd, const char* new_pwd) {
        zv::WebJob job;
        job.address = kAddress;
        job.password = old_pwd;
        job.new_password = new_pwd;
        job.seconds = 5;
        return zv::WebChangePassword(job);
    }
    int upgrade(const char* password, const std::string& image) {
        zv::WebJob job;
        job.address = kAddress;
        job.password = password;
        job.fw_path = image.c_str();
        job.seconds = 5;
        return zv::WebUpgradeFirmware(job);
    }
    std::vector<std::string> entries(const std::string& dir) const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        return out;
    }

    webtest::ScratchDir scratch_;  // the test's own files, outside TMPDIR
    std::string tmp_;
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

// An answer body larger than anything a page needs stops its transfer: a
// 400 MiB page announced by its length and a chunked page without end both
// end the change at that page as a failed transfer there does, long before
// the time-out, and the answer files never grow past 1 MiB of body and
// 64 KiB of header (with room for the small pages before).
TEST_F(WebTmp, AnswersAreCapped) {
    const std::uintmax_t bound = (std::uintmax_t(1) << 20) + (64 << 10) + (64 << 10);
    for (zvsim::HttpFault fault : {zvsim::HttpFault::HugeBody, zvsim::HttpFault::EndlessBody}) {
        SCOPED_TRACE(static_cast<int>(fault));
        dev_->clear_faults();
        dev_->add_fault(fault, "07.htm");
        std::mutex mu;
        std::uintmax_t most = 0;
        dev_->on_stream([&](size_t) {
            const std::uintmax_t now = tree_size(tmp_);
            std::lock_guard<std::mutex> lock(mu);
            most = std::max(most, now);
        });
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(change("pw", "next"), DEV_RC_BAD_ANSWER);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
        EXPECT_EQ(dev_->password(), "pw");
        {
            std::lock_guard<std::mutex> lock(mu);
            EXPECT_GT(most, 0u);
            EXPECT_LE(most, bound);
        }
        EXPECT_TRUE(entries(tmp_).empty());
    }
    dev_->on_stream(nullptr);
}

}  // namespace
