// The curl command line as a second client of the simulator's pages. The
// challenge id and the login cookie reach curl and md5sum only through 0600
// files in a private directory, never on a command line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "web/web_fixture.h"
#include "zvio_settings.h"

using zvsim::HttpDevice;
using zvsim::HttpDeviceConfig;

namespace {

const char kBase[] = "http://127.0.0.50/";

class HttpSimCurl : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        struct stat st;
        ASSERT_EQ(stat(dir_.path().c_str(), &st), 0);
        ASSERT_EQ(st.st_mode & 077, 0u);
        HttpDeviceConfig cfg;
        cfg.address = "127.0.0.50";
        cfg.password = "curl-pw1";
        dev_ = std::make_unique<HttpDevice>(cfg);
        webtest::start_or_skip(*dev_, cfg);
    }
    // md5sum of a text that goes through a private file.
    std::string md5sum_text(const std::string& name, const std::string& text) {
        EXPECT_TRUE(webtest::write_private(dir_.file(name), text));
        return webtest::md5sum_of(dir_.file(name));
    }
    // Runs curl with a private config file; returns what it printed.
    std::string curl(const std::string& config) {
        const std::string path = dir_.file("curl.conf");
        EXPECT_TRUE(webtest::write_private(path, "silent\nshow-error\n" + config));
        webtest::RunResult r = webtest::run_program({"curl", "-K", path});
        EXPECT_EQ(r.status, 0) << r.out;
        return r.out;
    }
    std::string login(const std::string& password_file_text) {
        const std::string digest = md5sum_text("pw.txt", password_file_text);
        const std::string chall = webtest::read_file(dir_.file("chall.txt"));
        return curl("url = \"" + std::string(kBase) + "home.htm?Password=" + digest + "&Submit=Submit\"\n" +
                    "cookie = \"ChallID=" + chall + "; QiraPass=" + digest + "\"\n" +
                    "cookie-jar = \"" + dir_.file("jar") + "\"\n");
    }
    std::string page(const std::string& p) {
        return curl("url = \"" + std::string(kBase) + p + "\"\ncookie = \"" + dir_.file("jar") + "\"\n");
    }

    webtest::ScratchDir dir_;
    std::unique_ptr<HttpDevice> dev_;
};

TEST_F(HttpSimCurl, LoginChangePasswordAndUpload) {
    ASSERT_TRUE(webtest::write_private(dir_.file("chall.txt"), ZVIO_CHALLENGE_ID));
    const std::string chall_digest = webtest::md5sum_of(dir_.file("chall.txt"));
    ASSERT_EQ(chall_digest.size(), 32u);

    EXPECT_NE(curl("url = \"" + std::string(kBase) + "\"\n").find("Input Password"), std::string::npos);

    EXPECT_EQ(login("curl-pw1").find("Input Password"), std::string::npos);
    EXPECT_NE(page("07.htm").find("Change Password"), std::string::npos);

    // NewPwd from the fixed vectors. A build with another challenge id has
    // none and changes to the empty password, whose NewPwd is the challenge
    // digest itself.
    std::string fresh = "curl-pw2";
    std::string new_pwd = webtest::known_new_pwd(fresh);
    if (new_pwd.empty()) {
        fresh.clear();
        new_pwd = chall_digest;
    }
    const std::string old_digest = md5sum_text("pw.txt", "curl-pw1");
    EXPECT_NE(page("set.htm?OldPassword=&NewPassword=&ReTypePassword=&OldPwd=" + old_digest + "&NewPwd=" + new_pwd +
                   "&ChallID=" + chall_digest + "&code=7&Submit=Submit")
                  .find("Change Password OK!"),
              std::string::npos);
    EXPECT_NE(page("set_ok7.htm").find("Restart Now"), std::string::npos);
    EXPECT_EQ(dev_->password(), fresh);

    // After the restart: log in with the new password and upload.
    EXPECT_EQ(login(fresh).find("Input Password"), std::string::npos);
    const std::string fw = dir_.file("fw.bin");
    webtest::write_random_file(fw, 70000, 9);
    const webtest::RunResult up = webtest::run_program(
        {"curl", "-s", "-H", "Expect:", "-b", dir_.file("jar"), "-F", "file=@" + fw, "-F", "update=Update",
         std::string(kBase) + "06_4_1.htm"});
    EXPECT_EQ(up.status, 0);
    EXPECT_NE(up.out.find("successful"), std::string::npos) << up.out;
    EXPECT_EQ(dev_->uploaded_md5(), webtest::md5sum_of(fw));
    EXPECT_FALSE(dev_->log().back().has_expect);
}

}  // namespace
