// Every exported T8K_ function on the wire: the requests it sends (function
// code, wire address, quantity or value) on the models that have it, 4007
// with nothing sent on the others, and, where it tests what it reads back, a
// read-back that breaks the test and the code that follows.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "modules/T8KOps.h"
#include "t8k/site.h"

namespace {

using namespace t8ktest;

// The five models, one per unit of the line (unit = index + 1).
enum Model { k8385, k8383, k8387, k8375, k8378, kModels };
constexpr u16 kIds[kModels] = {0x230, 0x232, 0x234, 0x235, 0x236};
constexpr unsigned Bit(Model m) { return 1u << m; }
constexpr unsigned kDI = Bit(k8385) | Bit(k8383) | Bit(k8387);  // also the counters
constexpr unsigned kDO = Bit(k8383) | Bit(k8387);               // also the pulse outputs
constexpr unsigned kDIO = Bit(k8383);
constexpr unsigned kRelay = Bit(k8387);  // relay counters and sequence delays
constexpr unsigned kAI = Bit(k8375);
constexpr unsigned kAO = Bit(k8378);
constexpr unsigned kAll = (1u << kModels) - 1;

// Arguments of every shape, valid for every setter (range 0 on the AO).
struct Args {
    u16 w[2] = {1, 1};
    u16 w2[2] = {1, 1};
    double d[2] = {5.0, 5.0};
    u32 l[2] = {1, 1};
    u32 mask = 0;
    u16 status = 0;
};

// A holding register that a getter reads back, the value that breaks its
// test, and the code (code -1: the row has none).
struct ReadBack {
    u16 address = 0;
    u16 value = 0;
    int code = -1;
};

struct Row {
    Row(const char* n, unsigned m, int (*c)(int, Args&), std::vector<std::string> s, ReadBack b = {})
        : name(n), models(m), call(c), sent(std::move(s)), bad(b) {}
    const char* name;
    unsigned models;
    int (*call)(int, Args&);
    std::vector<std::string> sent;  // each request: code, address, quantity or value
    ReadBack bad;
};

// Every call addresses channels 1 and 2.
#define W(N) [](int h, Args& a) { return T8K_##N(h, 1, 2, a.w); }
#define D(N) [](int h, Args& a) { return T8K_##N(h, 1, 2, a.d); }
#define L(N) [](int h, Args& a) { return T8K_##N(h, 1, 2, a.l); }
#define MS(N) [](int h, Args&) { return T8K_##N(h, 1, 2, 0x3u); }
#define MG(N) [](int h, Args& a) { return T8K_##N(h, 1, 2, &a.mask); }
#define A(N) [](int h, Args&) { return T8K_##N(h, 1, 2); }
#define WW(N) [](int h, Args& a) { return T8K_##N(h, 1, 2, a.w, a.w2); }
#define ROW(kind, N, models, ...) Row{#N, models, kind(N), __VA_ARGS__}

// clang-format off
const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        // Word arrays.
        ROW(W, AO_SetSafeRaws, kAO, {"10 04 E1 00 02"}),
        ROW(W, AO_GetSafeRaws, kAO, {"03 04 E1 00 02"}),
        ROW(W, AO_WriteRaws, kAO, {"10 04 A1 00 02"}),
        ROW(W, AO_ReadRaws, kAO, {"03 04 A1 00 02"}),
        ROW(W, AO_SetPowerOnRaws, kAO, {"10 04 C1 00 02"}),
        ROW(W, AO_GetPowerOnRaws, kAO, {"03 04 C1 00 02"}),
        ROW(W, AO_SetRanges, kAO, {"10 05 01 00 02"}),
        ROW(W, AO_GetRanges, kAO, {"03 05 01 00 02"}, {0x0502, 2, 4009}),
        ROW(W, AI_GetRanges, kAI, {"03 02 C1 00 02"}, {0x02C2, 3, 4008}),
        ROW(W, AI_ReadMaxRaws, kAI, {"04 03 01 00 02"}),
        ROW(W, AI_ReadMinRaws, kAI, {"04 02 E1 00 02"}),
        ROW(W, AI_ReadRaws, kAI, {"04 02 C1 00 02"}),
        ROW(W, DO_SetPowerOnSeqDelaytimes, kRelay, {"10 02 21 00 02"}),
        ROW(W, DO_GetPowerOnSeqDelaytimes, kRelay, {"03 02 21 00 02"}, {0x0222, 301, 4009}),
        ROW(W, DO_SetModes, kDO, {"10 02 01 00 02"}),
        ROW(W, DO_GetModes, kDO, {"03 02 01 00 02"}, {0x0202, 2, 4009}),
        ROW(W, DO_SetSafeValues_W, kDO, {"10 01 E1 00 02"}),
        ROW(W, DO_GetSafeValues_W, kDO, {"03 01 E1 00 02"}, {0x01E2, 0xFFFF, 0}),  // tests nothing
        ROW(W, Cnt_SetTriggerTypeWords, kDI, {"10 00 41 00 02"}),
        ROW(W, Cnt_GetTriggerTypeWords, kDI, {"03 00 41 00 02"}, {0x0042, 3, 1003}),
        ROW(W, Cnt_SetFilters, kDI, {"10 00 21 00 02"}),
        ROW(W, Cnt_GetFilters, kDI, {"03 00 21 00 02"}, {0x0022, 0, 4009}),
        ROW(W, DI_SetFilters, kDI, {"10 00 21 00 02"}),
        ROW(W, DI_GetFilters, kDI, {"03 00 21 00 02"}, {0x0022, 0, 4009}),
        ROW(W, DI_SetModes, kDI, {"10 00 01 00 02"}),
        ROW(W, DI_GetModes, kDI, {"03 00 01 00 02"}, {0x0002, 2, 4009}),
        // Engineering values: the AO ranges first, then the values.
        ROW(D, AO_SetSafeValues, kAO, {"03 05 01 00 02", "10 04 E1 00 02"}),
        ROW(D, AO_GetSafeValues, kAO, {"03 05 01 00 02", "03 04 E1 00 02"}, {0x04E2, 4096, 4009}),
        ROW(D, AO_Writes, kAO, {"03 05 01 00 02", "10 04 A1 00 02"}),
        ROW(D, AO_Reads, kAO, {"03 05 01 00 02", "03 04 A1 00 02"}, {0x04A2, 4096, 4009}),
        ROW(D, AO_SetPowerOnValues, kAO, {"03 05 01 00 02", "10 04 C1 00 02"}),
        ROW(D, AO_GetPowerOnValues, kAO, {"03 05 01 00 02", "03 04 C1 00 02"}, {0x04C2, 4096, 4009}),
        ROW(D, AI_ReadMaxs, kAI, {"04 03 A2 00 04"}),
        ROW(D, AI_ReadMins, kAI, {"04 03 62 00 04"}),
        ROW(D, AI_Reads, kAI, {"04 03 22 00 04"}),
        // 32-bit arrays: two registers per channel.
        ROW(L, Pulse_SetOutputCounts, kDO, {"10 01 62 00 04"}),
        ROW(L, Pulse_GetOutputCounts, kDO, {"03 01 62 00 04"}),
        ROW(L, RLY_CurrentCntReads, kRelay, {"04 01 82 00 04"}),
        ROW(L, RLY_TotalCntReads, kRelay, {"04 01 42 00 04"}),
        ROW(L, Cnt_Reads, kDI, {"04 00 22 00 04"}),
        // Mask setters.
        ROW(MS, Pulse_SetSafeValues, kDO, {"0F 01 C1 00 02"}),
        ROW(MS, Pulse_SetPowerOnValues, kDO, {"0F 01 A1 00 02"}),
        ROW(MS, Pulse_SetStartStatuses, kDO, {"0F 01 81 00 02"}),
        ROW(MS, DO_SetPowerOnValues, kDO, {"0F 01 61 00 02"}),
        ROW(MS, DO_Writes, kDO, {"0F 01 41 00 02"}),
        ROW(MS, Cnt_SetSaveStatusesOnPowerFail, kDI, {"0F 00 A1 00 02"}),
        ROW(MS, Cnt_SetSafeValues, kDI, {"0F 00 81 00 02"}),
        ROW(MS, Cnt_SetPowerOnValues, kDI, {"0F 00 61 00 02"}),
        ROW(MS, Cnt_SetStartStatuses, kDI, {"0F 00 01 00 02"}),
        // Mask getters.
        ROW(MG, Pulse_GetSafeValues, kDO, {"01 01 C1 00 02"}),
        ROW(MG, Pulse_GetPowerOnValues, kDO, {"01 01 A1 00 02"}),
        ROW(MG, Pulse_GetStartStatuses, kDO, {"01 01 81 00 02"}),
        ROW(MG, DO_GetPowerOnValues, kDO, {"01 01 61 00 02"}),
        ROW(MG, DO_Reads, kDO, {"01 01 41 00 02"}),
        ROW(MG, Cnt_GetSaveStatusesOnPowerFail, kDI, {"01 00 A1 00 02"}),
        ROW(MG, Cnt_GetSafeValues, kDI, {"01 00 81 00 02"}),
        ROW(MG, Cnt_GetPowerOnValues, kDI, {"01 00 61 00 02"}),
        ROW(MG, Cnt_GetStartStatuses, kDI, {"01 00 01 00 02"}),
        ROW(MG, Cnt_GetOverflows, kDI, {"01 00 41 00 02"}),
        ROW(MG, DI_Reads, kDI, {"02 00 01 00 02"}),
        ROW(MG, DIO_GetIOModes, kDIO, {"02 01 21 00 02"}),
        // Channel actions.
        ROW(A, AI_ResetMaxs, kAI, {"0F 02 E1 00 02"}),
        ROW(A, AI_ResetMins, kAI, {"0F 02 C1 00 02"}),
        ROW(A, RLY_ResetCnts, kRelay, {"0F 01 E1 00 02"}),
        ROW(A, Cnt_ClearOverflows, kDI, {"0F 00 41 00 02"}),
        ROW(A, Cnt_Clears, kDI, {"0F 00 21 00 02"}),
        // Pulse widths: the first array, then the second.
        ROW(WW, Pulse_SetSignalWidths, kDO, {"10 01 A1 00 02", "10 01 C1 00 02"}),
        ROW(WW, Pulse_GetSignalWidths, kDO, {"03 01 A1 00 02", "03 01 C1 00 02"}, {0x01C2, 0, 4009}),
        // Module action and status (value 0 written; one register read).
        {"ClearSafeStatus", kAll, [](int h, Args&) { return T8K_ClearSafeStatus(h); }, {"06 75 66 00 00"}},
        {"GetSafeStatus", kAll, [](int h, Args& a) { return T8K_GetSafeStatus(h, &a.status); }, {"03 75 66 00 01"},
         {0x7566, 2, 4009}},
    };
    return rows;
}
// clang-format on

#undef W
#undef D
#undef L
#undef MS
#undef MG
#undef A
#undef WW
#undef ROW

class T8KWire : public Site {
protected:
    // Unit u + 1 of the line holds model u; its registers start from values
    // that every getter's test accepts (filters and pulse widths 1).
    void Defaults(Model m) {
        zvsim::Banks& b = line.banks(u8(m + 1));
        b.Clear();
        b.set_holdings(0x0020, std::vector<u16>(16, 1));
        b.set_holdings(0x01A0, std::vector<u16>(8, 1));
        b.set_holdings(0x01C0, std::vector<u16>(8, 1));
    }
    // Runs a row on model m: the code, and each request without its unit
    // and CRC cut to code, address and quantity or value.
    int Run(const Row& r, Model m, const ReadBack& plant, std::vector<std::string>* sent) {
        Defaults(m);
        if (plant.code >= 0) line.banks(u8(m + 1)).set_holding(plant.address, plant.value);
        line.sim->ClearLog();
        Args a;
        const int code = r.call(handles[m], a);
        sent->clear();
        for (const zvsim::Frame& f : line.sim->log()) {
            EXPECT_EQ(f.bytes.at(0), m + 1) << r.name;
            sent->push_back(zvsim::Hex(std::vector<uint8_t>(f.bytes.begin() + 1, f.bytes.begin() + 6)));
        }
        return code;
    }

    int handles[kModels] = {};
};

// Each export on each model: its requests where the model has it, else 4007
// and nothing sent; then the read-back that its getter refuses.
TEST_F(T8KWire, EveryExportSendsItsRequests) {
    const int port = StartLine(SerialMode::kRtu, {1, 2, 3, 4, 5});
    for (int m = 0; m < kModels; ++m) handles[m] = ConnectT8K(port, kIds[m], u8(m + 1));

    // One row per export, none twice.
    std::set<std::string> exports, named;
#define NAME(op) exports.insert(#op);
    ZV_T8K_OPERATIONS(NAME, NAME, NAME, NAME, NAME, NAME, NAME, NAME, NAME)
#undef NAME
    for (const Row& r : Rows()) EXPECT_TRUE(named.insert(r.name).second) << r.name;
    EXPECT_EQ(named, exports);
    ASSERT_EQ(Rows().size(), 70u);

    for (const Row& r : Rows()) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> sent;
        Model first = kModels;
        for (int i = 0; i < kModels; ++i) {
            const Model m = Model(i);
            const bool has = r.models & Bit(m);
            EXPECT_EQ(Run(r, m, {}, &sent), has ? 0 : 4007) << "model " << i;
            EXPECT_EQ(sent, has ? r.sent : std::vector<std::string>{}) << "model " << i;
            if (has && first == kModels) first = m;
        }
        if (r.bad.code < 0) continue;
        EXPECT_EQ(Run(r, first, r.bad, &sent), r.bad.code) << "read back " << r.bad.value;
        EXPECT_EQ(sent, r.sent);
    }
}

}  // namespace
