// Demo: reads each device given as addr:port over Modbus/TCP and prints
// one row with its module-type id (input register 0x1002) and its first
// holding registers (0x1000-0x1003).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/ModbusTCP.h"
#include "core/SockEIO.h"

namespace {

constexpr unsigned kTimeoutMs = 1000;
constexpr u16 kIdRegister = 0x1002;   // wire address
constexpr u16 kFirstHolding = 0x1000; // wire address
constexpr u16 kHoldingCount = 4;

// Reads one device; prints its row. False when it could not be read.
bool ShowDevice(const std::string& arg) {
    const size_t colon = arg.rfind(':');
    char* end = nullptr;
    const long port = colon == std::string::npos ? -1 : std::strtol(arg.c_str() + colon + 1, &end, 10);
    if (port <= 0 || port > 65535 || end == nullptr || *end != '\0') {
        std::printf("%-22s bad argument (want addr:port)\n", arg.c_str());
        return false;
    }
    std::string addr = arg.substr(0, colon);
    try {
        CSockEIO* sock = new CSockEIO();
        CModbusTCP modbus(sock, 1);
        sock->Connect(&addr[0], u16(port), kTimeoutMs);
        u16 id = 0;
        u16 regs[kHoldingCount] = {};
        // The framing takes 1-based addresses.
        modbus.ReadRegs(4, u16(kIdRegister + 1), 1, &id);
        modbus.ReadRegs(3, u16(kFirstHolding + 1), kHoldingCount, regs);
        std::printf("%-22s 0x%04X ", arg.c_str(), id);
        for (u16 r : regs) std::printf(" %5u", r);
        std::printf("\n");
        return true;
    } catch (int code) {
        std::printf("%-22s error %d\n", arg.c_str(), code);
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s addr:port...\n", argv[0]);
        return 2;
    }
    std::printf("%-22s %-7s holding 0x1000-0x1003\n", "device", "id");
    int failed = 0;
    for (int i = 1; i < argc; ++i) failed += ShowDevice(argv[i]) ? 0 : 1;
    return failed == 0 ? 0 : 1;
}
