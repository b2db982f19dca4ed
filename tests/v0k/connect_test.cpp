// V0K connect, the relay path and the firmware words, through the exports.
#include <chrono>
#include <cstring>

#include "v0k/v0k_site.h"

namespace {

using namespace v0ktest;
using zvsim::Rule;
using Clock = std::chrono::steady_clock;

// The time-out of a handle that meets a missing reply or a missing rest of
// one. Its connect reads the unit's id, an exchange that is answered, so it
// is no shorter than a second.
constexpr unsigned kWindowMs = 1000;

// Builds a configuration with only the reported id set; the firmware words and slots stay at their
// defaults.
zvsim::V0kConfig Unit(u16 id) {
    zvsim::V0kConfig c;
    c.id = id;
    return c;
}

// ---- connect -------------------------------------------------------------------

TEST(V0kConnect, ModelAndSubIdByReportedId) {
    struct Case {
        u16 id, type;
        int sub;
    };
    // Each reported id maps to a module type and a sub-ID. For example, 0x101 gives 0x0983 with
    // 0x10001, and 0x114 gives 0x0975 with 0.
    const Case cases[] = {
        {0x10C, 0x0975, 2}, {0x101, 0x0983, 0x10001}, {0x114, 0x0975, 0}, {0x103, 0x0983, 0}};
    Site site(Path::kDirect);
    ASSERT_TRUE(site.Start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        site.unit().ConfigureV0k(Unit(c.id));
        int h = 0;
        ASSERT_EQ(site.Connect(&h), 0);
        u16 type = 0;
        int sub0 = -1, sub1 = -1, sub2 = -1;
        EXPECT_EQ(ZVIO_GetModuleType(h, 0, &type), 0);
        EXPECT_EQ(type, c.type);
        // Asking for slot 7 still reports the unit's own type for each of these ids.
        EXPECT_EQ(ZVIO_GetModuleType(h, 7, &type), 0);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(ZVIO_GetSubType(h, 0, &sub0), 0);
        EXPECT_EQ(ZVIO_GetSubType(h, 1, &sub1), 0);
        // Sub-type indices 0 and 1 give the same value, and index 2 is refused with 4003.
        EXPECT_EQ(ZVIO_GetSubType(h, 2, &sub2), 4003);
        EXPECT_EQ(sub0, c.sub);
        EXPECT_EQ(sub1, c.sub);
        EXPECT_EQ(ZVEIO_Disconnect(h), 0);
        site.Forget(h);
    }
}

// Ids 0x115 and 0x3385 are not recognised: connect returns 4001, the handle keeps its sentinel and
// the unit side closes the connection.
TEST(V0kConnect, UnknownIdClosesAndFilesNothing) {
    Site site(Path::kDirect);
    ASSERT_TRUE(site.Start());
    int closed = 0;
    for (u16 id : {0x115, 0x3385}) {
        site.unit().ConfigureV0k(Unit(id));
        int h = -7;
        EXPECT_EQ(site.Connect(&h), 4001) << id;
        EXPECT_EQ(h, -7);
        // closed counts every close so far, because WaitForClosed is given a running total.
        EXPECT_TRUE(site.unit().WaitForClosed(++closed, 2000));
    }
    // Each attempt sends one request, the id read, and nothing after it.
    EXPECT_EQ(site.unit().log().size(), 2u);  // the id reads only
    for (CModule0K* u : zvio.m_v0K) EXPECT_EQ(u, nullptr);
}

TEST(V0kConnect, HandlesAndIdRead) {
    Site site(Path::kDirect);
    ASSERT_TRUE(site.Start());
    site.unit().ConfigureV0k(Unit(0x114));  // no bus: Init reads the firmware only
    int h1 = 0, h2 = 0, h3 = 0;
    ASSERT_EQ(site.Connect(&h1), 0);
    ASSERT_EQ(site.Connect(&h2), 0);
    // Handles are numbered from 80001 in connect order.
    EXPECT_EQ(h1, 80001);
    EXPECT_EQ(h2, 80002);
    const auto log = site.unit().log();
    ASSERT_GE(log.size(), 2u);
    // From offset 2, past the transaction id, the frame reads protocol 0, length 6 and unit 1,
    // then function 4 at 0x1002 for one word. The second frame reads two words at 0x1006.
    EXPECT_EQ(Hex(log[0].bytes, 2, 10), "00 00 00 06 01 04 10 02 00 01");
    EXPECT_EQ(Hex(log[1].bytes, 6, 6), "01 04 10 06 00 02");
    u16 v[2] = {};
    EXPECT_EQ(ZVIO_ReadRegs(h2, 4, 0x1002, 1, v), 0);
    EXPECT_EQ(v[0], 0x114);

    EXPECT_EQ(ZVEIO_Disconnect(h1), 0);
    site.Forget(h1);
    // A handle that has already been disconnected is refused with 4002.
    EXPECT_EQ(ZVEIO_Disconnect(h1), 4002);
    ASSERT_EQ(site.Connect(&h3), 0);
    // The freed number 80001 is handed out again rather than 80003.
    EXPECT_EQ(h3, 80001);
}

// ---- relay path ----------------------------------------------------------------

// One host, two units: every frame carries its unit's MAC.
TEST(V0kRelay, FramesCarryTheUnitsMac) {
    // Three simulated devices are set up, and the host forwards each frame to a or b by the MAC
    // the frame starts with.
    zvsim::TcpDevice a("127.0.14.3"), b("127.0.14.4"), host("127.0.14.5");
    a.ConfigureV0k(Unit(0x114));
    b.ConfigureV0k(Unit(0x103));
    const zvsim::Mac macB = {0x02, 0x11, 0x22, 0x33, 0x44, 0x66};
    host.AddRelayTarget(kMac, &a);
    host.AddRelayTarget(macB, &b);
    ASSERT_TRUE(host.Start());
    std::string addr = host.addr();
    // The MAC text is accepted with either hyphens or colons as separators.
    std::string textA = "02-11-22-33-44-55", textB = "02:11:22:33:44:66";
    int ha = 0, hb = 0;
    ASSERT_EQ(ZVEIO_V0K_Connect(&addr[0], host.port(), 1000, &ha, &textA[0]), 0);
    ASSERT_EQ(ZVEIO_V0K_Connect(&addr[0], host.port(), 1000, &hb, &textB[0]), 0);
    EXPECT_EQ(ZVIO_Restart(ha), 0);
    EXPECT_EQ(ZVIO_Reset(hb), 0);
    u16 type = 0;
    EXPECT_EQ(ZVIO_GetModuleType(hb, 0, &type), 0);
    EXPECT_EQ(type, 0x0983);

    const auto log = host.log();
    // A relayed frame is a 6-byte MAC followed by the Modbus TCP frame. So the MBAP fields after
    // the transaction id start at offset 8, and the unit byte sits at offset 12.
    ASSERT_EQ(log.size(), 6u);  // id and firmware reads of each, restart, reset
    const char* macA = "02 11 22 33 44 55";
    const char* macBText = "02 11 22 33 44 66";
    EXPECT_EQ(Hex(log[0].bytes, 0, 6), macA);
    EXPECT_EQ(Hex(log[0].bytes, 8, 10), "00 00 00 06 01 04 10 02 00 01");
    EXPECT_EQ(Hex(log[1].bytes, 0, 6), macA);
    EXPECT_EQ(Hex(log[2].bytes, 0, 6), macBText);
    EXPECT_EQ(Hex(log[3].bytes, 0, 6), macBText);
    EXPECT_EQ(Hex(log[4].bytes, 0, 6), macA);
    // Restart and reset both go out as function 8, sub-function 1, and differ only in the data
    // word, FF 00 or 55 AA.
    EXPECT_EQ(Hex(log[4].bytes, 12, 6), "01 08 00 01 FF 00");
    EXPECT_EQ(Hex(log[5].bytes, 0, 6), macBText);
    EXPECT_EQ(Hex(log[5].bytes, 12, 6), "01 08 00 01 55 AA");
    ZVEIO_Disconnect(ha);
    ZVEIO_Disconnect(hb);
}

// The generic functions give the same results and the same inner frames
// direct and relayed. Every call is answered at once: the reply deadline is
// long, so that a loaded machine never reaches it.
constexpr unsigned kGenericReplyMs = 10000;

// Collects everything one run produces, so that a direct run and a relayed run can be compared
// field by field.
struct Outcome {
    std::string setup;  // what failed before the calls, empty when they ran
    std::vector<int> codes;
    std::vector<u16> words;
    std::vector<std::string> sent;
};

// Builds one site with fixed bank contents and makes the same twelve calls. It records their
// codes, the values read, the bank state after the writes and the requests sent.
Outcome RunGeneric(Path path) {
    Site site(path);
    site.unit().ConfigureV0k(Unit(0x114));
    site.unit().banks().set_holdings(10, {0x1111, 0x2222, 0x3333});
    site.unit().banks().set_inputs(20, {0xA1, 0xA2});
    site.unit().banks().set_coil(5, true);
    site.unit().banks().set_discrete(9, true);
    Outcome o;
    if (!site.Start()) {
        o.setup = "the simulated site did not start";
        return o;
    }
    int h = 0;
    // A nonzero connect result is recorded in setup and the calls are skipped, so the test can
    // report which path failed.
    if (const int rc = site.Connect(&h, kGenericReplyMs)) {
        o.setup = "connect gave " + std::to_string(rc);
        return o;
    }
    // The connect's own requests are cleared, so sent begins with the first generic call.
    site.wire().ClearLog();
    u16 w[4] = {};
    u8 bits[2] = {};
    u16 one = 0x4242, two[2] = {7, 8};
    u8 on = 1, many[1] = {0x05};
    u8 rev[4] = {};
    u16 date[2] = {};
    auto add = [&](int code) { o.codes.push_back(code); };
    add(ZVIO_ReadRegs(h, 3, 10, 3, w));
    o.words.insert(o.words.end(), w, w + 3);
    add(ZVIO_ReadRegs(h, 4, 20, 2, w));
    o.words.insert(o.words.end(), w, w + 2);
    // The coil read from 0 puts coil 5 into bit 5 of bits[0], giving 0x20. The discrete read from
    // 8 puts input 9 into bit 1, giving 0x02.
    add(ZVIO_ReadCoils(h, 1, 0, 8, bits));
    o.words.push_back(bits[0]);
    add(ZVIO_ReadCoils(h, 2, 8, 2, bits));
    o.words.push_back(bits[0]);
    add(ZVIO_WriteRegs(h, 30, 1, &one));
    add(ZVIO_WriteRegs(h, 31, 2, two));
    add(ZVIO_WriteCoils(h, 40, 1, &on));
    add(ZVIO_WriteCoils(h, 41, 3, many));
    add(ZVIO_ReadFirmwareRevision(h, rev));
    o.words.insert(o.words.end(), rev, rev + 4);
    add(ZVIO_ReadFirmwareDate(h, date));
    o.words.insert(o.words.end(), date, date + 2);
    add(ZVIO_Restart(h));
    // Starting at 0xFFFE, three words run past 0xFFFF, so the unit answers with exception 2 and
    // the call returns 1002.
    add(ZVIO_ReadRegs(h, 3, 0xFFFE, 3, w));  // past the end: exception 2
    // These are the bank values after the writes: holding 30 from the single write and holding 32
    // from the second word of two. Coils 40 and 43 come from the one-coil write and from bit 2 of
    // the 0x05 mask written at 41.
    o.words.push_back(site.unit().banks().holding(30));
    o.words.push_back(site.unit().banks().holding(32));
    o.words.push_back(site.unit().banks().coil(40));
    o.words.push_back(site.unit().banks().coil(43));
    o.sent = site.Sent();
    // The eight characters kept are the unit byte, the function code and the high address byte.
    for (std::string& s : o.sent) s = s.substr(0, 8);  // unit byte and fc
    return o;
}

TEST(V0kRelay, GenericCallsAsDirect) {
    const Outcome direct = RunGeneric(Path::kDirect);
    ASSERT_EQ(direct.setup, "") << "direct";
    const Outcome relayed = RunGeneric(Path::kRelayed);
    ASSERT_EQ(relayed.setup, "") << "relayed";
    // There are twelve calls, and only the last one fails.
    ASSERT_EQ(direct.codes.size(), 12u);
    EXPECT_EQ(direct.codes, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1002}));
    EXPECT_EQ(direct.codes, relayed.codes);
    EXPECT_EQ(direct.words, relayed.words);
    EXPECT_EQ(direct.sent, relayed.sent);
    // Count 1 goes out as a single write.
    EXPECT_EQ(direct.sent[4], "01 06 00");
    // Counts of two and three use the multiple writes instead, function 16 and function 15.
    EXPECT_EQ(direct.sent[5], "01 10 00");
    EXPECT_EQ(direct.sent[6], "01 05 00");
    EXPECT_EQ(direct.sent[7], "01 0F 00");
    EXPECT_EQ(direct.words[0], 0x1111);
    EXPECT_EQ(direct.words[5], 0x20);  // coil 5
    EXPECT_EQ(direct.words[6], 0x02);  // discrete 9 from 8
}

// Wrong function codes are refused before anything is sent: 3 is no coil read (4005) and 1 is no
// register read (4006).
TEST(V0kRelay, FunctionCodesAndReplyChecks) {
    Site site(Path::kRelayed);
    site.unit().ConfigureV0k(Unit(0x114));
    ASSERT_TRUE(site.Start());
    int h = 0;
    ASSERT_EQ(site.Connect(&h), 0);
    zvsim::TcpDevice& host = site.wire();
    u8 bits[2];
    u16 w[4] = {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
    host.ClearLog();
    EXPECT_EQ(ZVIO_ReadCoils(h, 3, 0, 1, bits), 4005);
    EXPECT_EQ(ZVIO_ReadRegs(h, 1, 0, 1, w), 4006);
    EXPECT_TRUE(host.log().empty());

    host.AddFault(Rule::Make(Rule::kException).Param(2));
    EXPECT_EQ(ZVIO_ReadRegs(h, 3, 0, 1, w), 1002);
    // A reply with fewer values gives 2004 and leaves every word of w untouched.
    host.AddFault(Rule::Make(Rule::kFewerValues));
    EXPECT_EQ(ZVIO_ReadRegs(h, 3, 0, 3, w), 2004);
    EXPECT_EQ(w[0], 0xAAAA);
    EXPECT_EQ(w[3], 0xAAAA);
    // A reply announcing 600 bytes: refused at once, far before the handle's
    // time-out of seconds, at which a reader that awaited the 600 bytes would
    // end. Each cut reply ends its connection: each gets a connection of its
    // own.
    std::vector<uint8_t> big = {0, 0, 0, 0, 0x02, 0x58, 1, 3, 0xFF};
    // The reply is zero-padded to 64 bytes, far fewer than the 600 its length field 0x0258
    // announces.
    big.resize(64, 0);
    host.AddFault(Rule().Raw(big));
    const auto t0 = Clock::now();
    EXPECT_EQ(ZVIO_ReadRegs(h, 3, 0, 1, w), 2004);
    // The refusal must come in under half of zvtest::kReplyMs.
    EXPECT_LT(zvtest::MsSince(t0), long(zvtest::kReplyMs) / 2);
    // One announcing more than it sends: the rest is awaited to the deadline.
    int h2 = 0;
    ASSERT_EQ(site.Connect(&h2, kWindowMs), 0);
    // The header announces a length of 9, but only five bytes follow it.
    host.AddFault(Rule().Raw({0, 0, 0, 0, 0, 9, 1, 3, 2, 0, 5}));
    const auto t1 = Clock::now();
    EXPECT_EQ(ZVIO_ReadRegs(h2, 3, 0, 1, w), 2001);
    // The call waits out the 1 s window, with 50 ms of slack for timer granularity.
    EXPECT_GE(zvtest::MsSince(t1), long(kWindowMs) - 50);
    EXPECT_EQ(w[0], 0xAAAA);
}

TEST(V0kRelay, UnknownMacTimesOutAndCloses) {
    Site site(Path::kRelayed);
    site.unit().ConfigureV0k(Unit(0x114));
    ASSERT_TRUE(site.Start());
    int h = -7;
    const auto t0 = Clock::now();
    // An unknown MAC gets no answer, so connect ends with 2001 at its 300 ms time-out; the 250 to
    // 1500 ms bounds leave slack.
    EXPECT_EQ(site.Connect(&h, 300, "02-11-22-33-44-77"), 2001);
    const auto ms = zvtest::MsSince(t0);
    EXPECT_GE(ms, 250);
    EXPECT_LT(ms, 1500);
    EXPECT_EQ(h, -7);
    EXPECT_TRUE(site.wire().WaitForClosed(1, 2000));
    // A MAC text under 17 characters: refused before any connection.
    EXPECT_EQ(site.Connect(&h, 300, "02-11-22-33-44-5"), 1003);
    // The 16-character text is refused with 1003 before connecting, so the host's accepted count
    // stays at the single earlier connection.
    EXPECT_EQ(site.wire().accepted(), 1);
}

TEST(V0kRelay, ConnectionCheck) {
    struct Case {
        Path path;
        bool silent;
        int rc;
        int status;
    };
    // A silent direct probe still returns 0, with status 2. A silent relayed probe fails with
    // 2001, and its status is not checked, which a status of -1 marks.
    const Case cases[] = {
        {Path::kDirect, false, 0, 0},
        {Path::kDirect, true, 0, 2},
        {Path::kRelayed, false, 0, 0},
        {Path::kRelayed, true, 2001, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.path)) + (c.silent ? " silent" : " answered"));
        Site site(c.path);
        site.unit().ConfigureV0k(Unit(0x114));
        ASSERT_TRUE(site.Start());
        // Answered probes get seconds; a silent one 200 ms (direct) or the
        // handle's time-out (relayed).
        int h = 0;
        ASSERT_EQ(site.Connect(&h, c.silent ? kWindowMs : zvtest::kReplyMs), 0);
        site.wire().ClearLog();
        if (c.silent) site.wire().AddFault(Rule::Make(Rule::kSilence));
        u8 status = 0xEE;
        EXPECT_EQ(ZVEIO_CheckConnection(h, c.silent ? 200 : zvtest::kReplyMs, &status), c.rc);
        if (c.status >= 0) {
            EXPECT_EQ(status, c.status);
        }
        ASSERT_FALSE(site.wire().log().empty());
        // The relayed probe frame is 6 bytes longer: the MAC prefix.
        EXPECT_EQ(site.wire().log()[0].bytes.size(), site.relayed() ? 18u : 12u);
    }
}

// ---- firmware ---------------------------------------------------------------------

TEST(V0kFirmware, RevisionAndDate) {
    // Revision bytes 3 and 4 are the two bytes of the first date word; for example, 0x0CC8 gives
    // 12 and 200. The returned date can differ from the raw words, as the second and third rows
    // show.
    struct Case {
        u16 rev[2];
        u16 date[2];
        u8 wantRev[4];
        u16 wantDate[2];
    };
    // The date lies over the revision's second word.
    const Case cases[] = {
        {{0x0104, 0}, {0x0203, 0x2013}, {1, 4, 2, 3}, {0x0203, 0x2013}},
        {{0x0104, 0}, {0x030C, 0x0007}, {1, 4, 3, 12}, {0x0307, 0x2012}},
        {{0x0104, 0}, {0x0CC8, 0x0001}, {1, 4, 12, 200}, {0x1201, 0x2020}},
    };
    for (Path path : {Path::kDirect, Path::kRelayed}) {
        Site site(path);
        ASSERT_TRUE(site.Start());
        for (const Case& c : cases) {
            zvsim::V0kConfig cfg = Unit(0x114);
            // Both words of each array are copied, and date_set marks the date as configured.
            std::memcpy(cfg.revision, c.rev, sizeof c.rev);
            std::memcpy(cfg.date, c.date, sizeof c.date);
            cfg.date_set = true;
            site.unit().ConfigureV0k(cfg);
            int h = 0;
            ASSERT_EQ(site.Connect(&h), 0);
            u8 rev[4] = {};
            u16 date[2] = {};
            EXPECT_EQ(ZVIO_ReadFirmwareRevision(h, rev), 0);
            EXPECT_EQ(ZVIO_ReadFirmwareDate(h, date), 0);
            EXPECT_EQ(std::vector<u8>(rev, rev + 4), std::vector<u8>(c.wantRev, c.wantRev + 4));
            // The trace prints the raw first date word in hex to identify the failing row.
            EXPECT_EQ(date[0], c.wantDate[0]) << std::hex << c.date[0];
            EXPECT_EQ(date[1], c.wantDate[1]) << std::hex << c.date[0];
        }
    }
}

}  // namespace
