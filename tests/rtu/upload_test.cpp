// ZVRTU_UploadFile against the simulated controller's file store.
#include "rtu/ModuleRTU.h"
#include "transfer_fixture.h"

using namespace rtutest;

namespace {

using Chunks = std::vector<std::pair<uint32_t, uint16_t>>;

class RtuUpload : public TransferTest {
protected:
    int Upload(const std::string& local, const std::string& remote = "fw.bin", uint8_t flag = 7) {
        return ZVRTU_UploadFile(h, C(local), C(remote), flag, Progress);
    }
};

}  // namespace

TEST_F(RtuUpload, NewFileInChunksWithProgressAndFlag) {
    const auto bytes = Random(3000, 1);
    Write(Path("a.bin"), bytes);
    ASSERT_EQ(Upload(Path("a.bin")), 0);

    EXPECT_EQ(Requests(30203), (Chunks{{0, 1024}, {1024, 1024}, {2048, 952}, {3000, 0}}));
    EXPECT_EQ(g_reports, (std::vector<Report>{{1, 34}, {1, 68}, {0, 100}, {0, 100}}));
    const auto requests = dev.file_requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].fc, 30202);
    EXPECT_EQ(requests[0].value, 0u);  // an upload asks with length 0
    for (const auto& r : requests) {
        EXPECT_EQ(r.flag, 7) << r.fc;
        EXPECT_EQ(r.mode, 0) << r.fc;
        EXPECT_EQ(r.name, "fw.bin");
    }
    EXPECT_EQ(DeviceMd5("fw.bin"), Md5sumFile(Path("a.bin")));
}

// Where an upload starts, and the chunks it sends, by what the device holds.
TEST_F(RtuUpload, StartFollowsTheDevicesPrefix) {
    const auto local = Random(3000, 2);
    auto changed = std::vector<uint8_t>(local.begin(), local.begin() + 1024);
    changed[500] ^= 1;
    auto longer = local;
    longer.resize(3100, 0x55);
    const struct {
        const char* what;
        size_t size;
        bool device_has;
        std::vector<uint8_t> device;
        Chunks chunks;
    } cases[] = {
        {"2048 bytes, none on the device", 2048, false, {}, {{0, 1024}, {1024, 1024}, {2048, 0}, {2048, 0}}},
        {"empty file", 0, false, {}, {{0, 0}, {0, 0}}},
        {"unchanged 1024-byte prefix", 3000, true, {local.begin(), local.begin() + 1024}, {{1024, 1024}, {2048, 952}, {3000, 0}}},
        {"prefix with one byte changed", 3000, true, changed, {{0, 1024}, {1024, 1024}, {2048, 952}, {3000, 0}}},
        {"longer device file", 3000, true, longer, {{0, 1024}, {1024, 1024}, {2048, 952}, {3000, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dev.ClearLog();
        if (c.device_has) dev.SetFile("f", c.device);
        const std::vector<uint8_t> bytes(local.begin(), local.begin() + long(c.size));
        Write(Path("f"), bytes);
        ASSERT_EQ(Upload(Path("f"), "f"), 0);
        EXPECT_EQ(Requests(30203), c.chunks);
        EXPECT_EQ(dev.file("f"), bytes);
    }
}

TEST_F(RtuUpload, CompleteCopyIsSentAgainOnlyWhenAsked) {
    const auto bytes = Random(2500, 3);
    Write(Path("a.bin"), bytes);
    dev.SetFile("fw.bin", bytes);
    ASSERT_EQ(Upload(Path("a.bin")), 0);
    EXPECT_EQ(g_reports, (std::vector<Report>{{2, 0}, {0, 100}}));
    EXPECT_TRUE(Requests(30203).empty());

    dev.ClearLog();
    g_reports.clear();
    g_answer = 0xF1;
    ASSERT_EQ(Upload(Path("a.bin")), 0);
    EXPECT_EQ(Requests(30203), (Chunks{{0, 1024}, {1024, 1024}, {2048, 452}, {2500, 0}}));
    EXPECT_EQ(g_reports.front(), Report(2, 0));  // the question, then the chunks
    EXPECT_EQ(g_reports.back(), Report(0, 100));
    EXPECT_EQ(dev.file("fw.bin"), bytes);
}

TEST_F(RtuUpload, DeviceWordsEndTheUpload) {
    Write(Path("a.bin"), Random(3000, 4));
    dev.SetFileFault({zvsim::RtuFileFault::kInfoStatus, 5});
    EXPECT_EQ(Upload(Path("a.bin")), 5);
    EXPECT_EQ(dev.log().size(), 1u);  // nothing after the file information

    dev.ClearLog();
    dev.SetFileFault({zvsim::RtuFileFault::kChunkWord, 0x0102, 3});
    EXPECT_EQ(Upload(Path("a.bin")), 258);
    EXPECT_EQ(Requests(30203).size(), 3u);
    EXPECT_EQ(dev.file("fw.bin").size(), 2048u);

    // The next upload resumes after what the device kept.
    dev.ClearLog();
    dev.SetFileFault({});
    ASSERT_EQ(Upload(Path("a.bin")), 0);
    EXPECT_EQ(Requests(30203), (Chunks{{2048, 952}, {3000, 0}}));
    EXPECT_EQ(DeviceMd5("fw.bin"), Md5sumFile(Path("a.bin")));
}

// A 50,000,000-byte file that the device holds but for its last 1,500
// bytes: only those move, and the percentages count the whole file, also
// where done * 100 no longer fits in 32 bits.
TEST_F(RtuUpload, PercentOfALargeFileCountsTheWholeFile) {
    constexpr uint32_t kSize = 50000000, kHeld = kSize - 1500;
    const std::string local = Path("big.bin");
    Write(local, {});
    std::filesystem::resize_file(local, kSize);  // zeros, sparse
    dev.SetFile("fw.bin", std::vector<uint8_t>(kHeld, 0));
    // The device digests its copy before it answers: time for that on a busy
    // machine.
    ASSERT_EQ(ZVRTU_Disconnect(h), 0);
    ASSERT_EQ(ZVRTU_Connect(C(dev.addr()), dev.port(), 30000, &h), 0);
    ASSERT_EQ(Upload(local), 0) << "ZVRTU_UploadFile";
    EXPECT_EQ(Requests(30203), (Chunks{{kHeld, 1024}, {kHeld + 1024, 476}, {kSize, 0}}));
    EXPECT_EQ(g_reports, (std::vector<Report>{{1, 99}, {0, 100}, {0, 100}}));
}

TEST_F(RtuUpload, UnreadableLocalFileSendsNothing) {
    EXPECT_EQ(Upload(Path("missing.bin")), -4);
    EXPECT_EQ(Upload(dir), -4);  // a directory is not a file to send
    EXPECT_TRUE(dev.log().empty());
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(RtuUpload, TransportFailureIsPassedOn) {
    Write(Path("a.bin"), Random(3000, 5));
    dev.AddFault({zvsim::RtuFault::kSilence, 30203, 1, -1, 2});  // the third chunk unanswered
    EXPECT_EQ(ZVRTU_UploadFile(Quiet(), C(Path("a.bin")), C("fw.bin"), 0, Progress), 2001);
    EXPECT_EQ(Requests(30203).size(), 3u);
    EXPECT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(ZVRTU_UploadFile(19999, C(Path("a.bin")), C("fw.bin"), 0, Progress), 4002);
}

// The percentage that both transfers report, around the size where
// done * 100 no longer fits in 32 bits (42,949,673 bytes).
TEST(RtuTransferPercent, ComputedWithoutWrapForLargeFiles) {
    const struct {
        uint32_t done, total;
        int want;
    } cases[] = {
        {0, 0, 100},
        {1, 3, 33},
        {42949672, 42949672, 100},
        {42949673, 42949673, 100},
        {42949673, 50000000, 85},
        {50000000, 50000000, 100},
        {21474837, 42949673, 50},
        {0, 42949673, 0},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 100},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zvrtu::TransferPercent(c.done, c.total), c.want) << c.done << " of " << c.total;
}
