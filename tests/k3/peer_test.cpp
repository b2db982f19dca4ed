// A K3385 at revision 3.3 played by an independent server (libmodbus),
// driven through each shared library loaded with dlopen: the exports land
// where the model's map puts them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "peers/peers.h"
#include "serial/serial_util.h"
#include "zvio.h"

namespace {

// The library's functions, typed by the header's declarations.
struct Lib {
    // The dlopen handle; it stays null until SetUp opens the library.
    void* h = nullptr;
    template <class F>
    F* Get(const char* name) {
        // The name is looked up as given, so this works only for exports with C linkage; a missing
        // symbol fails the test and yields a null pointer.
        void* p = dlsym(h, name);
        EXPECT_NE(p, nullptr) << name;
        return reinterpret_cast<F*>(p);
    }
};
// decltype of the header's declaration gives the function type and #fn the symbol name, so a call
// with the wrong arguments fails to compile.
#define ZV_SYM(lib, fn) lib.Get<decltype(fn)>(#fn)

class K3Peer : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        zvpeers::Mbpeer::Options opt;
        opt.addr = "127.0.0.240";
        opt.extra = {"--reg-start", "0", "--reg-count", "8192", "--set", "input", "4141", "0x0303"};
        // Each channel's filter at holding 40+ch reads back as 100+ch, and its counter is two
        // input words, high first: for ch 1 the words 0x11 and 0x8001 read back as 0x00118001.
        for (int ch = 0; ch < 12; ++ch) {
            Preset(opt, "holding", 40 + ch, 100 + ch);           // DI filters
            Preset(opt, "input", 2 * ch, 0x10 + ch);             // counter value, high word
            Preset(opt, "input", 2 * ch + 1, 0x8000 + ch);       // low word
        }
        // Holding 4143 is preset to 1, which Module3K_GetSafeStatus must read back.
        Preset(opt, "holding", 4143, 1);  // safe status
        peer_ = std::make_unique<zvpeers::Mbpeer>(opt);
        std::string err;
        ASSERT_TRUE(peer_->Start(&err)) << err;
        // RTLD_NOW resolves every symbol at load time; RTLD_LOCAL keeps this library's symbols
        // from resolving those of libraries loaded after it.
        lib_.h = dlopen(GetParam(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib_.h, nullptr) << dlerror();
    }
    // dlclose runs only for a library that opened, and must return 0.
    void TearDown() override {
        if (lib_.h != nullptr) {
            EXPECT_EQ(dlclose(lib_.h), 0);
        }
    }
    static void Preset(zvpeers::Mbpeer::Options& opt, const char* bank, int addr, int value) {
        opt.extra.insert(opt.extra.end(), {"--set", bank, std::to_string(addr), std::to_string(value)});
    }
    std::vector<uint16_t> Holding(int h, uint16_t addr, uint16_t n) {
        // Prefilled with 0xFFFF, so any register the read does not fill stands out; function code
        // 3 reads holding registers.
        std::vector<uint16_t> v(n, 0xFFFF);
        EXPECT_EQ(ZV_SYM(lib_, ZVIO_ReadRegs)(h, 3, addr, n, v.data()), 0);
        return v;
    }
    std::vector<uint8_t> Coils(int h, uint16_t addr, uint16_t n) {
        // Function code 1 returns coils packed eight to a byte, (n + 7) / 8 bytes: 12 coils take 2
        // bytes.
        std::vector<uint8_t> b((n + 7) / 8, 0);
        EXPECT_EQ(ZV_SYM(lib_, ZVIO_ReadCoils)(h, 1, addr, n, b.data()), 0);
        return b;
    }

    std::unique_ptr<zvpeers::Mbpeer> peer_;
    Lib lib_;
};

TEST_P(K3Peer, ExportsLandInTheK3385Map) {
    std::string addr = peer_->addr();
    int h = 0;
    ASSERT_EQ(ZV_SYM(lib_, ZVEIO_Connect)(&addr[0], peer_->port(), serialtest::kReplyMs, &h), 0);
    EXPECT_EQ(h, 20001);

    uint16_t modes[8] = {1, 0, 1, 0, 1, 0, 1, 0};
    EXPECT_EQ(ZV_SYM(lib_, DO3K_SetModes)(h, 0, 8, modes), 0);
    EXPECT_EQ(Holding(h, 32, 8), (std::vector<uint16_t>{1, 0, 1, 0, 1, 0, 1, 0}));

    uint16_t filters[12] = {};
    EXPECT_EQ(ZV_SYM(lib_, DI3K_GetFilters)(h, 0, 12, filters), 0);
    for (int ch = 0; ch < 12; ++ch) EXPECT_EQ(filters[ch], 100 + ch) << ch;

    uint32_t counts[12] = {};
    EXPECT_EQ(ZV_SYM(lib_, Cnt3K_Reads)(h, 0, 12, counts), 0);
    for (uint32_t ch = 0; ch < 12; ++ch) EXPECT_EQ(counts[ch], (0x10 + ch) << 16 | (0x8000 + ch)) << ch;

    EXPECT_EQ(ZV_SYM(lib_, Cnt3K_SetTriggerTypeWord)(h, 0, 2), 0);
    EXPECT_EQ(Holding(h, 340, 1), std::vector<uint16_t>{2});
    EXPECT_EQ(ZV_SYM(lib_, Cnt3K_Clears)(h, 0, 12), 0);
    // All 12 clear coils from 60 read as set: 0xFF for the first eight and 0x0F for the last four.
    EXPECT_EQ(Coils(h, 60, 12), (std::vector<uint8_t>{0xFF, 0x0F}));

    // Through its C++ declaration: the mangled symbol.
    uint16_t work[4] = {1, 2, 3, 4};
    // This export has C++ linkage, so the plain name ZV_SYM uses would not resolve; the mangled
    // name encodes the parameters int, unsigned char, unsigned char and unsigned short pointer.
    auto setWork = lib_.Get<decltype(Module3K_SetWorkInternalRegs)>("_Z28Module3K_SetWorkInternalRegsihhPt");
    ASSERT_NE(setWork, nullptr);
    EXPECT_EQ(setWork(h, 20, 4, work), 0);
    // Internal register 20 lands at holding 2940, with the four values in order.
    EXPECT_EQ(Holding(h, 2940, 4), (std::vector<uint16_t>{1, 2, 3, 4}));

    EXPECT_EQ(ZV_SYM(lib_, Logic3K_SetStartStatus)(h, 1), 0);
    // Start status 1 is stored in the register's high byte, as 0x0100.
    EXPECT_EQ(Holding(h, 4252, 1), std::vector<uint16_t>{0x0100});
    uint16_t safe = 0;
    EXPECT_EQ(ZV_SYM(lib_, Module3K_GetSafeStatus)(h, &safe), 0);
    EXPECT_EQ(safe, 1);
    EXPECT_EQ(ZV_SYM(lib_, ZVEIO_Disconnect)(h), 0);
}

// Each test runs once for each shared library; the lambda names the instances by index instead of
// by path.
INSTANTIATE_TEST_SUITE_P(Libraries, K3Peer, ::testing::Values(ZVIO_LIB_PATH, ZVIO_RTU_LIB_PATH),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.index == 0 ? "zvio_hqc" : "zvio_rtu_hqc");
                         });

}  // namespace
