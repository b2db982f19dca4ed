// Login7085 and SetAccountCfg7085 against the simulated 7085 with the
// configured key: the held password, its change, status words, a silent
// device and replies the device garbles.
#include "rtu/Account7085.h"
#include "rtu_fixture.h"

using namespace rtutest;
using zvrtu::Login7085;
using zvrtu::SetAccountCfg7085;
using zvsim::Rtu7085Reply;

namespace {
using AccountExchange = RtuTest;
}  // namespace

// The simulated device holds one password; a matching login returns 0 and any other is refused
// with -2, not with a transport error.
TEST_F(AccountExchange, HeldPasswordLogsInAndChanges) {
    dev.Set7085Password("Old#pass1");
    EXPECT_EQ(Login7085(h, "Old#pass1"), 0);
    EXPECT_EQ(Login7085(h, "wrong"), -2);

    // SetAccountCfg7085 replaces the held password, so afterwards the new one logs in and the old
    // one gives -2.
    EXPECT_EQ(SetAccountCfg7085(h, "N3w!pass"), 0);
    EXPECT_EQ(dev.password7085(), "N3w!pass");
    EXPECT_EQ(Login7085(h, "N3w!pass"), 0);
    EXPECT_EQ(Login7085(h, "Old#pass1"), -2);

    // Quotes and backslashes arrive as they were typed.
    EXPECT_EQ(SetAccountCfg7085(h, "a\"b\\c"), 0);
    // The device stores the same five characters the caller passed, quote and backslash included.
    EXPECT_EQ(dev.password7085(), "a\"b\\c");
    EXPECT_EQ(Login7085(h, "a\"b\\c"), 0);

    const auto requests = dev.requests7085();
    ASSERT_FALSE(requests.empty());
    // The last recorded request is the login just made: kind 1, for the user admin.
    EXPECT_EQ(requests.back().kind, 1);
    EXPECT_EQ(requests.back().user, "admin");

    EXPECT_EQ(Login7085(h, "0123456789abcdef"), -2);
    EXPECT_EQ(LastData().size(), 80u);  // 16 characters: an 80-byte request
}

TEST_F(AccountExchange, StatusWordsAndFailedExchanges) {
    dev.Set7085Password("pw");
    const struct {
        const char* what;
        Rtu7085Reply reply;
        bool silent;
        // Login7085 maps a non-zero status word to -145, while SetAccountCfg7085 returns the word
        // itself: 0x8113 is 33043 and 0x8100 is 33024.
        int login, set;
    } cases[] = {
        {"status 0x8113 with data", {Rtu7085Reply::kWord, 0x8113}, false, -145, 33043},
        {"status 0x8100 with data", {Rtu7085Reply::kWord, 0x8100}, false, -145, 33024},
        {"silence", {}, true, -142, 2001},
        {"one byte", {Rtu7085Reply::kOneByte}, false, -142, 33024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dev.Set7085Reply(c.reply);
        // The silence fault is tied to the account function code. On the short time-out handle the
        // login then gives -142 and the update gives 2001.
        if (c.silent) dev.AddFault({zvsim::RtuFault::kSilence, zvrtu::kFcAccount7085, 2});
        const int on = c.silent ? Quiet() : h;  // silence meets the short time-out
        EXPECT_EQ(Login7085(on, "pw"), c.login);
        EXPECT_EQ(SetAccountCfg7085(on, "pw"), c.set);
    }
}

TEST_F(AccountExchange, GarbledRepliesOfTheDevice) {
    dev.Set7085Password("pw");
    const struct {
        const char* what;
        Rtu7085Reply reply;
        int code;
    } cases[] = {
        {"undecipherable", {Rtu7085Reply::kUndecipherable}, -142},
        {"wrong kind", {Rtu7085Reply::kWrongKind}, -142},
        {"header alone", {Rtu7085Reply::kHeaderOnly}, -144},
        {"header length beyond the payload", {Rtu7085Reply::kHeaderLengthOver}, -142},
        {"payload over 1024 bytes", {Rtu7085Reply::kOversize}, -142},
        {"JSON array", {Rtu7085Reply::kPayload, 0, "[0]"}, -144},
        {"filler read as JSON would break it", {Rtu7085Reply::kPayload, 0, R"({"result":0})", ",]}x"}, 0},
    };
    // Each garbled reply must give the same code from both calls. Filler after a valid object lies
    // past the length the header declares and still yields 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dev.Set7085Reply(c.reply);
        EXPECT_EQ(Login7085(h, "pw"), c.code);
        EXPECT_EQ(SetAccountCfg7085(h, "pw"), c.code);
    }
}
