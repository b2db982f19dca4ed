// The K8K_ exported functions on the central object: every export reaches
// its operation with its arguments, handles are looked up strictly, and
// out-variables are written only on success.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/ModbusTCP.h"
#include "core/QiraIO.h"
#include "core/SockEIO.h"
#include "modules/K8KModels.h"
#include "modules/k8k_blocks.h"
#include "sim/sim.h"
#include "zvio.h"

namespace {

// Arguments of every shape; setters find valid values in them.
struct Args {
    // Two elements per array to match the count of 2 that every row macro passes. All fields start
    // non-zero with distinct patterns, so a refused call that wrote anything would show up in
    // Same().
    uint16_t w[2] = {1, 1};
    uint16_t w2[2] = {1, 1};
    double d[2] = {5.0, 5.0};
    uint32_t u[2] = {1, 1};
    uint32_t mask = 0xDEADBEEF;
    uint16_t status = 0xBEEF;
};

// Byte-wise comparison of the whole struct. Refusal checks use it to show that an export left
// every argument unchanged.
bool Same(const Args& a, const Args& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Used as an index into the filed[] array of EveryExportReachesItsOperation, so the order must
// match that array: connected K8083 handle, then CK8349J, CK8378, CK8343, CK8387.
enum Model { k8083, k8349J, k8378, k8343, k8387 };

struct Row {
    const char* name;
    Model model;      // where the export works
    // When true, the row must succeed on the K8085 and K8385 handles. When false, those handles
    // must refuse it with 4007.
    bool onK8085;     // also on the K8085 and K8385 (inputs, counters, safe status)
    std::function<int(int, Args&)> call;
    // Each byte is two hex digits plus a space, so six bytes make 17 characters, matching the
    // substr(0, 17) in Run.
    const char* first;  // first request: unit, code, wire address, quantity or value
};

// Each macro builds a lambda calling K8K_<N> with start 0 and count 2. The argument passed is
// whichever Args member fits that export's shape.
#define W(N) [](int h, Args& a) { return K8K_##N(h, 0, 2, a.w); }
#define D(N) [](int h, Args& a) { return K8K_##N(h, 0, 2, a.d); }
#define U(N) [](int h, Args& a) { return K8K_##N(h, 0, 2, a.u); }
// Mask setters get the literal 0x3, one bit for each of the two channels.
#define MS(N) [](int h, Args&) { return K8K_##N(h, 0, 2, 0x3); }
#define MG(N) [](int h, Args& a) { return K8K_##N(h, 0, 2, &a.mask); }
#define A(N) [](int h, Args&) { return K8K_##N(h, 0, 2); }
#define WW(N) [](int h, Args& a) { return K8K_##N(h, 0, 2, a.w, a.w2); }
// Stringizes N for the row name used in traces and failure messages.
#define ROW(kind, N, model, k8085, first) {#N, model, k8085, kind(N), first}

// clang-format off
const std::vector<Row>& Rows() {
    // A function-local static, built once and shared by every test in this file.
    static const std::vector<Row> rows = {
        // Word arrays.
        ROW(W, AI_GetChannelStatuses, k8349J, false, "01 67 13 A0 00 02"),
        ROW(W, AI_GetRanges, k8349J, false, "01 68 12 00 00 02"),
        ROW(W, AI_ReadMaxRaws, k8349J, false, "01 68 12 20 00 02"),
        ROW(W, AI_ReadMinRaws, k8349J, false, "01 68 12 10 00 02"),
        ROW(W, AI_ReadRaws, k8349J, false, "01 68 02 00 00 02"),
        ROW(W, AI_SetChannelStatuses, k8349J, false, "01 74 13 A0 00 02"),
        ROW(W, AO_GetChannelStatuses, k8378, false, "01 67 05 40 00 02"),
        ROW(W, AO_GetPowerOnRaws, k8378, false, "01 67 04 0C 00 02"),
        ROW(W, AO_GetRanges, k8378, false, "01 67 04 14 00 02"),
        ROW(W, AO_GetSafeRaws, k8378, false, "01 67 04 10 00 02"),
        ROW(W, AO_ReadRaws, k8378, false, "01 67 04 00 00 02"),
        ROW(W, AO_SetChannelStatuses, k8378, false, "01 74 05 40 00 02"),
        ROW(W, AO_SetPowerOnRaws, k8378, false, "01 74 04 0C 00 02"),
        ROW(W, AO_SetRanges, k8378, false, "01 74 04 14 00 02"),
        ROW(W, AO_SetSafeRaws, k8378, false, "01 74 04 10 00 02"),
        ROW(W, AO_WriteRaws, k8378, false, "01 74 04 00 00 02"),
        ROW(W, TC_GetEngUnits, k8343, false, "01 67 18 00 00 02"),
        ROW(W, TC_GetSensorTypes, k8343, false, "01 67 18 10 00 02"),
        ROW(W, TC_SetEngUnits, k8343, false, "01 67 18 10 00 02"),
        ROW(W, TC_SetSensorTypes, k8343, false, "01 74 18 10 00 02"),
        ROW(W, RTD_GetEngUnits, k8349J, false, "01 67 17 00 00 02"),
        ROW(W, RTD_GetSensorTypes, k8349J, false, "01 67 17 0C 00 02"),
        ROW(W, RTD_ReadMaxRaws, k8349J, false, "01 68 16 0C 00 02"),
        ROW(W, RTD_ReadMinRaws, k8349J, false, "01 68 16 00 00 02"),
        ROW(W, RTD_ReadRaws, k8349J, false, "01 68 06 00 00 02"),
        ROW(W, RTD_SetEngUnits, k8349J, false, "01 74 17 00 00 02"),
        ROW(W, RTD_SetSensorTypes, k8349J, false, "01 74 17 0C 00 02"),
        ROW(W, DI_GetFilters, k8083, true, "01 67 20 50 00 02"),
        ROW(W, DI_GetModes, k8083, true, "01 67 20 00 00 02"),
        ROW(W, DI_SetFilters, k8083, true, "01 74 20 50 00 02"),
        ROW(W, DI_SetModes, k8083, true, "01 74 20 00 00 02"),
        ROW(W, DO_GetModes, k8083, false, "01 67 10 40 00 02"),
        ROW(W, DO_GetPowerOnSeqDelaytimes, k8387, false, "01 67 21 E6 00 02"),
        ROW(W, DO_GetSafeValues_W, k8083, false, "01 67 10 10 00 02"),
        ROW(W, DO_SetModes, k8083, false, "01 74 10 40 00 02"),
        ROW(W, DO_SetPowerOnSeqDelaytimes, k8387, false, "01 74 21 E6 00 02"),
        ROW(W, DO_SetSafeValues_W, k8083, false, "01 74 10 10 00 02"),
        ROW(W, Cnt_GetFilters, k8083, true, "01 67 20 50 00 02"),
        ROW(W, Cnt_GetTriggerTypeWords, k8083, true, "01 67 20 30 00 02"),
        ROW(W, Cnt_SetFilters, k8083, true, "01 74 20 50 00 02"),
        ROW(W, Cnt_SetTriggerTypeWords, k8083, true, "01 74 20 30 00 02"),
        // Engineering values.
        ROW(D, AI_ReadMaxs, k8349J, false, "01 68 12 00 00 02"),
        ROW(D, AI_ReadMins, k8349J, false, "01 68 12 00 00 02"),
        ROW(D, AI_Reads, k8349J, false, "01 68 02 10 00 04"),
        ROW(D, AO_GetPowerOnValues, k8378, false, "01 67 04 14 00 02"),
        ROW(D, AO_GetSafeValues, k8378, false, "01 67 04 14 00 02"),
        ROW(D, AO_Reads, k8378, false, "01 68 00 00 00 04"),
        ROW(D, AO_SetPowerOnValues, k8378, false, "01 67 04 14 00 02"),
        ROW(D, AO_SetSafeValues, k8378, false, "01 67 04 14 00 02"),
        ROW(D, AO_Writes, k8378, false, "01 67 04 14 00 02"),
        ROW(D, TC_ReadMaxs, k8343, false, "01 67 18 10 00 02"),
        ROW(D, TC_ReadMins, k8343, false, "01 67 18 10 00 02"),
        ROW(D, TC_Reads, k8343, false, "01 67 18 10 00 02"),
        ROW(D, RTD_ReadMaxs, k8349J, false, "01 68 16 0C 00 02"),
        ROW(D, RTD_ReadMins, k8349J, false, "01 68 16 00 00 02"),
        ROW(D, RTD_Reads, k8349J, false, "01 68 06 00 00 02"),
        // 32-bit arrays.
        ROW(U, TC_ReadMaxRaws, k8343, false, "01 68 18 20 00 04"),
        ROW(U, TC_ReadMinRaws, k8343, false, "01 68 18 00 00 04"),
        ROW(U, TC_ReadRaws, k8343, false, "01 68 08 00 00 04"),
        ROW(U, Cnt_Reads, k8083, true, "01 68 00 10 00 04"),
        ROW(U, Pulse_GetOutputCounts, k8083, false, "01 67 10 50 00 04"),
        ROW(U, Pulse_SetOutputCounts, k8083, false, "01 74 10 50 00 04"),
        ROW(U, RLY_TotalCntReads, k8387, false, "01 68 00 40 00 04"),
        // Mask setters.
        ROW(MS, TC_SetChannelStatuses, k8343, false, "01 73 18 20 00 02"),
        ROW(MS, RTD_SetChannelStatuses, k8349J, false, "01 73 16 18 00 02"),
        ROW(MS, DO_SetPowerOnValues, k8083, false, "01 73 10 00 00 02"),
        ROW(MS, DO_Writes, k8083, false, "01 73 00 00 00 02"),
        ROW(MS, DIO_SetIOModes, k8083, false, "01 73 10 50 00 02"),
        ROW(MS, Cnt_SetPowerOnValues, k8083, true, "01 73 20 10 00 02"),
        ROW(MS, Cnt_SetSafeValues, k8083, true, "01 73 20 20 00 02"),
        ROW(MS, Cnt_SetSaveStatusesOnPowerFail, k8083, true, "01 73 20 50 00 02"),
        ROW(MS, Cnt_SetStartStatuses, k8083, true, "01 73 01 00 00 02"),
        ROW(MS, Pulse_SetPowerOnValues, k8083, false, "01 73 10 20 00 02"),
        ROW(MS, Pulse_SetSafeValues, k8083, false, "01 73 10 30 00 02"),
        ROW(MS, Pulse_SetStartStatuses, k8083, false, "01 73 00 10 00 02"),
        // Mask getters.
        ROW(MG, TC_GetChannelStatuses, k8343, false, "01 65 18 20 00 02"),
        ROW(MG, RTD_GetChannelStatuses, k8349J, false, "01 65 16 18 00 02"),
        ROW(MG, DI_Reads, k8083, true, "01 66 00 00 00 02"),
        ROW(MG, DO_GetPowerOnValues, k8083, false, "01 65 10 00 00 02"),
        ROW(MG, DO_Reads, k8083, false, "01 65 00 00 00 02"),
        ROW(MG, DIO_GetIOModes, k8083, false, "01 65 10 50 00 02"),
        ROW(MG, Cnt_GetOverflows, k8083, true, "01 65 20 40 00 02"),
        ROW(MG, Cnt_GetPowerOnValues, k8083, true, "01 65 20 10 00 02"),
        ROW(MG, Cnt_GetSafeValues, k8083, true, "01 65 20 20 00 02"),
        ROW(MG, Cnt_GetSaveStatusesOnPowerFail, k8083, true, "01 65 20 50 00 02"),
        ROW(MG, Cnt_GetStartStatuses, k8083, true, "01 65 01 00 00 02"),
        ROW(MG, Pulse_GetPowerOnValues, k8083, false, "01 65 10 20 00 02"),
        ROW(MG, Pulse_GetSafeValues, k8083, false, "01 65 10 30 00 02"),
        ROW(MG, Pulse_GetStartStatuses, k8083, false, "01 65 00 10 00 02"),
        // Channel actions.
        ROW(A, AI_ResetMaxs, k8349J, false, "01 73 12 10 00 02"),
        ROW(A, AI_ResetMins, k8349J, false, "01 73 12 00 00 02"),
        ROW(A, TC_ResetMaxs, k8343, false, "01 73 18 10 00 02"),
        ROW(A, TC_ResetMins, k8343, false, "01 73 18 00 00 02"),
        ROW(A, RTD_ResetMaxs, k8349J, false, "01 73 16 0C 00 02"),
        ROW(A, RTD_ResetMins, k8349J, false, "01 73 16 00 00 02"),
        ROW(A, Cnt_ClearOverflows, k8083, true, "01 73 20 40 00 02"),
        ROW(A, Cnt_Clears, k8083, true, "01 73 01 10 00 02"),
        // Pulse widths.
        ROW(WW, Pulse_SetSignalWidths, k8083, false, "01 74 10 70 00 02"),
        ROW(WW, Pulse_GetSignalWidths, k8083, false, "01 67 10 70 00 02"),
        // Module action and status.
        {"ClearSafeStatus", k8083, true, [](int h, Args&) { return K8K_ClearSafeStatus(h); }, "01 6A 81 3A 00 00"},
        {"GetSafeStatus", k8083, true, [](int h, Args& a) { return K8K_GetSafeStatus(h, &a.status); },
         "01 67 81 3A 00 01"},
    };
    return rows;
}
// clang-format on

#undef W
#undef D
#undef U
#undef MS
#undef MG
#undef A
#undef WW
#undef ROW

class K8KForwarding : public ::testing::Test {
protected:
    // Gives this fixture its own loopback address for the simulated device.
    K8KForwarding() : dev("127.0.11.4") {}

    void SetUp() override {
        std::string err;
        ASSERT_TRUE(dev.Start(&err)) << err;
        // Loads the simulator's K8K defaults once the device is running.
        k8ktest::K8kDefaults(dev);
    }
    // zvio is shared across tests. Clearing the model table keeps later tests from reading the
    // local array that EveryExportReachesItsOperation installed.
    void TearDown() override {
        for (int h : handles) ZVEIO_Disconnect(h);
        zvio.SetMLAddress(nullptr, nullptr);
    }

    // A module connected by the K8K connect, probed with the given id.
    int Connect(uint16_t id) {
        // The simulator answers the probe with this id. The handle is recorded so TearDown
        // disconnects it.
        zvsim::K8kConfig cfg;
        cfg.id = id;
        dev.ConfigureK8k(cfg);
        std::string addr = dev.addr();
        int h = 0;
        EXPECT_EQ(ZVEIO_K8K_Connect(&addr[0], dev.port(), 500, &h, nullptr), 0);
        handles.push_back(h);
        return h;
    }
    // A K8K module of class T filed in the central object.
    template <class T>
    int File() {
        // Skips the id probe entirely. A module of class T is built directly on a framing that
        // owns its own socket, then filed in zvio.m_v8K with AllocHandle.
        auto* sock = new CSockEIO();
        std::string addr = dev.addr();
        EXPECT_EQ(sock->Connect(&addr[0], dev.port(), 500), 0);
        CModule8K* m = new T(new CModbusTCP(sock, 1));
        const int h = CQiraIO::AllocHandle(zvio.m_v8K, m, zv::kBase8K);
        handles.push_back(h);
        return h;
    }
    // Drops the first six bytes of each frame: the Modbus TCP transaction id, protocol id and
    // length. Each string then starts with the unit id (01) followed by the function code.
    std::vector<std::string> Sent() const {
        std::vector<std::string> out;
        for (const zvsim::Frame& f : dev.log())
            out.push_back(zvsim::Hex(std::vector<uint8_t>(f.bytes.begin() + 6, f.bytes.end())));
        return out;
    }
    // Runs a row on a handle: the code and the first request.
    int Run(const Row& r, int h, Args& a, std::string* first) {
        // Clearing first means only frames sent by this call are counted.
        dev.ClearLog();
        const int code = r.call(h, a);
        const std::vector<std::string> sent = Sent();
        *first = sent.empty() ? "" : sent[0].substr(0, 17);
        return code;
    }

    zvsim::TcpDevice dev;
    std::vector<int> handles;
};

// Each export on a model that has the operation: its first request. On the
// models without it: 4007, nothing sent, the arguments untouched.
TEST_F(K8KForwarding, EveryExportReachesItsOperation) {
    // Two handles from two probe ids. In the refusal loop, h8083 refuses rows that are not k8083
    // rows, and h8085 refuses rows without onK8085.
    const int h8083 = Connect(0x222);
    const int h8085 = Connect(0x220);
    // Lists 0x8017 in the installed model table, so the probe with that id finds an entry. The
    // resulting handle is then held to the same onK8085 refusals as h8085.
    _ML_ID_STRUCT table[2] = {};
    table[0].wModuleType = 0x8385;
    table[1].wModuleType = 0x8017;
    int tableCount = 2;
    zvio.SetMLAddress(table, &tableCount);
    const int h8385 = Connect(0x8017);
    // Reapplied after the ConfigureK8k calls, before any row runs.
    k8ktest::K8kDefaults(dev);
    // Indexed by Model: connected K8083 handle first, then the four filed modules in enum order.
    const int filed[] = {h8083, File<CK8349J>(), File<CK8378>(), File<CK8343>(), File<CK8387>()};
    // Pins the row count, so adding or dropping a row forces the totals at the end to be checked
    // again.
    ASSERT_EQ(Rows().size(), 101u);
    int onK8083 = 0, onK8085 = 0;
    for (const Row& r : Rows()) {
        SCOPED_TRACE(r.name);
        Args a;
        std::string first;
        // On its own model, each row must succeed, and its first request must match the listed
        // unit, code, address and quantity exactly.
        EXPECT_EQ(Run(r, filed[r.model], a, &first), 0);
        EXPECT_EQ(first, r.first);
        onK8083 += r.model == k8083;
        onK8085 += r.onK8085;
        struct Refusal {
            int h;
            bool works;
        };
        // Each row is also tried on the three connected handles where it does not belong. There it
        // must return 4007, send no frame and leave a fresh Args byte-identical to a default one.
        for (Refusal c : {Refusal{h8083, r.model == k8083}, Refusal{h8085, r.onK8085}, Refusal{h8385, r.onK8085}}) {
            if (c.works) continue;
            Args b, before;
            EXPECT_EQ(Run(r, c.h, b, &first), 4007) << c.h;
            EXPECT_EQ(first, "") << c.h;
            EXPECT_TRUE(Same(b, before)) << c.h;
        }
    }
    // Forty-three rows target the K8083, and twenty-three of those also work on the K8085 and
    // K8385.
    EXPECT_EQ(onK8083, 43);
    EXPECT_EQ(onK8085, 23);
}

// Only K8K handles that name a live module are accepted.
TEST_F(K8KForwarding, StrictHandleLookup) {
    // Entries that earlier tests left empty are filled first: connect
    // until the newest module is the last entry.
    int h1 = Connect(0x222), h2 = Connect(0x222);
    // The loop stops once the newest handle equals kBase8K plus the table size, meaning it
    // occupies the last entry. That makes h1, the one before it, a neighbouring entry.
    while (h2 != zv::kBase8K + int(zvio.m_v8K.size())) {
        h1 = h2;
        h2 = Connect(0x222);
    }
    uint32_t mask = 0x5A5A5A5A;
    // Handles here run up to 100000 + n, so both 100000 and 100000 + n + 1 lie just outside the
    // accepted range.
    const int n = int(zvio.m_v8K.size());
    // Each rejected handle must return 4002 and leave the mask at its 0x5A5A5A5A sentinel.
    for (int h : {100000, 110000, 20001, 100000 + n + 1, INT_MIN, INT_MAX}) {
        EXPECT_EQ(K8K_DI_Reads(h, 0, 1, &mask), 4002) << h;
        EXPECT_EQ(mask, 0x5A5A5A5Au);
    }
    EXPECT_EQ(K8K_DI_Reads(100000 + n, 0, 1, &mask), 0);

    // After disconnecting, h1 is still inside the numeric range but names no live module. It is
    // taken out of handles so TearDown does not disconnect it a second time.
    ASSERT_EQ(ZVEIO_Disconnect(h1), 0);
    handles.erase(std::find(handles.begin(), handles.end(), h1));
    dev.ClearLog();
    // Every export on the dead handle must give 4002, leave its arguments untouched and put
    // nothing on the wire (checked after the loop).
    for (const Row& r : Rows()) {
        Args a, before;
        EXPECT_EQ(r.call(h1, a), 4002) << r.name;
        EXPECT_TRUE(Same(a, before)) << r.name;
    }
    EXPECT_TRUE(dev.log().empty());
    // The neighbour keeps working, so disconnecting an entry does not renumber the handles after
    // it.
    EXPECT_EQ(K8K_DI_Reads(h2, 0, 1, &mask), 0);
}

// Out-variables take exactly their width, only on success; start and
// count reach the operation as they are.
TEST_F(K8KForwarding, OutVariablesAndArguments) {
    const int h = Connect(0x222);
    // Discrete input 0 set gives bit 0 of the mask. Holding register 0x813A is the address
    // GetSafeStatus reads (see its row).
    dev.banks(1).set_discrete(0, true);
    dev.banks(1).set_holding(0x813A, 1);
    uint8_t buf[8];
    std::memset(buf, 0xEE, sizeof buf);
    // A count of 2 still writes exactly one 32-bit word: bytes 01 00 00 00, with the next four
    // bytes left at 0xEE.
    EXPECT_EQ(K8K_DI_Reads(h, 0, 2, reinterpret_cast<uint32_t*>(buf)), 0);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 8), (std::vector<uint8_t>{1, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}));
    std::memset(buf, 0xEE, sizeof buf);
    // Writes exactly two bytes, the value 1, and leaves the following bytes alone.
    EXPECT_EQ(K8K_GetSafeStatus(h, reinterpret_cast<uint16_t*>(buf)), 0);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 4), (std::vector<uint8_t>{1, 0, 0xEE, 0xEE}));
    std::memset(buf, 0xEE, sizeof buf);
    // Start 200 with count 100 is refused with 4004.
    EXPECT_EQ(K8K_DI_Reads(h, 200, 100, reinterpret_cast<uint32_t*>(buf)), 4004);
    dev.banks(1).set_holding(0x813A, 2);
    // Holding value 2 yields 4009. Neither this failure nor the 4004 one above writes anything, so
    // all eight bytes are still 0xEE.
    EXPECT_EQ(K8K_GetSafeStatus(h, reinterpret_cast<uint16_t*>(buf)), 4009);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 8), std::vector<uint8_t>(8, 0xEE));

    dev.ClearLog();
    // Start 3, count 0, value 1 goes out as a single frame: after the transaction id come protocol
    // 0, length 6, unit 1, code 0x69, address 0003 and FF 00.
    EXPECT_EQ(K8K_DO_Writes(h, 3, 0, 1), 0);
    const std::vector<zvsim::Frame> log = dev.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(zvsim::Hex(std::vector<uint8_t>(log[0].bytes.begin() + 2, log[0].bytes.end())),
              "00 00 00 06 01 69 00 03 FF 00");

    // A plain register write uses the standard code once; the K8K_ calls after it the private ones.
    uint16_t word = 1;
    struct Case {
        uint8_t count;
        const char* code;
    };
    // Counts 2 and 4 both use code 0x73, while a count of 1 falls back to 0x69. Each K8K_ call
    // follows a standard 0x06 register write on the same handle.
    for (Case c : {Case{2, "01 73"}, Case{4, "01 73"}, Case{1, "01 69"}}) {
        dev.ClearLog();
        EXPECT_EQ(ZVIO_WriteRegs(h, 0, 1, &word), 0);
        EXPECT_EQ(K8K_DO_Writes(h, 0, c.count, 0xF), 0);
        const std::vector<std::string> sent = Sent();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].substr(0, 5), "01 06");
        EXPECT_EQ(sent[1].substr(0, 5), c.code) << int(c.count);
    }
}

}  // namespace
