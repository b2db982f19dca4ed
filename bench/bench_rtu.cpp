// RTU client: ZVRTU_CheckDeviceStatus exchanges per second against the
// simulated controller on loopback, beside a raw-socket ping-pong of the
// same request bytes (target: at least 0.95 of raw); and the digest: the
// split steps against the plain digest. Run by hand; prints medians of five
// rounds.
#include <cstdio>
#include <vector>

#include "bench_util.h"
#include "sim/rtu_controller.h"
#include "zvio_rtu.h"

int main() {
    zvsim::RtuController dev("127.0.0.70");
    dev.SetStatus(1, 0x11);
    if (!dev.Start()) {
        std::fprintf(stderr, "cannot start the simulated controller\n");
        return 1;
    }
    int h = 0;
    if (ZVRTU_Connect(const_cast<char*>("127.0.0.70"), dev.port(), 2000, &h) != 0) {
        std::fprintf(stderr, "connect failed\n");
        return 1;
    }
    const std::vector<unsigned char> request = zvsim::RtuController::BuildFrame(0, 30004, {1});
    const long replyLength = long(zvsim::RtuController::BuildFrame(0, 30004, {0, 0, 1, 0x11}).size());
    std::vector<double> lib, raw;
    for (int round = 0; round < 5; ++round) {
        lib.push_back(Rate(1.0, [&] {
            uint8_t status = 0;
            return ZVRTU_CheckDeviceStatus(h, 1, &status) == 0 && status == 0x11;
        }));
        dev.ClearLog();
        raw.push_back(RawPingPong("127.0.0.70", dev.port(), request, replyLength, 1.0, false));
        dev.ClearLog();
    }
    ZVRTU_Disconnect(h);
    const double l = Median(lib), r = Median(raw);
    std::printf("ZVRTU_CheckDeviceStatus %10.0f /s\n", l);
    std::printf("raw ping-pong           %10.0f /s\n", r);
    std::printf("ratio                   %10.2f (target >= 0.95)\n", l / r);

    // Digest: 16 MiB through the split steps and through the plain digest.
    std::vector<uint8_t> buf(16u << 20);
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = uint8_t(i * 131 + (i >> 9));
    uint8_t a[16], b[16];
    std::vector<double> split, plain;
    for (int round = 0; round < 5; ++round) {
        auto t0 = Clock::now();
        ZVIO_MD5_CTX ctx;
        int pos = 0;
        ZVRTU_MD5Gen_4_Tolva_Init(&ctx);
        ZVRTU_MD5Gen_4_Tolva_Set_Len(&ctx, &pos, int(buf.size()));
        for (size_t at = 0; at < buf.size(); at += 4093)
            ZVRTU_MD5Gen_4_Tolva_Update(&ctx, &pos, buf.data() + at, int(std::min<size_t>(4093, buf.size() - at)));
        ZVRTU_MD5Gen_4_Tolva_Final(&ctx, a);
        split.push_back(double(buf.size()) / std::chrono::duration<double>(Clock::now() - t0).count() / 1e6);
        t0 = Clock::now();
        ZVRTU_MD5Gen(buf.data(), int(buf.size()), b);
        plain.push_back(double(buf.size()) / std::chrono::duration<double>(Clock::now() - t0).count() / 1e6);
    }
    std::printf("split digest            %10.1f MB/s\n", Median(split));
    std::printf("plain digest            %10.1f MB/s\n", Median(plain));
    return std::equal(a, a + 16, b) ? 0 : 1;
}
