// Description lines of simulated web pages.
#include <gtest/gtest.h>

#include <sstream>

#include "sim/http_conf.h"

namespace {

// Splits a description line at runs of whitespace into the word list that ParseHttpDevice takes; a
// blank line gives an empty list.
std::vector<std::string> words(const std::string& line) {
    std::istringstream s(line);
    std::vector<std::string> w;
    for (std::string t; s >> t;) w.push_back(t);
    return w;
}

TEST(HttpConf, Lines) {
    zvsim::HttpDeviceConfig c;
    std::string err;
    // The first line sets every optional key except port, so the default of 80 is checked too;
    // token-text keeps its '&' because words() splits only on whitespace.
    ASSERT_TRUE(zvsim::ParseHttpDevice(words("http 127.0.0.9 password=pw token=home marker=3 token-text=a&b stall-ms=500"),
                                       &c, &err))
        << err;
    EXPECT_EQ(c.address, "127.0.0.9");
    EXPECT_EQ(c.port, 80);
    EXPECT_EQ(c.password, "pw");
    EXPECT_EQ(c.token_mode, zvsim::HttpTokenMode::HomeAnd07);
    EXPECT_EQ(c.marker_style, 3);
    EXPECT_EQ(c.fixed_token, "a&b");
    EXPECT_EQ(c.stall, std::chrono::milliseconds(500));
    // The second parse reuses c, and the password check shows that a key missing from the line is
    // reset rather than kept from the previous parse.
    ASSERT_TRUE(zvsim::ParseHttpDevice(words("http 127.0.0.10 port=8080 token=07"), &c, &err)) << err;
    EXPECT_EQ(c.port, 8080);
    EXPECT_TRUE(c.password.empty());
    EXPECT_EQ(c.token_mode, zvsim::HttpTokenMode::Only07);

    for (const char* bad : {"http", "http 10.0.0.1", "http 127.0.0.1 port=70000", "http 127.0.0.1 token=all",
                            "http 127.0.0.1 marker=4", "http 127.0.0.1 colour=red", "http 127.0.0.1 fw-md5=12"}) {
        // Cleared before each line, so a message left by an earlier line cannot satisfy the
        // non-empty check.
        err.clear();
        EXPECT_FALSE(zvsim::ParseHttpDevice(words(bad), &c, &err)) << bad;
        EXPECT_FALSE(err.empty()) << bad;
    }
}

}  // namespace
