// Requests of the 7085 account messages, deciphered by the openssl command
// line: sizes, header, payload text and filler, and JSON escaping.
#include "account_fixture.h"

using namespace rtutest;

namespace {
using AccountBuild = AccountTest;

}  // namespace

// Each case's payload is its JSON's length, 34 plus the password's. It is filled up to 16k + 15
// and ciphered to 16(k + 1) bytes behind a 16-byte header. For "abcdefghijklmnop": a 50-byte
// payload, filled to 63, a 64-byte cipher and an 80-byte request.
TEST_F(AccountBuild, LoginAndSetAccountRequests) {
    const struct {
        const char* password;
        bool set;
        size_t payload, cipher, request;
    } cases[] = {
        {"", false, 34, 48, 64},
        {"abcde", false, 39, 48, 64},
        {"abcdefghijklm", false, 47, 48, 64},
        {"abcdefghijklmnop", false, 50, 64, 80},
        {"Qz9!x", true, 39, 48, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        uint8_t out[1024];
        int length = 0;
        const int r = c.set ? zvrtu::GenerateSetAccountData("admin", c.password, out, &length)
                            : zvrtu::GenerateLoginData("admin", c.password, out, &length);
        ASSERT_EQ(r, 0);
        ASSERT_EQ(size_t(length), c.request);
        bool ok = false;
        // The first 16 bytes decipher on their own, apart from the payload that follows them.
        const auto header = Openssl(false, {out, out + 16}, &ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(header.size(), 15u);  // 6 bytes and their filler
        // Byte 0 tells a set-account request (5) from a login (1), and byte 2 carries the payload
        // length. In these cases the length stays below 256, so byte 3 is zero.
        EXPECT_EQ(Hex({header.begin(), header.begin() + 6}),
                  Hex({uint8_t(c.set ? 5 : 1), 0, uint8_t(c.payload), 0, 0, 0}));
        const auto payload = Openssl(false, {out + 16, out + length}, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(payload.size(), c.cipher - 1);  // filled up to 16k + 15
        const std::string json = std::string("{\"username\":\"admin\",\"password\":\"") + c.password + "\"}";
        EXPECT_EQ(std::string(payload.begin(), payload.begin() + long(c.payload)), json);
    }
}

TEST_F(AccountBuild, PasswordsAreJsonStrings) {
    const struct {
        const char* password;
        const char* json;
    } cases[] = {
        {"a\"b\\c", R"({"username":"admin","password":"a\"b\\c"})"},
        {"t\tn\n\x01", R"({"username":"admin","password":"t\tn\n\u0001"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        uint8_t out[1024];
        int length = 0;
        ASSERT_EQ(zvrtu::GenerateLoginData("admin", c.password, out, &length), 0);
        bool ok = false;
        const auto header = Openssl(false, {out, out + 16}, &ok);
        ASSERT_TRUE(ok);
        ASSERT_GE(header.size(), 6u);
        // The payload length is little-endian in bytes 2 and 3 and counts the escaped text. A tab
        // becomes two characters and \x01 becomes six.
        const size_t n = header[2] | header[3] << 8;
        EXPECT_EQ(n, std::strlen(c.json));
        const auto payload = Openssl(false, {out + 16, out + length}, &ok);
        ASSERT_TRUE(ok);
        ASSERT_GE(payload.size(), n);
        EXPECT_EQ(std::string(payload.begin(), payload.begin() + long(n)), c.json);
    }
}

TEST_F(AccountBuild, PayloadOverItsBufferIsRefused) {
    uint8_t out[1024];
    int length = 0;
    // 221 p's make a 255-byte payload, which is already 16 × 15 + 15 and ciphers to 256 bytes. One
    // more p makes 256 bytes and is refused with -143.
    const std::string fits(255 - 34, 'p'), over(256 - 34, 'p');
    EXPECT_EQ(zvrtu::GenerateLoginData("admin", fits.c_str(), out, &length), 0);
    EXPECT_EQ(length, 16 + 256);
    EXPECT_EQ(zvrtu::GenerateLoginData("admin", over.c_str(), out, &length), -143);
    // The 7085 calls on the handle refuse the same oversize as the builder. The 300 quotes escape
    // to 600 characters, so the set-account call is refused too.
    EXPECT_EQ(zvrtu::Login7085(h, over.c_str()), -143);
    EXPECT_EQ(zvrtu::SetAccountCfg7085(h, std::string(300, '"').c_str()), -143);
    EXPECT_TRUE(dev.log().empty());  // nothing sent
}
