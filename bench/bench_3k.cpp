// 3K channel operations per second against one libmodbus server playing a
// K3387 (and a K3375 for the scaled analog maxima) on loopback, beside the
// plain framing reads of the same wire requests; and two 3K exports on a
// K3385 beside the generic register export that sends the same request.
// Each row names its baseline; the ratio is row / baseline. Run by hand:
//   build/bench/bench_3k [seconds-per-row]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ModbusTCP.h"
#include "core/SockEIO.h"
#include "module3k/Module3K.h"
#include "zvio.h"
#include "bench_util.h"
#include "peers/peers.h"

namespace {

struct Row {
    const char* name;
    const char* baseline;  // name of the row it is compared with (nullptr: none)
    double target;         // expected ratio (0: none)
    std::function<void(CModule3K&)> call;
};

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    zvpeers::Mbpeer::Options opt;
    opt.addr = "127.0.0.1";
    opt.extra = {"--reg-start", "0", "--reg-count", "8192", "--set", "input", "0x1002", "0x3387",
                 "--set", "input", "4141", "0x0302"};
    for (int ch = 0; ch < 6; ++ch)  // DI filters (holding 30-35) must not read 0
        opt.extra.insert(opt.extra.end(), {"--set", "holding", std::to_string(30 + ch), "1"});
    zvpeers::Mbpeer peer(opt);
    std::string err;
    if (!peer.Start(&err)) {
        std::fprintf(stderr, "mbpeer: %s\n", err.c_str());
        return 1;
    }
    u16 words[32];
    CSockEIO* sock = new CSockEIO();
    std::string addr = peer.addr();
    sock->Connect(&addr[0], peer.port(), 1000);
    std::unique_ptr<CModule3K> m(CModule3K::Create(0x3387, new CModbusTCP(sock, 1)));

    // A K3375 at revision 3.3 with two-point scaling on every channel: its
    // scaled maxima take ten requests, compared with the same ten reads.
    zvpeers::Mbpeer::Options aopt;
    aopt.addr = "127.0.0.1";
    aopt.extra = {"--reg-start", "0", "--reg-count", "8192", "--set", "input", "0x1002", "0x3375",
                  "--set", "input", "4141", "0x0303"};
    for (int ch = 0; ch < 8; ++ch) {
        aopt.extra.insert(aopt.extra.end(), {"--set", "holding", std::to_string(136 + ch), "1"});       // mode
        aopt.extra.insert(aopt.extra.end(), {"--set", "holding", std::to_string(144 + 2 * ch), "1000"});  // X2
    }
    zvpeers::Mbpeer analogPeer(aopt);
    if (!analogPeer.Start(&err)) {
        std::fprintf(stderr, "mbpeer: %s\n", err.c_str());
        return 1;
    }
    CSockEIO* asock = new CSockEIO();
    std::string aaddr = analogPeer.addr();
    asock->Connect(&aaddr[0], analogPeer.port(), 1000);
    std::unique_ptr<CModule3K> k3375(CModule3K::Create(0x3375, new CModbusTCP(asock, 1)));
    double maxima[8];
    const auto tenReads = [&](CModbus* f) {
        f->ReadRegs(4, 4142, 2, words);
        f->ReadRegs(3, 13, 8, words);
        f->ReadRegs(3, 137, 8, words);
        f->ReadRegs(4, 17, 8, words);
        for (u16 base : {160, 144, 192, 176, 208, 224}) f->ReadRegs(3, u16(base + 1), 16, words);
    };

    // A K3385 at revision 3.3 behind a handle of ZVEIO_Connect: the 3K
    // exports against ZVIO_ReadRegs of the same wire request.
    zvpeers::Mbpeer::Options kopt;
    kopt.addr = "127.0.0.1";
    kopt.extra = {"--reg-start", "0", "--reg-count", "8192", "--set", "input", "4141", "0x0303"};
    for (int ch = 0; ch < 12; ++ch)  // DI filters (holding 40-51) must not read 0
        kopt.extra.insert(kopt.extra.end(), {"--set", "holding", std::to_string(40 + ch), "1"});
    zvpeers::Mbpeer k3385Peer(kopt);
    if (!k3385Peer.Start(&err)) {
        std::fprintf(stderr, "mbpeer: %s\n", err.c_str());
        return 1;
    }
    std::string kaddr = k3385Peer.addr();
    int h = 0;
    if (ZVEIO_Connect(&kaddr[0], k3385Peer.port(), 1000, &h) != 0) {
        std::fprintf(stderr, "ZVEIO_Connect failed\n");
        return 1;
    }
    u32 counts[12];
    const auto exported = [](int rc) {
        if (rc != 0) throw rc;
    };

    u32 mask = 0;
    const std::vector<Row> rows = {
        {"CModbusTCP::ReadRegs(3, 31, 6)", nullptr, 0,
         [&](CModule3K& k) { k.GetModbus()->ReadRegs(3, 31, 6, words); }},
        {"DI_GetFilters(0, 6)", "CModbusTCP::ReadRegs(3, 31, 6)", 0.95,
         [&](CModule3K& k) { k.DI_GetFilters(0, 6, words); }},
        {"the same read again (noise)", "CModbusTCP::ReadRegs(3, 31, 6)", 0, [&](CModule3K& k) { k.GetModbus()->ReadRegs(3, 31, 6, words); }},
        {"DI_Reads(0, 6), two round trips", "CModbusTCP::ReadRegs(3, 31, 6)", 0.5,
         [&](CModule3K& k) { mask = k.DI_Reads(0, 6); }},
        {"K3375: the same 10 reads by CModbusTCP", nullptr, 0, [&](CModule3K&) { tenReads(k3375->GetModbus()); }},
        {"K3375: AI_ReadMaxs(0, 8), 8 scaled", "K3375: the same 10 reads by CModbusTCP", 0.95,
         [&](CModule3K&) { k3375->AI_ReadMaxs(0, 8, maxima); }},
        {"K3385: ZVIO_ReadRegs(h, 3, 40, 12)", nullptr, 0,
         [&](CModule3K&) { exported(ZVIO_ReadRegs(h, 3, 40, 12, words)); }},
        {"K3385: DI3K_GetFilters(h, 0, 12)", "K3385: ZVIO_ReadRegs(h, 3, 40, 12)", 0.95,
         [&](CModule3K&) { exported(DI3K_GetFilters(h, 0, 12, words)); }},
        {"K3385: ZVIO_ReadRegs(h, 4, 0, 24)", nullptr, 0,
         [&](CModule3K&) { exported(ZVIO_ReadRegs(h, 4, 0, 24, words)); }},
        {"K3385: Cnt3K_Reads(h, 0, 12)", "K3385: ZVIO_ReadRegs(h, 4, 0, 24)", 0.95,
         [&](CModule3K&) { exported(Cnt3K_Reads(h, 0, 12, counts)); }},
    };

    // The rows take turns in several rounds, so that load from elsewhere
    // hits them alike; each rate is the median of its rounds.
    constexpr int kRounds = 15;
    std::vector<std::vector<double>> rates(rows.size());
    for (int r = 0; r < kRounds; ++r)
        for (size_t i = 0; i < rows.size(); ++i) rates[i].push_back(Rate(seconds / kRounds, [&] {
                try {
                    rows[i].call(*m);
                    return true;
                } catch (int code) {
                    std::fprintf(stderr, "%s: %d\n", rows[i].name, code);
                    return false;
                }
            }));

    std::printf("K3387, K3375 and K3385 played by libmodbus servers on loopback, %d rounds of %.2f s per row\n", kRounds,
                seconds / kRounds);
    std::vector<double> med;
    for (const auto& r : rates) med.push_back(Median(r));
    for (size_t i = 0; i < rows.size(); ++i) {
        std::printf("%-42s %10.0f calls/s", rows[i].name, med[i]);
        for (size_t j = 0; rows[i].baseline && j < rows.size(); ++j) {
            if (std::string(rows[j].name) != rows[i].baseline) continue;
            std::printf("   ratio %.2f", med[i] / med[j]);
            if (rows[i].target > 0) std::printf(" (target %s %.2f)", rows[i].target >= 0.9 ? ">=" : "about", rows[i].target);
        }
        std::printf("\n");
    }
    return mask == 0xFFFFFFFF ? 1 : 0;  // keeps the mask read
}
