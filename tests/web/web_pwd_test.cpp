// Password change through dev_set_passwd against the simulated device pages
// on port 80.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "web/web_fixture.h"
#include "web/web_plugin.h"
#include "zvio_settings.h"

using zvsim::HttpDevice;
using zvsim::HttpDeviceConfig;
using zvsim::HttpFault;
using zvsim::HttpTokenMode;

namespace {

// The plugin and each simulated device share this loopback address, so the plugin's requests go to
// the simulator that start() brings up.
const char kAddress[] = "127.0.0.20";

// Each test starts a device with start() and calls dev_->stop() before starting the next one
// within the same test.
class WebPwd : public ::testing::Test {
protected:
    // Fails the test at once if the plugin could not be loaded, and prints its error, so that
    // later failures are not read as protocol faults.
    void SetUp() override { ASSERT_TRUE(plugin_.ready()) << plugin_.error(); }
    // Sets the address on the given config before keeping a copy in cfg_ and building the device,
    // so that the device always listens where the plugin looks.
    void start(HttpDeviceConfig cfg) {
        cfg.address = kAddress;
        cfg_ = cfg;
        dev_ = std::make_unique<HttpDevice>(cfg);
        webtest::start_or_skip(*dev_, cfg);
    }
    // Returns the plugin's code for a password change: 0 on success, otherwise a negative code as
    // listed in FailCase. seconds is the time budget handed to the plugin.
    int change(const std::string& old_pwd, const std::string& new_pwd, int seconds = 5) {
        return plugin_.set_passwd(old_pwd, new_pwd, seconds);
    }
    webtest::WebPlugin plugin_{kAddress};
    HttpDeviceConfig cfg_;
    std::unique_ptr<HttpDevice> dev_;
};

// One successful change: the device's starting password, its token mode and marker style, the
// password to set, and the pages the change must request, in order.
struct ChangeCase {
    const char* what;
    const char* password;
    HttpTokenMode mode;
    int marker_style;
    const char* new_password;
    std::vector<std::string> pages;
};

// Every successful change ends with these three requests, in this order: the password page, the
// change request and the confirmation page.
const std::vector<std::string> kTail = {"GET /07.htm", "GET /set.htm", "GET /set_ok7.htm"};

// Appends kTail to the login requests. For example, {"GET /"} becomes {"GET /", "GET /07.htm",
// "GET /set.htm", "GET /set_ok7.htm"}.
std::vector<std::string> pages(std::vector<std::string> head) {
    head.insert(head.end(), kTail.begin(), kTail.end());
    return head;
}

TEST_F(WebPwd, FourLoginKindsChangeThePasswordTwice) {
    // The login kind follows the device: a form POST when the home page carries a token, a GET
    // login otherwise, and no login at all when the password is empty.
    const ChangeCase cases[] = {
        {"token device: form login", "old1", HttpTokenMode::HomeAnd07, 0, "new5c",
         pages({"GET /", "POST /home.htm"})},
        {"token-less device: GET login", "old2", HttpTokenMode::None, 1, "Second#2",
         pages({"GET /", "GET /home.htm"})},
        {"token on 07.htm only", "old3", HttpTokenMode::Only07, 2, "sixteen-chars-16",
         pages({"GET /", "GET /home.htm"})},
        {"no login, empty password", "", HttpTokenMode::None, 3, "x", pages({"GET /"})},
    };
    // Each change request must carry this digest as ChallID.
    const std::string chall_digest = HttpDevice::md5_hex(ZVIO_CHALLENGE_ID);
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        HttpDeviceConfig cfg;
        cfg.password = c.password;
        cfg.token_mode = c.mode;
        cfg.marker_style = c.marker_style;
        start(cfg);

        // ASSERT ends the case here, because the checks below index the log from its end.
        ASSERT_EQ(change(c.password, c.new_password), 0);
        EXPECT_EQ(dev_->password(), c.new_password);
        const auto log = dev_->log();
        // page_order reduces the log to method-plus-path strings, which are compared with the
        // case's expected list.
        EXPECT_EQ(webtest::page_order(log), c.pages);

        // The login request carries exactly the login cookie; everything from
        // the password page on carries exactly the cookies that the device set.
        const auto device_cookies = dev_->cookies_set();
        // Compared as a set, so the order and any repeats of the device's Set-Cookie values do not
        // matter.
        const std::set<std::string> set(device_cookies.begin(), device_cookies.end());
        for (size_t i = 0; i < log.size(); ++i) {
            const auto& e = log[i];
            if (e.path == "/home.htm") {
                // A POST login's digest is read back from the body, because the form digest also
                // covers the token. A GET login's digest is the MD5 of the password alone.
                const std::string digest = e.method == "POST" ? webtest::query_field("?" + e.body, "Password")
                                                              : HttpDevice::md5_hex(c.password);
                EXPECT_TRUE(webtest::is_login_cookie(e.cookie, digest)) << e.method << " login cookie";
                if (e.method == "POST") {
                    EXPECT_EQ(e.target, "/home.htm");
                    EXPECT_EQ(e.body, "Password=" + digest + "&Submit=Submit");
                    EXPECT_EQ(e.user_agent, "Mozilla/5.0");
                } else {
                    EXPECT_EQ(e.target, "/home.htm?Password=" + digest + "&Submit=Submit");
                }
            }
            // The last three entries are the kTail pages. From the password page on, the cookie
            // header must equal the device's cookies exactly and must never carry ChallID.
            if (i >= log.size() - 3) {
                EXPECT_EQ(webtest::cookie_set(e.cookie), set) << e.path;
                EXPECT_EQ(e.cookie.find("ChallID"), std::string::npos);
            }
        }
        // The change request in the device's own field order; the device
        // checked that the token is the one its password page issued.
        const auto& req = log[log.size() - 2];
        // A token-less device gets no token field. Otherwise the value is taken from the request
        // itself, since the simulator has already checked it against the token it issued.
        const std::string token =
            c.mode == HttpTokenMode::None ? "" : "&token=" + webtest::query_field(req.target, "token");
        // NewPwd is scrambled, so it is checked with new_pwd_matches rather than compared with the
        // plain password.
        const std::string new_pwd = webtest::query_field(req.target, "NewPwd");
        EXPECT_TRUE(webtest::new_pwd_matches(new_pwd, c.new_password)) << new_pwd;
        // Empty plain fields come first, then the MD5 of the old password, the optional token, the
        // scrambled new password, the challenge digest and code=7.
        EXPECT_EQ(req.target, "/set.htm?OldPassword=&NewPassword=&ReTypePassword=&OldPwd=" +
                                  HttpDevice::md5_hex(c.password) + token + "&NewPwd=" + new_pwd +
                                  "&ChallID=" + chall_digest + "&code=7&Submit=Submit");
        EXPECT_EQ(log[log.size() - 3].target, "/07.htm");
        EXPECT_EQ(log.back().target, "/set_ok7.htm");

        // A second change starts from the new password.
        ASSERT_EQ(change(c.new_password, "again-7"), 0);
        EXPECT_EQ(dev_->password(), "again-7");
        // Stopped here so that the next case's device can listen on the same address.
        dev_->stop();
    }
}

// The simulator's key is the challenge digest. The first 10 hex digits are the five password bytes
// XORed with it; the remaining 22 digits are the digest's own.
TEST_F(WebPwd, NewPwdHoldsFiveXorBytesThenElevenKeyBytes) {
    HttpDeviceConfig cfg;
    cfg.password = "pw";
    start(cfg);
    ASSERT_EQ(change("pw", "new5c"), 0);
    const auto log = dev_->log();
    const std::string new_pwd = webtest::query_field(log[log.size() - 2].target, "NewPwd");
    // 16 bytes, each written as two hex digits.
    ASSERT_EQ(new_pwd.size(), 32u);
    EXPECT_TRUE(webtest::new_pwd_matches(new_pwd, "new5c")) << new_pwd;
    // Past the password, the challenge digest's own bytes.
    EXPECT_EQ(new_pwd.substr(10), HttpDevice::md5_hex(ZVIO_CHALLENGE_ID).substr(10));
}

TEST_F(WebPwd, TokenWithQuerySyntaxArrivesIntact) {
    // The simulator checks the form login digest over the raw token and the
    // change request's token field against the token it issued.
    HttpDeviceConfig cfg;
    cfg.password = "old";
    cfg.token_mode = HttpTokenMode::HomeAnd07;
    // Each of these characters (&, =, space, %, +) would split or change a query if it were sent
    // raw.
    cfg.fixed_token = "a&b=c d%+";
    start(cfg);
    ASSERT_EQ(change("old", "fresh"), 0);
    EXPECT_EQ(dev_->password(), "fresh");
    // The form login's digest covers the raw token; in the change request the
    // token is percent-encoded, so it adds no field of its own.
    const auto log = dev_->log();
    ASSERT_EQ(webtest::page_order(log), pages({"GET /", "POST /home.htm"}));
    // log[1] is the form login that follows GET /. Its digest is the MD5 of the password followed
    // by the raw token.
    EXPECT_EQ(log[1].body, "Password=" + HttpDevice::md5_hex("old" + cfg.fixed_token) + "&Submit=Submit");
    const std::string& target = log[log.size() - 2].target;
    // Each special character is percent-encoded: & becomes %26, = becomes %3D, a blank %20, %
    // becomes %25 and + becomes %2B.
    EXPECT_EQ(webtest::query_field(target, "token"), "a%26b%3Dc%20d%25%2B");
    // An empty result for "b" shows that the '=' inside the token did not create a field of its
    // own.
    EXPECT_EQ(webtest::query_field(target, "b"), "");
    EXPECT_TRUE(webtest::new_pwd_matches(webtest::query_field(target, "NewPwd"), "fresh"));
}

// One failing change: the device's password and token mode, the password handed to the plugin, the
// faults to add as (fault, page) pairs, and the exact code expected.
struct FailCase {
    const char* what;
    const char* device_password;
    HttpTokenMode mode;
    const char* given_password;
    std::vector<std::pair<HttpFault, std::string>> faults;
    int want;
};

TEST_F(WebPwd, FailuresGiveTheirCodeAndKeepThePassword) {
    // As the cases give them: -2 for any refused login, including a form answer without QiraPass;
    // -140 when the change is not confirmed or its answer is cut; -141 when the restart is not
    // confirmed; -7 for a cut password page or an answer cut after confirmation; -5 for a stall.
    const FailCase cases[] = {
        {"wrong password, GET login", "right", HttpTokenMode::None, "wrong", {}, -2},
        {"wrong password, form login", "right", HttpTokenMode::HomeAnd07, "wrong", {}, -2},
        {"device without login given a password", "", HttpTokenMode::None, "some", {}, -2},
        {"form login answer without QiraPass", "right", HttpTokenMode::HomeAnd07, "right",
         {{HttpFault::NoQiraPass, ""}}, -2},
        {"change not confirmed", "right", HttpTokenMode::None, "right", {{HttpFault::NoChangeOk, ""}}, -140},
        {"restart not confirmed", "right", HttpTokenMode::None, "right", {{HttpFault::NoRestartNow, ""}}, -141},
        {"password page cut off", "right", HttpTokenMode::None, "right", {{HttpFault::CutOff, "07.htm"}}, -7},
        {"change answer cut off", "right", HttpTokenMode::None, "right", {{HttpFault::CutOff, "set.htm"}}, -140},
        {"change confirmed, answer then cut off", "right", HttpTokenMode::None, "right",
         {{HttpFault::CutOffLate, "set.htm"}}, -7},
        {"home page stalls", "right", HttpTokenMode::None, "right", {{HttpFault::Stall, ""}}, -5},
        {"password page stalls", "right", HttpTokenMode::None, "right", {{HttpFault::Stall, "07.htm"}}, -5},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.what);
        HttpDeviceConfig cfg;
        cfg.password = c.device_password;
        cfg.token_mode = c.mode;
        start(cfg);
        // Faults are added after the device starts and before the plugin sends its first request.
        for (const auto& f : c.faults) dev_->add_fault(f.first, f.second);
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(change(c.given_password, "other", 1), c.want);
        const auto took = std::chrono::steady_clock::now() - t0;
        EXPECT_LT(took, std::chrono::seconds(5));  // one time-out of 1 s at most, plus pauses
        // Every case expects the old password to stay, including the one where the answer is cut
        // after the change was confirmed.
        EXPECT_EQ(dev_->password(), c.device_password);
        dev_->stop();
    }
}

TEST_F(WebPwd, StallAtTheHomePageCostsOneTimeOut) {
    HttpDeviceConfig cfg;
    cfg.password = "pw";
    start(cfg);
    dev_->add_fault(HttpFault::Stall, "");
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(change("pw", "other", 1), -5);
    const auto took = std::chrono::steady_clock::now() - t0;
    // The lower bound shows that the worker waited out the one-second time-out rather than giving
    // up at once.
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::seconds(3));

    // No time left still bounds each transfer (by one second), never by none.
    const auto t1 = std::chrono::steady_clock::now();
    EXPECT_EQ(change("pw", "other", 0), -5);
    EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::seconds(3));
}

// start() is never called here, so dev_ stays null.
TEST_F(WebPwd, ClosedPortGivesNoConnection) {
    // The search finds the device; nothing listens on port 80.
    EXPECT_EQ(change("pw", "other", 1), -5);
}

}  // namespace
