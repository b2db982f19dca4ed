// The web workers' small routines: scramble, hex digits, page check, digest.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/web_workers.h"
#include "web/web_fixture.h"

namespace {

// The 32 hex digits give the key bytes 00, 11, ..., ff, so each expected output byte can be worked
// out by hand.
const char kKey[] = "00112233445566778899aabbccddeeff";

// Filled with '#' beforehand, so the check on out[32] shows that WebXor itself wrote the
// terminator there.
std::string xor_of(const char* password, int length) {
    char out[40];
    std::memset(out, '#', sizeof out);
    WebXor(kKey, password, length, out);
    EXPECT_EQ(out[32], '\0');
    return out;
}

// 0x61^0x00=61, 0x62^0x11=73, 0x63^0x22=41, 0x64^0x33=57, 0x65^0x44=21.
TEST(WebXor, FivePasswordBytesThenElevenKeyBytes) {
    // 'a'^00 'b'^11 'c'^22 'd'^33 'e'^44, then key bytes 5..15.
    EXPECT_EQ(xor_of("abcde", 5), "6173415721" "5566778899aabbccddeeff");
}

TEST(WebXor, EmptyPasswordGivesTheKey) { EXPECT_EQ(xor_of("", 0), kKey); }

// The blank at position 1 leaves key byte 11 unchanged. 'c' at position 2 gives 0x63^0x22=41, and
// the key follows from byte 3.
TEST(WebXor, CharacterOutsideTheTableCountsAsZero) {
    // A blank is not an allowed password character: its byte is the key's.
    EXPECT_EQ(xor_of("a c", 3), "61" "11" "41" "33445566778899aabbccddeeff");
}

TEST(WebXor, ReadsAtMostSixteenPasswordCharacters) {
    // Exactly 16 characters and no NUL: a longer length must not read on.
    std::vector<char> pwd(16, 'x');
    // The buffer holds 16 characters with no NUL, so a length of 40 may only cover those 16.
    const std::string out = xor_of(pwd.data(), 40);
    // 0x78^0x00=78 and 0x78^0x11=69.
    EXPECT_EQ(out.substr(0, 4), "7869");  // 'x'^00, 'x'^11
    EXPECT_EQ(out.substr(30, 2), "87");   // 'x'^ff
}

TEST(WebXor, ReadsExactlyThirtyTwoKeyCharacters) {
    // The key alone in its own block, with no NUL after it.
    std::vector<char> key(kKey, kKey + 32);
    char out[33];
    WebXor(key.data(), "ab", 2, out);
    EXPECT_STREQ(out, "6173" "2233445566778899aabbccddeeff");
}

// hexa writes eight hex digits of |value|, lowest nibble first. -1 has magnitude 1 and gives
// "10000000". INT_MIN is 0x80000000 and gives "00000008".
TEST(Hexa, DigitsOfTheMagnitudeLeastSignificantFirst) {
    struct Case {
        int value;
        const char* want;
    };
    const Case cases[] = {
        {0x1234abcd, "dcba4321"},
        {0, "00000000"},
        {-0x1234abcd, "dcba4321"},
        {-1, "10000000"},
        {INT_MIN, "00000008"},
        {INT_MAX, "fffffff7"},
    };
    for (const Case& c : cases) {
        char digits[9] = {};
        hexa(c.value, digits);
        EXPECT_EQ(std::string(digits, 8), c.want) << c.value;
    }
}

TEST(MD5Gen, AbcGivesTheRfcDigest) {
    unsigned char d[16];
    EXPECT_EQ(MD5Gen(reinterpret_cast<const unsigned char*>("abc"), 3, d), 0);
    char hex[33];
    // Each digest byte becomes two lowercase hex digits; snprintf's size of 3 leaves room for its
    // NUL.
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
    EXPECT_STREQ(hex, "900150983cd24fb0d6963f7d28e17f72");
}

// A page asks for a password when it contains "Input Password" or is empty. The value after the
// last of the four marker spellings is copied into token, up to 100 characters.
TEST(VerifyPasswordUI, Pages) {
    const std::string m0 = "name=\"Token\" value=\"", m1 = "name=\"token\" value=\"",
                      m2 = "NAME=\"token\" VALUE=\"", m3 = "NAME=\"Token\" VALUE=\"";
    struct Case {
        const char* what;
        std::string page;
        bool asks;
        std::string token;
    };
    const Case cases[] = {
        {"login page without token", "<p>Input Password</p>", true, ""},
        {"marker Token/value", "<p>Input Password</p><input " + m0 + "t0\">", true, "t0"},
        {"marker token/value", "<p>Input Password</p><input " + m1 + "t1\">", true, "t1"},
        {"marker token/VALUE", "<p>Input Password</p><input " + m2 + "t2\">", true, "t2"},
        {"marker Token/VALUE", "<p>Input Password</p><input " + m3 + "t3\">", true, "t3"},
        {"a later token wins", m1 + "first\"" + m3 + "second\" Input Password", true, "second"},
        {"token capped at 100 characters", "Input Password " + m0 + std::string(150, 'x') + "\"", true,
         std::string(100, 'x')},
        {"marker at the end of the file", "Input Password " + m0, true, ""},
        {"token runs to the end of the file", "Input Password " + m0 + "abc", true, "abc"},
        {"page without login, with a token", "<p>Change Password</p>" + m1 + "pw\"", false, "pw"},
        {"plain page", "<p>Device home</p>", false, ""},
        {"login marker split", "Input Passwor", false, ""},
        {"empty file asks", "", true, ""},
    };
    webtest::ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    for (const Case& c : cases) {
        const std::string path = dir.file("page.htm");
        ASSERT_TRUE(webtest::write_private(path, c.page));
        // 101 bytes leave room for the 100-character cap plus a terminator. The 'Z' fill would
        // show up in the comparison wherever the function left a byte unwritten.
        std::vector<char> token(101, 'Z');
        EXPECT_EQ(VerifyPasswordUI(path.c_str(), token.data()), c.asks) << c.what;
        EXPECT_EQ(std::string(token.data()), c.token) << c.what;
    }
    std::vector<char> token(101, 'Z');
    // A missing file does not ask for a password, and token is set to empty.
    EXPECT_FALSE(VerifyPasswordUI(dir.file("missing.htm").c_str(), token.data()));
    EXPECT_EQ(token[0], '\0');
}

}  // namespace
