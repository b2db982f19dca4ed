// Account commands: the list (30401) and the updates (30400, 30402, 30403),
// masked with the build's account mask in format 2.
#include <cstring>

#include "rtu_fixture.h"
#include "zvio_settings.h"

using namespace rtutest;

namespace {
// XOR with the build's mask; applying it twice gives the text back.
std::string Masked(std::string s) {
    for (char& c : s) c = char(uint8_t(c) ^ uint8_t(ZVIO_RTU_ACCOUNT_MASK));
    return s;
}
std::vector<zvsim::RtuAccount> Accounts(int n) {
    std::vector<zvsim::RtuAccount> v;
    for (int i = 0; i < n; ++i) v.push_back({"user" + std::to_string(i), "pw" + std::to_string(i)});
    return v;
}
}  // namespace

using RtuAccounts = RtuTest;

// The device masks format 2 lists. The 32-entry record keeps the first 32 entries while the count
// still reports all 40.
TEST_F(RtuAccounts, ListOf40FillsTheFirst32AndReturnsTheCount) {
    dev.SetAccounts(2, Accounts(40));
    _GET_USER_NAME_PWD list;
    std::memset(&list, 0, sizeof list);
    uint16_t count = 0;
    ASSERT_EQ(ZVRTU_GetUserNamePwd(h, 0, &count, &list), 0);
    EXPECT_EQ(count, 40);
    EXPECT_EQ(std::string(list.entries[0].szName), "user0");  // unmasked
    EXPECT_EQ(std::string(list.entries[31].szPassword), "pw31");
    // user31 is six characters.
    EXPECT_EQ(list.entries[31].byNameLength, 6);
}

TEST_F(RtuAccounts, FormatOneListComesAsItIs) {
    // Format 1 entries carry no mask and arrive unchanged.
    dev.SetAccounts(1, {{"admin", "secret"}});
    _GET_USER_NAME_PWD list;
    std::memset(&list, 0, sizeof list);
    uint16_t count = 0;
    ASSERT_EQ(ZVRTU_GetUserNamePwd(h, 0, &count, &list), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(std::string(list.entries[0].szName), "admin");
    EXPECT_EQ(std::string(list.entries[0].szPassword), "secret");
}

TEST_F(RtuAccounts, OverLongOrCutEntriesAre2004) {
    _GET_USER_NAME_PWD list;
    uint16_t count = 0;
    dev.SetAccounts(1, Accounts(3), zvsim::RtuAccountFault::kOverLong);
    EXPECT_EQ(ZVRTU_GetUserNamePwd(h, 0, &count, &list), 2004);
    dev.SetAccounts(1, Accounts(3), zvsim::RtuAccountFault::kCut);
    EXPECT_EQ(ZVRTU_GetUserNamePwd(h, 0, &count, &list), 2004);
    // The first two reply bytes are a little-endian status word. A status of 0 followed by a lone
    // byte is a malformed list.
    dev.SetReply(30401, {0, 0, 1});
    EXPECT_EQ(ZVRTU_GetUserNamePwd(h, 0, &count, &list), 2004);
    // A non-zero status word, here 9, becomes the code.
    dev.SetReply(30401, {9, 0, 1, 0});
    EXPECT_EQ(ZVRTU_GetUserNamePwd(h, 0, &count, &list), 9);
}

TEST_F(RtuAccounts, UpdatesMaskFormat2Only) {
    uint16_t result = 0xFFFF;
    ASSERT_EQ(ZVRTU_AddUserNamePwd(h, 2, 5, 3, C("alice"), C("abc"), &result), 0);
    EXPECT_EQ(result, 0);
    const std::string masked = Masked("aliceabc");
    // Format 2 sends the format, the name length and the password length, then the name and
    // password together, masked.
    EXPECT_EQ(Hex(LastData()), "02 05 03 " + Hex(std::vector<uint8_t>(masked.begin(), masked.end())));
    EXPECT_EQ(dev.last_account_request().name, "alice");

    ASSERT_EQ(ZVRTU_SetUserNamePwd(h, 1, 5, 3, C("alice"), C("xyz"), &result), 0);
    // Format 1 goes in clear: 61 6C 69 63 65 is alice and 78 79 7A is xyz.
    EXPECT_EQ(Hex(LastData()), "01 05 03 61 6C 69 63 65 78 79 7A");
    ASSERT_EQ(ZVRTU_VerifyUserNamePwd(h, 2, 5, 3, C("alice"), C("xyz"), &result), 0);
    // After the change to xyz, abc no longer verifies: the code is 1 and the result is 1.
    EXPECT_EQ(ZVRTU_VerifyUserNamePwd(h, 2, 5, 3, C("alice"), C("abc"), &result), 1);
    EXPECT_EQ(result, 1);
}

TEST_F(RtuAccounts, Format2FieldsAreAtMost65Bytes) {
    const std::string n66(66, 'n');
    uint16_t result = 0;
    for (auto f : {ZVRTU_VerifyUserNamePwd, ZVRTU_SetUserNamePwd, ZVRTU_AddUserNamePwd}) {
        // 66 is over the limit for either field and is refused with 1003.
        EXPECT_EQ(f(h, 2, 66, 1, C(n66), C("p"), &result), 1003);
        EXPECT_EQ(f(h, 2, 1, 66, C("n"), C(n66), &result), 1003);
    }
    // None of the six refused calls put a frame on the wire.
    EXPECT_TRUE(Sent().empty());
    dev.SetWord(30402, 0x0102);
    // A non-zero status word is the code, here 0x0102, that is 258.
    EXPECT_EQ(ZVRTU_SetUserNamePwd(h, 2, 1, 1, C("n"), C("p"), &result), 0x0102);
}
