// RTU file transfers: MB/s of a 4 MiB upload and download against the
// simulated controller on loopback, and the exchanges per MB. Run by hand;
// prints medians of five rounds.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_util.h"
#include "sim/rtu_controller.h"
#include "zvio_rtu.h"

namespace {
char* C(const std::string& s) { return const_cast<char*>(s.c_str()); }
}  // namespace

int main() {
    zvsim::RtuController dev("127.0.0.71");
    if (!dev.Start()) {
        std::fprintf(stderr, "cannot start the simulated controller\n");
        return 1;
    }
    int h = 0;
    if (ZVRTU_Connect(C("127.0.0.71"), dev.port(), 2000, &h) != 0) {
        std::fprintf(stderr, "connect failed\n");
        return 1;
    }
    // The size is 4 MiB (4,194,304 bytes), but rates divide by 1e6, so each transfer counts as
    // about 4.19 decimal MB.
    const size_t size = 4u << 20;
    std::vector<uint8_t> bytes(size);
    // Fixed content, so every round moves the same bytes; the i >> 9 term shifts the pattern every
    // 512 bytes.
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 131 + (i >> 9));
    char dir[] = "/tmp/bench_rtu_transfer_XXXXXX";
    if (!mkdtemp(dir)) return 1;
    const std::string up = std::string(dir) + "/up.bin", down = std::string(dir) + "/down.bin";
    if (FILE* f = std::fopen(up.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, size, f);
        std::fclose(f);
    }
    std::vector<double> upload, download;
    size_t upFrames = 0, downFrames = 0;
    for (int round = 0; round < 5; ++round) {
        // Each round uploads under its own remote name, and the download later in the same round
        // reads back that name.
        const std::string remote = "up" + std::to_string(round) + ".bin";
        // The log is cleared just before each transfer, so dev.log().size() afterwards counts only
        // that transfer's exchanges.
        dev.ClearLog();
        auto t0 = Clock::now();
        if (ZVRTU_UploadFile(h, C(up), C(remote), 0, nullptr) != 0) return 1;
        upload.push_back(double(size) / std::chrono::duration<double>(Clock::now() - t0).count() / 1e6);
        // Only the last round's exchange count is kept for the printout; the rates keep all five
        // rounds.
        upFrames = dev.log().size();

        // The local copy is removed first, so the download starts without the previous round's
        // file in place.
        std::remove(down.c_str());
        dev.ClearLog();
        t0 = Clock::now();
        if (ZVRTU_DownloadFile(h, C(down), C(remote), 0, nullptr) != 0) return 1;
        download.push_back(double(size) / std::chrono::duration<double>(Clock::now() - t0).count() / 1e6);
        downFrames = dev.log().size();
    }
    ZVRTU_Disconnect(h);
    std::remove(up.c_str());
    std::remove(down.c_str());
    rmdir(dir);
    // Exchanges per MB are frames divided by 4.194; for example, 1024 logged frames print as about
    // 244.
    const double mb = double(size) / 1e6;
    std::printf("upload   4 MiB %8.2f MB/s  %6.0f exchanges/MB\n", Median(upload), double(upFrames) / mb);
    std::printf("download 4 MiB %8.2f MB/s  %6.0f exchanges/MB\n", Median(download), double(downFrames) / mb);
    return 0;
}
