// ZVRTU_DownloadFile against the simulated controller's file store: resume,
// the question for a complete copy, device statuses, and replies that do
// not fit the announced size, each leaving the local file as it was.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>

#include "rtu/ModuleRTU.h"
#include "transfer_fixture.h"

using namespace rtutest;
using zvsim::RtuFileFault;

namespace {

using Offsets = std::vector<uint32_t>;

class RtuDownload : public TransferTest {
protected:
    int Download(const std::string& local, uint8_t flag = 1) {
        return ZVRTU_DownloadFile(h, C(local), C("cfg.bin"), flag, Progress);
    }
    Offsets Asked() const {
        Offsets out;
        for (const auto& r : Requests(30204)) {
            EXPECT_EQ(r.second, 1024);
            out.push_back(r.first);
        }
        return out;
    }
    // The file's identity and time stamp: unchanged means not rewritten.
    static std::pair<ino_t, long> Stamp(const std::string& path) {
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) return {0, 0};
        return {st.st_ino, long(st.st_mtim.tv_nsec) + 1000000000L * long(st.st_mtim.tv_sec)};
    }
    // The download in a child whose file size limit is limit bytes
    // (SIGXFSZ ignored, so a write beyond it fails); its result code.
    int DownloadLimited(const std::string& local, rlim_t limit) {
        const pid_t pid = fork();
        if (pid == 0) {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit r{limit, limit};
            if (setrlimit(RLIMIT_FSIZE, &r) != 0) _exit(100);
            _exit(-ZVRTU_DownloadFile(h, C(local), C("cfg.bin"), 1, nullptr));
        }
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        return WIFEXITED(status) ? -WEXITSTATUS(status) : 999;
    }
};

}  // namespace

TEST_F(RtuDownload, NewFileInChunks) {
    dev.SetFile("cfg.bin", Random(2500, 1));
    ASSERT_EQ(Download(Path("c.bin"), 10), 0);
    EXPECT_EQ(Asked(), (Offsets{0, 1024, 2048}));  // no request after the last byte
    EXPECT_EQ(g_reports, (std::vector<Report>{{1, 40}, {1, 81}, {1, 100}}));
    for (const auto& r : dev.file_requests()) {
        EXPECT_EQ(r.flag, 10) << r.fc;
        EXPECT_EQ(r.mode, 0) << r.fc;
    }
    EXPECT_EQ(Md5sumFile(Path("c.bin")), DeviceMd5("cfg.bin"));
    EXPECT_EQ(Entries(), std::vector<std::string>{"c.bin"});  // no temporary file left
}

TEST_F(RtuDownload, ResumesAfterAMatchingLocalPrefix) {
    const auto bytes = Random(2500, 2);
    dev.SetFile("cfg.bin", bytes);
    Write(Path("c.bin"), {bytes.begin(), bytes.begin() + 1000});
    const auto before = Stamp(Path("c.bin"));
    ASSERT_EQ(Download(Path("c.bin")), 0);
    const auto requests = dev.file_requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].value, 1000u);  // the local length goes with the file information
    EXPECT_EQ(Asked(), (Offsets{1000, 2024, 2500}));  // ends on the empty chunk
    EXPECT_EQ(g_reports.back(), Report(0, 60));       // this transfer's 1500 of 2500 bytes
    EXPECT_EQ(Read(Path("c.bin")), bytes);
    EXPECT_EQ(Stamp(Path("c.bin")).first, before.first);  // appended in place
}

TEST_F(RtuDownload, CompleteCopyIsFetchedAgainOnlyWhenAsked) {
    const auto bytes = Random(2500, 3);
    dev.SetFile("cfg.bin", bytes);
    Write(Path("c.bin"), bytes);
    const auto before = Stamp(Path("c.bin"));
    ASSERT_EQ(Download(Path("c.bin")), 0);
    EXPECT_EQ(g_reports, (std::vector<Report>{{2, 0}, {0, 100}}));
    EXPECT_TRUE(Asked().empty());
    EXPECT_EQ(Stamp(Path("c.bin")), before);

    dev.ClearLog();
    g_answer = 0xF1;
    ASSERT_EQ(Download(Path("c.bin")), 0);
    EXPECT_EQ(Asked(), (Offsets{0, 1024, 2048}));
    EXPECT_NE(Stamp(Path("c.bin")).first, before.first);  // rewritten through a new file
    EXPECT_EQ(Read(Path("c.bin")), bytes);

    // A local file that is no prefix of the device's: from the start.
    dev.ClearLog();
    g_answer = -1;
    auto other = bytes;
    other.resize(1000);
    other[10] ^= 0xFF;
    Write(Path("c.bin"), other);
    ASSERT_EQ(Download(Path("c.bin")), 0);
    EXPECT_EQ(Asked(), (Offsets{0, 1024, 2048}));
    EXPECT_EQ(Read(Path("c.bin")), bytes);
}

TEST_F(RtuDownload, DeviceStatusesLeaveTheFile) {
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    Write(Path("c.bin"), old);
    EXPECT_EQ(Download(Path("c.bin")), 1);  // no such file on the device
    dev.SetFile("cfg.bin", Random(2500, 4));
    dev.SetFileFault({RtuFileFault::kDownloadStatus, 0x0107, 2});
    EXPECT_EQ(Download(Path("c.bin")), 0x0107);
    EXPECT_EQ(Read(Path("c.bin")), old);
    EXPECT_EQ(Entries(), std::vector<std::string>{"c.bin"});
}

// Replies that do not fit the announced size, busy runs and local write
// failures; the local file stays as it was in every row.
TEST_F(RtuDownload, FaultsLeaveTheLocalFile) {
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    dev.SetFile("cfg.bin", Random(2500, 5));
    const struct {
        const char* what;
        RtuFileFault fault;
        int code;
    } cases[] = {
        {"chunk length beyond the reply", {RtuFileFault::kChunkOverReply}, 2004},
        {"data beyond the announced size", {RtuFileFault::kBeyondSize}, 2004},
        {"zero-length chunk before the end", {RtuFileFault::kEarlyEmpty, 0, 2}, 2004},
        {"busy twice, then data", {RtuFileFault::kBusy, 0, 2, 2}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write(Path("c.bin"), old);
        dev.SetFileFault(c.fault);
        EXPECT_EQ(Download(Path("c.bin")), c.code);
        if (c.code != 0) {
            EXPECT_EQ(Read(Path("c.bin")), old);
        }
        EXPECT_EQ(Entries(), std::vector<std::string>{"c.bin"});
    }
}

TEST_F(RtuDownload, HugeAnnouncedSizeCostsNothingUntilDataCome) {
    dev.SetFile("cfg.bin", Random(10, 6));
    dev.SetFileFault({RtuFileFault::kHugeSize});
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    EXPECT_EQ(Download(Path("c.bin")), 2004);  // 10 bytes, then an empty chunk
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024L);  // KiB: far below the 4 GiB announced
    EXPECT_FALSE(std::filesystem::exists(Path("c.bin")));
}

// On the connection with the short time-out.
TEST_F(RtuDownload, EndlessBusyRepliesFailAfterTheTimeOut) {
    dev.SetFile("cfg.bin", Random(2500, 7));
    dev.SetFileFault({RtuFileFault::kBusy, 0, 1, 0});
    const int q = Quiet();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ZVRTU_DownloadFile(q, C(Path("c.bin")), C("cfg.bin"), 1, Progress), 2004);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(kSilenceMs));
    EXPECT_FALSE(std::filesystem::exists(Path("c.bin")));
}

TEST_F(RtuDownload, LocalWriteFailuresGiveMinusFour) {
    const auto bytes = Random(2500, 8);
    dev.SetFile("cfg.bin", bytes);
    EXPECT_EQ(Download(Path("no/such/dir/c.bin")), -4);

    // Rewriting: the write stops at 1500 bytes; the old file stays.
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    Write(Path("c.bin"), old);
    EXPECT_EQ(DownloadLimited(Path("c.bin"), 1500), -4);
    EXPECT_EQ(Read(Path("c.bin")), old);
    EXPECT_EQ(Entries(), std::vector<std::string>{"c.bin"});

    // Appending: the part that came is cut off again.
    const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + 1000);
    Write(Path("c.bin"), prefix);
    EXPECT_EQ(DownloadLimited(Path("c.bin"), 1500), -4);
    EXPECT_EQ(Read(Path("c.bin")), prefix);
}

// Each reply's percentage counts the bytes collected against the whole size,
// also where collected * 100 no longer fits in 32 bits: the last two replies
// of a 50,000,000-byte download (the bytes before them are counted, not
// moved).
TEST(RtuDownloadReply, PercentOfALargeFileCountsTheWholeFile) {
    zvrtu::DownloadState state = {50000000, 49998000, 49998000};
    std::vector<uint8_t> data;
    _PGM_DOWNLOAD_FILE_FROM_DEVICE_ACK ack = {0, 0, 0, &data};
    std::vector<uint8_t> reply = {0, 0, 0, 0xE8, 0x03};  // status 0, mode 0, 1000 bytes
    reply.resize(5 + 1000, 0x5A);
    g_reports.clear();
    EXPECT_FALSE(zvrtu::TakeDownloadReply(&state, reply.data(), long(reply.size()), &ack, Progress));
    EXPECT_TRUE(zvrtu::TakeDownloadReply(&state, reply.data(), long(reply.size()), &ack, Progress));
    EXPECT_EQ(g_reports, (std::vector<Report>{{1, 99}, {1, 100}}));
    EXPECT_EQ(data.size(), 2000u);
    EXPECT_EQ(state.offset, 50000000u);
}
