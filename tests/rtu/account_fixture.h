// The 7085 account messages: a throwaway key and IV installed in the core
// through its test hook, and the openssl command line as the independent
// cipher.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/test_helpers.h"
#include "rtu/Account7085.h"
#include "rtu_fixture.h"

namespace rtutest {

// A throwaway 32-byte AES-256 key and a 16-byte IV, given both to the core and to openssl so that
// both encipher alike.
inline const std::string kKeyHex = "00112233445566778899aabbccddeeff0f1e2d3c4b5a69788796a5b4c3d2e1f0";
inline const std::string kIvHex = "a0b1c2d3e4f5061728394a5b6c7d8e9f";

inline std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> v;
    // Each byte takes two digits. The i + 1 bound drops a trailing odd digit, so "abc" gives the
    // single byte 0xab.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) v.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return v;
}

// The bytes of the text, without its terminating zero.
inline std::vector<uint8_t> Bytes(const char* text) { return std::vector<uint8_t>(text, text + std::strlen(text)); }

class AccountTest : public RtuTest {
protected:
    void SetUp() override {
        // The check comes first, so without openssl neither the base set-up nor the cipher install
        // runs.
        if (std::system("command -v openssl >/dev/null 2>&1") != 0) GTEST_SKIP() << "openssl is not installed";
        RtuTest::SetUp();
        const auto key = FromHex(kKeyHex), iv = FromHex(kIvHex);
        zvrtu::SetAccountCipherForTest(key.data(), iv.data());
        char tmpl[] = "/tmp/rtu_account_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        // A null key and IV take the test cipher back out before the base tear-down.
        zvrtu::SetAccountCipherForTest(nullptr, nullptr);
        RtuTest::TearDown();
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    // `openssl enc` with the throwaway key; ok is false when it fails.
    std::vector<uint8_t> Openssl(bool encrypt, const std::vector<uint8_t>& in, bool* ok = nullptr,
                                 bool nopad = false) {
        const std::string src = dir + "/part.bin", dst = dir + "/plain.bin";
        FILE* f = std::fopen(src.c_str(), "wb");
        if (!in.empty()) std::fwrite(in.data(), 1, in.size(), f);
        std::fclose(f);
        // The old output is removed so that a failing run cannot hand back the previous call's
        // bytes.
        std::remove(dst.c_str());
        // Without -nopad, openssl adds PKCS#7 padding, so 15 input bytes come out as one 16-byte
        // block.
        const std::string cmd = std::string("openssl enc ") + (encrypt ? "-e" : "-d") + " -aes-256-cbc -K " + kKeyHex +
                                " -iv " + kIvHex + (nopad ? " -nopad" : "") + " -in " + src + " -out " + dst +
                                " 2>/dev/null";
        // Only the exit status sets ok; whatever output exists is read either way.
        const bool good = std::system(cmd.c_str()) == 0;
        if (ok) *ok = good;
        const std::string out = zvtest::read_file(dst);
        return std::vector<uint8_t>(out.begin(), out.end());
    }
    std::string dir;
};

}  // namespace rtutest
