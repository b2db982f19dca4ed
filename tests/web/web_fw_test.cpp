// Firmware upload through dev_fw_upgrade against the simulated device pages
// on port 80.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "web/web_fixture.h"
#include "web/web_plugin.h"

using zvsim::HttpDevice;
using zvsim::HttpDeviceConfig;
using zvsim::HttpFault;
using zvsim::HttpTokenMode;

namespace {

// An address of its own, apart from the other web tests' devices.
const char kAddress[] = "127.0.0.30";

class WebFw : public ::testing::Test {
protected:
    void SetUp() override {
        // The plug-in member is built before SetUp runs; ready() is false if loading, init or the
        // responder failed, and error() says which.
        ASSERT_TRUE(plugin_.ready()) << plugin_.error();
        ASSERT_FALSE(dir_.path().empty());
        fw_ = dir_.file("fw.bin");
        // Above 1 MiB: libcurl would otherwise ask for 100-continue.
        webtest::write_random_file(fw_, 1100 * 1024 + 17, 5);
    }
    // cfg is taken by value and its address forced to kAddress, the only address the plug-in's
    // search answers for.
    void start(HttpDeviceConfig cfg) {
        cfg.address = kAddress;
        dev_ = std::make_unique<HttpDevice>(cfg);
        webtest::start_or_skip(*dev_, cfg);
    }
    // The one-second default keeps the stall case in Failures short.
    int upgrade(const std::string& password, const std::string& path, int seconds = 1) {
        return plugin_.fw_upgrade(password, path, seconds);
    }
    webtest::WebPlugin plugin_{kAddress};
    webtest::ScratchDir dir_;
    std::string fw_;
    std::unique_ptr<HttpDevice> dev_;
};

TEST_F(WebFw, UploadEqualsTheImage) {
    struct Case {
        const char* what;
        const char* password;
        HttpTokenMode mode;
        std::vector<std::string> pages;
    };
    // With a login: root page, login page, form login, upgrade page, then the upload.
    const std::vector<std::string> login = {"GET /", "GET /home.htm", "POST /home.htm", "GET /06_4.htm",
                                            "POST /06_4_1.htm"};
    const Case cases[] = {
        {"token device", "fwpass", HttpTokenMode::HomeAnd07, login},
        {"token-less device", "fwpass", HttpTokenMode::None, login},
        {"no login, empty password", "", HttpTokenMode::None, {"GET /", "GET /06_4.htm", "POST /06_4_1.htm"}},
    };
    // md5sum_of returns "" when md5sum fails, so the size check stops the test before devices
    // compare against an empty digest.
    const std::string want_md5 = webtest::md5sum_of(fw_);
    ASSERT_EQ(want_md5.size(), 32u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpDeviceConfig cfg;
        cfg.password = c.password;
        cfg.token_mode = c.mode;
        cfg.fixed_token = "T0k3n";
        // The device also checks the received image against this digest itself.
        cfg.expect_fw_md5 = want_md5;
        start(cfg);
        ASSERT_EQ(upgrade(c.password, fw_, 5), 0);
        const auto log = dev_->log();
        EXPECT_EQ(webtest::page_order(log), c.pages);
        EXPECT_EQ(dev_->uploaded_md5(), want_md5);
        const auto& up = log.back();
        EXPECT_EQ(up.part_names, (std::vector<std::string>{"file", "update"}));
        EXPECT_EQ(up.file_part_value, "Update");
        EXPECT_FALSE(up.has_expect);
        // Only the two login cases log five requests; the empty-password case logs three and skips
        // these checks.
        if (log.size() == 5) {
            // GET login with the password's digest, then the form login with
            // the digest of password and token; each sends exactly the login
            // cookie with its digest.
            const std::string get_digest = HttpDevice::md5_hex(c.password);
            EXPECT_EQ(log[1].target, "/home.htm?Password=" + get_digest + "&Submit=Submit");
            EXPECT_TRUE(webtest::is_login_cookie(log[1].cookie, get_digest)) << "GET login cookie";
            // The token is mixed into the form digest only on a HomeAnd07 device; a token-less
            // device gets md5 of the password alone.
            const std::string token = c.mode == HttpTokenMode::HomeAnd07 ? "T0k3n" : "";
            const std::string post_digest = HttpDevice::md5_hex(c.password + token);
            EXPECT_EQ(log[2].target, "/home.htm");
            EXPECT_EQ(log[2].body, "Password=" + post_digest + "&Submit=Submit");
            EXPECT_TRUE(webtest::is_login_cookie(log[2].cookie, post_digest)) << "form login cookie";
            EXPECT_EQ(log[2].user_agent, "Mozilla/5.0");
        }
        // The upgrade page and the upload send exactly the cookies that the
        // device set, never the login cookie.
        const auto device_cookies = dev_->cookies_set();
        const std::set<std::string> set(device_cookies.begin(), device_cookies.end());
        // The last two requests are the upgrade page and the upload; with five entries i runs over
        // 3 and 4, with three over 1 and 2.
        for (size_t i = log.size() - 2; i < log.size(); ++i) {
            EXPECT_EQ(webtest::cookie_set(log[i].cookie), set) << log[i].target;
            EXPECT_EQ(log[i].cookie.find("ChallID"), std::string::npos) << log[i].target;
        }
        EXPECT_EQ(log[log.size() - 2].target, "/06_4.htm");
        EXPECT_EQ(log.back().target, "/06_4_1.htm");
        // Stopped so the next case can start a device on the same address and port.
        dev_->stop();
    }
}

TEST_F(WebFw, MissingImageMakesNoRequest) {
    HttpDeviceConfig cfg;
    cfg.password = "fwpass";
    start(cfg);
    // The missing file is detected before any connection: the device log stays empty.
    EXPECT_EQ(upgrade("fwpass", dir_.file("missing.bin")), -4);
    EXPECT_TRUE(dev_->log().empty());
}

TEST_F(WebFw, Failures) {
    struct Case {
        const char* what;
        const char* device_password;
        const char* given_password;
        std::vector<std::pair<HttpFault, std::string>> faults;
        int want;
    };
    // Bad or cut-off answers give -7, a stalled upload -5 (no answer within the one-second limit),
    // and a rejected or unneeded password -2.
    const Case cases[] = {
        {"answer without successful", "fwpass", "fwpass", {{HttpFault::UploadFailed, ""}}, -7},
        {"empty answer", "fwpass", "fwpass", {{HttpFault::UploadEmpty, ""}}, -7},
        {"upgrade page cut off", "fwpass", "fwpass", {{HttpFault::CutOff, "06_4.htm"}}, -7},
        {"upload answer cut off", "fwpass", "fwpass", {{HttpFault::CutOff, "06_4_1.htm"}}, -7},
        {"upload stalls", "fwpass", "fwpass", {{HttpFault::Stall, "06_4_1.htm"}}, -5},
        {"wrong password", "fwpass", "wrong", {}, -2},
        {"device without login given a password", "", "fwpass", {}, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpDeviceConfig cfg;
        cfg.password = c.device_password;
        cfg.token_mode = HttpTokenMode::HomeAnd07;
        start(cfg);
        // Faults are attached after start, keyed by page name; an empty name applies to the upload
        // answer as a whole.
        for (const auto& f : c.faults) dev_->add_fault(f.first, f.second);
        EXPECT_EQ(upgrade(c.given_password, fw_), c.want);
        dev_->stop();
    }
}

// The search finds the device; nothing listens on port 80.
TEST_F(WebFw, ClosedPortGivesNoConnection) { EXPECT_EQ(upgrade("fwpass", fw_), -5); }

}  // namespace
