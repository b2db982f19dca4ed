// The adapter and slot-addressed exports against one simulated site: 3K
// modules, a 7K and a 73K adapter, each on its own loopback address.
#include <climits>
#include <cmath>
#include <type_traits>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "adapters/AdapterApi.h"
#include "site.h"

namespace adaptertest {
namespace {

// The site, connected once for the whole suite. Handles follow the order
// of connects: 3K modules 20001 up, the 7K 40001, the 73K 60001.
struct Site {
    // Each simulated device has its own loopback address, so every request log belongs to exactly
    // one connection.
    zvsim::TcpDevice m3375{"127.0.21.1"}, m3343{"127.0.21.2"}, m3385{"127.0.21.3"}, m3345{"127.0.21.4"};
    zvsim::TcpDevice a7k{"127.0.21.5"}, a73k{"127.0.21.6"};
    int h3375 = 0, h3343 = 0, h3385 = 0, h3345 = 0, h7k = 0, h73k = 0;

    // The order of this list does not matter for ClearLogs or Frames; connect order is set in
    // SetUpTestSuite.
    std::vector<zvsim::TcpDevice*> all() { return {&m3375, &m3343, &m3385, &m3345, &a7k, &a73k}; }
    void ClearLogs() {
        for (auto* d : all()) d->ClearLog();
    }
    // Totals the logged requests of all six devices. A result of 0 after ClearLogs proves that a
    // call sent nothing anywhere.
    size_t Frames() {
        size_t n = 0;
        for (auto* d : all()) n += d->log().size();
        return n;
    }
};

// The address is copied into a local string because ZVEIO_Connect takes a mutable char pointer.
int Connect(zvsim::TcpDevice& d, int* h) {
    std::string addr = d.addr();
    return ZVEIO_Connect(&addr[0], d.port(), zvtest::kReplyMs, h);
}

zvsim::SlotModule Module(std::vector<uint16_t> values) {
    zvsim::SlotModule m;
    m.values = std::move(values);
    return m;
}

// An export called with zero values and pointers to zeroed buffers.
template <class T>
T Arg() {
    // A pointer argument gets a static 64-element buffer, one per pointee type, zero at start and
    // shared by every call of that type. Any other argument is value-initialized to zero.
    if constexpr (std::is_pointer_v<T>) {
        static std::remove_pointer_t<T> buffer[64];
        return buffer;
    } else {
        return T{};
    }
}
// Deduces the export's parameter list from its pointer and binds the zero arguments, leaving only
// the handle, so exports of any signature fit one table.
template <class... A>
std::function<int(int)> Caller(int (*f)(int, A...)) {
    return [f](int h) { return f(h, Arg<A>()...); };
}

struct Export {
    const char* name;
    std::function<int(int)> call;
};

// Every export that takes a handle, by group.
#define ZV_TEST_GENERIC(ret, name, params, args, branch3K, k73) {#name, Caller(name)},
// One entry per dispatch operation, named after the exported function and called with zero
// arguments.
const Export kGeneric[] = {ZV_DISPATCH_OPS(ZV_TEST_GENERIC)};
#define ZV_TEST_K73_CHANNEL(ret, name, params, args, branch3K, k73) ZV_TEST_K73_CHANNEL_(k73)
// When k73 is NONE, ZV_TEST_NONE_NONE expands to "~, ZV_TEST_SKIP," and so shifts ZV_TEST_SKIP
// into the second argument. Any other token stays a single argument, and the second one is
// ZV_TEST_ENTRY. The chosen macro is then applied to K73_ followed by the name.
#define ZV_TEST_K73_CHANNEL_(k73) ZV_TEST_K73_PICK(ZV_TEST_NONE_##k73, ZV_TEST_ENTRY, ~)(K73_##k73)
#define ZV_TEST_FORWARD(ret, method, op, params, args, exported, exportArgs) \
    ZV_TEST_K73_PICK(ZV_TEST_NONE_##exported, ZV_TEST_ENTRY, ~)(exported)
#define ZV_TEST_NONE_NONE ~, ZV_TEST_SKIP,
#define ZV_TEST_K73_PICK_(tag, how, ...) how
// The extra level lets ZV_TEST_NONE_##k73 expand before the arguments are split, so the commas it
// may produce count as separators.
#define ZV_TEST_K73_PICK(...) ZV_TEST_K73_PICK_(__VA_ARGS__)
#define ZV_TEST_SKIP(name)
#define ZV_TEST_ENTRY(name) {#name, Caller(name)},
const Export kAdapterWide[] = {ZV_DISPATCH_OPS(ZV_TEST_K73_CHANNEL) ZV_K73_FORWARD_OPS(ZV_TEST_FORWARD)
                                   ZV_7K_FORWARD_OPS(ZV_TEST_FORWARD){"K73_ReadFirmwareDate", Caller(K73_ReadFirmwareDate)},
                               {"K73_ReadFirmwareRevision", Caller(K73_ReadFirmwareRevision)}};

class AdapterApi : public ::testing::Test {
protected:
    // Builds and connects the whole site once. Connect order fixes the handles, and the two
    // asserts pin the 7K and 73K to the first handle of their ranges. An ASSERT failing here only
    // returns from this function.
    static void SetUpTestSuite() {
        site = new Site;
        for (auto* d : site->all()) ASSERT_TRUE(d->Start());
        const std::pair<zvsim::TcpDevice*, u16> modules[] = {
            {&site->m3375, 0x3375}, {&site->m3343, 0x3343}, {&site->m3385, 0x3385}, {&site->m3345, 0x3345}};
        for (auto& m : modules) {
            zvsim::M3kConfig cfg;
            cfg.id = m.second;
            m.first->Configure3k(cfg);
        }
        zvsim::Adapter7kConfig k7;
        // Slot 2 has id 0x0000 and an empty module. The generic functions answer 4007 for it in
        // Generic7K.
        k7.slot_ids = {0x8455, 0x0000, 0x3755, 0x9753, 0x0858, 0x4355, 0x4358, 0x7353};
        k7.count = u16(k7.slot_ids.size());
        k7.modules = {Module({1, 0, 1, 1, 0, 0, 0, 1}), {}, Module({0, 0, 0, 0}), Module({0x1000, 0x2000, 0x7FFF, 0}),
                      Module({5}), Module({0x4000, 0x0100}), Module({0x0800, 0x0FFF}), Module({0x0100, 0x0200})};
        site->a7k.Configure7k(k7);
        zvsim::Adapter73kConfig k73;
        k73.slot_ids = {0x8455, 0x3755, 0x9755, 0x7388, 0x4358, 0x4355};
        k73.count = u16(k73.slot_ids.size());
        k73.modules = {Module({1, 1, 0, 1}), Module({0, 0, 0, 0}), Module({0x1000, 0x2000, 0x3000, 0x4000}),
                       Module({0, 0}), Module({0x0100, 0x0200}), Module({0x0300, 0x0400})};
        site->a73k.Configure73k(k73);
        ASSERT_EQ(Connect(site->m3375, &site->h3375), 0);
        ASSERT_EQ(Connect(site->m3343, &site->h3343), 0);
        ASSERT_EQ(Connect(site->m3385, &site->h3385), 0);
        ASSERT_EQ(Connect(site->m3345, &site->h3345), 0);
        ASSERT_EQ(Connect(site->a7k, &site->h7k), 0);
        ASSERT_EQ(Connect(site->a73k, &site->h73k), 0);
        ASSERT_EQ(site->h7k, 40001);
        ASSERT_EQ(site->h73k, 60001);
    }
    // The central object is emptied before the simulated devices are deleted.
    static void TearDownTestSuite() {
        EmptyCentralObject();
        delete site;
    }
    // Clearing every log before each test lets a test count only its own frames.
    void SetUp() override { site->ClearLogs(); }

    static CAdapter7K& A7K() { return *zvio.m_v7K[0]; }
    static CAdapter73K& A73K() { return *zvio.m_v73K[0]; }
    // 3K handles start at 20001, so handle 20001 is entry 0 of m_v3K.
    static CModule3K& M3K(int h) { return *zvio.m_v3K[size_t(h - 20001)]; }

    static Site* site;
};
Site* AdapterApi::site = nullptr;

// ---- handles ---------------------------------------------------------------

TEST_F(AdapterApi, AdapterHandles) {
    // One export of each group, with guard out-values.
    struct Call {
        const char* what;
        std::function<int(int)> call;
    };
    // The guard patterns show that a call refused at handle lookup writes none of its out-values.
    u16 count = 0xAAAA;
    u32 bits = 0xAAAAAAAA;
    u8 bit = 0xAA;
    const Call calls[] = {
        {"K73_ReadSlotAmount", [&](int h) { return K73_ReadSlotAmount(h, &count); }},
        {"K73_DI_Reads", [&](int h) { return K73_DI_Reads(h, 1, 0, 4, &bits); }},
        {"Adp7K_ReadSlotAmount", [&](int h) { return Adp7K_ReadSlotAmount(h, &count); }},
        {"DI_Read", [&](int h) { return DI_Read(h, 1, 0, &bit); }},
    };
    // Each handle is outside the three connect ranges or names no connected entry, so every family
    // reports 4002.
    for (int h : {0, -1, 30000, 39999, 50000, 59999, 70000, 40002, 29999, 49999, 69999, INT_MIN, INT_MAX})
        for (const Call& c : calls) {
            // 69999 falls in the 73K range, where the generic DI_Read answers 4001 instead. That
            // case is tested below.
            if (c.what == std::string("DI_Read") && h == 69999) continue;  // a 73K handle: 4001 below
            EXPECT_EQ(c.call(h), 4002) << c.what << " " << h;
        }
    EXPECT_EQ(count, 0xAAAA);
    EXPECT_EQ(bits, 0xAAAAAAAAu);
    EXPECT_EQ(bit, 0xAA);

    // The generic functions refuse 73K handles, also where no adapter is.
    for (int h : {60001, 69999}) {
        EXPECT_EQ(DI_Read(h, 1, 0, &bit), 4001);
        EXPECT_EQ(AO_WriteRaw(h, 4, 0, 1), 4001);
        EXPECT_EQ(TC_ReadRaw(h, 5, 0, &count), 4001);
    }
    EXPECT_EQ(site->Frames(), 0u);

    // Families: the K73_ adapter functions take 73K handles only, the 7K
    // ones 7K handles only; the K73_ channel functions any.
    EXPECT_EQ(K73_ReadSlotAmount(site->h7k, &count), 4002);
    EXPECT_EQ(Adp7K_ReadSlotAmount(site->h73k, &count), 4002);
    EXPECT_EQ(K73_ReadSlotAmount(site->h73k, &count), 0);
    EXPECT_EQ(count, 6);
    u32 viaK73 = 0, viaGeneric = 1;
    // Both routes read 7K slot 1, whose channel values are 1 0 1 1 0 0 0 1. Bits 0, 2, 3 and 7 are
    // set, so the mask is 0x8D.
    EXPECT_EQ(K73_DI_Reads(site->h7k, 1, 0, 8, &viaK73), 0);
    EXPECT_EQ(DI_Reads(site->h7k, 1, 0, 8, &viaGeneric), 0);
    EXPECT_EQ(viaK73, viaGeneric);
    EXPECT_EQ(viaK73, 0x8Du);
    site->ClearLogs();
    site->m3385.banks().set_discrete(0, true);
    site->m3385.banks().set_discrete(2, true);
    // A K73_ channel function also takes a 3K handle. The request goes only to that module, and
    // discretes 0 and 2 come back as 0x5.
    EXPECT_EQ(K73_DI_Reads(site->h3385, 7, 0, 4, &viaK73), 0);
    EXPECT_EQ(viaK73, 0x5u);
    EXPECT_FALSE(site->m3385.log().empty());
    EXPECT_EQ(site->Frames(), site->m3385.log().size());
}

TEST_F(AdapterApi, DisconnectedEntriesGive4002) {
    // Two more of each adapter; the first of them is disconnected and
    // leaves an empty entry.
    int h7k[2], h73k[2];
    // These new entries follow the suite's own 7K and 73K handles. Disconnecting the first of each
    // leaves an empty slot in the table rather than removing it.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(Connect(site->a7k, &h7k[i]), 0);
        ASSERT_EQ(Connect(site->a73k, &h73k[i]), 0);
    }
    ASSERT_EQ(ZVEIO_Disconnect(h7k[0]), 0);
    ASSERT_EQ(ZVEIO_Disconnect(h73k[0]), 0);
    site->ClearLogs();
    u16 w1 = 7, w2 = 7, parts[5] = {7, 7, 7, 7, 7}, words[2] = {1, 2};
    u32 bits = 7;
    // The file at this path must not appear, which shows that the list dump stopped before opening
    // its output.
    char path[] = "/tmp/never_written.txt";
    const int h = h73k[0], g = h7k[0];
    // Braced initializers are evaluated left to right, so the calls run in the order written. Each
    // of them must return 4002 and leave every guard alone.
    const int codes[] = {
        K73_ClearSafeStatus(h), K73_ReadStatus(h, &w1, &w2), K73_SetInternalRegs(h, 0, 2, words),
        K73_Modbus_List(h, path), K73_TC_GetSensorType(h, 5, &w1), K73_DO_GetSafeActions(h, 2, 0, 2, &bits),
        K73_AO_SetPowerOnValues(h, 4, 0, 2, words), K73_DI_Reads(h, 1, 0, 2, &bits),
        AO7K_SetSafeAction(g, 8, 0, 1), DO7K_GetSafeActions(g, 3, 0, 2, words), Adp7K_ReadAlarmedSlot(g, &bits),
        Adp7K_ReadStatus(g, &parts[0], &parts[1], &parts[2], &parts[3], &parts[4]), Adp7K_ClearStatus(g),
        DI_Reads(g, 1, 0, 2, &bits), AI_ReadRaw(g, 4, 0, &w1),
    };
    for (size_t i = 0; i < sizeof codes / sizeof codes[0]; ++i) EXPECT_EQ(codes[i], 4002) << "call " << i;
    EXPECT_EQ(w1, 7);
    EXPECT_EQ(bits, 7u);
    EXPECT_EQ(site->Frames(), 0u);
    EXPECT_EQ(std::fopen(path, "r"), nullptr);

    // Every export on both empty entries: 4002, but 4001 for the generic
    // functions on the 73K handle; nothing sent.
    EXPECT_EQ(sizeof kGeneric / sizeof kGeneric[0] + sizeof kAdapterWide / sizeof kAdapterWide[0], 100u);
    // On the empty 7K entry the generic functions give 4002. On the 73K handle the family check
    // comes first, so they give 4001.
    for (const Export& e : kGeneric) {
        EXPECT_EQ(e.call(g), 4002) << e.name;
        EXPECT_EQ(e.call(h), 4001) << e.name;
    }
    for (const Export& e : kAdapterWide) {
        EXPECT_EQ(e.call(g), 4002) << e.name;
        EXPECT_EQ(e.call(h), 4002) << e.name;
    }
    EXPECT_EQ(site->Frames(), 0u);
    // These calls only release the second entries; their results are not checked.
    ZVEIO_Disconnect(h7k[1]);
    ZVEIO_Disconnect(h73k[1]);
}

// ---- 3K modules through the generic functions -------------------------------

TEST_F(AdapterApi, Dispatch3K) {
    // The slot plays no part: the same requests as the module's own read.
    double v = 0, direct = 0;
    // A first direct read, so that the two calls compared next start from the same state.
    M3K(site->h3375).AI_Read(0);
    site->ClearLogs();
    // Slot 7 is ignored for a 3K handle; only the channel reaches the module.
    ASSERT_EQ(AI_Read(site->h3375, 7, 0, &v), 0);
    const auto viaExport = Requests(site->m3375.log());
    site->ClearLogs();
    direct = M3K(site->h3375).AI_Read(0);
    EXPECT_EQ(Requests(site->m3375.log()), viaExport);
    EXPECT_FALSE(viaExport.empty());
    EXPECT_EQ(v, direct);

    // No 3K thermocouple raw through the generic functions.
    site->ClearLogs();
    u16 raw = 0x5A5A, raws[2] = {0x5A5A, 0x5A5A};
    // The thermocouple raw calls refuse a 3K module with 4002, before sending and without writing
    // raw.
    EXPECT_EQ(TC_ReadRaw(site->h3343, 1, 0, &raw), 4002);
    EXPECT_EQ(TC_ReadRaws(site->h3343, 1, 0, 2, raws), 4002);
    EXPECT_EQ(raw, 0x5A5A);
    EXPECT_EQ(site->Frames(), 0u);
    EXPECT_EQ(TC_Read(site->h3343, 1, 0, &v), 0);
    EXPECT_FALSE(site->m3343.log().empty());

    // RTD and digital outputs reach their modules.
    site->ClearLogs();
    EXPECT_EQ(RTD_ReadRaw(site->h3345, 3, 1, &raw), 0);
    EXPECT_EQ(site->m3345.log().size(), 1u);
    // Slot 9 is out of range for a 7K adapter but is ignored for a 3K one. Channel 1 is then read
    // back as 1.
    EXPECT_EQ(DO_Write(site->h3385, 9, 1, 1), 0);
    u8 bit = 0;
    EXPECT_EQ(DO_Read(site->h3385, 1, 1, &bit), 0);
    EXPECT_EQ(bit, 1);

    // A disconnected 3K entry and the range's last handle.
    int extra[2];
    ASSERT_EQ(Connect(site->m3375, &extra[0]), 0);
    ASSERT_EQ(Connect(site->m3375, &extra[1]), 0);
    ASSERT_EQ(ZVEIO_Disconnect(extra[0]), 0);
    site->ClearLogs();
    EXPECT_EQ(AI_Read(extra[0], 1, 0, &v), 4002);
    // 29999 is the last handle of the 3K range and has no entry, so it gets 4002 like the
    // disconnected one.
    EXPECT_EQ(AI_Read(29999, 1, 0, &v), 4002);
    EXPECT_EQ(site->Frames(), 0u);
    ZVEIO_Disconnect(extra[1]);
}

// ---- 7K slots through the generic functions ----------------------------------

// Each generic function against the slot object's own operation: the same
// result and the same requests.
TEST_F(AdapterApi, Generic7K) {
    struct Case {
        const char* what;
        std::function<int(double*)> viaExport;
        std::function<double()> direct;
    };
    CAdapter7K& a = A7K();
    u16 raws[2] = {0x0123, 0x0456};
    double values[2] = {1.5, -2.0};
    const int h = site->h7k;
    // These wrappers turn each export's typed out-value into a double, so that one comparison
    // covers every getter.
    auto u8Out = [](auto f) { return [f](double* r) { u8 v = 0; int rc = f(&v); *r = v; return rc; }; };
    auto u16Out = [](auto f) { return [f](double* r) { u16 v = 0; int rc = f(&v); *r = v; return rc; }; };
    auto u32Out = [](auto f) { return [f](double* r) { u32 v = 0; int rc = f(&v); *r = v; return rc; }; };
    auto dOut = [](auto f) { return [f](double* r) { double v = 0; int rc = f(&v); *r = v; return rc; }; };
    auto none = [](auto f) { return [f](double* r) { *r = 0; return f(); }; };
    const Case cases[] = {
        {"DI_Read", u8Out([&](u8* v) { return DI_Read(h, 1, 2, v); }), [&] { return double(a.DI_Read(1, 2)); }},
        {"DI_Reads", u32Out([&](u32* v) { return DI_Reads(h, 1, 0, 8, v); }), [&] { return double(a.DI_Reads(1, 0, 8)); }},
        {"DO_Write", none([&] { return DO_Write(h, 3, 1, 1); }), [&] { a.DO_Write(3, 1, 1); return 0.0; }},
        {"DO_Writes", none([&] { return DO_Writes(h, 3, 0, 4, 0x9); }), [&] { a.DO_Writes(3, 0, 4, 0x9); return 0.0; }},
        {"DO_Read", u8Out([&](u8* v) { return DO_Read(h, 3, 3, v); }), [&] { return double(a.DO_Read(3, 3)); }},
        {"DO_Reads", u32Out([&](u32* v) { return DO_Reads(h, 3, 0, 4, v); }), [&] { return double(a.DO_Reads(3, 0, 4)); }},
        {"DO_SetSafeValues", none([&] { return DO_SetSafeValues(h, 3, 0, 4, 0x6); }),
         [&] { a.DO_SetSafeValues(3, 0, 4, 0x6); return 0.0; }},
        {"DO_GetSafeValues", u32Out([&](u32* v) { return DO_GetSafeValues(h, 3, 0, 4, v); }),
         [&] { return double(a.DO_GetSafeValues(3, 0, 4)); }},
        {"DO_GetSafeValue", u8Out([&](u8* v) { return DO_GetSafeValue(h, 3, 1, v); }),
         [&] { return double(a.DO_GetSafeValue(3, 1)); }},
        {"AI_ReadRaw", u16Out([&](u16* v) { return AI_ReadRaw(h, 4, 1, v); }), [&] { return double(a.AI_ReadRaw(4, 1)); }},
        {"AI_Read", dOut([&](double* v) { return AI_Read(h, 4, 0, v); }), [&] { return a.AI_Read(4, 0); }},
        {"AI_Reads", none([&] { return AI_Reads(h, 4, 0, 2, values); }), [&] { a.AI_Reads(4, 0, 2, values); return values[1]; }},
        {"AO_WriteRaws", none([&] { return AO_WriteRaws(h, 8, 0, 2, raws); }), [&] { a.AO_WriteRaws(8, 0, 2, raws); return 0.0; }},
        {"AO_ReadRaw", u16Out([&](u16* v) { return AO_ReadRaw(h, 8, 1, v); }), [&] { return double(a.AO_ReadRaw(8, 1)); }},
        {"AO_Read", dOut([&](double* v) { return AO_Read(h, 8, 0, v); }), [&] { return a.AO_Read(8, 0); }},
        {"AO_SetSafeRaws", none([&] { return AO_SetSafeRaws(h, 8, 0, 2, raws); }),
         [&] { a.AO_SetSafeRaws(8, 0, 2, raws); return 0.0; }},
        {"AO_GetSafeRaw", u16Out([&](u16* v) { return AO_GetSafeRaw(h, 8, 1, v); }),
         [&] { return double(a.AO_GetSafeRaw(8, 1)); }},
        {"AO_GetSafeValue", dOut([&](double* v) { return AO_GetSafeValue(h, 8, 0, v); }),
         [&] { return a.AO_GetSafeValue(8, 0); }},
        {"TC_ReadRaw", u16Out([&](u16* v) { return TC_ReadRaw(h, 7, 1, v); }), [&] { return double(a.TC_ReadRaw(7, 1)); }},
        {"TC_Read", dOut([&](double* v) { return TC_Read(h, 7, 0, v); }), [&] { return a.TC_Read(7, 0); }},
        {"RTD_ReadRaws", none([&] { return RTD_ReadRaws(h, 6, 0, 2, raws); }), [&] { a.RTD_ReadRaws(6, 0, 2, raws); return double(raws[1]); }},
        {"RTD_Read", dOut([&](double* v) { return RTD_Read(h, 6, 0, v); }), [&] { return a.RTD_Read(6, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.direct();  // a slot reads its IO start once, on first use
        site->ClearLogs();
        double got = -1;
        ASSERT_EQ(c.viaExport(&got), 0);
        // For the array calls the compared value is element 1 of the shared buffer that the export
        // filled.
        if (std::string(c.what) == "AI_Reads") got = values[1];
        if (std::string(c.what) == "RTD_ReadRaws") got = raws[1];
        const auto sent = Requests(site->a7k.log());
        EXPECT_FALSE(sent.empty());
        site->ClearLogs();
        // The direct call runs again after a clear. Its result and its requests must equal the
        // export's.
        EXPECT_EQ(got, c.direct());
        EXPECT_EQ(Requests(site->a7k.log()), sent);
    }
    // Reads of what the writes left.
    u32 mask = 0;
    // The last DO write replayed on slot 3 was DO_Writes with 0x9, setting channels 0 and 3, so
    // the mask reads 0x9.
    ASSERT_EQ(DO_Reads(h, 3, 0, 4, &mask), 0);
    EXPECT_EQ(mask, 0x9u);
    u16 raw = 0;
    // AO_WriteRaws wrote {0x0123, 0x0456} to slot 8, so channel 1 holds 0x0456.
    ASSERT_EQ(AO_ReadRaw(h, 8, 1, &raw), 0);
    EXPECT_EQ(raw, 0x0456);

    // Slot and value errors of the adapter and the slots, nothing sent.
    site->ClearLogs();
    u8 bit = 0;
    // Slots 0 and 9 are outside 1..8 and give 4003. Slot 2 has no known module and gives 4007. A
    // NaN output value gives 4008. None of these sends a request.
    EXPECT_EQ(DI_Read(h, 0, 0, &bit), 4003);
    EXPECT_EQ(DI_Read(h, 9, 0, &bit), 4003);
    EXPECT_EQ(DI_Read(h, 2, 0, &bit), 4007);
    EXPECT_EQ(AO_Write(h, 8, 0, NAN), 4008);
    EXPECT_EQ(site->Frames(), 0u);
}

// ---- 73K and 7K adapter functions --------------------------------------------

TEST_F(AdapterApi, K73Exports) {
    const int h = site->h73k;
    u16 w[2] = {0x1234, 0x5678};
    u32 mask = 0;
    struct Case {
        const char* what;
        std::function<int()> call;
        int code;
        std::vector<std::string> sent;  // requests from the unit byte on; a prefix where "..." ends it
    };
    // Index 79 maps to 0x86C4, so the internal window begins at 0x8675. A count that runs past
    // index 79 gives 4004 with nothing sent.
    const Case cases[] = {
        {"watchdog status clear", [&] { return K73_ClearSafeStatus(h); }, 0, {"01 06 60 3B 00 00"}},
        {"status clear", [&] { return K73_ClearStatus(h); }, 0, {"01 06 61 1B 00 00"}},
        {"last internal register", [&] { return K73_SetInternalRegs(h, 79, 1, w); }, 0, {"01 06 86 C4 12 34"}},
        {"past the window", [&] { return K73_SetInternalRegs(h, 79, 2, w); }, 4004, {}},
        {"logic start status 2", [&] { return K73_Logic_SetStartStatus(h, 2); }, 4008, {}},
        {"TC sensor type", [&] { return K73_TC_SetSensorType(h, 5, 130); }, 0, {"01 10 38 20 ..."}},
        {"RTD unit 2", [&] { return K73_RTD_SetEngUnit(h, 6, 2); }, 1003, {}},
        {"DO power-on values", [&] { return K73_DO_SetPowerOnValues(h, 2, 0, 4, 0x5); }, 0, {"01 0F 32 08 00 04 ..."}},
        {"DO safe actions", [&] { return K73_DO_GetSafeActions(h, 2, 1, 2, &mask); }, 0, {"01 01 32 01 00 02"}},
        {"DO fault values", [&] { return K73_DO_SetFaultValues(h, 2, 0, 4, 0x3); }, 0, {"01 0F 32 04 00 04 ..."}},
        {"AO safe actions",
         [&] {
             u16 actions[2] = {3, 1};
             return K73_AO_SetSafeActions(h, 4, 0, 2, actions);
         },
         0, {"01 10 36 10 00 02 04 00 03 00 01"}},
        {"AO power-on raws unchanged",
         [&] {
             // Power-on raws go out unchanged, 0 and 4095 as 00 00 and 0F FF.
             u16 raws[2] = {0, 4095};
             return K73_AO_SetPowerOnValues(h, 4, 0, 2, raws);
         },
         0, {"01 10 36 14 00 02 04 00 00 0F FF"}},
        {"AO fault raws outside the +-10 V range",
         [&] {
             // The same raws are refused as fault values with 4008, before any request.
             u16 raws[2] = {0, 4095};
             return K73_AO_SetFaultValues(h, 4, 0, 2, raws);
         },
         4008, {}},
        {"a generic function on a 73K handle",
         [&] {
             double v[4];
             return AI_Reads(h, 3, 0, 4, v);
         },
         4001, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        site->ClearLogs();
        EXPECT_EQ(c.call(), c.code);
        const auto sent = Requests(site->a73k.log());
        ASSERT_EQ(sent.size(), c.sent.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            const std::string& want = c.sent[i];
            // A case written with "..." compares only the text before it, which leaves the payload
            // bytes unchecked.
            const size_t dots = want.find("...");
            if (dots == std::string::npos)
                EXPECT_EQ(sent[i], want);
            else
                EXPECT_EQ(sent[i].substr(0, dots), want.substr(0, dots));
        }
    }

    // The fault values read back, as the central method gives them.
    u32 back = 0;
    // The fault values written above (0x3) read back through the K73_ export. The central method
    // agrees, while the generic export refuses the 73K handle with 4001.
    ASSERT_EQ(K73_DO_GetFaultValues(h, 2, 0, 4, &back), 0);
    EXPECT_EQ(back, 0x3u);
    EXPECT_EQ(zvio.DO_GetSafeValues(h, 2, 0, 4), 0x3u);
    EXPECT_EQ(DO_GetSafeValues(h, 2, 0, 4, &back), 4001);

    // The analog inputs of slot 3 (0-10 V raws).
    double v[4] = {};
    u16 raws[4] = {};
    ASSERT_EQ(K73_AI_Reads(h, 3, 0, 4, v), 0);
    ASSERT_EQ(K73_AI_ReadRaws(h, 3, 0, 4, raws), 0);
    EXPECT_EQ(std::vector<u16>(raws, raws + 4), (std::vector<u16>{0x1000, 0x2000, 0x3000, 0x4000}));
    double direct[4] = {};
    A73K().AI_Reads(3, 0, 4, direct);
    EXPECT_EQ(std::vector<double>(v, v + 4), std::vector<double>(direct, direct + 4));

    // The IO-image dump of the site's slots.
    const char* tmp = std::getenv("TMPDIR");
    // A per-process file name under TMPDIR, or /tmp when TMPDIR is unset or empty, so parallel
    // runs do not collide.
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/zv_k73_list_" + std::to_string(getpid()) + ".txt";
    ASSERT_EQ(K73_Modbus_List(h, &path[0]), 0);
    // Both files are read in binary mode, so the dump must match the golden file byte for byte,
    // line endings included.
    std::ifstream got(path, std::ios::binary), golden(ADAPTER_GOLDEN_DIR "/k73_site_list.txt", std::ios::binary);
    std::stringstream a, b;
    a << got.rdbuf();
    b << golden.rdbuf();
    EXPECT_EQ(a.str(), b.str());
    std::remove(path.c_str());
    // The path lies under a directory that does not exist, so opening the output fails and the
    // export returns 1003.
    std::string missing = path + ".d/none/list.txt";
    EXPECT_EQ(K73_Modbus_List(h, &missing[0]), 1003);
}

TEST_F(AdapterApi, Adp7KExports) {
    const int h = site->h7k;
    // The same status word as in the slot test, giving the same five parts.
    site->a7k.banks().set_holding(0x1119, 0xC1A5);
    u16 p[5] = {};
    ASSERT_EQ(Adp7K_ReadStatus(h, &p[0], &p[1], &p[2], &p[3], &p[4]), 0);
    EXPECT_EQ(std::vector<u16>(p, p + 5), (std::vector<u16>{0x25, 1, 1, 1, 1}));
    u32 alarmed = 0;
    site->a7k.banks().set_holdings(0x1118, {4, 1});
    ASSERT_EQ(Adp7K_ReadAlarmedSlot(h, &alarmed), 0);
    EXPECT_EQ(alarmed, 65540u);
    u16 rev = 0, date[2] = {};
    ASSERT_EQ(Adp7K_ReadFirmwareRevision(h, &rev), 0);
    EXPECT_EQ(rev, 0x0123);
    ASSERT_EQ(Adp7K_ReadFirmwareDate(h, date), 0);
    EXPECT_EQ(date[0], 0x1231);
    EXPECT_EQ(date[1], 0x2015);
    site->ClearLogs();
    // ClearStatus is a single diagnostics request with subfunction 0x000A and no reads.
    ASSERT_EQ(Adp7K_ClearStatus(h), 0);
    EXPECT_EQ(Requests(site->a7k.log()), std::vector<std::string>{"01 08 00 0A 00 00"});

    // Safe actions: AO slot 8 channel 1 in bits 2-3 of word 17 (0x2000 + 7 * 32 + 17).
    const u16 aoWord = 0x20F1;
    site->a7k.banks().set_holding(aoWord, 0);
    // Action 3 sets both bits 2 and 3 of the cleared word, giving 0x000C.
    ASSERT_EQ(AO7K_SetSafeAction(h, 8, 1, 3), 0);
    EXPECT_EQ(site->a7k.banks().holding(aoWord), 0x000C);
    u16 action = 0;
    ASSERT_EQ(AO7K_GetSafeAction(h, 8, 1, &action), 0);
    EXPECT_EQ(action, 3);

    // DO slot 3: one bit per channel in word 17 (0x2051).
    const u16 doWord = 0x2051;
    // The word starts with channel 3 set. Actions {1, 0} on channels 2 and 3 move the bit to
    // channel 2, giving 0x0004.
    site->a7k.banks().set_holding(doWord, 0x0008);
    u16 actions[2] = {1, 0};
    ASSERT_EQ(DO7K_SetSafeActions(h, 3, 2, 2, actions), 0);
    EXPECT_EQ(site->a7k.banks().holding(doWord), 0x0004);
    site->ClearLogs();
    // An action of 2 is refused with 4008 for DO, yet a read of the word (function 03) has already
    // gone out. No write follows it.
    EXPECT_EQ(DO7K_SetSafeAction(h, 3, 0, 2), 4008);
    const auto sent = Requests(site->a7k.log());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].substr(0, 5), "01 03");
}

TEST_F(AdapterApi, FirmwareExports) {
    u16 date[2] = {}, viaZvio[2] = {1, 1};
    // K73_ReadFirmwareDate on a 3K handle gives the same two words as the ZVIO export.
    ASSERT_EQ(K73_ReadFirmwareDate(site->h3375, date), 0);
    ASSERT_EQ(ZVIO_ReadFirmwareDate(site->h3375, viaZvio), 0);
    EXPECT_EQ(date[0], viaZvio[0]);
    EXPECT_EQ(date[1], viaZvio[1]);
    u8 rev[4] = {9, 9, 9, 9};
    // On a 7K handle the revision comes back as four bytes.
    ASSERT_EQ(K73_ReadFirmwareRevision(site->h7k, rev), 0);
    EXPECT_EQ(std::vector<u8>(rev, rev + 4), (std::vector<u8>{1, 2, 3, 0}));
    ASSERT_EQ(K73_ReadFirmwareDate(site->h73k, date), 0);
    EXPECT_EQ(date[0], 0x1231);
    EXPECT_EQ(date[1], 0x2015);
    u16 guard[2] = {7, 7};
    // 30000 is in no connect range, so the guard words stay as they were.
    EXPECT_EQ(K73_ReadFirmwareDate(30000, guard), 4002);
    EXPECT_EQ(guard[0], 7);
}

// ---- out-values -------------------------------------------------------------

// A getter that fails leaves its out-values as they were.
TEST_F(AdapterApi, OutValues) {
    const int h7 = site->h7k, h73 = site->h73k;
    u8 b = 0xAA;
    u16 w = 0xAAAA, w2 = 0xAAAA, parts[5] = {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
    u32 m = 0xAAAAAAAA;
    double d = 1234.5;
    struct Case {
        const char* what;
        zvsim::TcpDevice* dev;
        int address;  // wire address of the request that gets exception 4 (-1: the first), with dev
        std::function<int()> call;
        int code;
    };
    // Each case makes its getter fail, either by a device exception or by a slot or channel check
    // before sending. After every case, each out-value must still hold its guard pattern.
    const Case cases[] = {
        {"u8, device exception", &site->a7k, -1, [&] { return DI_Read(h7, 1, 0, &b); }, 1004},
        {"u8, slot 0", nullptr, 0, [&] { return DO_GetSafeValue(h7, 0, 0, &b); }, 4003},
        {"u16, channel range", nullptr, 0, [&] { return AI_ReadRaw(h7, 4, 40, &w); }, 4004},
        {"u16, device exception", &site->a73k, -1, [&] { return K73_GetIOMapMode(h73, &w); }, 1004},
        {"u16 setting, slot 9", nullptr, 0, [&] { return K73_TC_GetSensorType(h73, 9, &w); }, 4003},
        {"u32, device exception", &site->a73k, -1, [&] { return K73_DO_GetPowerOnValues(h73, 2, 0, 4, &m); }, 1004},
        {"u32, slot 0", nullptr, 0, [&] { return DI_Reads(h7, 0, 0, 4, &m); }, 4003},
        {"double, device exception", &site->a7k, -1, [&] { return AI_Read(h7, 4, 0, &d); }, 1004},
        {"double, channel range", nullptr, 0, [&] { return TC_Read(h7, 7, 40, &d); }, 4004},
        {"both status words, second read fails", &site->a73k, 0x6068, [&] { return K73_ReadStatus(h73, &w, &w2); }, 1004},
        {"five status parts", &site->a7k, -1,
         [&] { return Adp7K_ReadStatus(h7, &parts[0], &parts[1], &parts[2], &parts[3], &parts[4]); }, 1004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        site->ClearLogs();
        // Adds a rule that answers exception 4 at the given address, or at the first request when
        // the address is -1. The rule is cleared after the call so that it cannot touch the next
        // case.
        if (c.dev) {
            c.dev->ClearFaults();
            c.dev->AddFault(zvsim::Rule::Make(zvsim::Rule::kException).Param(4).Address(c.address));
        }
        EXPECT_EQ(c.call(), c.code);
        if (c.dev) c.dev->ClearFaults();
    }
    EXPECT_EQ(b, 0xAA);
    EXPECT_EQ(w, 0xAAAA);
    EXPECT_EQ(w2, 0xAAAA);
    EXPECT_EQ(m, 0xAAAAAAAAu);
    EXPECT_EQ(d, 1234.5);
    for (u16 p : parts) EXPECT_EQ(p, 0xAAAA);
}

}  // namespace
}  // namespace adaptertest
