// Slots against independent peers: a libmodbus server (mbpeer) playing a
// 73K-like map, and mbpoll reading what a slot wrote into the simulator's
// 7K image.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "peers/peers.h"
#include "slot_fixture.h"

namespace {

// Only the fixed path /usr/bin/mbpoll counts, so a copy elsewhere on PATH still makes the mbpoll
// tests skip.
bool HaveMbpoll() { return access("/usr/bin/mbpoll", X_OK) == 0; }

// Runs mbpoll once and returns its output lines.
std::vector<std::string> Mbpoll(const std::vector<std::string>& args, int* status) {
    // The output callback and the final copy both touch lines, so both take mu.
    zvpeers::ChildProcess p;
    std::mutex mu;
    std::vector<std::string> lines;
    std::vector<std::string> argv = {"mbpoll"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string err;
    // If the program cannot be started, a non-fatal failure is recorded and the caller gets status
    // -1 with no lines.
    if (!p.Start(argv, false,
                 [&](const std::string& l) {
                     std::lock_guard<std::mutex> g(mu);
                     lines.push_back(l);
                 },
                 &err)) {
        ADD_FAILURE() << err;
        *status = -1;
        return {};
    }
    *status = p.Wait();
    std::lock_guard<std::mutex> g(mu);
    return lines;
}

// Each line gets its own newline, so a failed assertion prints mbpoll's output as it looked.
std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    return all;
}

class SlotPeers : public SlotWire {
protected:
    SlotPeers() : SlotWire("127.0.0.197") {}
};

TEST_F(SlotPeers, AnalogOutputBitsReadBackThroughMbpoll) {
    if (!HaveMbpoll()) GTEST_SKIP() << "mbpoll is not installed";
    zvsim::Adapter7kConfig cfg;
    // Slot 2's coils start at 0x40 = 64, 16 per channel, so channel 1 of the raw written below
    // lands on 80..95. That is the zero-based window (-0 -r 80 -c 16) that mbpoll reads once (-1)
    // as coils (-t 0).
    cfg.slot_ids = {0x8455, 0x7385};
    cfg.modules.resize(2);
    cfg.modules[1].io_start = 0x40;
    dev.Configure7k(cfg);
    auto s = Make7K(0x7385, 2);
    ASSERT_OK(s->AO_WriteRaw(1, 0x0A5F));
    int status = 0;
    const auto lines = Mbpoll({"-m", "tcp", "-a", "1", "-p", std::to_string(dev.port()), "-t", "0", "-0", "-r", "80",
                               "-c", "16", "-1", "-o", "1", dev.addr()},
                              &status);
    ASSERT_EQ(status, 0) << Joined(lines);
    // 0x0A5F least significant bit first: 1111 1010 0101 0000.
    const char* want = "1111101001010000";
    std::string got;
    for (int i = 0; i < 16; ++i) {
        // mbpoll prints each value after the prefix "[address]: \t". rfind(tag, 0) == 0 tests for
        // that prefix, and the one character after it is the bit, so a missing address leaves got
        // short and the comparison fails.
        const std::string tag = "[" + std::to_string(80 + i) + "]: \t";
        for (const auto& l : lines)
            if (l.rfind(tag, 0) == 0) got += l.substr(tag.size(), 1);
    }
    EXPECT_EQ(got, want) << Joined(lines);
}

TEST_F(SlotPeers, AnalogInputOfTheSimulatedImageThroughMbpoll) {
    if (!HaveMbpoll()) GTEST_SKIP() << "mbpoll is not installed";
    zvsim::Adapter73kConfig cfg;
    cfg.slot_ids = {0x3755, 0x9753};
    cfg.modules.resize(2);
    // Module 2 presets raw 2048 (0x0800) and 0x8000. mbpoll reads them as input registers in hex
    // (-t 3:hex) from 512 = 0x200.
    cfg.modules[1].values = {2048, 0x8000};
    dev.Configure73k(cfg);  // Fix Mode: slot 2 at 0x200
    int status = 0;
    const auto lines = Mbpoll({"-m", "tcp", "-a", "1", "-p", std::to_string(dev.port()), "-t", "3:hex", "-0", "-r",
                               "512", "-c", "2", "-1", "-o", "1", dev.addr()},
                              &status);
    ASSERT_EQ(status, 0) << Joined(lines);
    EXPECT_NE(Joined(lines).find("[512]: \t0x0800"), std::string::npos) << Joined(lines);
    EXPECT_NE(Joined(lines).find("[513]: \t0x8000"), std::string::npos) << Joined(lines);
    // The same slot then reads them through the factory, with the IO start and config base a 73K
    // adapter would give slot 2. Raw 0x8000 comes back unscaled as 32768.0.
    auto s = Make73K(0x9753, 2, 0x200, 0x3200);
    double v[2];
    ASSERT_OK(s->AI_Reads(0, 2, v));
    EXPECT_EQ(v[0], 12.001953601953602);
    EXPECT_EQ(v[1], 32768.0);
}

// mbpeer as a 73K-like map: analog inputs preset, outputs written.
TEST(SlotPeersMbpeer, Kind1AnalogSlotsOnALibmodbusServer) {
    zvpeers::Mbpeer::Options opt;
    opt.addr = "127.0.0.198";
    // Inputs 0x200 and 0x201 hold the raws the AI slot reads. Holding 0x3213 (config base 0x3200
    // plus 0x13) holds the 0x0123 that AO_GetSafeRaw(1) returns.
    opt.extra = {"--reg-start", "0", "--reg-count", "0x4000", "--bit-count", "0x4000",
                 "--set", "input", "0x0200", "0xF800", "--set", "input", "0x0201", "1024",
                 "--set", "holding", "0x3213", "0x0123"};
    zvpeers::Mbpeer peer(opt);
    std::string err;
    ASSERT_TRUE(peer.Start(&err)) << err;
    CSockEIO* sock = new CSockEIO();
    std::string addr = peer.addr();
    sock->Connect(&addr[0], peer.port(), zvtest::kReplyMs);
    CModbusTCP link(sock, 1);

    // Kind 1 with IO start 0x200: 0xF800 is -2048 as a signed raw and gives -10.0, and 1024 gives
    // 5.002442598925256, which equals 1024 × 10 / 2047.
    std::unique_ptr<CSlot> ai(CreateSlotByID(0x9783, &link, 1, 1));
    ai->SetIOStart(0x0200);
    double in[2];
    ASSERT_OK(ai->AI_Reads(0, 2, in));
    EXPECT_EQ(in[0], -10.0);
    EXPECT_EQ(in[1], 5.002442598925256);

    std::unique_ptr<CSlot> ao(CreateSlotByID(0x7388, &link, 2, 1));
    ao->SetIOStart(0x0100);
    ao->SetConfigBase(0x3200);
    // Read back as raws, -10.0 becomes 0xF800 and 5.0 becomes 1023: 5.0 × 2047 / 10 = 1023.5 is
    // not rounded up.
    double out[2] = {-10.0, 5.0};
    ASSERT_OK(ao->AO_Writes(0, 2, out));
    u16 raws[2] = {};
    ASSERT_OK(ao->AO_ReadRaws(0, 2, raws));
    EXPECT_EQ(raws[0], 0xF800);
    EXPECT_EQ(raws[1], 1023);
    EXPECT_EQ(ao->AO_GetSafeRaw(1), 0x0123);
    // u16(-2048) is 0xF800, so GetSafeRaws shows channel 0 holding the value just set.
    ASSERT_OK(ao->AO_SetSafeRaw(0, u16(-2048)));
    u16 safe[2] = {};
    ASSERT_OK(ao->AO_GetSafeRaws(0, 2, safe));
    EXPECT_EQ(safe[0], 0xF800);

    // The writes as the server received them: fc 16 of two, then fc 6.
    ASSERT_TRUE(peer.WaitForRequests(6, 2000));
    const auto reqs = peer.requests();
    std::vector<std::string> fcs;
    for (const auto& r : reqs)
        if (r.size() > 7) fcs.push_back(std::to_string(r[7]));
    // One request per call above: 4 for AI_Reads, 16 for AO_Writes, 3 each for AO_ReadRaws and
    // AO_GetSafeRaw, 6 for AO_SetSafeRaw and 3 for AO_GetSafeRaws, six in all as awaited.
    EXPECT_EQ(fcs, (std::vector<std::string>{"4", "16", "3", "3", "6", "3"}));
}

// mbpeer as a 7K-like map: a kind-0 analog-input slot reads its raws from
// discrete inputs, an analog-output slot writes coils that mbpoll reads back.
TEST(SlotPeersMbpeer, Kind0AnalogSlotsOnALibmodbusServer) {
    zvpeers::Mbpeer::Options opt;
    opt.addr = "127.0.0.198";
    // Slot 1: inputs from 32 (raws 0x0800, 0x8000: bits 43 and 63); slot 2:
    // outputs from 0x40.
    opt.extra = {"--reg-start", "0", "--reg-count", "0x4000", "--bit-count", "0x4000",
                 "--set", "holding", "0x2006", "32", "--set", "discrete", "43", "1",
                 "--set", "discrete", "63", "1", "--set", "holding", "0x2027", "0x40"};
    zvpeers::Mbpeer peer(opt);
    std::string err;
    ASSERT_TRUE(peer.Start(&err)) << err;
    {
        CSockEIO* sock = new CSockEIO();
        std::string addr = peer.addr();
        sock->Connect(&addr[0], peer.port(), zvtest::kReplyMs);
        CModbusTCP link(sock, 1);

        // This kind-0 slot has no SetIOStart, so the raws land right only if it finds its start,
        // 32, in holding 0x2006. 0x0800 is bit 11 of channel 0 (32 + 11 = 43), and 0x8000 is bit
        // 15 of channel 1 (32 + 16 + 15 = 63).
        std::unique_ptr<CSlot> ai(CreateSlotByID(0x9753, &link, 1, 0));
        double in[2];
        ASSERT_OK(ai->AI_Reads(0, 2, in));
        EXPECT_EQ(in[0], 12.001953601953602);
        EXPECT_EQ(in[1], 32768.0);

        // Channel 1 of slot 2 starts at coil 0x40 + 16 = 80, the window mbpoll reads below.
        std::unique_ptr<CSlot> ao(CreateSlotByID(0x7385, &link, 2, 0));
        ASSERT_OK(ao->AO_WriteRaw(1, 0x0A5F));
        EXPECT_EQ(ao->AO_ReadRaw(1), 0x0A5F);
    }  // the server serves one connection at a time
    // The skip comes after the libmodbus part, so that part still runs without mbpoll.
    if (!HaveMbpoll()) GTEST_SKIP() << "mbpoll is not installed";
    int status = 0;
    const auto lines = Mbpoll({"-m", "tcp", "-a", "1", "-p", std::to_string(peer.port()), "-t", "0", "-0", "-r",
                               "80", "-c", "16", "-1", "-o", "1", peer.addr()},
                              &status);
    ASSERT_EQ(status, 0) << Joined(lines);
    std::string got;
    for (int i = 0; i < 16; ++i) {
        const std::string tag = "[" + std::to_string(80 + i) + "]: \t";
        for (const auto& l : lines)
            if (l.rfind(tag, 0) == 0) got += l.substr(tag.size(), 1);
    }
    EXPECT_EQ(got, "1111101001010000") << Joined(lines);
}

}  // namespace
