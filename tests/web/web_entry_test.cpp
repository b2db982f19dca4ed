// The web operations through the plug-in's entry points, as hqc_tool calls
// them: the device answers the search by UDP and serves its pages on port
// 80 of the same address, inside the test's own network namespace.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <string>

#include "sim/udp_responder.h"
#include "web/web_fixture.h"
#include "zvio_plugin.h"

using zvsim::HttpDevice;
using zvsim::HttpDeviceConfig;
using zvsim::HttpTokenMode;

namespace {

// The UDP responder and the HTTP device share this address, so the search finds the same host
// whose pages are used.
const char kAddress[] = "127.0.0.60";

class WebEntry : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW resolves every symbol at load, so an unresolved one fails here; RTLD_LOCAL
        // keeps the plug-in's symbols out of the global namespace.
        lib_ = dlopen(ZVIO_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib_, nullptr) << dlerror();
        auto init = reinterpret_cast<dev_lib_init_fn>(dlsym(lib_, DEV_EP_LIB_INIT));
        set_passwd_ = reinterpret_cast<dev_set_passwd_fn>(dlsym(lib_, DEV_EP_SET_PASSWD));
        fw_upgrade_ = reinterpret_cast<dev_fw_upgrade_fn>(dlsym(lib_, DEV_EP_FW_UPGRADE));
        // All three entry points must resolve, and init must return 0 before any other entry point
        // is called.
        ASSERT_TRUE(init && set_passwd_ && fw_upgrade_);
        ASSERT_EQ(init(), 0);

        // The search answer carries one record whose ip is kAddress, so the entry point's lookup
        // succeeds even when nothing serves port 80.
        udp_ = std::make_unique<zvsim::UdpResponder>(kAddress);
        std::string err;
        ASSERT_TRUE(udp_->Start(&err)) << err;
        zvsim::Rec116 r;
        r.id = 0x8385;
        r.ip = kAddress;
        r.firmware = 0x0123;
        r.flags = 1;
        r.name = "web-entry";
        udp_->SetAnswer(4800, {zvsim::Record116(r)});
        ASSERT_FALSE(dir_.path().empty());
    }
    void TearDown() override {
        // The responder and the HTTP device are stopped before the library's exit entry point runs
        // and it is unloaded; exit is called only when the symbol exists.
        http_.reset();
        udp_.reset();
        if (lib_) {
            if (auto exit_fn = reinterpret_cast<dev_lib_exit_fn>(dlsym(lib_, DEV_EP_LIB_EXIT))) exit_fn();
            dlclose(lib_);
        }
    }
    // Kept out of SetUp so a test can leave port 80 without a listener while the search still
    // answers.
    void serve(const std::string& password, HttpTokenMode mode) {
        HttpDeviceConfig cfg;
        cfg.address = kAddress;
        cfg.password = password;
        cfg.token_mode = mode;
        http_ = std::make_unique<HttpDevice>(cfg);
        webtest::start_or_skip(*http_, cfg);
    }
    // The struct is zeroed first, so strncpy with one byte less than the buffer always leaves pwd
    // terminated; a null password leaves pwd_flag at 0.
    dev_op_stru op(const char* password) const {
        dev_op_stru o;
        std::memset(&o, 0, sizeof o);
        in_addr a{};
        inet_pton(AF_INET, kAddress, &a);
        o.ip = a.s_addr;
        o.opt_flags = DEV_OPT_REBOOT;
        if (password) {
            o.pwd_flag = 1;
            std::strncpy(o.pwd, password, sizeof o.pwd - 1);
        }
        return o;
    }
    int set_passwd(const char* old_pwd, const char* new_pwd, int seconds = 6) {
        dev_op_stru o = op(old_pwd);
        // The old password travels both in the struct and as an argument; the second argument is
        // an empty string.
        return set_passwd_(&o, "", new_pwd, old_pwd, seconds);
    }
    int fw_upgrade(const char* password, const std::string& path, int seconds = 6) {
        dev_op_stru o = op(password);
        return fw_upgrade_(&o, path.c_str(), seconds);
    }

    void* lib_ = nullptr;
    dev_set_passwd_fn set_passwd_ = nullptr;
    dev_fw_upgrade_fn fw_upgrade_ = nullptr;
    std::unique_ptr<zvsim::UdpResponder> udp_;
    std::unique_ptr<HttpDevice> http_;
    webtest::ScratchDir dir_;
};

TEST_F(WebEntry, PasswordChangeWithTheRebootFlag) {
    serve("old1", HttpTokenMode::HomeAnd07);
    ASSERT_EQ(set_passwd("old1", "new5c"), 0);
    EXPECT_EQ(http_->password(), "new5c");
    // The second change logs in with the password set by the first, so both must have reached the
    // device.
    ASSERT_EQ(set_passwd("new5c", "third-3"), 0);
    EXPECT_EQ(http_->password(), "third-3");
    EXPECT_EQ(set_passwd("wrong", "x"), -2);
}

TEST_F(WebEntry, FirmwareUpload) {
    serve("fwpass", HttpTokenMode::HomeAnd07);
    const std::string fw = dir_.file("fw.bin");
    webtest::write_random_file(fw, 200 * 1024, 3);
    ASSERT_EQ(fw_upgrade("fwpass", fw), 0);
    EXPECT_EQ(http_->uploaded_md5(), webtest::md5sum_of(fw));

    // A missing image returns -4 before any request: the log size taken here must stay unchanged.
    const size_t requests = http_->log().size();
    EXPECT_EQ(fw_upgrade("fwpass", dir_.file("missing.bin")), -4);
    EXPECT_EQ(http_->log().size(), requests);
}

TEST_F(WebEntry, NoWebPagesWhileTheSearchAnswers) {
    // The search finds the device; nothing listens on port 80.
    const std::string fw = dir_.file("fw.bin");
    webtest::write_random_file(fw, 1000, 4);
    // Both operations give -5 when the search succeeds but port 80 has no listener.
    EXPECT_EQ(set_passwd("pw", "other"), -5);
    EXPECT_EQ(fw_upgrade("pw", fw), -5);
}

}  // namespace
