// Password change and firmware upgrade through the entry points: the search
// finds the device by UDP, then the web workers speak to its pages on port
// 80 (run in a private network namespace).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "op_record.h"
#include "sim/http_device.h"
#include "sim/udp_responder.h"
#include "zvio_plugin.h"

namespace {

// Both the HTTP device on port 80 and the UDP responder bind this address.
const char* const kAddr = "127.0.0.20";

class PluginWeb : public ::testing::Test {
protected:
    // The library is initialised once for the whole suite and shut down after its last test.
    static void SetUpTestSuite() { ASSERT_EQ(dev_lib_init(), 0); }
    static void TearDownTestSuite() { dev_lib_exit(); }

    void SetUp() override {
        zvsim::HttpDeviceConfig cfg;
        cfg.address = kAddr;
        cfg.password = "oldpw";
        cfg.token_mode = zvsim::HttpTokenMode::HomeAnd07;
        http_ = std::make_unique<zvsim::HttpDevice>(cfg);
        // Binding port 80 needs privilege. Without it the whole process exits with status 77,
        // which the message reports as a skip.
        if (!http_->start()) {
            std::fprintf(stderr, "cannot bind %s:80; needs root or the namespace runner: skipped\n", kAddr);
            std::exit(77);
        }
        udp_ = std::make_unique<zvsim::UdpResponder>(kAddr);
        std::string err;
        ASSERT_TRUE(udp_->Start(&err)) << err;
        zvsim::Rec116 r;
        r.ip = kAddr;
        r.firmware = 0x0100;
        // Search probes on port 4800 are answered with one record naming kAddr, so the search
        // finds the device before any web request.
        udp_->SetAnswer(4800, {Record116(r)});
    }

    dev_op_stru Op(const char* pwd, uint64_t flags) { return plugintest::MakeOp(kAddr, flags, pwd); }

    std::unique_ptr<zvsim::HttpDevice> http_;
    std::unique_ptr<zvsim::UdpResponder> udp_;
};

}  // namespace

TEST_F(PluginWeb, ChangePassword) {
    dev_op_stru op = Op("oldpw", DEV_OPT_REBOOT);
    ASSERT_EQ(dev_set_passwd(&op, "", "new5c", "oldpw", 2), 0);
    EXPECT_EQ(http_->password(), "new5c");
    // From the new password, once more.
    op = Op("new5c", DEV_OPT_REBOOT);
    ASSERT_EQ(dev_set_passwd(&op, "", "third", "new5c", 2), 0);
    EXPECT_EQ(http_->password(), "third");
    // A wrong old password.
    EXPECT_EQ(dev_set_passwd(&op, "", "fourth", "nope", 2), DEV_RC_WRONG_PASSWORD);
    EXPECT_EQ(http_->password(), "third");
    // A character outside the table: refused before any request.
    size_t requests = http_->log().size();
    size_t probes = udp_->Received(4800);
    EXPECT_EQ(dev_set_passwd(&op, "", "b\xe4r", "third", 2), DEV_RC_NOT_ALLOWED);
    EXPECT_EQ(http_->log().size(), requests);
    EXPECT_EQ(udp_->Received(4800), probes);
}

TEST_F(PluginWeb, UpgradeFirmware) {
    char path[] = "/tmp/zvio_fw_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Every seventh byte varies, so the 300000-byte image is not uniform and a dropped or
    // misplaced chunk changes its MD5.
    std::string image(300000, 'f');
    for (size_t i = 0; i < image.size(); i += 7) image[i] = char(i);
    ASSERT_EQ(write(fd, image.data(), image.size()), ssize_t(image.size()));
    close(fd);
    dev_op_stru op = Op("oldpw", 0);
    EXPECT_EQ(dev_fw_upgrade(&op, path, 2), 0);
    // The device hashes what it received; a matching MD5 shows the whole image arrived unchanged.
    EXPECT_EQ(http_->uploaded_md5(), zvsim::HttpDevice::md5_hex(image));
    unlink(path);
    // The same path after unlink must give DEV_RC_FILE.
    EXPECT_EQ(dev_fw_upgrade(&op, path, 2), DEV_RC_FILE) << "a missing image";
}
