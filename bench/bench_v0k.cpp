// Requests per second of a 125-register read on one simulated V0K unit,
// direct and through the simulated relay host, in one run. Then, on one
// unit with an expansion bus: V0K_DI_Reads(h, 0, 8) against the generic
// ZVIO_ReadCoils(h, 2, 0, 8) (the same request), and V0K_Cnt_Reads(h, 0, 8)
// (three requests) against the three reads it makes, done one by one.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_util.h"
#include "sim/sim.h"
#include "zvio.h"

namespace {

// Reads for about `seconds` on a new connection; requests per second.
double UnitRate(zvsim::TcpDevice& wire, const char* mac, double seconds) {
    std::string addr = wire.addr();
    std::string text = mac != nullptr ? mac : "";
    int h = 0;
    if (ZVEIO_V0K_Connect(&addr[0], wire.port(), 1000, &h, mac != nullptr ? &text[0] : nullptr) != 0) {
        std::fprintf(stderr, "bench_v0k: the connect failed\n");
        std::exit(1);
    }
    uint16_t words[125];
    const double rate = Rate(seconds, [&] { return ZVIO_ReadRegs(h, 4, 0, 125, words) == 0; });
    ZVEIO_Disconnect(h);
    return rate;
}

// Median rates of two calls, measured in alternating rounds.
void Compare(const char* what, const char* a, const std::function<bool()>& fa, const char* b,
             const std::function<bool()>& fb, double seconds) {
    std::vector<double> ra, rb;
    for (int round = 0; round < 5; ++round) {
        ra.push_back(Rate(seconds / 5, fa));
        rb.push_back(Rate(seconds / 5, fb));
    }
    const double ma = Median(ra), mb = Median(rb);
    std::printf("%s\n  %-28s %10.0f calls/s\n  %-28s %10.0f calls/s\n  ratio %.3f\n", what, a, ma, b, mb,
                ma / mb);
}

// The channel operations against the generic reads of the same requests.
bool ChannelOperations(double seconds) {
    zvsim::TcpDevice dev("127.0.14.23");
    zvsim::V0kConfig cfg;
    cfg.id = 0x109;  // a bus: Cnt_Reads makes three requests
    dev.ConfigureV0k(cfg);
    dev.set_keep_log(false);
    if (!dev.Start()) return false;
    std::string addr = dev.addr();
    int h = 0;
    if (ZVEIO_V0K_Connect(&addr[0], dev.port(), 1000, &h, nullptr) != 0) return false;
    uint32_t mask = 0;
    uint8_t bits[1];
    Compare("8 digital inputs", "V0K_DI_Reads", [&] { return V0K_DI_Reads(h, 0, 8, &mask) == 0; },
            "ZVIO_ReadCoils", [&] { return ZVIO_ReadCoils(h, 2, 0, 8, bits) == 0; }, seconds);
    uint32_t counts[8];
    uint16_t words[16];
    Compare("8 counters with a bus", "V0K_Cnt_Reads", [&] { return V0K_Cnt_Reads(h, 0, 8, counts) == 0; },
            "three ZVIO_ReadRegs", [&] {
                return ZVIO_ReadRegs(h, 3, 0x24E9, 8, words) == 0 && ZVIO_ReadRegs(h, 4, 0x30F2, 16, words) == 0 &&
                       ZVIO_ReadRegs(h, 4, 0, 16, words) == 0;
            },
            seconds);
    ZVEIO_Disconnect(h);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    zvsim::TcpDevice unit("127.0.14.20"), host("127.0.14.21"), direct("127.0.14.22");
    zvsim::V0kConfig cfg;
    cfg.id = 0x114;  // no bus: the connect reads the id and the firmware
    unit.ConfigureV0k(cfg);
    direct.ConfigureV0k(cfg);
    unit.set_keep_log(false);
    host.set_keep_log(false);
    direct.set_keep_log(false);
    const zvsim::Mac mac = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    host.AddRelayTarget(mac, &unit);
    if (!host.Start() || !direct.Start()) {
        std::fprintf(stderr, "bench_v0k: the simulator did not start\n");
        return 1;
    }
    const double d = UnitRate(direct, nullptr, seconds);
    const double r = UnitRate(host, "02-11-22-33-44-55", seconds);
    std::printf("direct   %10.0f requests/s\n", d);
    std::printf("relayed  %10.0f requests/s\n", r);
    std::printf("relayed/direct %.3f\n", r / d);
    if (!ChannelOperations(seconds)) {
        std::fprintf(stderr, "bench_v0k: the channel operations failed\n");
        return 1;
    }
    return 0;
}
