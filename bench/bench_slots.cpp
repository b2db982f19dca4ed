// Slot reads against the bare framing read of the same request, on one
// simulated adapter over loopback: a 7K analog-input slot's AI_Reads(0, 8)
// (one fc 2 of 128 bits) against CModbusTCP::ReadCoils(2, ..., 128), and a
// 73K slot's AI_Reads(0, 8) against ReadRegs(4, ..., 8). Run by hand:
//   build/bench/bench_slots [seconds-per-round]
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "adapters/SlotModels.h"
#include "bench_util.h"
#include "core/ModbusTCP.h"
#include "core/SockEIO.h"
#include "sim/sim.h"

namespace {

CModbusTCP* Connect(zvsim::TcpDevice& dev) {
    CSockEIO* sock = new CSockEIO();
    std::string addr = dev.addr();
    sock->Connect(&addr[0], dev.port(), 1000);
    return new CModbusTCP(sock, 1);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    try {
        zvsim::TcpDevice seven("127.0.0.199", 0), seventy3("127.0.0.199", 0);
        seven.set_keep_log(false);
        seventy3.set_keep_log(false);
        zvsim::Adapter7kConfig c7;
        c7.slot_ids = {0x9253};
        seven.Configure7k(c7);
        zvsim::Adapter73kConfig c73;
        c73.slot_ids = {0x9253};
        seventy3.Configure73k(c73);
        if (!seven.Start() || !seventy3.Start()) {
            std::fprintf(stderr, "simulator did not start\n");
            return 1;
        }
        std::unique_ptr<CModbusTCP> l7(Connect(seven)), l73(Connect(seventy3));
        std::unique_ptr<CSlot> s7(CreateSlotByID(0x9253, l7.get(), 1, 0));
        std::unique_ptr<CSlot> s73(CreateSlotByID(0x9253, l73.get(), 1, 1));
        s73->SetIOStart(0);
        double values[8];
        u8 bits[16];
        u16 words[8];
        s7->AI_Reads(0, 8, values);  // IO start read once, outside the rounds
        Compare("7K AI_Reads(0, 8)", seconds, "slot", [&] { s7->AI_Reads(0, 8, values); },
                "framing", [&] { l7->ReadCoils(2, 1, 128, bits); });
        Compare("73K AI_Reads(0, 8)", seconds, "slot", [&] { s73->AI_Reads(0, 8, values); },
                "framing", [&] { l73->ReadRegs(4, 1, 8, words); });
    } catch (int code) {
        std::fprintf(stderr, "failed: %d\n", code);
        return 1;
    }
    return 0;
}
