// The plug-in's costs, run by hand: dev_search calls per second against a
// responding simulated device, and the times of a 65535-byte configuration
// export and import on port 502 (those need root, or a private namespace:
// unshare -rn sh -c 'ip link set lo up; ./plugin_bench'). plugin_bench_rtu,
// the RTU build, times a 7085's restart and a 64 KiB export over port 10124.
#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cfg_device.h"
#include "sim/rtu_controller.h"
#include "sim/udp_responder.h"
#include "zvio_plugin.h"

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed steady-clock time since t0, in seconds.
double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Returns the address in network byte order, as inet_pton stores it in s_addr; text that does not
// parse leaves 0.
uint32_t Ip(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

}  // namespace

int main() {
    const char* addr = "127.0.51.1";
    // dev_lib_init has to succeed before any dev_ call; dev_lib_exit is called at the end of the
    // run.
    if (dev_lib_init() != 0) {
        std::printf("dev_lib_init failed: is the model list beside this program?\n");
        return 1;
    }
    zvsim::UdpResponder udp(addr);
    std::string err;
    if (!udp.Start(&err)) {
        std::printf("%s\n", err.c_str());
        return 1;
    }
    zvsim::Rec116 r;
    // The record's id follows the build: the RTU build answers with one id and the TCP build with
    // the other.
    r.id = ZVIO_RTU_BUILD ? 0x7085 : 0x8385;
    r.ip = addr;
    r.firmware = 0x0100;
    // The responder is set to answer on port 4800 with the single record built from r.
    udp.SetAnswer(4800, {Record116(r)});

    // All 2000 searches are timed as one span, so the rate is 2000 divided by the elapsed time;
    // 0.8 s prints 2500 calls/s. Any failed search ends the run with 1.
    const int calls = 2000;
    auto t0 = Clock::now();
    for (int i = 0; i < calls; ++i) {
        dev_info_stru info;
        if (dev_search(Ip(addr), &info, 1) != 0) {
            std::printf("dev_search failed\n");
            return 1;
        }
    }
    std::printf("dev_search          %10.0f calls/s\n", calls / seconds_since(t0));

#if ZVIO_RTU_BUILD
    // This branch uses the controller's default port, and a start failure here returns 1.
    zvsim::RtuController dev(addr, zvsim::RtuController::kDefaultPort);
    if (!dev.Start()) {
        std::printf("restart/export      skipped: port 10124 on %s is taken\n", addr);
        return 1;
    }
    dev.Set7085Device(zvsim::Rtu7085Device{});
    std::vector<uint8_t> content(64 * 1024);
    for (size_t i = 0; i < content.size(); ++i) content[i] = uint8_t(i * 7);
    // 64 KiB of content, each byte being i * 7 truncated to 8 bits.
    dev.SetFile(zvsim::RtuController::k7085Config, content);
    dev_op_stru op;
    // memset zeroes every field of op that is not set explicitly below.
    std::memset(&op, 0, sizeof op);
    op.ip = Ip(addr);
    op.pwd_flag = 1;
    std::memcpy(op.pwd, "admin", 5);
    const std::string path = "/tmp/zvio_plugin_bench_rtu.ini";
    t0 = Clock::now();
    int rc = dev_restart(&op, 3);
    std::printf("restart             %10.3f s (result %d)\n", seconds_since(t0), rc);
    // Waits for the one reboot the restart causes, then brings the controller up, so the export is
    // timed against a running device rather than the restart.
    dev.WaitReboots(1, 5000);
    dev.Up();
    t0 = Clock::now();
    rc = dev_export(&op, path.c_str(), 3);
    std::printf("export 65536 bytes  %10.3f s (result %d)\n", seconds_since(t0), rc);
#else
    // Port 502 is below 1024, so binding it needs root or a user namespace; if the start fails,
    // this branch prints why and returns 0.
    zvsim::TcpDevice dev(addr, 502);
    zvsim::K8kConfig cfg;
    cfg.id = 0x8385;
    // The returned kind is kept so the exported content can be set on it below.
    auto kind = cfgsim::ConfigureCfgDevice(dev, cfg);
    if (!dev.Start(&err)) {
        std::printf("export/import       skipped: %s (needs root or unshare -rn)\n", err.c_str());
        return 0;
    }
    std::vector<uint8_t> content(65535);
    for (size_t i = 0; i < content.size(); ++i) content[i] = uint8_t(i * 7);
    kind->SetContent(content);
    dev_op_stru op;
    std::memset(&op, 0, sizeof op);
    op.ip = Ip(addr);
    const std::string path = "/tmp/zvio_plugin_bench.cfg";
    t0 = Clock::now();
    // The export writes the device's content to path, and the import then sends that same file
    // back, so both directions move the same 65535 bytes.
    int rc = dev_export(&op, path.c_str(), 3);
    std::printf("export 65535 bytes  %10.3f s (result %d)\n", seconds_since(t0), rc);
    // The reboot flag makes the timed import include the pause before the restart, as the printout
    // states.
    op.opt_flags = DEV_OPT_REBOOT;
    t0 = Clock::now();
    rc = dev_import(&op, path.c_str(), 3);
    std::printf("import 65535 bytes  %10.3f s (result %d; includes the 500 ms pause before the restart)\n",
                seconds_since(t0), rc);
    std::remove(path.c_str());
#endif
    dev_lib_exit();
    return 0;
}
