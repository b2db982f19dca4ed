// Requests per second of a 125-register read on one simulated V0K unit,
// direct and through the simulated relay host, in one run.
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
    return 0;
}
