// T8K channel operations against a simulated module on an RTU line: gates,
// bounds, value tests, encodings and the AO conversions, with the requests
// the module received.
#include <cmath>
#include <functional>
#include <limits>

#include "core/ModbusRTU.h"
#include "modules/T8KModels.h"
#include "t8k/site.h"

namespace {

using namespace t8ktest;

// Runs CModuleT8K channel operations on model objects that share one RTU port to unit 1 of the
// Site simulator, with zero-quantity requests allowed. Take returns the frames logged since its
// last call without their two CRC bytes and clears the log, so each case compares exactly the
// requests it caused. Table-driven cases pair each call with the code it yields and the frames
// expected. Together they cover model gates, channel bounds, checks on values handed in and read
// back, the word order of 32-bit and float values, coil bit packing and the AO unit conversions.
class T8KOps : public Site {
protected:
    void SetUp() override {
        StartLine();
        // Every module that Make builds shares the fixture's first port.
        port = zvio.m_vCommPort.at(0);
        // This lets count-0 requests reach the simulator, so their frames can be checked.
        line.logic.set_zero_quantity_ok(true);
    }
    template <class M>
    std::unique_ptr<CModuleT8K> Make() {
        return std::make_unique<M>(new CModbusRTU(port, 1));
    }
    // The requests since the last call, as hex without their CRC.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        // end() - 2 drops the RTU CRC.
        for (const zvsim::Frame& f : line.sim->log())
            out.push_back(zvsim::Hex(std::vector<uint8_t>(f.bytes.begin(), f.bytes.end() - 2)));
        line.sim->ClearLog();
        return out;
    }
    zvsim::Banks& banks() { return line.banks(1); }

    std::shared_ptr<CCommPort> port;
};

using Frames = std::vector<std::string>;

// Gates, bounds and the tests of values handed in or read back: the code and
// the requests sent.
TEST_F(T8KOps, GatesBoundsAndValueTests) {
    auto t8385 = Make<CT8385>(), t8383 = Make<CT8383>(), t8387 = Make<CT8387>();
    auto t8375 = Make<CT8375>(), t8378 = Make<CT8378>();
    banks().set_holding(0x41, 3);      // a trigger type outside 0-2
    banks().set_holding(0x7566, 2);    // a safe status outside 0-1
    banks().set_holding(0x2C0, 3);     // an AI range outside 0-2
    u16 w[4] = {};
    u32 l[4] = {};
    struct Case {
        const char* what;
        std::function<void()> call;
        int want;
        Frames sent;
    };
    // Bound cases come in pairs: delay 300 passes and 301 is refused; AO channel 3 of four is the
    // last one, and channel 4 with count 0 is allowed and sends a zero-quantity read.
    const Case cases[] = {
        {"DO on a model without DO", [&] { t8385->DO_Writes(0, 1, 1); }, 4007, {}},
        {"relay counters need the K8387", [&] { t8383->RLY_TotalCntReads(0, 1, l); }, 4007, {}},
        {"sequence delays need the K8387", [&] { u16 d[1] = {5}; t8383->DO_SetPowerOnSeqDelaytimes(0, 1, d); }, 4007, {}},
        {"sequence delay 300 passes", [&] { u16 d[1] = {300}; t8387->DO_SetPowerOnSeqDelaytimes(5, 1, d); }, 0,
         {"01 06 02 25 01 2C"}},
        {"sequence delay 301", [&] { u16 d[1] = {301}; t8387->DO_SetPowerOnSeqDelaytimes(0, 1, d); }, 4008, {}},
        {"last AO channel", [&] { t8378->AO_ReadRaws(3, 1, w); }, 0, {"01 03 04 A3 00 01"}},
        {"past the last AO channel", [&] { t8378->AO_ReadRaws(3, 2, w); }, 4004, {}},
        {"count 0 at the channel count", [&] { t8378->AO_ReadRaws(4, 0, w); }, 0, {"01 03 04 A4 00 00"}},
        {"start + count wraps no u8", [&] { t8385->DI_Reads(255, 255); }, 4004, {}},
        {"trigger type 3 sent", [&] { u16 t[2] = {0, 3}; t8385->Cnt_SetTriggerTypeWords(0, 2, t); }, 1003, {}},
        {"trigger type 3 read back", [&] { t8385->Cnt_GetTriggerTypeWords(1, 1, w); }, 1003,
         {"01 03 00 41 00 01"}},
        {"DI filter 0", [&] { u16 f[2] = {5, 0}; t8385->DI_SetFilters(0, 2, f); }, 4008, {}},
        {"counter filter 0 read back", [&] { t8383->Cnt_GetFilters(9, 1, w); }, 4009, {"01 03 00 29 00 01"}},
        {"DO safe word 3", [&] { u16 s[1] = {3}; t8383->DO_SetSafeValues_W(0, 1, s); }, 4008, {}},
        {"safe status 2", [&] { t8385->GetSafeStatus(); }, 4009, {"01 03 75 66 00 01"}},
        {"AI range 3", [&] { t8375->AI_GetRanges(0, 1, w); }, 4008, {"01 03 02 C0 00 01"}},
        {"AO range 2 sent", [&] { u16 r[1] = {2}; t8378->AO_SetRanges(0, 1, r); }, 4008, {}},
        {"raw AO words are not bounded", [&] { u16 r[2] = {0xFFFF, 0}; t8378->AO_WriteRaws(2, 2, r); }, 0,
         {"01 10 04 A2 00 02 04 FF FF 00 00"}},
        {"safe status cleared", [&] { t8378->ClearSafeStatus(); }, 0, {"01 06 75 66 00 00"}},
    };
    for (const Case& c : cases) {
        // This discards the previous case's frames.
        Take();
        EXPECT_EQ(Code(c.call), c.want) << c.what;
        EXPECT_EQ(Take(), c.sent) << c.what;
    }

    // A getter that fails its test has filled the array.
    banks().set_holdings(0x200, {1, 2, 0});
    u16 modes[3] = {};
    EXPECT_EQ(Code([&] { t8383->DO_GetModes(0, 3, modes); }), 4009);
    EXPECT_EQ((std::vector<u16>(modes, modes + 3)), (std::vector<u16>{1, 2, 0}));
    banks().set_holding(0x7566, 1);
    int status = -1;
    ASSERT_OK(status = t8385->GetSafeStatus());
    EXPECT_EQ(status, 1);
}

TEST_F(T8KOps, EncodingsOnTheWire) {
    auto t8383 = Make<CT8383>(), t8387 = Make<CT8387>(), t8375 = Make<CT8375>();
    // Low word first: 0x5678 and 0x1234 make 0x12345678.
    banks().set_inputs(0x22, {0x5678, 0x1234});
    u32 counts[1] = {};
    ASSERT_OK(t8383->Cnt_Reads(1, 1, counts));
    EXPECT_EQ(counts[0], 0x12345678u);

    Take();
    u32 out[2] = {0x12345678, 0x00000001};
    ASSERT_OK(t8383->Pulse_SetOutputCounts(1, 2, out));
    // Each u32 goes out low word first at 0x160 + 2 × channel, so channels 1 and 2 are four
    // registers from 0x162.
    EXPECT_EQ(Take(), (Frames{"01 10 01 62 00 04 08 56 78 12 34 00 01 00 00"}));
    u32 back[2] = {};
    ASSERT_OK(t8383->Pulse_GetOutputCounts(1, 2, back));
    EXPECT_EQ(back[1], 1u);
    EXPECT_EQ(back[0], 0x12345678u);

    // Floats take two words each, low word first, from 0x320 + 2: 0x41200000 is 10.0 and
    // 0xC0A00000 is -5.0.
    banks().set_inputs(0x322, {0x0000, 0x4120, 0x0000, 0xC0A0});
    double ai[2] = {};
    ASSERT_OK(t8375->AI_Reads(1, 2, ai));
    EXPECT_EQ(ai[0], 10.0);
    EXPECT_EQ(ai[1], -5.0);

    Take();
    banks().set_coil(0x143, true);
    ASSERT_OK(t8383->DO_Writes(2, 3, 0x5));
    auto log = line.sim->log();
    // Mask 0x5 for channels 2 to 4 is FC 15 at 0x142 for three coils with data 0x05, which clears
    // coil 0x143 that was set.
    EXPECT_EQ(zvsim::Hex(log.at(0).bytes), "01 0F 01 42 00 03 01 05 36 8A");
    EXPECT_TRUE(banks().coil(0x142) && !banks().coil(0x143) && banks().coil(0x144));
    u32 mask = 0;
    ASSERT_OK(mask = t8383->DO_Reads(2, 3));
    EXPECT_EQ(mask, 0x5u);

    Take();
    ASSERT_OK(t8387->RLY_ResetCnts(1, 2));
    // Relays 1 and 2 reset with FC 15 at 0x1E1 and bits 0x03, so coil 0x1E0 stays off.
    EXPECT_EQ(Take(), (Frames{"01 0F 01 E1 00 02 01 03"}));
    EXPECT_TRUE(banks().coil(0x1E1) && banks().coil(0x1E2) && !banks().coil(0x1E0));
    ASSERT_OK(t8383->Cnt_ClearOverflows(0, 3));
    // Clearing overflows writes zeros to the three coils at 0x40.
    EXPECT_EQ(Take(), (Frames{"01 0F 00 40 00 03 01 00"}));

    // Count 0: one single write of channel start; no words of their own, nothing.
    ASSERT_OK(t8383->DO_Writes(1, 0, 0x1));
    ASSERT_OK(t8383->Cnt_Clears(2, 0));
    u32 none[1] = {7};
    ASSERT_OK(t8383->Pulse_SetOutputCounts(0, 0, none));
    // DO_Writes sends FF00 for channel 1 alone, Cnt_Clears writes coil 0x20 + 2, and
    // Pulse_SetOutputCounts sends nothing.
    EXPECT_EQ(Take(), (Frames{"01 05 01 41 FF 00", "01 05 00 22 FF 00"}));
}

TEST_F(T8KOps, AnalogOutputConversions) {
    auto ao = Make<CT8378>();
    banks().set_holdings(0x500, {1, 1, 0, 0});  // channels 0-1: 4-20 mA, 2-3: 0-10 V
    double v[2] = {12.0, 20.0};
    ASSERT_OK(ao->AO_Writes(0, 2, v));
    // On 4-20 mA, raw = value / 20 × 65535: 12 mA is 0.6 × 65535 = 39321, and 4 mA is 13107.
    EXPECT_EQ(banks().holding(0x4A0), 39321);
    EXPECT_EQ(banks().holding(0x4A1), 65535);
    double back[2] = {};
    ASSERT_OK(ao->AO_Reads(0, 2, back));
    EXPECT_NEAR(back[0], 12.0, 1e-9);

    const double inf = std::numeric_limits<double>::infinity();
    struct Case { u8 ch; double value; int want; int raw; };
    // On 0-10 V, raw = value / 10 × 4095 truncated, so 5 V is 2047; out-of-range values, NaN and
    // infinities give 4008 and leave 0x7777.
    const Case cases[] = {
        {0, 3.9, 4008, -1},  {0, 20.5, 4008, -1}, {0, 4.0, 0, 13107},
        {2, 10.0, 0, 4095},  {2, 5.0, 0, 2047},   {2, 0.0, 0, 0},
        {2, 10.01, 4008, -1}, {2, -1.0, 4008, -1}, {2, std::nan(""), 4008, -1},
        {2, -inf, 4008, -1}, {0, inf, 4008, -1},  {0, std::nan(""), 4008, -1},
    };
    for (const Case& c : cases) {
        banks().set_holding(u16(0x4A0 + c.ch), 0x7777);
        Take();
        double one[1] = {c.value};
        EXPECT_EQ(Code([&] { ao->AO_Writes(c.ch, 1, one); }), c.want) << c.value;
        EXPECT_EQ(banks().holding(u16(0x4A0 + c.ch)), c.raw < 0 ? 0x7777 : c.raw) << c.value;
        if (c.want != 0) {
            // A refused value still costs the range read, but no write.
            EXPECT_EQ(Take().size(), 1u) << "only the range read: " << c.value;
        }
    }

    // One bad channel writes nothing; count 0 reads and writes nothing.
    double pair[2] = {5.0, 11.0};
    Take();
    EXPECT_EQ(Code([&] { ao->AO_SetSafeValues(2, 2, pair); }), 4008);
    // 11 V on channel 3 fails after the two-channel range read at 0x502, so channel 2's 5 V is not
    // written either.
    EXPECT_EQ(Take(), (Frames{"01 03 05 02 00 02"}));
    ASSERT_OK(ao->AO_SetPowerOnValues(1, 0, pair));
    // Count 0 sends nothing, not even the range read.
    EXPECT_TRUE(Take().empty());

    // A raw word above the range: the value is stored, then 4009.
    banks().set_holdings(0x4C2, {4095, 4096});
    double got[2] = {};
    EXPECT_EQ(Code([&] { ao->AO_GetPowerOnValues(2, 2, got); }), 4009);
    EXPECT_EQ(got[0], 10.0);
    // Raw 4096 at power-on base 0x4C0 + 3 is stored as 4096 / 4095 × 10 ≈ 10.0024 before the 4009.
    EXPECT_NEAR(got[1], 10.0024, 1e-4);

    // A range code outside 0-1 ends the operation before any value.
    banks().set_holding(0x503, 2);
    Take();
    EXPECT_EQ(Code([&] { ao->AO_GetSafeValues(3, 1, got); }), 4009);
    // Range code 2 on channel 3 stops the call after the range read, before any value is read.
    EXPECT_EQ(Take(), (Frames{"01 03 05 03 00 01"}));
}

TEST_F(T8KOps, PulseWidths) {
    auto t8387 = Make<CT8387>();
    u16 first[2] = {5, 6}, second[2] = {7, 0};
    // A second width of 0 on channel 1 is refused before any frame is sent.
    EXPECT_EQ(Code([&] { t8387->Pulse_SetSignalWidths(0, 2, first, second); }), 4008);
    EXPECT_TRUE(Take().empty());

    // A failed second write keeps the first.
    second[1] = 8;
    // Exception 4 on the write to 0x1C0 gives 1004, after the first widths at 0x1A0 were already
    // written.
    line.sim->AddFault(SerialRule::Make(SerialRule::kException).Address(0x1C0).Param(4));
    EXPECT_EQ(Code([&] { t8387->Pulse_SetSignalWidths(0, 2, first, second); }), 1004);
    EXPECT_EQ(banks().holdings(0x1A0, 2), (std::vector<u16>{5, 6}));
    EXPECT_EQ(banks().holdings(0x1C0, 2), (std::vector<u16>{0, 0}));

    // Both arrays are filled before the pairs are tested.
    banks().set_holdings(0x1A1, {0, 3});
    banks().set_holdings(0x1C1, {4, 9});
    u16 a[2] = {}, b[2] = {};
    EXPECT_EQ(Code([&] { t8387->Pulse_GetSignalWidths(1, 2, a, b); }), 4009);
    EXPECT_EQ(a[1], 3);
    EXPECT_EQ(b[1], 9);
}

}  // namespace
