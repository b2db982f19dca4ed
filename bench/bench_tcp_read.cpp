// Requests per second of a 125-register read against one libmodbus server
// on loopback: (a) the library's exported generic read, (b) libmodbus's own
// client, (c) a raw socket ping-pong of the same bytes. Run by hand:
//   build/bench/bench_tcp_read [seconds-per-method]
#include <arpa/inet.h>
#include <modbus.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench_util.h"
#include "peers/peers.h"
#include "zvio.h"

namespace {

constexpr int kCount = 125;
constexpr int kWireStart = 0x1000;

// The exported generic read on a 3K handle (the server answers the
// connect's probe with the K3385's id).
double MeasureLibrary(const std::string& addr, uint16_t port, double seconds) {
    std::string a = addr;
    int handle = 0;
    if (ZVEIO_Connect(&a[0], port, 1000, &handle) != 0) {
        std::fprintf(stderr, "library connect failed\n");
        std::exit(1);
    }
    uint16_t regs[kCount];
    const double rate = Rate(seconds, [&] { return ZVIO_ReadRegs(handle, 3, kWireStart, kCount, regs) == 0; });
    ZVEIO_Disconnect(handle);
    return rate;
}

double MeasureLibmodbus(const std::string& addr, uint16_t port, double seconds) {
    modbus_t* ctx = modbus_new_tcp(addr.c_str(), port);
    if (ctx == nullptr || modbus_connect(ctx) != 0) {
        std::fprintf(stderr, "libmodbus connect failed\n");
        std::exit(1);
    }
    modbus_set_slave(ctx, 1);
    uint16_t regs[kCount];
    const double rate = Rate(seconds, [&] { return modbus_read_registers(ctx, kWireStart, kCount, regs) == kCount; });
    modbus_close(ctx);
    modbus_free(ctx);
    return rate;
}

double MeasureRaw(const std::string& addr, uint16_t port, double seconds) {
    return RawPingPong(addr, port, {0, 0, 0, 0, 0, 6, 1, 3, kWireStart >> 8, kWireStart & 0xFF, 0, kCount},
                       9 + 2 * kCount, seconds);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    zvpeers::Mbpeer::Options opt;
    opt.addr = "127.0.0.1";
    zvpeers::Mbpeer peer(opt);
    std::string err;
    if (!peer.Start(&err)) {
        std::fprintf(stderr, "mbpeer: %s\n", err.c_str());
        return 1;
    }
    // The server serves one connection at a time: each measurement opens
    // its own and closes it before the next. The three take turns in
    // several rounds, so that load from elsewhere hits them alike; each
    // rate is the median of its rounds.
    constexpr int kRounds = 5;
    std::vector<double> a, b, c;
    for (int r = 0; r < kRounds; ++r) {
        a.push_back(MeasureLibrary(peer.addr(), peer.port(), seconds / kRounds));
        b.push_back(MeasureLibmodbus(peer.addr(), peer.port(), seconds / kRounds));
        c.push_back(MeasureRaw(peer.addr(), peer.port(), seconds / kRounds));
    }
    const double ma = Median(a), mb = Median(b), mc = Median(c);
    std::printf("read of %d registers, %d rounds of %.2f s each, one libmodbus server on loopback\n", kCount,
                kRounds, seconds / kRounds);
    std::printf("(a) ZVIO_ReadRegs          %10.0f req/s\n", ma);
    std::printf("(b) libmodbus read        %10.0f req/s\n", mb);
    std::printf("(c) raw socket ping-pong  %10.0f req/s\n", mc);
    std::printf("a/b = %.2f (target >= 1.3)   a/c = %.2f (target >= 0.85)\n", ma / mb, ma / mc);
    return 0;
}
