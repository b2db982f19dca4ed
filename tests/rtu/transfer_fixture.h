// File transfers against the simulated controller's file store: a scratch
// directory, the progress reports, and md5sum as the independent judge.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/test_helpers.h"
#include "rtu_fixture.h"

namespace rtutest {

using Report = std::pair<int, int>;  // {byte 0, byte 1}

// What the progress callback saw, and the byte 0 it writes on a {2, 0}
// question (-1: leaves it).
inline std::vector<Report> g_reports;
inline int g_answer = -1;

inline void Progress(uint8_t* data, uint16_t length) {
    EXPECT_EQ(length, 2);
    g_reports.emplace_back(data[0], data[1]);
    if (data[0] == 2 && g_answer >= 0) data[0] = uint8_t(g_answer);
}

inline std::vector<uint8_t> Random(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

// md5sum's digest of a file, "" when md5sum cannot run or the file is missing.
inline std::string Md5sumFile(const std::string& path) {
    std::string out;
    if (FILE* p = popen(("md5sum '" + path + "' 2>/dev/null").c_str(), "r")) {
        char line[256] = {};
        if (std::fgets(line, sizeof line, p) && std::strlen(line) >= 32) out.assign(line, 32);
        pclose(p);
    }
    return out;
}

class TransferTest : public RtuTest {
protected:
    void SetUp() override {
        if (system("command -v md5sum >/dev/null 2>&1") != 0) GTEST_SKIP() << "md5sum is not installed";
        RtuTest::SetUp();
        char tmpl[] = "/tmp/rtu_transfer_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        g_reports.clear();
        g_answer = -1;
    }
    void TearDown() override {
        RtuTest::TearDown();
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    std::string Path(const std::string& name) const { return dir + "/" + name; }
    void Write(const std::string& path, const std::vector<uint8_t>& bytes) const {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        if (!bytes.empty()) {
            ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        }
        ASSERT_EQ(std::fclose(f), 0);
    }
    std::vector<uint8_t> Read(const std::string& path) const {
        const std::string s = zvtest::read_file(path);
        return std::vector<uint8_t>(s.begin(), s.end());
    }
    // md5sum of the device's copy, through a file of its own.
    std::string DeviceMd5(const std::string& name) {
        const std::string copy = Path(".device-copy");
        Write(copy, dev.file(name));
        const std::string sum = Md5sumFile(copy);
        std::remove(copy.c_str());
        return sum;
    }
    // The requests of one function code: {value (offset or length), chunk}.
    std::vector<std::pair<uint32_t, uint16_t>> Requests(uint16_t fc) const {
        std::vector<std::pair<uint32_t, uint16_t>> out;
        for (const auto& r : dev.file_requests()) {
            if (r.fc == fc) out.emplace_back(r.value, r.chunk);
        }
        return out;
    }
    // The names in the scratch directory (left-over temporary files show).
    std::vector<std::string> Entries() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    std::string dir;
};

}  // namespace rtutest
