// The exported slot-addressed functions against the generic register and
// coil exports of the same request, on one simulated adapter of each kind
// over loopback: AI_Reads(40001, 4, 0, 4, v) (one fc 2 of 64 bits) against
// ZVIO_ReadCoils(40001, 2, start, 64, b), and K73_AI_Reads(60001, 3, 0, 4,
// v) against ZVIO_ReadRegs(60001, 4, 0x400, 4, w). Run by hand:
//   build/bench/bench_adapters [seconds-per-round]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "adapters/Adapter7K.h"
#include "bench_util.h"
#include "core/QiraIO.h"
#include "sim/sim.h"
#include "zvio.h"

namespace {

// A call of an export that returns 0 on success.
std::function<void()> Export(const std::function<int()>& f) {
    return [f] {
        if (const int code = f()) throw code;
    };
}

int Connect(zvsim::TcpDevice& dev) {
    std::string addr = dev.addr();
    int h = 0;
    if (const int code = ZVEIO_Connect(&addr[0], dev.port(), 1000, &h)) throw code;
    return h;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    try {
        zvsim::TcpDevice seven("127.0.0.198", 0), seventy3("127.0.0.198", 0);
        seven.set_keep_log(false);
        seventy3.set_keep_log(false);
        zvsim::Adapter7kConfig c7;
        c7.slot_ids = {0x8455, 0, 0x3755, 0x9753};
        seven.Configure7k(c7);
        zvsim::Adapter73kConfig c73;
        c73.slot_ids = {0x8455, 0x3755, 0x9755};  // Fix Mode: slot 3 at input 0x400
        seventy3.Configure73k(c73);
        if (!seven.Start() || !seventy3.Start()) {
            std::fprintf(stderr, "simulator did not start\n");
            return 1;
        }
        const int h7 = Connect(seven), h73 = Connect(seventy3);
        double values[4];
        u8 bits[8];
        u16 words[4];
        if (const int code = AI_Reads(h7, 4, 0, 4, values)) throw code;  // IO start read once
        const u16 start = zvio.m_v7K[0]->Slot(4).GetIOStart();
        Compare("AI_Reads 7K slot", seconds, "export", Export([&] { return AI_Reads(h7, 4, 0, 4, values); }),
                "ReadCoils", Export([&] { return ZVIO_ReadCoils(h7, 2, start, 64, bits); }));
        Compare("K73_AI_Reads 73K slot", seconds, "export",
                Export([&] { return K73_AI_Reads(h73, 3, 0, 4, values); }), "ReadRegs",
                Export([&] { return ZVIO_ReadRegs(h73, 4, 0x400, 4, words); }));
        ZVEIO_Disconnect(h7);
        ZVEIO_Disconnect(h73);
    } catch (int code) {
        std::fprintf(stderr, "failed: %d\n", code);
        return 1;
    }
    return 0;
}
