// T8K_Cnt_Reads (16 channels) per second: over a pty pair at 115200 baud
// against the simulator's RTU line, and through a 3K gateway against
// ZVIO_ReadRegs of the same 32 registers on the 3K handle. Run by hand.
#include <cstdio>
#include <string>

#include "bench_util.h"
#include "peers/peers.h"
#include "sim/serial_sim.h"
#include "sim/sim.h"
#include "zvio.h"

// Calls per second of f: the median of three rounds of half a second.
template <class F>
double PerSecond(F&& f) {
    // Rate counts a call only when f returns 0; any other result makes Rate print an error and
    // exit the process. The median of three takes the middle round, so 900, 1100 and 1000 give
    // 1000.
    std::vector<double> rounds;
    for (int i = 0; i < 3; ++i) rounds.push_back(Rate(0.5, [&] { return f() == 0; }));
    return Median(rounds);
}

int main() {
    std::string err;
    zvpeers::PtyPair pty;
    if (!pty.Start(&err)) {
        std::fprintf(stderr, "pty: %s\n", err.c_str());
        return 1;
    }
    // The simulator serves RTU unit 1 on end 1 of the pair, while the library opens end 0 below,
    // so the two talk through the pty.
    zvsim::SerialDevice line(pty.path(1), zvsim::SerialMode::kRtu, {1});
    // The same input register and value are set on the libmodbus peer and behind the gateway, so
    // all three setups answer from the same data.
    line.banks(1).set_input(0x1002, 0x230);
    if (!line.Start(&err)) {
        std::fprintf(stderr, "line: %s\n", err.c_str());
        return 1;
    }
    std::string name = pty.name(0);
    int port = 0, t8k = 0;
    // Because of the ||, the connect runs only if the port opened, and a failure in either step
    // ends the run with 1.
    if (ZVSIO_OpenCommport(&name[0], 115200, 3, 500, &port) != 0 || ZVSIO_Connect(port, 1, 0, &t8k) != 0) {
        std::fprintf(stderr, "serial connect failed\n");
        return 1;
    }
    uint32_t counts[16];
    const double serial = PerSecond([&] { return T8K_Cnt_Reads(t8k, 0, 16, counts); });
    std::printf("serial (pty, 115200 baud, simulator): %.0f T8K_Cnt_Reads/s\n", serial);

    // The same against libmodbus on a second line.
    zvpeers::PtyPair pty2;
    zvpeers::Mbpeer::Options opt;
    if (!pty2.Start(&err)) return 1;
    opt.rtu_path = pty2.path(1);
    // The peer's register range covers 0 to 0x2000, which takes in the one input register that is
    // set to match the simulator line.
    opt.extra = {"--reg-start", "0", "--reg-count", "0x2000", "--set", "input", "0x1002", "0x230"};
    zvpeers::Mbpeer peer(opt);
    if (!peer.Start(&err)) {
        std::fprintf(stderr, "mbpeer: %s\n", err.c_str());
        return 1;
    }
    std::string name2 = pty2.name(0);
    int port2 = 0, t8k2 = 0;
    if (ZVSIO_OpenCommport(&name2[0], 115200, 3, 500, &port2) != 0 || ZVSIO_Connect(port2, 1, 0, &t8k2) != 0) {
        std::fprintf(stderr, "serial connect to libmodbus failed\n");
        return 1;
    }
    std::printf("serial (pty, 115200 baud, libmodbus): %.0f T8K_Cnt_Reads/s\n",
                PerSecond([&] { return T8K_Cnt_Reads(t8k2, 0, 16, counts); }));

    zvsim::TcpDevice dev("127.0.0.2");
    zvsim::M3kConfig cfg;
    dev.Configure3k(cfg);
    // Bank 5 is the unit that ZVSIO_Connect(gw, 5, ...) reaches behind the gateway.
    dev.banks(5).set_input(0x1002, 0x230);
    dev.set_keep_log(false);
    if (!dev.Start(&err)) {
        std::fprintf(stderr, "gateway: %s\n", err.c_str());
        return 1;
    }
    std::string addr = dev.addr();
    int gw = 0, behind = 0;
    if (ZVEIO_Connect(&addr[0], dev.port(), 1000, &gw) != 0 || ZVSIO_Connect(gw, 5, 0, &behind) != 0) {
        std::fprintf(stderr, "gateway connect failed\n");
        return 1;
    }
    uint16_t regs[32];
    // This first run is thrown away, so connection start-up costs stay out of the direct rate.
    PerSecond([&] { return ZVIO_ReadRegs(gw, 4, 0x20, 32, regs); });  // warm-up
    const double direct = PerSecond([&] { return ZVIO_ReadRegs(gw, 4, 0x20, 32, regs); });
    const double through = PerSecond([&] { return T8K_Cnt_Reads(behind, 0, 16, counts); });
    const double generic = PerSecond([&] { return ZVIO_ReadRegs(behind, 4, 0x20, 32, regs); });
    std::printf("gateway: %.0f ZVIO_ReadRegs/s on the T8K handle\n", generic);
    std::printf("gateway: %.0f T8K_Cnt_Reads/s, %.0f ZVIO_ReadRegs/s on the 3K handle (ratio %.2f)\n", through,
                direct, direct > 0 ? through / direct : 0.0);
    // The handle behind the gateway is closed before the gateway handle it was opened through.
    ZVSIO_Disconnect(behind);
    ZVEIO_Disconnect(gw);
    ZVSIO_Disconnect(t8k);
    ZVSIO_CloseCommport(port);
    return 0;
}
