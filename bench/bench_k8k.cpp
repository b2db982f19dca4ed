// K8K channel operations on one in-process simulated module on loopback:
// (a) K8K_Cnt_Reads(h, 0, 8) on a K8083 handle against (b) a raw-socket
// ping-pong of the same request bytes; (c) AI_ReadMaxs on the 10 scaled
// channels of a K8349J (9 requests per call) against (b) / 9. Run by hand:
//   build/bench/bench_k8k [seconds-per-method]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_util.h"
#include "core/ModbusTCP.h"
#include "core/SockEIO.h"
#include "modules/K8KModels.h"
#include "modules/k8k_blocks.h"
#include "sim/sim.h"
#include "zvio.h"

namespace {

double MeasureCounters(zvsim::TcpDevice& dev, double seconds) {
    std::string addr = dev.addr();
    int h = 0;
    if (const int rc = ZVEIO_K8K_Connect(&addr[0], dev.port(), 1000, &h, nullptr)) {
        std::fprintf(stderr, "K8K connect failed: %d\n", rc);
        std::exit(1);
    }
    uint32_t counts[8];
    const double rate = Rate(seconds, [&] { return K8K_Cnt_Reads(h, 0, 8, counts) == 0; });
    ZVEIO_Disconnect(h);
    return rate;
}

// The same bytes as K8K_Cnt_Reads(h, 0, 8): code 104, wire 0x0010, 16 registers.
double MeasureRaw(zvsim::TcpDevice& dev, double seconds) {
    return RawPingPong(dev.addr(), dev.port(), {0, 0, 0, 0, 0, 6, 1, 104, 0x00, 0x10, 0, 16}, 9 + 32,
                                seconds);
}

double MeasureScaledMaxima(zvsim::TcpDevice& dev, double seconds) {
    auto* sock = new CSockEIO();
    std::string addr = dev.addr();
    if (sock->Connect(&addr[0], dev.port(), 1000) != 0) {
        std::fprintf(stderr, "connect failed\n");
        std::exit(1);
    }
    CK8349J module(new CModbusTCP(sock, 1));
    double values[10];
    return Rate(seconds, [&] {
        try {
            module.AI_ReadMaxs(0, 10, values);
            return true;
        } catch (int) {
            return false;
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    zvsim::TcpDevice dev("127.0.0.1", 0);
    dev.set_keep_log(false);
    std::string err;
    if (!dev.Start(&err)) {
        std::fprintf(stderr, "simulator: %s\n", err.c_str());
        return 1;
    }
    k8ktest::K8kDefaults(dev);  // a K8083 by its id; AI range codes 1
    // Ten channels in mode 1 (linear map 4..20 onto 0..100).
    using k8ktest::Block;
    using k8ktest::Order;
    using k8ktest::Table;
    for (uint8_t ch = 0; ch < 10; ++ch) {
        k8ktest::Preset(dev.banks(1), Block{Table::kHolding, 0x1200, Order::kWord}, ch, 1);
        k8ktest::Preset(dev.banks(1), Block{Table::kHolding, 0x1210, Order::kParam}, ch, 4.0);
        k8ktest::Preset(dev.banks(1), Block{Table::kHolding, 0x1230, Order::kParam}, ch, 20.0);
        k8ktest::Preset(dev.banks(1), Block{Table::kHolding, 0x1250, Order::kParam}, ch, 0.0);
        k8ktest::Preset(dev.banks(1), Block{Table::kHolding, 0x1270, Order::kParam}, ch, 100.0);
        k8ktest::Preset(dev.banks(1), Block{Table::kInput, 0x1220, Order::kWord}, ch, 1000.0 * ch);
    }
    constexpr int kRounds = 5;
    std::vector<double> a, b, c;
    for (int r = 0; r < kRounds; ++r) {
        a.push_back(MeasureCounters(dev, seconds / kRounds));
        b.push_back(MeasureRaw(dev, seconds / kRounds));
        c.push_back(MeasureScaledMaxima(dev, seconds / kRounds));
    }
    const double ma = Median(a), mb = Median(b), mc = Median(c);
    std::printf("one simulated K8K module on loopback, %d rounds of %.2f s each\n", kRounds, seconds / kRounds);
    std::printf("(a) K8K_Cnt_Reads(h, 0, 8)          %10.0f calls/s\n", ma);
    std::printf("(b) raw socket ping-pong, same bytes %10.0f req/s\n", mb);
    std::printf("(c) AI_ReadMaxs, 10 scaled channels  %10.0f calls/s\n", mc);
    std::printf("a/b = %.2f (target >= 0.85)   c/(b/9) = %.2f (about 1)\n", ma / mb, mc / (mb / 9));
    return 0;
}
