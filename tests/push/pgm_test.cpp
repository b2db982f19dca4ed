// PGM devices on the tag-data listener: replies, registration, the tag
// list, the directory, tag writes and the delivery of their records,
// against the simulator's PGM device.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "push/tag_fixture.h"
#include "sim/pgmdev.h"
#include "sim/site.h"
#include "zvio.h"

namespace pushtest {
namespace {

using zvsim::PgmDevice;
namespace pgm = zvsim::pgm;

// Default device name. Tags() and Announced() fall back to it, and ACTTAG_GetTagsInfo_PGM, the
// writes and the site test look up "dev" literally, so those calls and this constant must change
// together.
const std::string kName = "dev";

// Encodes the low n bytes of v, low byte first. For example, Le(20, 4) gives 14 00 00 00 and
// Le(0x1234, 2) gives 34 12. Bits above 8*n are dropped.
Bytes Le(uint32_t v, int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
    return b;
}

// Copies record i out of the sink under its mutex, so the copy is never torn by a delivery thread
// appending at the same time. at() throws when fewer than i+1 records have arrived. The stored
// record is reinterpreted as a PGM record by copying sizeof(_PGM_STRUCT) bytes.
_PGM_STRUCT PgmAt(Sink& s, size_t i) {
    std::lock_guard<std::mutex> l(s.mu);
    _PGM_STRUCT r;
    std::memcpy(&r, &s.records.at(i), sizeof r);
    return r;
}

class Pgm : public TagPush {
protected:
    // Opens a connection from 127.0.27.n to the tag-data listener and keeps the device alive in
    // pgms until TearDown. rcvbuf is passed to the device's Connect; 0 keeps the simulator's
    // default.
    PgmDevice& Connect(uint8_t n, int rcvbuf = 0) {
        pgms.push_back(std::make_unique<PgmDevice>("127.0.27." + std::to_string(n)));
        std::string err;
        EXPECT_TRUE(pgms.back()->Connect("127.0.0.1", tagPort, &err, rcvbuf)) << err;
        return *pgms.back();
    }
    // Sends a frame and waits for the device's reply count to reach want.
    pgm::HostFrame Exchange(PgmDevice& d, const Bytes& frame) {
        // The target count is taken before sending, so a reply that arrives before WaitFrames
        // starts is still counted.
        const size_t want = d.frames().size() + 1;
        EXPECT_TRUE(d.Send(frame));
        EXPECT_TRUE(d.WaitFrames(want, 3000));
        auto f = d.frames();
        // When the reply does not come, this returns an empty HostFrame, so callers' checks on
        // size, CRC and sequence fail instead of reading past the end.
        return f.size() >= want ? f[want - 1] : pgm::HostFrame{};
    }
    // A device that announced itself (MAC n, name) and got its entry.
    PgmDevice& Announced(uint8_t n, const std::string& name = kName, uint32_t hb = 0, zvsim::Mac mac = {}) {
        if (mac == zvsim::Mac{}) mac = MacN(n);
        // The host replies to the device information before it registers the entry, so the wait
        // below polls the slot table for up to 2 s rather than trusting the reply.
        PgmDevice& d = Connect(n);
        Exchange(d, pgm::Frame(1, 0, pgm::DeviceInfo(mac, {127, 0, 27, n}, name, hb)));
        EXPECT_TRUE(zv::WaitPush(zv::PushClock::now() + Ms(2000), [&] { return SlotOfPgm(mac, name) >= 0; }));
        return d;
    }
    // Scans every slot under the table mutex. A slot matches only when it has tag data, is flagged
    // PGM, is alive, and matches both the six MAC bytes and the exact name. Returns -1 when no
    // slot matches; a superseded or freed entry therefore stops matching.
    int SlotOfPgm(const zvsim::Mac& mac, const std::string& name) {
        std::lock_guard<std::mutex> table(io->m_TableMutex);
        for (int i = 0; i < zv::kActiveDevSlots; ++i) {
            const _ACTIVE_DEV_SLOT& e = io->m_ActiveDev[i];
            const CSockEIOTagData* t = e.pTagData;
            if (t != nullptr && e.bPGM && t->m_bAlive && std::memcmp(t->m_byMAC, mac.data(), 6) == 0 &&
                name == t->m_szDeviceName)
                return i;
        }
        return -1;
    }
    // Reads the idle limit under the slot's own tag mutex, the lock that guards pTagData. 0xDEAD
    // comes back when the slot has no tag data, which matches none of the limits the tests expect.
    u32 IdleLimit(int slot) {
        _ACTIVE_DEV_SLOT& e = io->m_ActiveDev[slot];
        pthread_mutex_lock(&e.TagMutex);
        const CSockEIOTagData* t = Entry(slot, [](const _ACTIVE_DEV_SLOT& entry) { return entry.pTagData; });
        const u32 v = t != nullptr ? u32(t->m_dwIdleLimit) : 0xDEAD;
        pthread_mutex_unlock(&e.TagMutex);
        return v;
    }
    // Asks for the count first, then fetches that many directory records, and formats each as
    // "name:type". For example, a WORD tag t1 shows as "t1:2". The order is the host's order,
    // which the step tables below rely on.
    std::vector<std::string> Tags(uint8_t n, const std::string& name = kName) {
        zvsim::Mac mac = MacN(n);
        u16 count = 0;
        io->ACTTAG_ListTags_PGM(reinterpret_cast<char*>(mac.data()), const_cast<char*>(name.c_str()), &count);
        std::vector<_PGM_TAG_INFO> info(count);
        io->ACTTAG_GetTagsInfo_PGM(reinterpret_cast<char*>(mac.data()), const_cast<char*>(name.c_str()), count,
                                   reinterpret_cast<char*>(info.data()));
        std::vector<std::string> out;
        for (const auto& t : info) out.push_back(std::string(t.szName) + ":" + std::to_string(t.wType));
        return out;
    }
    // Number of PGM devices the host currently lists. Superseded entries must not be counted, as
    // the reconnect tests check.
    u16 ListDevs() {
        u16 n = 0;
        io->ACTTAG_ListDevs_PGM(&n);
        return n;
    }

    // The PGM devices are closed before the base fixture tears the library down, so their
    // connections end while the host is still running.
    void TearDown() override {
        pgms.clear();
        TagPush::TearDown();
    }
    std::vector<std::unique_ptr<PgmDevice>> pgms;
};

// Parses whitespace-separated hex pairs. %2x reads at most two digits and %n records how far the
// scan got. Parsing stops at the first token that is not hex. For example, "44 41 43" gives {0x44,
// 0x41, 0x43}, and "4441" also gives two bytes.
Bytes Hex(const char* text) {
    Bytes b;
    unsigned v;
    int used;
    while (std::sscanf(text, " %2x%n", &v, &used) == 1) {
        b.push_back(uint8_t(v));
        text += used;
    }
    return b;
}

// Runs a program (no shell) and reads its standard output to EOF.
Bytes Output(std::vector<std::string> args, int* exitStatus = nullptr) {
    // Both pipe ends are close-on-exec. The child's dup2 copy on descriptor 1 does not carry that
    // flag, so only stdout survives exec.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // If exec fails, the child exits with 127, which callers see as a nonzero status. That is
        // how HaveSocat reports a missing program.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // The parent must close its write end, or read would never see EOF after the child exits.
    close(fds[1]);
    Bytes out;
    uint8_t buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that ends by a signal reports -1. When pipe fails, the function returns early and
    // the status is left as the caller set it.
    if (exitStatus != nullptr) *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// The host's CRC against pymodbus's computeCRC, for every frame given.
void CheckWithPymodbus(const std::vector<Bytes>& frames) {
    // The script first checks pymodbus against the standard check string. Then, for each hex
    // argument, it recomputes the CRC over all bytes but the last two and compares them with the
    // frame's final two bytes in the order the script builds.
    std::vector<std::string> args = {"/usr/bin/python3", "-c",
                                     "import sys\nfrom pymodbus.utilities import computeCRC\n"
                                     "assert computeCRC(b'123456789') == 0x374B\n"
                                     "for h in sys.argv[1:]:\n"
                                     "    b = bytes.fromhex(h)\n"
                                     "    c = computeCRC(b[:-2])\n"
                                     "    assert b[-2:] == bytes([c >> 8, c & 0xFF]), h\n"};
    // Each frame becomes one lowercase hex argument with no separators, the form bytes.fromhex
    // accepts.
    for (const Bytes& f : frames) {
        std::string h;
        char hx[3];
        for (uint8_t c : f) {
            std::snprintf(hx, sizeof hx, "%02x", c);
            h += hx;
        }
        args.push_back(h);
    }
    int status = -1;
    // Status starts at -1, so a pipe failure, a missing python3 or pymodbus, or any failed
    // assertion all make the expectation fail.
    Output(args, &status);
    EXPECT_EQ(status, 0) << "pymodbus under /usr/bin/python3 disagrees or is missing";
}

// socat -V exits 0 only when the program ran. A missing binary gives 127 through Output's exec
// failure path.
bool HaveSocat() {
    int status = -1;
    Output({"socat", "-V"}, &status);
    return status == 0;
}

TEST_F(Pgm, SocatDeviceInformationGetsItsReply) {
    if (!HaveSocat()) GTEST_SKIP() << "socat is not installed";
    ASSERT_EQ(Init(true, 16), 0);
    // Fixture lines that are empty or start with '#' are skipped. The rest are joined with spaces
    // so Hex can parse across line ends.
    std::ifstream in(std::string(ZVIO_FIXTURES_DIR) + "/pgm_devinfo.hex");
    std::string line, hex;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') hex += line + " ";
    const Bytes frame = Hex(hex.c_str());
    ASSERT_EQ(frame.size(), 32u);
    // The pid in the name keeps concurrent test processes from sharing the temporary file.
    const std::string file = ::testing::TempDir() + "pgm_devinfo_" + std::to_string(getpid()) + ".bin";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size()));
    // The file is sent raw from the bound address 127.0.27.20. -t 3 keeps socat reading the reply
    // for up to 3 s after the file's EOF, so the reply reaches stdout.
    const Bytes reply = Output({"socat", "-t", "3", "OPEN:" + file + ",rdonly!!STDOUT",
                                "TCP:127.0.0.1:" + std::to_string(tagPort) + ",bind=127.0.27.20"});
    std::remove(file.c_str());
    // The reply is checked in two parts: the first 15 bytes exactly, and then the last two as the
    // simulator's CRC of those 15, low byte first.
    ASSERT_EQ(reply.size(), 17u);
    EXPECT_EQ(Bytes(reply.begin(), reply.end() - 2), Hex("44 41 43 3F 00 02 09 00 01 00 10 27 00 00 00"));
    EXPECT_EQ(reply[15] | reply[16] << 8, zvsim::pgm::Crc(reply.data(), 15));
    CheckWithPymodbus({reply});
}

TEST_F(Pgm, RepliesByFunctionCode) {
    ASSERT_EQ(Init(true, 16), 0);
    PgmDevice& d = Connect(1);
    struct Case {
        Bytes frame;
        size_t size;
        const char* exact;
    };
    const zvsim::Mac mac = MacN(1);
    // Each case lists the expected reply length and, where the reply is fully fixed, its exact
    // bytes. nullptr leaves only the length, CRC and sequence checks.
    const Case cases[] = {
        {pgm::Frame(1, 0, pgm::DeviceInfo(mac, {127, 0, 27, 1}, kName, 10)), 17,
         "44 41 43 3F 00 02 09 00 01 00 10 27 00 00 00 FA B7"},
        {pgm::Frame(2, 1, {}), 16, "44 41 43 3F 00 02 08 00 02 00 10 27 01 00 75 54"},
        {pgm::Frame(3, 10005, {}), 16, "44 41 43 3F 00 02 08 00 03 00 0F 27 15 27 3C 4B"},
        {pgm::Frame(4, 2, Le(20, 4)), 17, nullptr},
        {pgm::Frame(5, 10006, {}), 17, nullptr},
        {pgm::Frame(6, 10001, pgm::Items(2, {pgm::TagDef("t1", 2, Le(5, 2)), pgm::TagDef("t2", 6, {'x'})})), 20,
         nullptr},
    };
    std::vector<Bytes> replies;
    for (const Case& c : cases) {
        const pgm::HostFrame f = Exchange(d, c.frame);
        // Bytes 10 and 11 of the sent frame, low byte first, label the trace, so a failure names
        // its function code.
        SCOPED_TRACE(::testing::Message() << "fc " << (c.frame[10] | c.frame[11] << 8));
        EXPECT_EQ(f.raw.size(), c.size);
        EXPECT_TRUE(f.crcOk);
        // Every reply must echo the request's sequence from bytes 8 and 9, low byte first.
        EXPECT_EQ(f.seq, c.frame[8] | c.frame[9] << 8);
        if (c.exact != nullptr) {
            EXPECT_EQ(f.raw, Hex(c.exact));
        }
        replies.push_back(f.raw);
    }
    // The item reply is 20 bytes, 18 plus one result per item. These checks read its count and its
    // two results.
    EXPECT_EQ(replies.back()[14], 2);   // item count
    EXPECT_EQ(replies.back()[16], 0);   // both added
    EXPECT_EQ(replies.back()[17], 0);
    // A write acknowledgement gets no reply: the next reply is the heartbeat's.
    ASSERT_TRUE(d.Send(pgm::Frame(7, 10000, pgm::Ack({Bytes{0, 126, 12, 12, 1, 2, 3, 0}}))));
    // Sequence 8 here proves that frame 7 drew no reply. Had it drawn one, Exchange would have
    // returned that reply instead.
    EXPECT_EQ(Exchange(d, pgm::Frame(8, 1, {})).seq, 8);
    CheckWithPymodbus(replies);
    // Swapped CRC bytes end the connection without a reply.
    Bytes bad = pgm::Frame(9, 1, {});
    // Swapping the two CRC bytes keeps the length right but makes the check fail.
    std::swap(bad[bad.size() - 1], bad[bad.size() - 2]);
    const size_t before = d.frames().size();
    ASSERT_TRUE(d.Send(bad));
    EXPECT_TRUE(d.WaitEof(3000));
    // The count taken before sending must not grow: the host closes without replying.
    EXPECT_EQ(d.frames().size(), before);
}

TEST_F(Pgm, RegistrationIdleLimitAndSupersession) {
    ASSERT_EQ(Init(true, 16), 0);
    PgmDevice& first = Announced(1, kName, 10);
    const int slot = SlotOfPgm(MacN(1), kName);
    ASSERT_GE(slot, 0);
    // A heartbeat of 10 at announcement gives a limit of 13000.
    EXPECT_EQ(IdleLimit(slot), 13000u);
    const struct {
        uint32_t hb;
        u32 limit;
    } limits[] = {{0, 0}, {5000000, 0xFFFFFFFFu}, {10, 13000}};
    for (const auto& l : limits) {
        Exchange(first, pgm::Frame(2, 2, Le(l.hb, 4)));
        EXPECT_EQ(IdleLimit(slot), l.limit) << l.hb;
    }
    ASSERT_EQ(ListDevs(), 1);
    _PGM_DEV_INFO info{};
    // One record is copied into info. The MAC, IP bytes and name must be those the device
    // announced.
    io->ACTTAG_GetDevsInfo_PGM(1, reinterpret_cast<char*>(&info));
    const zvsim::Mac mac = MacN(1);
    EXPECT_EQ(std::memcmp(info.byMAC, mac.data(), 6), 0);
    const uint8_t ip[4] = {127, 0, 27, 1};
    EXPECT_EQ(std::memcmp(&info.dwIP, ip, 4), 0);
    EXPECT_STREQ(info.szName, "dev");
    u16 active = 9;
    // PGM entries are not counted by the active-tag device listing. active starts at 9 so that a
    // call leaving it untouched would fail.
    io->ACTTAG_ListDevs_ActiveTag(&active);
    EXPECT_EQ(active, 0);

    // The same MAC and name again: the first connection ends, its entry is
    // freed with its replacing flag cleared.
    Announced(2, kName, 0, mac);
    EXPECT_TRUE(first.WaitEof(1500));
    // The old slot must reach the state TagIn(slot, false) checks, and bReplacing must be cleared,
    // or the slot could not be reused.
    EXPECT_TRUE(TagIn(slot, false));
    EXPECT_EQ(Entry(slot, [](const _ACTIVE_DEV_SLOT& e) { return e.bReplacing; }), 0);
    EXPECT_EQ(ListDevs(), 1);
    // The replaced connection left its entry without a loss record: the
    // device is still there.
    for (size_t i = 0; i < sink->count(); ++i)
        EXPECT_NE(+PgmAt(*sink, i).wFunction, 60001) << "record " << i;
    // The same MAC with another name is another device.
    Announced(3, "other", 0, mac);
    // Identity is the MAC together with the name, so a second name under the same MAC adds a
    // second listed device.
    EXPECT_EQ(ListDevs(), 2);
}

TEST_F(Pgm, TagItemsResultsAndList) {
    ASSERT_EQ(Init(true, 16), 0);
    PgmDevice& d = Announced(1);
    using L = std::vector<std::string>;
    struct Step {
        const char* what;
        Bytes frame;
        Bytes results;
        L tags;
    };
    // Two-byte little-endian 7, reused as the WORD value so the duplicate add and the updates
    // match t1's original definition.
    const Bytes w = Le(7, 2);
    // Each step sends one frame, then checks the per-item results and the tag list that follows.
    // Results 0x82 and 0x83 are compared as the host returns them. An update that changes the type
    // or gives state 3 is answered 0x83 and leaves the list unchanged.
    const Step steps[] = {
        {"two adds", pgm::Frame(1, 10001, pgm::Items(2, {pgm::TagDef("t1", 2, w), pgm::TagDef("t2", 4, Le(9, 4))})),
         {0, 0}, L{"t1:2", "t2:4"}},
        {"duplicate add", pgm::Frame(2, 10001, pgm::Items(1, {pgm::TagDef("t1", 2, w)})), {0x82}, L{"t1:2", "t2:4"}},
        {"update, other type", pgm::Frame(3, 10003, pgm::Items(1, {pgm::TagDef("t1", 3, Le(1, 4))})), {0x83},
         L{"t1:2", "t2:4"}},
        {"update, state 3", pgm::Frame(4, 10003, pgm::Items(1, {pgm::TagDef("t1", 2, w, 3)})), {0x83},
         L{"t1:2", "t2:4"}},
        {"update", pgm::Frame(5, 10003, pgm::Items(1, {pgm::TagDef("t1", 2, w, 2)})), {0}, L{"t1:2", "t2:4"}},
        {"delete missing", pgm::Frame(6, 10002, pgm::Items(1, {pgm::TagName("zz")})), {0x82}, L{"t1:2", "t2:4"}},
        {"values", pgm::Frame(7, 10004, pgm::Items(3, {pgm::TagValue("t1", 2, w), pgm::TagValue("t2", 5, Le(0, 4)),
                                                         pgm::TagValue("nn", 2, w)})),
         {0, 0x83, 0x82}, L{"t1:2", "t2:4"}},
        {"delete", pgm::Frame(8, 10002, pgm::Items(1, {pgm::TagName("t1")})), {0}, L{"t2:4"}},
        // Three announced, the second cut by the CRC: the first applies.
        {"item cut by the CRC",
         [] {
             // Three items are announced but only two are built. Cutting three bytes truncates the
             // second, so the first is added and the second and third are answered 0x83. This is
             // the case pgm_count_test covers at larger counts.
             Bytes items = pgm::Items(3, {pgm::TagDef("a1", 1, {1}), pgm::TagDef("a2", 2, Le(1, 2))});
             items.resize(items.size() - 3);
             return pgm::Frame(9, 10001, items);
         }(),
         {0, 0x83, 0x83}, L{"t2:4", "a1:1"}},
        {"delete all", pgm::Frame(10, 10006, {}), {}, L{}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const pgm::HostFrame f = Exchange(d, s.frame);
        EXPECT_TRUE(f.crcOk);
        // The delete-all step has no item results, so only its tag list is checked.
        if (!s.results.empty()) {
            EXPECT_EQ(f.count, s.results.size());
            EXPECT_EQ(f.results, s.results);
            // Reply length is 18 fixed bytes plus one result per announced item. For example,
            // three results make a 21-byte reply.
            EXPECT_EQ(f.raw.size(), s.results.size() + 18);
        }
        EXPECT_EQ(Tags(1), s.tags);
    }
}

// Unlike the 0x83 answers above, these faults drop the whole connection. A bad type in the second
// item means even the valid first item gets no reply.
TEST_F(Pgm, ItemFaultsEndTheConnectionWithoutReply) {
    ASSERT_EQ(Init(true, 16), 0);
    const struct {
        const char* what;
        Bytes frame;
    } cases[] = {
        {"type 7 in the second item",
         pgm::Frame(1, 10001, pgm::Items(2, {pgm::TagDef("t1", 2, Le(1, 2)), pgm::TagDef("t2", 7, {1})}))},
        {"count whose reply overflows its length field",
         pgm::Frame(1, 10004, pgm::Items(65526, {pgm::TagValue("t1", 2, Le(1, 2))}))},
        {"device information cut by the CRC", [] {
             // The last two bytes of the device information are removed, so the CRC cuts into it.
             Bytes info = pgm::DeviceInfo(MacN(9), {127, 0, 27, 9}, kName, 5);
             info.resize(info.size() - 2);
             return pgm::Frame(1, 0, info);
         }()},
    };
    uint8_t n = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case uses a fresh connection from its own address, because the previous one has
        // been closed.
        PgmDevice& d = Connect(n++);
        ASSERT_TRUE(d.Send(c.frame));
        EXPECT_TRUE(d.WaitEof(3000));
        EXPECT_TRUE(d.frames().empty());
    }
}

TEST_F(Pgm, DirectoryCopiesOnlyWhatExists) {
    ASSERT_EQ(Init(true, 16), 0);
    PgmDevice& d = Announced(1);
    Exchange(d, pgm::Frame(1, 10001,
                           pgm::Items(3, {pgm::TagDef("t1", 1, {1}), pgm::TagDef("t2", 2, Le(1, 2)),
                                          pgm::TagDef("t3", 6, {'a'}, 2, 0xBEEF)})));
    zvsim::Mac mac = MacN(1);
    char* m = reinterpret_cast<char*>(mac.data());
    // The buffer is pre-filled with 0xAA for 10 records, though only three tags exist. This shows
    // the host writes only existing records.
    std::vector<uint8_t> out(10 * sizeof(_PGM_TAG_INFO), 0xAA);
    io->ACTTAG_GetTagsInfo_PGM(m, const_cast<char*>("dev"), 10, reinterpret_cast<char*>(out.data()));
    _PGM_TAG_INFO third;
    // Records are 261 bytes each, the size pgm_crc_test fixes, so the third starts at offset 522.
    // It must carry the state 2 and the word 0xBEEF given in its definition.
    std::memcpy(&third, out.data() + 2 * 261, sizeof third);
    EXPECT_STREQ(third.szName, "t3");
    EXPECT_EQ(+third.wType, 6);
    EXPECT_EQ(+third.byState, 2);
    EXPECT_EQ(+third.wWord, 0xBEEF);
    EXPECT_TRUE(std::all_of(out.begin() + 3 * 261, out.end(), [](uint8_t b) { return b == 0xAA; }));

    u16 count = 7;
    // An unknown name under a known MAC lists no tags. count starts at 7 to show the call
    // overwrites it.
    io->ACTTAG_ListTags_PGM(m, const_cast<char*>("nope"), &count);
    EXPECT_EQ(count, 0);
    zvsim::Mac other = MacN(2);
    count = 7;
    // An unknown MAC must also return 0 tags, and zv_call must report 0 for the call.
    EXPECT_EQ(zv_call([&] { io->ACTTAG_ListTags_PGM(reinterpret_cast<char*>(other.data()), const_cast<char*>("dev"),
                                                    &count); }),
              0);
    EXPECT_EQ(count, 0);

    // A copy count above the buffer's 256 records copies 256.
    std::vector<uint8_t> devs(300 * sizeof(_PGM_DEV_INFO), 0x55);
    // The request asks for 300 device records into a 300-record buffer. Everything past the first
    // 256 records, 266 bytes each, must still hold 0x55.
    EXPECT_EQ(ZVIO_GetDevsInfo_PGM(300, reinterpret_cast<char*>(devs.data())), 0);
    EXPECT_TRUE(std::all_of(devs.begin() + 256 * 266, devs.end(), [](uint8_t b) { return b == 0x55; }));
}

TEST_F(Pgm, WritesFrameTheValues) {
    ASSERT_EQ(Init(true, 16), 0);
    PgmDevice& d = Announced(1);
    zvsim::Mac mac = MacN(1);
    char* m = reinterpret_cast<char*>(mac.data());
    char dev[] = "dev", t1[] = "t1";
    // Copies value into a zeroed _PGM_DATA_VAL, writes tag t1 with 7 and 1000 as the third and
    // fourth arguments, and returns the last frame the device received. want is taken first so a
    // fast frame is still counted.
    auto write = [&](u8 type, Bytes value, int count = 1) {
        _PGM_DATA_VAL v{};
        std::copy(value.begin(), value.end(), v.byData);
        const size_t want = d.frames().size() + 1;
        EXPECT_EQ(zv_call([&] { io->ACTTAG_WriteTag_PGM(m, dev, t1, 7, 1000, &v, type, count); }), 0);
        EXPECT_TRUE(d.WaitFrames(want, 3000));
        return d.frames().back();
    };
    const struct {
        u8 type;
        Bytes value;
        const char* frame;
    } cases[] = {
        {2, {0x34, 0x12}, "44 41 43 3F 00 02 0F 00 07 00 15 27 01 00 02 74 31 02 00 34 12 B0 1D"},
        {6, {3, 'a', 'b', 'c'}, nullptr},
        {1, {1}, nullptr},
        {5, {0, 0, 0xC0, 0x3F}, nullptr},
    };
    std::vector<Bytes> sent;
    for (const auto& c : cases) {
        const pgm::HostFrame f = write(c.type, c.value);
        EXPECT_TRUE(f.crcOk);
        EXPECT_EQ(f.status, 10005);
        if (c.frame) {
            EXPECT_EQ(f.raw, Hex(c.frame));
        }
        // The value starts at byte 19 and ends before the two CRC bytes. For example, the string
        // case carries 03 61 62 63, a length byte followed by the text.
        EXPECT_EQ(Bytes(f.raw.begin() + 19, f.raw.end() - 2), c.value) << int(c.type);
        sent.push_back(f.raw);
    }
    EXPECT_EQ(sent[1], Hex("44 41 43 3F 00 02 11 00 07 00 15 27 01 00 02 74 31 06 00 03 61 62 63 4B 0D"));
    // A count of 0 sends a 16-byte frame with no item.
    EXPECT_EQ(write(2, {}, 0).raw, Hex("44 41 43 3F 00 02 08 00 07 00 15 27 00 00 74 5D"));
    CheckWithPymodbus(sent);

    // Arguments that cannot be framed, and a device that is not there.
    const std::string longText(255, 'x'), longName(256, 'n');
    // 255 characters of text and a 256-byte tag name cannot be framed, so both return 1003.
    EXPECT_EQ(ZVIO_WriteTag_STRING_PGM(m, dev, t1, 1, 0, 0, const_cast<char*>(longText.c_str())), 1003);
    EXPECT_EQ(ZVIO_WriteTag_WORD_PGM(m, dev, const_cast<char*>(longName.c_str()), 1, 0, 0, 1), 1003);
    EXPECT_EQ(ZVIO_WriteTag_BOOL_PGM(m, dev, t1, 1, 0, 0, true), 4002);  // the global object has no device
    char other[] = "other";
    _PGM_DATA_VAL v{};
    // An unknown device name gives 4002, the same code as the global object with no device.
    EXPECT_EQ(zv_call([&] { io->ACTTAG_WriteTag_PGM(m, other, t1, 1, 0, &v, 1, 1); }), 4002);
    const size_t before = d.frames().size();
    // Type 7 is refused with 1003 before anything is sent, so the device's frame count stays the
    // same.
    EXPECT_EQ(zv_call([&] { io->ACTTAG_WriteTag_PGM(m, dev, t1, 1, 0, &v, 7, 1); }), 1003);
    EXPECT_EQ(d.frames().size(), before);

    // A two-item acknowledgement gives two records.
    const size_t had = sink->count();
    // One acknowledgement frame with two 8-byte items must yield two records, in item order, each
    // with its own result, second and state.
    ASSERT_TRUE(d.Send(pgm::Frame(7, 10000, pgm::Ack({Bytes{0, 126, 12, 12, 1, 2, 3, 0}, Bytes{0x81, 126, 12, 12, 1, 2, 4, 1}}))));
    ASSERT_TRUE(sink->WaitRecords(had + 2, 3000));
    const _PGM_STRUCT a = PgmAt(*sink, had), b = PgmAt(*sink, had + 1);
    EXPECT_EQ(+a.wFunction, 10000);
    EXPECT_EQ(+b.wFunction, 10000);
    EXPECT_EQ(+a.byResult, 0);
    EXPECT_EQ(+b.byResult, 0x81);
    EXPECT_EQ(+a.bySecond, 3);
    EXPECT_EQ(+b.bySecond, 4);
    EXPECT_EQ(+a.byState, 0);
    EXPECT_EQ(+b.byState, 1);
    EXPECT_EQ(+a.wYear, 2026);
}

TEST_F(Pgm, MsBoundsTheSend) {
    ASSERT_EQ(Init(true, 16), 0);
    // A 2048-byte receive buffer on a device that stops reading lets the host's send buffer fill
    // after a few writes.
    PgmDevice& d = Connect(1, 2048);
    Exchange(d, pgm::Frame(1, 0, pgm::DeviceInfo(MacN(1), {127, 0, 27, 1}, kName, 0)));
    ASSERT_TRUE(zv::WaitPush(zv::PushClock::now() + Ms(2000), [&] { return SlotOfPgm(MacN(1), kName) >= 0; }));
    d.StopReading();
    zvsim::Mac mac = MacN(1);
    int rc = 0;
    auto took = Ms(0);
    // Each 255-byte string write is given 200 ms. The loop stops at the first nonzero code, so
    // took measures the write that timed out.
    for (int i = 0; i < 10000 && rc == 0; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        rc = zv_call([&] {
            _PGM_DATA_VAL v{};
            v.byData[0] = 254;
            std::memset(v.byData + 1, 'x', 254);
            io->ACTTAG_WriteTag_PGM(reinterpret_cast<char*>(mac.data()), const_cast<char*>("dev"),
                                    const_cast<char*>("t"), 1, 200, &v, 6, 1);
        });
        took = std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - t0);
    }
    // The failing write must return 2001 and take at least 150 ms but less than 1500 ms. The
    // device must stay listed after the timeout.
    EXPECT_EQ(rc, 2001);
    EXPECT_GE(took.count(), 150);
    EXPECT_LT(took.count(), 1500);
    EXPECT_EQ(ListDevs(), 1);
}

// A write whose device stopped reading waits for its send; meanwhile a
// snapshot device's records keep arriving.
TEST_F(Pgm, StalledWriteHoldsUpNoOtherDevice) {
    ASSERT_EQ(Init(true, 16), 0);
    const Pair healthy = Registered(2);
    PgmDevice& d = Connect(1, 2048);
    Exchange(d, pgm::Frame(1, 0, pgm::DeviceInfo(MacN(1), {127, 0, 27, 1}, kName, 0)));
    ASSERT_TRUE(zv::WaitPush(zv::PushClock::now() + Ms(2000), [&] { return SlotOfPgm(MacN(1), kName) >= 0; }));
    d.StopReading();
    zvsim::Mac mac = MacN(1);
    // The library's send buffer on the device's connection is held small:
    // the kernel otherwise grows it on a stalled connection at a moment of
    // its own (a late acknowledgement), which on a busy machine can come
    // after the way looks full and make room for the stalled write.
    const int slot = SlotOfPgm(mac, kName);
    ASSERT_GE(slot, 0);
    // The socket is read under the helper that reads the slot's entry.
    const int sock = Entry(slot, [](const _ACTIVE_DEV_SLOT& e) { return e.pTagData->m_nSocket; });
    const int sndbuf = 4096;
    ASSERT_EQ(setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf), 0);
    std::vector<_PGM_DATA_VAL> values(120);
    for (_PGM_DATA_VAL& v : values) {
        v.byData[0] = 254;
        std::memset(v.byData + 1, 'x', 254);
    }
    auto write = [&](u32 ms, int count) {
        return zv_call([&] {
            io->ACTTAG_WriteTag_PGM(reinterpret_cast<char*>(mac.data()), const_cast<char*>("dev"),
                                    const_cast<char*>("t"), 1, ms, values.data(), 6, count);
        });
    };
    // Writes with a short budget fill the way to the device (some 13 kB),
    // until three in a row find no room.
    int fails = 0;
    // A failure resets nothing but the streak. Only three consecutive 2001s mean the path is full
    // and not momentarily slow.
    for (int i = 0; i < 10000 && fails < 3; ++i) fails = write(200, int(values.size())) == 2001 ? fails + 1 : 0;
    ASSERT_EQ(fails, 3);

    // The healthy device's records; under the sink's mutex.
    auto fromHealthy = [&] {
        size_t k = 0;
        for (size_t i = 0; i < sink->records.size(); ++i)
            k += sink->lengths[i] == sizeof(_TREVLANSTRUCT) && sink->records[i].Header.byMAC[5] == 2;
        return k;
    };
    std::unique_lock<std::mutex> seen(sink->mu);
    // The base is taken under the mutex, so records that arrive later all count toward during.
    const size_t base = fromHealthy();
    seen.unlock();
    bool writing = true;  // under the sink's mutex
    std::atomic<int> stalled{0};
    std::thread writer([&] {
        // A budget of 10000 ms is longer than the 9000 ms the main thread waits, so the write
        // should still be waiting when the wait ends.
        stalled = write(10000, int(values.size()));  // some 31 kB
        std::lock_guard<std::mutex> l(sink->mu);
        // writing is cleared and notified under the sink mutex, so the waiter's predicate sees it
        // without a lost wakeup.
        writing = false;
        sink->cv.notify_all();
    });
    std::atomic<bool> done{false};
    std::thread updates([&] {
        for (uint32_t i = 0; !done; ++i) {
            // An update goes out every 50 ms with a fresh value, giving the host a stream of
            // records to deliver while the write is stalled.
            healthy.tag->Send(healthy.frames.Update(5, {{0, 900 + i}}));
            std::this_thread::sleep_for(Ms(50));
        }
    });
    // Five of its records while the write still waits.
    size_t during = 0;
    seen.lock();
    // The wait ends on five new records or on the writer returning, whichever comes first. during
    // and writing are read under the same lock.
    sink->cv.wait_for(seen, Ms(9000), [&] {
        during = fromHealthy() - base;
        return during >= 5 || !writing;
    });
    const bool stillWriting = writing;
    seen.unlock();
    std::printf("healthy device's records delivered during the stalled write: %zu (write %s)\n", during,
                stillWriting ? "still waiting" : "returned");
    EXPECT_GE(during, 5u);
    EXPECT_TRUE(stillWriting);
    done = true;
    updates.join();
    // The device is closed only after updates.join, so the stalled write ends by losing its
    // connection. Its code must therefore be nonzero.
    d.Disconnect();  // the write's connection ends, and the write with it
    writer.join();
    EXPECT_NE(stalled.load(), 0);
}

TEST_F(Pgm, RawDeliveryOfEveryEventAndTheLoss) {
    ASSERT_EQ(Init(true, 16), 0);
    io->ACTTAG_Modbus_Stop(1);
    PgmDevice& d = Announced(1, kName, 0);
    Exchange(d, pgm::Frame(2, 1, {}));
    Exchange(d, pgm::Frame(3, 10001, pgm::Items(1, {pgm::TagDef("t1", 2, Le(1, 2))})));
    ASSERT_TRUE(sink->WaitRecords(3, 3000)) << sink->count();
    // The device information, the heartbeat and the add each produce one 1319-byte record, in that
    // order.
    const u16 fcs[] = {0, 1, 10001};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sink->lengths.at(i), 1319);
        EXPECT_EQ(+PgmAt(*sink, i).wFunction, fcs[i]);
    }
    EXPECT_STREQ(PgmAt(*sink, 2).szTagName, "t1");
    EXPECT_STREQ(PgmAt(*sink, 2).szDeviceName, "dev");
    d.Disconnect();
    // Closing the connection adds a fourth record.
    ASSERT_TRUE(sink->WaitRecords(4, 3000));
    const _PGM_STRUCT lost = PgmAt(*sink, 3);
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&lost);
    // Bytes 10 and 11, 0x61 and 0xEA, read low byte first are 60001, the value the supersession
    // test treats as the loss record.
    EXPECT_EQ(raw[10], 0x61);
    EXPECT_EQ(raw[11], 0xEA);
}

TEST_F(Pgm, RecordModeLeavesRecordsQueued) {
    ASSERT_EQ(Init(false, 3), 0);
    PgmDevice& d = Announced(1, kName, 0);
    // Six heartbeats plus the device information make seven events.
    for (u16 i = 0; i < 6; ++i) Exchange(d, pgm::Frame(u16(10 + i), 1, {}));
    const int slot = SlotOfPgm(MacN(1), kName);
    ASSERT_GE(slot, 0);
    // During the sleep, delivery passes run. In this mode the records must stay queued: three
    // remain, matching the 3 given to Init, and the sink stays empty.
    std::this_thread::sleep_for(Ms(100));  // delivery passes that must not take them
    pthread_mutex_lock(&io->m_ActiveDev[slot].TagMutex);
    const CSockEIOTagData* t = Entry(slot, [](const _ACTIVE_DEV_SLOT& e) { return e.pTagData; });
    EXPECT_EQ(t->m_lstPGMQueue.size(), 3u);
    pthread_mutex_unlock(&io->m_ActiveDev[slot].TagMutex);
    EXPECT_EQ(sink->count(), 0u);
}

TEST_F(Pgm, RacesWithSnapshotPairsAndListers) {
    ASSERT_EQ(Init(true, 16), 0);
    // A PGM device and a snapshot pair registering at once never share an
    // entry.
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        // The PGM announcement runs on another thread while the snapshot pair registers, so both
        // claim entries at the same time.
        std::thread pgmSide([&] { Announced(1); });
        const Pair pair = Registered(2);
        pgmSide.join();
        const int slot = SlotOfPgm(MacN(1), kName);
        ASSERT_GE(slot, 0);
        ASSERT_NE(slot, pair.slot);
        EXPECT_EQ(Entry(slot, [](const _ACTIVE_DEV_SLOT& e) { return e.pModbus; }), nullptr);
        // Every device is dropped. The loop then waits for both slots to be released before the
        // next round reuses the addresses.
        pgms.clear();
        tags.clear();
        devices.clear();
        ASSERT_TRUE(TagIn(slot, false));
        ASSERT_TRUE(TagIn(pair.slot, false));
        ASSERT_TRUE(Freed(pair.slot, 3000));
    }

    // A lister against a device that adds and deletes 200 tags.
    PgmDevice& d = Announced(3);
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread lister([&] {
        zvsim::Mac mac = MacN(3);
        char* m = reinterpret_cast<char*>(mac.data());
        // The buffer holds 256 records, enough for the 200 tags the device ever has.
        std::vector<_PGM_TAG_INFO> info(256);
        while (!done) {
            u16 n = 0;
            // The count and the records come from separate calls, so the list can shrink between
            // them. The buffer is zeroed so that records not copied show an empty name, which the
            // check accepts.
            io->ACTTAG_ListTags_PGM(m, const_cast<char*>("dev"), &n);
            if (n > 200) ++bad;
            std::memset(info.data(), 0, info.size() * sizeof info[0]);
            io->ACTTAG_GetTagsInfo_PGM(m, const_cast<char*>("dev"), n, reinterpret_cast<char*>(info.data()));
            for (u16 i = 0; i < n; ++i)
                if (info[i].szName[0] != 't' && info[i].szName[0] != '\0') ++bad;
        }
    });
    // Sequence numbers are simply i, so they repeat between the add pass and the delete pass.
    for (int i = 0; i < 200; ++i)
        Exchange(d, pgm::Frame(u16(i), 10001, pgm::Items(1, {pgm::TagDef("t" + std::to_string(i), 2, Le(1, 2))})));
    EXPECT_EQ(Tags(3).size(), 200u);
    for (int i = 0; i < 200; ++i)
        Exchange(d, pgm::Frame(u16(i), 10002, pgm::Items(1, {pgm::TagName("t" + std::to_string(i))})));
    done = true;
    lister.join();
    EXPECT_EQ(bad, 0);
    EXPECT_TRUE(Tags(3).empty());
}

// A raw callback that takes its time over tag snapshots: the delivery
// thread spends it inside the tag mutex of the snapshot device's entry.
void SlowRawCallback(u8*, u16 length) {
    // Only snapshot-sized records cause the delay. PGM records pass at once.
    if (length == sizeof(_TREVLANSTRUCT)) std::this_thread::sleep_for(Ms(100));
}

// One PGM device (one MAC and name) that opens a new connection 300 times
// without closing the old ones, while a snapshot device keeps the slow raw
// delivery busy in its entry: at every moment at most one entry is listed,
// one in the end.
TEST_F(Pgm, ReconnectStormWhileDeliveringKeepsOneEntry) {
    // The library is initialised directly with the slow callback, so both listener ports are read
    // back from the sockets.
    io->ACTTAG_Init(0, 0, 3000, 3000, nullptr, SlowRawCallback, 1, true);
    port = PortOf(io->m_nModbusListenSock);
    tagPort = PortOf(io->m_nTagDataListenSock);
    const Pair pair = Registered(200);
    std::atomic<bool> done{false};
    std::thread beats([&] {
        while (!done) {
            // Heartbeats every 20 ms keep snapshot records flowing through the slow callback for
            // the whole storm.
            pair.tag->Send(pair.frames.Heartbeat());
            std::this_thread::sleep_for(Ms(20));
        }
    });
    const zvsim::Mac mac = MacN(1);
    u16 most = 0;
    for (int k = 0; k < 300; ++k) {
        const uint8_t n = uint8_t(1 + k % 100);
        PgmDevice& d = Connect(n);
        Exchange(d, pgm::Frame(u16(k), 0, pgm::DeviceInfo(mac, {127, 0, 27, n}, kName, 0)));
        // The listing is sampled after every reply. most records the largest count seen and must
        // never exceed 1.
        most = std::max(most, ListDevs());
        std::this_thread::sleep_for(Ms(10));
    }
    EXPECT_TRUE(zv::WaitPush(zv::PushClock::now() + Ms(3000), [&] { return ListDevs() == 1; }));
    // After the count reaches 1, a further 200 ms checks that it stays at 1 rather than passing
    // through 1 briefly.
    std::this_thread::sleep_for(Ms(200));
    const u16 last = ListDevs();
    done = true;
    beats.join();
    std::printf("listed entries after 300 reconnects: %u (most during the storm: %u)\n", unsigned(last),
                unsigned(most));
    EXPECT_EQ(last, 1);
    EXPECT_LE(most, 1);
}

// A restart of the active Modbus listener while a superseded connection
// still waits for an application's read on it: afterwards a new PGM device
// gets an entry in which it is listed and can be written.
TEST_F(Pgm, ListenerRestartLeavesEveryEntryUsable) {
    ASSERT_EQ(Init(true, 16, 3000, 8000), 0);
    zvsim::ActiveDevice& first = Device(1);
    // The device stays silent to function 3 at address 0, so the read below waits for its full
    // timeout.
    first.device().AddFault(zvsim::Rule::Make(zvsim::Rule::kSilence).Fc(3).Address(0));
    ASSERT_GE(SlotOf(first.mac()), 0);
    zvsim::Mac mac = first.mac();
    int handle = 0;
    // The handle refers to the first device's connection, which the reconnect below supersedes
    // while the read is still pending.
    ASSERT_EQ(zv_call([&] { handle = io->ACTTAG_EConnect(8000, mac.data(), 0, nullptr); }), 0);
    std::atomic<int> readCode{-1};
    std::thread reader([&] {
        u16 v = 0;
        readCode = zv_call([&] { io->ReadRegs(handle, 3, 1, 1, &v); });
    });
    ASSERT_TRUE(first.device().WaitForFrames(1, 3000));  // the read the device leaves unanswered
    zvsim::ActiveDevice& again = Device(1);  // the same MAC reconnects
    EXPECT_EQ(again.WaitAnswer(3000), kAck);
    // The listener is stopped and restarted on 8000 with the read still pending, which is the
    // condition this test sets up.
    io->ACTTAG_Modbus_Stop(1);
    ASSERT_EQ(zv_call([&] { io->ACTTAG_Modbus_Start(1, 0, nullptr, 8000); }), 0);

    Announced(5);
    u16 listed = 0;
    // listed is captured inside the predicate, so the printed and checked value is the last one
    // sampled.
    zv::WaitPush(zv::PushClock::now() + Ms(3000), [&] { return (listed = ListDevs()) == 1; });
    zvsim::Mac pgmMac = MacN(5);
    // The write of one WORD, as ZVIO_WriteTag_WORD_PGM makes it.
    _PGM_DATA_VAL word{};
    word.byData[0] = 0x34;
    word.byData[1] = 0x12;
    const int written = zv_call([&] {
        io->ACTTAG_WriteTag_PGM(reinterpret_cast<char*>(pgmMac.data()), const_cast<char*>("dev"),
                                const_cast<char*>("t"), 1, 1000, &word, 2, 1);
    });
    std::printf("after the restart: PGM devices listed %u, word write %d\n", unsigned(listed), written);
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(written, 0);
    // The reader ends by itself once its read gives up. It is joined before the handle is closed.
    reader.join();
    io->EDisconnect(handle);
}

// A 10-ms raw callback.
void TenMsRawCallback(u8*, u16) { std::this_thread::sleep_for(Ms(10)); }

// With the table nearly full of other PGM devices and a slow delivery, one
// device (one MAC and name) opens a new connection 100 times without
// closing the old ones: afterwards it is listed exactly once, and the
// entry is its newest connection's.
TEST_F(Pgm, ReconnectStormWithTheTableNearlyFullKeepsTheNewest) {
    io->ACTTAG_Init(0, 0, 3000, 3000, nullptr, TenMsRawCallback, 16, true);
    port = PortOf(io->m_nModbusListenSock);
    tagPort = PortOf(io->m_nTagDataListenSock);
    // The table is filled with all but 20 slots, so the 100 reconnects have little room for stale
    // entries.
    constexpr int kOthers = zv::kActiveDevSlots - 20;
    for (int k = 0; k < kOthers; ++k) {
        // Source addresses cycle through 250 values, and the MAC is built from k's two low bytes.
        // Each of these devices is therefore distinct from the others and from MacN(1).
        pgms.push_back(std::make_unique<PgmDevice>("127.0.28." + std::to_string(1 + k % 250)));
        std::string err;
        ASSERT_TRUE(pgms.back()->Connect("127.0.0.1", tagPort, &err)) << err;
        const zvsim::Mac other = {0x02, 0, 0, 0, uint8_t(k >> 8), uint8_t(k)};
        Exchange(*pgms.back(), pgm::Frame(1, 0, pgm::DeviceInfo(other, {127, 0, 28, 1}, kName, 0)));
    }
    ASSERT_TRUE(zv::WaitPush(zv::PushClock::now() + Ms(10000), [&] { return ListDevs() == kOthers; }));

    zvsim::Mac mac = MacN(1);
    PgmDevice* newest = nullptr;
    // The newest connection alone comes from 127.0.27.51, so that the
    // listing shows whose entry it is.
    const uint8_t newestIp[4] = {127, 0, 27, 51};
    for (int k = 0; k < 100; ++k) {
        // Earlier connections use .1 to .50. Only the last uses .51, so the IP in the listing
        // identifies its entry.
        const uint8_t n = k == 99 ? newestIp[3] : uint8_t(1 + k % 50);
        newest = &Connect(n);
        Exchange(*newest, pgm::Frame(u16(k), 0, pgm::DeviceInfo(mac, {127, 0, 27, n}, kName, 0)));
    }
    // The device's listed entries, and whether the newest connection's is
    // among them.
    bool newestListed = false;
    auto listedOnce = [&] {
        const u16 n = ListDevs();
        std::vector<_PGM_DEV_INFO> info(n);
        // The listing is fetched for the count just read. Entries for the MAC are counted, and
        // newestListed is set when one carries the .51 address.
        io->ACTTAG_GetDevsInfo_PGM(n, reinterpret_cast<char*>(info.data()));
        int mine = 0;
        newestListed = false;
        for (const _PGM_DEV_INFO& i : info) {
            if (std::memcmp(i.byMAC, mac.data(), 6) != 0) continue;
            ++mine;
            newestListed = newestListed || std::memcmp(&i.dwIP, newestIp, 4) == 0;
        }
        return mine;
    };
    // The reply to the device information comes before the registration,
    // so the newest connection's entry may come a moment after its reply.
    int mine = 0;
    zv::WaitPush(zv::PushClock::now() + Ms(10000), [&] { return (mine = listedOnce()) == 1 && newestListed; });
    // The listed entry is the newest connection's: a write reaches it.
    const size_t before = newest->frames().size();
    _PGM_DATA_VAL v{};
    const int written = zv_call([&] {
        // A one-item write of type 1. Reaching the newest connection proves the listed entry is
        // that connection's and not a stale one.
        io->ACTTAG_WriteTag_PGM(reinterpret_cast<char*>(mac.data()), const_cast<char*>("dev"), const_cast<char*>("t"),
                                1, 1000, &v, 1, 1);
    });
    const bool reached = newest->WaitFrames(before + 1, 3000);
    std::printf("after 100 reconnects: listed entries of the device %d (the newest's %s), newest connection %s, "
                "write %d %s\n",
                mine, newestListed ? "among them" : "not", newest->eof() ? "closed" : "open", written,
                reached ? "reached it" : "did not reach it");
    EXPECT_EQ(mine, 1);
    EXPECT_TRUE(newestListed);
    EXPECT_FALSE(newest->eof());
    EXPECT_EQ(written, 0);
    EXPECT_TRUE(reached);
}

// A description's PGM device announces itself when the site starts.
TEST_F(Pgm, DescriptionFilePgmDevice) {
    ASSERT_EQ(Init(true, 16), 0);
    std::istringstream in("device 127.0.27.40 0 pgmdev\n"
                          "  kind pgm connect=127.0.0.1:" + std::to_string(tagPort) +
                          " mac=02:00:00:00:00:40 name=site heartbeat=10\n");
    zvsim::Site site;
    std::string err;
    ASSERT_TRUE(site.Load(in, &err)) << err;
    ASSERT_TRUE(site.Start(&err)) << err;
    const zvsim::Mac mac = {2, 0, 0, 0, 0, 0x40};
    ASSERT_TRUE(zv::WaitPush(zv::PushClock::now() + Ms(2000), [&] { return SlotOfPgm(mac, "site") >= 0; }));
    EXPECT_EQ(IdleLimit(SlotOfPgm(mac, "site")), 13000u);
    for (const char* bad : {"kind pgm connect=10.0.0.1:5 mac=02:00:00:00:00:01 name=x",
                            "kind pgm connect=127.0.0.1:5 mac=02:00:00:00:00:01",
                            "kind pgm connect=127.0.0.1:5 mac=02:00:00:00:00:01 name=x other=1"}) {
        std::istringstream b(std::string("device 127.0.27.41 0\n") + bad + "\n");
        zvsim::Site s;
        EXPECT_FALSE(s.Load(b, &err)) << bad;
    }
    // The site's device is stopped before the fixture's teardown closes the library.
    site.Stop();
}

}  // namespace
}  // namespace pushtest
