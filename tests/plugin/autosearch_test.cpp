// The UDP device search against simulated responders, each on its own
// loopback address (127.<net>.48.N, one per test case: cases run in
// parallel; 127.<net>.49.N in the RTU build; <net> starts at the build
// tree's and moves on where another suite holds the address).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/test_helpers.h"
#include "core/QiraIO.h"
#include "plugin/model_list.h"
#include "core/system.h"
#include "sim/udp_responder.h"

extern char** environ;

using zvsim::Bytes;
using zvsim::UdpResponder;

// Both builds run this file at once: each takes its own addresses and names.
#if ZVIO_RTU_BUILD
#define AutoSearch AutoSearchRtu
constexpr int kNet = 49;
#else
constexpr int kNet = 48;
#endif

namespace {

// Each wait of a search that must find nothing; a search that must find
// waits far longer, which costs nothing, since a find ends it at once, and
// leaves room for a loaded host.
constexpr int kWaitMs = 500;
constexpr int kFindWaitMs = 5000;
// How long a test waits for a probe to be logged.
constexpr int kLogWaitMs = 5000;
const zvsim::Mac kMac1{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const zvsim::Mac kMac2{0x02, 0x66, 0x77, 0x88, 0x99, 0xaa};
const zvsim::Mac kMac3{0x02, 0xbb, 0xcc, 0xdd, 0xee, 0xff};

const Bytes kProbe = {0x01, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00};
const Bytes kProbe8000 = {0xFF, 0xFF, 0xEE, 0xEE, 0x0E, 0x00, 0x06, 0x00,
                          0x78, 0x00, 0x01, 0x00, 0x00, 0x00, 0xCC, 0xCC};

std::string Addr(int n) {
    return "127." + std::to_string(ZVIO_TEST_NET) + "." + std::to_string(kNet) + "." + std::to_string(n);
}

// The fixture's model list as the central object's id table: K8385 (116),
// K8385T (116, T), K8388 (116), K8395 (121), K8389 (no size), K8384 (RM).
class AutoSearch : public ::testing::Test {
protected:
    void SetUp() override {
        ModelListUnload();
        std::memset(table_, 0, sizeof table_);
        count_ = 0;
        zvio.SetMLAddress(table_, &count_);
        // The K-series list in both builds.
        char dir[1024];
        ASSERT_GT(ZV_GetCurrentPath(dir, sizeof dir), 0);
        ASSERT_EQ(ModelListParseFile((std::string(dir) + "k8355_model.ini").c_str(), table_, count_), 0);
    }
    void TearDown() override {
        zvio.SetMLAddress(nullptr, nullptr);
        ModelListUnload();
    }

    // Starts a responder on Addr(n), or on the same host of another <net>.
    std::unique_ptr<UdpResponder> Device(int n, std::vector<uint16_t> ports = {4800}) {
        std::string err;
        auto d = zvsim::StartOnLoopback(ZVIO_TEST_NET, kNet, n, ports, &err);
        if (d) return d;
        ADD_FAILURE() << err;
        return std::make_unique<UdpResponder>(Addr(n), ports);
    }

    // One search of address; returns the code, sets count and rec.
    int Search(const std::string& address, int mask = 8, int rounds = 1, int wait = kWaitMs) {
        count = -1;
        std::string a = address;
        return ZVIO_AutoSearch(mask, rounds, wait, &count, &rec, a.data());
    }
    // One search that is meant to find the device.
    int Find(const std::string& address, int mask = 8) { return Search(address, mask, 1, kFindWaitMs); }

    _ML_ID_STRUCT table_[kMLTableSize];
    int count_ = 0;
    int count = -1;
    _MODULE_LIST rec{};
};

std::string Text(const char* s, size_t n) { return std::string(s, strnlen(s, n)); }

}  // namespace

TEST_F(AutoSearch, MasksRoundsAndAddresses) {
    auto dev = Device(1, {4800, 4801, 8000});
    EXPECT_EQ(Search(dev->addr(), 0x100), 4001) << "bit 8 alone is refused";
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Search(dev->addr(), 0x1000), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Search(dev->addr(), 0x4000), 0) << "the RTU plug-in's mask";
    EXPECT_EQ(count, 0);
    for (const char* bad : {"10.0.0", "0.0.0.0", "1.2.3.4x", "", "::1", "256.1.1.1"}) {
        EXPECT_EQ(Search(bad), 1003) << bad;
        EXPECT_EQ(count, 0);
    }
    std::memset(&rec, 0xAB, sizeof rec);
    EXPECT_EQ(Search(dev->addr(), 8, 0), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ((unsigned char)rec.szServerName[0], 0xAB) << "rounds 0 leaves the record untouched";
    // Nothing was sent so far, except the RTU build's port-4800 probes for
    // 0x1000 and 0x4000.
#if ZVIO_RTU_BUILD
    EXPECT_TRUE(dev->WaitReceived(4800, 2, kLogWaitMs));
    EXPECT_EQ(dev->Received(4800), 2u);
#else
    EXPECT_EQ(dev->Received(4800), 0u);
#endif
    EXPECT_EQ(dev->Log().size(), dev->Received(4800));
    dev->ClearLog();

    struct Case {
        int mask;
        uint16_t port;
        Bytes probe;
    } const cases[] = {{1, 8000, kProbe8000}, {5, 4801, kProbe}, {4, 4801, kProbe}, {8, 4800, kProbe}, {2, 4800, kProbe}};
    for (const Case& c : cases) {
        dev->ClearLog();
        EXPECT_EQ(Search(dev->addr(), c.mask, 2), 0);
        EXPECT_EQ(count, 0);
        EXPECT_TRUE(dev->WaitReceived(c.port, 2, kLogWaitMs)) << "mask " << c.mask;
        auto log = dev->Log();
        ASSERT_EQ(log.size(), 2u) << "mask " << c.mask << ": one probe per round";
        for (const auto& e : log) {
            EXPECT_EQ(e.port, c.port) << "mask " << c.mask;
            EXPECT_EQ(e.bytes, c.probe) << "mask " << c.mask;
        }
    }
    dev->ClearLog();
    EXPECT_EQ(Search(dev->addr(), 0xC), 0);
    EXPECT_TRUE(dev->WaitReceived(4800, 1, kLogWaitMs));
    auto log = dev->Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].port, 4801) << "port 4801 first";
    EXPECT_EQ(log[1].port, 4800);
}

// Every record kind fills its fields.
TEST_F(AutoSearch, RecordKinds) {
    auto dev = Device(2, {4800, 4801, 8000});

    zvsim::Rec116 r116;
    r116.id = 0x8385;
    r116.mac = kMac1;
    r116.ip = "10.1.2.3";
    r116.firmware = 0x0123;
    r116.flags = 0x02;
    r116.name = std::string(60, 'n');  // fills the field, no NUL
    dev->SetAnswer(4800, {Record116(r116)});
    ASSERT_EQ(Find(dev->addr()), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(Text(rec.szServerName, 60), std::string(60, 'n'));
    EXPECT_EQ(+rec.wFirmware, 0x0123);
    EXPECT_EQ(+rec.wModuleType, 0x8385);
    EXPECT_STREQ(rec.szIP, "10.1.2.3");
    EXPECT_EQ(0, std::memcmp(rec.byMAC, kMac1.data(), 6));
    EXPECT_EQ(+rec.byFlag0, 0);
    EXPECT_EQ(+rec.byFlag1, 1);
    EXPECT_EQ(+rec.wSlotCount, 0);

    zvsim::Rec121 r121;
    r121.mac[0] = kMac1;
    r121.mac[1] = kMac2;
    r121.mac[2] = kMac3;
    r121.ip[0] = "10.9.0.1";
    r121.ip[1] = "10.9.0.2";
    r121.ip[2] = "10.9.0.3";
    r121.firmware = 0x0210;
    r121.name = "adapter";
    r121.slots = 3;
    r121.presence = 0x5;
    r121.slot_ids = {0x1111, 0x2222, 0x3333};
    dev->SetAnswer(4800, {Record121(r121)});
    ASSERT_EQ(Find(dev->addr()), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(+rec.wModuleType, 0x8395);
    EXPECT_EQ(Text(rec.szServerName, 60), "adapter");
    EXPECT_STREQ(rec.szIP, "10.9.0.1");
    EXPECT_STREQ(rec.szIP2, "10.9.0.2");
    EXPECT_STREQ(rec.szIP3, "10.9.0.3");
    EXPECT_EQ(0, std::memcmp(rec.byMAC2, kMac2.data(), 6));
    EXPECT_EQ(0, std::memcmp(rec.byMAC3, kMac3.data(), 6));
    EXPECT_EQ(+rec.wSlotCount, 3);
    EXPECT_EQ(+rec.Slot[0].wModuleType, 0x1111);
    EXPECT_EQ(+rec.Slot[0].bPresent, 1);
    EXPECT_EQ(+rec.Slot[1].wModuleType, 0x2222);
    EXPECT_EQ(+rec.Slot[1].bPresent, 0);
    EXPECT_EQ(+rec.Slot[2].bPresent, 1);
    EXPECT_EQ(+rec.Slot[3].wModuleType, 0);

    r121.slots = 0;
    dev->SetAnswer(4800, {Record121(r121)});
    ASSERT_EQ(Find(dev->addr()), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(+rec.wSlotCount, 0);
    EXPECT_STREQ(rec.szIP3, "10.9.0.3");

    // Listed without a size (K8389): a 116-byte record.
    r116.id = 0x8389;
    dev->SetAnswer(4800, {Record116(r116)});
    ASSERT_EQ(Find(dev->addr()), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(+rec.wModuleType, 0x8389);

    // Listed as RM (K8384): the short 34-byte record.
    dev->SetAnswer(4800, {zvsim::Record34(0x8384, kMac2, "10.3.3.3")});
    ASSERT_EQ(Find(dev->addr()), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(+rec.wModuleType, 0x8384);
    EXPECT_STREQ(rec.szIP, "10.3.3.3");
    EXPECT_EQ(0, std::memcmp(rec.byMAC, kMac2.data(), 6));

    zvsim::Rec4801 r4801;
    r4801.mac[0] = kMac1;
    r4801.mac[1] = kMac2;
    r4801.ip[0] = "0.0.0.0";
    r4801.ip[1] = "10.4.0.2";
    r4801.last = 0x5A;
    dev->SetAnswer(4801, {Record4801(r4801)});
    ASSERT_EQ(Find(dev->addr(), 4), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(+rec.wModuleType, 0x7355);
    EXPECT_STREQ(rec.szIP, "0.0.0.0");
    EXPECT_STREQ(rec.szIP2, "10.4.0.2");
    EXPECT_EQ(0, std::memcmp(rec.byMAC2, kMac2.data(), 6));
    EXPECT_EQ(+rec.byAdapterInfo, 0x5A);

    zvsim::Rec8000 r8000;
    r8000.ip = "10.8.0.1";
    r8000.mac = kMac3;
    dev->SetAnswer(8000, {Record8000(r8000)});
    ASSERT_EQ(Find(dev->addr(), 1), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(+rec.wModuleType, 0x7585);
    EXPECT_STREQ(rec.szIP, "10.8.0.1");
    EXPECT_EQ(0, std::memcmp(rec.byMAC, kMac3.data(), 6));
}

// Replies that must not be accepted, and datagram shapes that must be.
TEST_F(AutoSearch, AcceptedAndRefusedReplies) {
    auto dev = Device(3, {4800, 4801, 8000});
    zvsim::Rec116 good;
    good.ip = "10.1.1.1";
    zvsim::Rec116 zero_ip = good;
    zero_ip.ip = "0.0.0.0";
    zvsim::Rec116 unlisted = good;
    unlisted.id = 0x1234;
    zvsim::Rec4801 wrong_type;
    wrong_type.id = 0x7356;
    zvsim::Rec4801 both_zero;
    both_zero.ip[0] = both_zero.ip[1] = "0.0.0.0";
    zvsim::Rec8000 wrong_word;
    wrong_word.w2 = 0x800F;
    Bytes good_bytes = Record116(good);

    struct Case {
        const char* what;
        int mask;
        uint16_t port;
        std::vector<Bytes> datagrams;
        int want_count;
    } const cases[] = {
        {"IPv4 0", 8, 4800, {Record116(zero_ip)}, 0},
        {"unlisted id", 8, 4800, {Record116(unlisted)}, 0},
        {"4801 of another type", 4, 4801, {Record4801(wrong_type)}, 0},
        {"4801 with both addresses 0", 4, 4801, {Record4801(both_zero)}, 0},
        {"8000 with a wrong word", 1, 8000, {Record8000(wrong_word)}, 0},
        {"short datagram", 8, 4800, {Bytes(good_bytes.begin(), good_bytes.begin() + 33)}, 0},
        {"foreign datagram", 8, 4800, {Bytes(300, 0x5A)}, 0},
        {"unlisted record first, then a listed one", 8, 4800, {zvsim::Concat({Record116(unlisted), good_bytes})}, 1},
        {"IPv4 0 first, then a good one", 8, 4800, {zvsim::Concat({Record116(zero_ip), good_bytes})}, 1},
        {"record split over two datagrams", 8, 4800,
         {Bytes(good_bytes.begin(), good_bytes.begin() + 70), Bytes(good_bytes.begin() + 70, good_bytes.end())}, 1},
        {"short datagram ignored, next one taken", 8, 4800, {Bytes(10, 1), good_bytes}, 1},
        {"4801 record of another length skipped", 4, 4801,
         {zvsim::Concat({[] {
                             zvsim::Rec4801 r;
                             r.length = 40;
                             Bytes b = Record4801(r);
                             b.resize(40, 0);
                             return b;
                         }(),
                         Record4801(zvsim::Rec4801{})})},
         1},
        {"8000 record of another size skipped by its size", 1, 8000,
         {zvsim::Concat({[] {
                             zvsim::Rec8000 r;
                             r.length = 20;  // a 30-byte record
                             Bytes b = Record8000(r);
                             b.resize(30);
                             return b;
                         }(),
                         Record8000(zvsim::Rec8000{})})},
         1},
        {"8000 record not starting with EE EE drops the rest", 1, 8000,
         {zvsim::Concat({Bytes(40, 0x11), Record8000(zvsim::Rec8000{})})},
         0},
        {"4801 record not starting with 81 00 drops the rest", 4, 4801,
         {zvsim::Concat({Bytes(35, 0x11), Record4801(zvsim::Rec4801{})})},
         0},
        {"bytes after a 4801 record that start no record do not spoil the next datagram", 4, 4801,
         {zvsim::Concat({Record4801(wrong_type), Bytes{0x11, 0x11}}), Record4801(zvsim::Rec4801{})},
         1},
        {"a byte after an 8000 record that starts no record does not spoil the next datagram", 1, 8000,
         {zvsim::Concat({Record8000(wrong_word), Bytes{0x11}}), Record8000(zvsim::Rec8000{})},
         1},
        {"4801 length 0 drops the rest", 4, 4801,
         {[] {
             zvsim::Rec4801 r;
             r.length = 0;
             return Record4801(r);
         }()},
         0},
    };
    for (const Case& c : cases) {
        dev->SetAnswer(c.port, c.datagrams);
        EXPECT_EQ(Search(dev->addr(), c.mask, 1, c.want_count ? kFindWaitMs : kWaitMs), 0) << c.what;
        EXPECT_EQ(count, c.want_count) << c.what;
        if (c.want_count == 1 && c.port == 4800) {
            EXPECT_STREQ(rec.szIP, "10.1.1.1") << c.what;
        }
        dev->SetAnswer(c.port, {});
    }
}

// A reply from another host than the one probed is ignored.
TEST_F(AutoSearch, ReplyFromAnotherHostIgnored) {
    auto dev = Device(4);
    dev->SetAnswer(4800, {Record116(zvsim::Rec116{})});
    ASSERT_EQ(Find(dev->addr()), 0);
    EXPECT_EQ(count, 1) << "from the probed host";
    dev->SetReplyFrom(Addr(5));
    ASSERT_EQ(Search(dev->addr(), 8, 2), 0);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(dev->WaitReceived(4800, 3, kLogWaitMs));
    EXPECT_EQ(dev->Received(4800), 3u);
}

// Slot counts past what the buffer or the record holds, and records that
// lie about their slots, end cleanly (run under ASan too).
TEST_F(AutoSearch, SlotBounds) {
    auto dev = Device(6);
    struct Case {
        const char* what;
        int slots, records;
        int want_count, want_slots;
    } const cases[] = {
        {"16 slots fit the buffer", 16, 16, 1, 16},
        {"17 slots: clamped to the 16 held", 17, 17, 1, 16},
        {"40 slots: clamped", 40, 40, 1, 16},
        {"255 slots, 16 records", 255, 16, 1, 16},
        {"5 slots, 2 records: never complete", 5, 2, 0, 0},
    };
    for (const Case& c : cases) {
        zvsim::Rec121 r;
        r.slots = uint8_t(c.slots);
        r.slot_records = c.records;
        r.presence = 0xFFFFFFFF;
        for (int i = 0; i < c.records; ++i) r.slot_ids.push_back(uint16_t(0x100 + i));
        dev->SetAnswer(4800, {Record121(r)});
        std::memset(&rec, 0, sizeof rec);
        EXPECT_EQ(Search(dev->addr(), 8, 1, c.want_count ? kFindWaitMs : kWaitMs), 0) << c.what;
        EXPECT_EQ(count, c.want_count) << c.what;
        if (count != 1) continue;
        EXPECT_EQ(+rec.wSlotCount, c.want_slots) << c.what;
        EXPECT_EQ(+rec.Slot[c.want_slots - 1].wModuleType, 0x100 + c.want_slots - 1) << c.what;
        EXPECT_EQ(+rec.Slot[c.want_slots].wModuleType, 0) << c.what;
    }
    // A 121-byte record that is cut short, and a short record under 116-size ids.
    Bytes cut = Record121(zvsim::Rec121{});
    cut.resize(100);
    dev->SetAnswer(4800, {cut});
    EXPECT_EQ(Search(dev->addr()), 0);
    EXPECT_EQ(count, 0);
    dev->SetAnswer(4800, {zvsim::Record34(0x8385, kMac1, "10.0.0.9")});
    EXPECT_EQ(Search(dev->addr()), 0);
    EXPECT_EQ(count, 0);
}

// Two searches at once keep their own records: a prompt device answers
// while a slow one is still pending.
TEST_F(AutoSearch, ConcurrentSearches) {
    auto slow = Device(7);
    auto prompt = Device(8);
    zvsim::Rec116 a, b;
    a.ip = "10.7.7.7";
    a.name = "slow";
    b.ip = "10.8.8.8";
    b.name = "prompt";
    slow->SetAnswer(4800, {Record116(a)});
    slow->SetDelayMs(2500);
    prompt->SetAnswer(4800, {Record116(b)});
    int slow_count = -1, slow_rc = -1;
    _MODULE_LIST slow_rec{};
    std::thread t([&] {
        std::string addr = slow->addr();
        slow_rc = ZVIO_AutoSearch(8, 1, kFindWaitMs, &slow_count, &slow_rec, addr.data());
    });
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(Find(prompt->addr()), 0);
    auto prompt_done = std::chrono::steady_clock::now() - t0;
    t.join();
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(rec.szIP, "10.8.8.8");
    EXPECT_EQ(Text(rec.szServerName, 60), "prompt");
    EXPECT_EQ(slow_rc, 0);
    EXPECT_EQ(slow_count, 1);
    EXPECT_STREQ(slow_rec.szIP, "10.7.7.7");
    EXPECT_EQ(Text(slow_rec.szServerName, 60), "slow");
    EXPECT_LT(prompt_done, std::chrono::milliseconds(2000)) << "the prompt search did not wait for the slow one";
}

// An independent peer: socat answers every probe with a 116-byte reply.
TEST_F(AutoSearch, SocatPeer) {
    if (access("/usr/bin/socat", X_OK) != 0) GTEST_SKIP() << "socat is not installed";
    char dir_tmpl[] = "/tmp/zvio_socat_XXXXXX";
    ASSERT_NE(mkdtemp(dir_tmpl), nullptr);
    std::string dir = dir_tmpl;
    // The reply comes from a hex fixture.
    const std::string reply = zvtest::read_hex(std::string(ZVIO_FIXTURES_DIR) + "/search_reply_116.hex");
    ASSERT_EQ(reply.size(), 116u);
    std::ofstream(dir + "/reply.bin", std::ios::binary) << reply;

    // A free address for socat: a responder finds one and gives it back.
    std::string addr = Device(9)->addr();
    std::string listen = "UDP4-RECVFROM:4800,bind=" + addr + ",fork";
    std::string answer = "SYSTEM:cat " + dir + "/reply.bin";
    const char* argv[] = {"socat", listen.c_str(), answer.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, "/usr/bin/socat", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    // socat binds at once; the search repeats its probe in case the first
    // one comes too early.
    int rc = Search(addr, 8, 30, 300);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::system(("rm -rf '" + dir + "'").c_str());
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(+rec.wModuleType, 0x8385);
    EXPECT_STREQ(rec.szIP, "192.168.1.10");
    EXPECT_EQ(+rec.wFirmware, 0x0120);
    EXPECT_EQ(Text(rec.szServerName, 60), "socat-device");
}
