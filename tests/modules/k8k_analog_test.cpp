// K8K analog inputs and outputs on the module objects against the
// simulator: raw words, range codes, module floats, and engineering values
// with the module's scaling.
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "k8k_link.h"

namespace {

using Strings = std::vector<std::string>;
using k8ktest::Block;
using k8ktest::Order;
using k8ktest::Preset;
using k8ktest::Table;

// Blocks of the K8378 (outputs) and the K8349J (inputs).
const Block kAORange{Table::kHolding, 0x0414, Order::kWord};
// Each Block names a table, a base address and a word order for Preset; holding reads show up as
// function 0x67 and input reads as 0x68.
const Block kAOMode{Table::kHolding, 0x0420, Order::kWord};
const Block kAOSafe{Table::kHolding, 0x0410, Order::kWord};
const Block kAOEngLow{Table::kHolding, 0x0500, Order::kParam};
const Block kAOEngHigh{Table::kHolding, 0x0508, Order::kParam};
const Block kAOLow{Table::kHolding, 0x0510, Order::kParam};
const Block kAOHigh{Table::kHolding, 0x0518, Order::kParam};
// Range codes and mode words both start at 0x1200; only the table tells them apart (0x68 against
// 0x67).
const Block kAIRange{Table::kInput, 0x1200, Order::kWord};
const Block kAIMode{Table::kHolding, 0x1200, Order::kWord};
const Block kAIMax{Table::kInput, 0x1220, Order::kWord};
const Block kAIEngLow{Table::kHolding, 0x1210, Order::kParam};
const Block kAIEngHigh{Table::kHolding, 0x1230, Order::kParam};
const Block kAILow{Table::kHolding, 0x1250, Order::kParam};
const Block kAIHigh{Table::kHolding, 0x1270, Order::kParam};

// NaN and the infinities are given as output values that must be refused.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

class K8KAnalog : public K8KLink {
protected:
    K8KAnalog() : K8KLink("127.0.11.2") {}
    // A linear map of the engineering span [el, eh] onto [sl, sh] for
    // channel ch.
    void Map(const Block (&b)[4], u8 ch, double el, double eh, double sl, double sh) {
        // The order of the four presets matches the order of the aoMap and aiMap arrays:
        // engineering low, engineering high, scaled low, scaled high.
        Preset(banks(), b[0], ch, el);
        Preset(banks(), b[1], ch, eh);
        Preset(banks(), b[2], ch, sl);
        Preset(banks(), b[3], ch, sh);
    }
    const Block aoMap[4] = {kAOEngLow, kAOEngHigh, kAOLow, kAOHigh};
    const Block aiMap[4] = {kAIEngLow, kAIEngHigh, kAILow, kAIHigh};
};

// Engineering values to output raw words: the range codes, the spans,
// non-finite values and scaled channels.
TEST_F(K8KAnalog, OutputValuesToRawWords) {
    auto m = Make<CK8378>();
    // Every AO_Writes case starts with these two reads, range code and then mode.
    const std::string ranges = "01 67 04 14 00 01", modes = "01 67 04 20 00 01";
    struct Case {
        const char* what;
        u16 range, mode;
        double value;
        int code;
        const char* write;  // null: nothing written
    };
    // Spans are 0..10 for range 0, 4..20 for range 1 and 0..20 for range 2, mapped onto 0..4095,
    // so 12.0 on range 1 gives (12 - 4) / 16 × 4095 = 2047 (0x07FF), and a scaled 100 maps back to
    // 20 (0x0FFF).
    const Case cases[] = {
        {"range 0: 5.0", 0, 0, 5.0, 0, "01 6A 04 00 07 FF"},
        {"range 2: 20.0", 2, 0, 20.0, 0, "01 6A 04 00 0F FF"},
        {"range 1: 12.0", 1, 0, 12.0, 0, "01 6A 04 00 07 FF"},
        {"range 1: 4.0", 1, 0, 4.0, 0, "01 6A 04 00 00 00"},
        {"below the span", 0, 0, -0.5, 4008, nullptr},
        {"above the span", 0, 0, 10.5, 4008, nullptr},
        {"NaN", 0, 0, kNaN, 4008, nullptr},
        {"+inf", 2, 0, kInf, 4008, nullptr},
        {"-inf", 2, 0, -kInf, 4008, nullptr},
        {"scaled 0..100 to 0..20: 100", 2, 1, 100.0, 0, "01 6A 04 00 0F FF"},
        {"equal scaled ends", 2, 1, 50.0, 4008, nullptr},
    };
    for (const Case& c : cases) {
        Preset(banks(), kAORange, 0, c.range);
        Preset(banks(), kAOMode, 0, c.mode);
        // Only the equal-ends case gets scaled ends 50 and 50; every other case maps 0..20 onto
        // 0..100.
        if (std::string(c.what) == "equal scaled ends")
            Map(aoMap, 0, 0, 20, 50, 50);
        else
            Map(aoMap, 0, 0, 20, 0, 100);
        // A marker at 0x0400 shows whether a refused case wrote anything.
        banks().set_holding(0x0400, 0xAAAA);
        double v[1] = {c.value};
        int code = -1;
        Strings sent = Run([&] { m->AO_Writes(0, 1, v); }, &code);
        EXPECT_EQ(code, c.code) << c.what;
        Strings want = {ranges, modes};
        // A nonzero mode adds the four two-register parameter reads before the write.
        if (c.mode != 0)
            for (const char* p : {"05 00", "05 08", "05 10", "05 18"}) want.push_back("01 67 " + std::string(p) + " 00 02");
        if (c.write) want.push_back(c.write);
        EXPECT_EQ(sent, want) << c.what;
        if (!c.write) {
            EXPECT_EQ(banks().holding(0x0400), 0xAAAA) << c.what;
        }
        // The caller's array is left alone.
        EXPECT_TRUE(v[0] == c.value || (std::isnan(v[0]) && std::isnan(c.value))) << c.what;
    }
}

TEST_F(K8KAnalog, OutputRefusals) {
    auto m = Make<CK8378>();
    double v[2] = {1.0, 1.0};
    u16 range3 = 3, raw4096 = 4096;
    int code = -1;
    // No channel: nothing read, nothing written.
    EXPECT_EQ(Run([&] { m->AO_Writes(0, 0, v); }, &code), Strings{});
    // Zero channels is not an error: code 0.
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Run([&] { m->AO_SetSafeValues(2, 0, v); }, &code), Strings{});
    // Range code 3 and raw 4096, one past the 12-bit maximum, are both refused with 4008 before
    // any request.
    EXPECT_EQ(Run([&] { m->AO_SetRanges(0, 1, &range3); }, &code), Strings{});
    EXPECT_EQ(code, 4008);
    EXPECT_EQ(Run([&] { m->AO_WriteRaws(0, 1, &raw4096); }, &code), Strings{});
    EXPECT_EQ(code, 4008);
    // Start 3 with two channels is refused with 4004 before any request.
    EXPECT_EQ(Run([&] { m->AO_Writes(3, 2, v); }, &code), Strings{});
    EXPECT_EQ(code, 4004);
    // A range code 3 read back.
    Preset(banks(), kAORange, 0, 3);
    // Range 3 is caught only once it has been read, giving 4009 after the single range read.
    EXPECT_EQ(Run([&] { m->AO_Writes(0, 1, v); }, &code), Strings{"01 67 04 14 00 01"});
    EXPECT_EQ(code, 4009);
    // A failing parameter read: its code, nothing written.
    Preset(banks(), kAORange, 0, 0);
    Preset(banks(), kAOMode, 0, 1);
    dev.AddFault(zvsim::Rule::Make(zvsim::Rule::kException).Fc(103).Address(0x0508).Param(2));
    // Range, mode, 0x0500 and the failing 0x0508 read make four requests; the code is 1002 and
    // nothing is written.
    EXPECT_EQ(Run([&] { m->AO_Writes(0, 1, v); }, &code).size(), 4u);
    EXPECT_EQ(code, 1002);
    // Analog inputs are not on this model.
    EXPECT_EQ(Run([&] { m->AI_Reads(0, 1, v); }, &code), Strings{});
    EXPECT_EQ(code, 4007);
}

// Output raw words read back as engineering values.
TEST_F(K8KAnalog, OutputValuesReadBack) {
    auto m = Make<CK8378>();
    struct Case {
        const char* what;
        u16 range, mode, raw;
        double el, eh, sl, sh;
        int code;
        double want;
    };
    // In the negative case, raw 0 maps to 0 on 0..20 and then onto -3 on -3..97, which is clamped
    // to 0; in the range 3 case the -1.0 start value stays.
    const Case cases[] = {
        {"range 2, raw 4095", 2, 0, 4095, 0, 0, 0, 0, 0, 20.0},
        {"range 0, raw 4095", 0, 0, 4095, 0, 0, 0, 0, 0, 10.0},
        {"range 1, raw 0", 1, 0, 0, 0, 0, 0, 0, 0, 4.0},
        {"map 0..20 to 0..100", 2, 1, 4095, 0, 20, 0, 100, 0, 100.0},
        {"a negative result is 0", 2, 1, 0, 0, 20, -3, 97, 0, 0.0},
        {"equal engineering ends: unscaled value kept", 2, 1, 4095, 5, 5, 0, 100, 4009, 20.0},
        {"range 3 read back", 3, 0, 0, 0, 0, 0, 0, 4009, -1.0},
    };
    for (const Case& c : cases) {
        Preset(banks(), kAORange, 0, c.range);
        Preset(banks(), kAOMode, 0, c.mode);
        Preset(banks(), kAOSafe, 0, c.raw);
        Map(aoMap, 0, c.el, c.eh, c.sl, c.sh);
        double v[1] = {-1.0};
        int code = -1;
        Strings sent = Run([&] { m->AO_GetSafeValues(0, 1, v); }, &code);
        EXPECT_EQ(code, c.code) << c.what;
        EXPECT_DOUBLE_EQ(v[0], c.want) << c.what;
        if (c.code == 0) {
            // An unscaled read takes range, mode and raw word (3 requests); a scaled read adds the
            // four parameter reads (7).
            EXPECT_EQ(sent.size(), c.mode ? 7u : 3u) << c.what;
        }
    }
}

// Input maxima: range codes, scaling modes, and the requests they take.
TEST_F(K8KAnalog, InputMaximaConvertedAndScaled) {
    auto m = Make<CK8349J>();
    struct Case {
        const char* what;
        u16 range, mode, raw;
        int code;
        double want;
    };
    // Input raw words span 0..65535, so 65535 on range 2 is 20, and mode 2 gives 20 × 2.5 - 1 =
    // 49; range 3 returns raw 100 as 100.0 with 4009.
    const Case cases[] = {
        {"range 1, raw 0", 1, 0, 0, 0, 4.0},
        {"range 1, raw 65535", 1, 0, 65535, 0, 20.0},
        {"range 0, raw 65535", 0, 0, 65535, 0, 10.0},
        {"range 4 as range 2", 4, 0, 65535, 0, 20.0},
        {"range 2, slope 2.5, offset -1", 2, 2, 65535, 0, 49.0},
        {"range 3 has no span", 3, 0, 100, 4009, 100.0},
    };
    // Slope 2.5 and offset -1.0, each stored × 1000 low word first.
    banks().set_holdings(0x1290, {0x09C4, 0x0000});
    // 0xFFFFFC18, taken as signed, is -1000, giving -1.0.
    banks().set_holdings(0x12A0, {0xFC18, 0xFFFF});
    for (const Case& c : cases) {
        Preset(banks(), kAIRange, 0, c.range);
        Preset(banks(), kAIMode, 0, c.mode);
        Preset(banks(), kAIMax, 0, c.raw);
        double v[1] = {};
        int code = -1;
        Strings sent = Run([&] { m->AI_ReadMaxs(0, 1, v); }, &code);
        EXPECT_EQ(code, c.code) << c.what;
        EXPECT_DOUBLE_EQ(v[0], c.want) << c.what;
        if (c.mode == 2) {
            // In mode 2, range, mode and maximum are read first, then all six parameter blocks,
            // the linear map's four included.
            const Strings want = {"01 68 12 00 00 01", "01 67 12 00 00 01", "01 68 12 20 00 01",
                                  "01 67 12 10 00 02", "01 67 12 30 00 02", "01 67 12 50 00 02",
                                  "01 67 12 70 00 02", "01 67 12 90 00 02", "01 67 12 A0 00 02"};
            EXPECT_EQ(sent, want) << c.what;
        }
    }
    // Mode 1 with equal engineering ends: 4009, the unscaled value kept.
    Preset(banks(), kAIRange, 0, 2);
    Preset(banks(), kAIMode, 0, 1);
    Preset(banks(), kAIMax, 0, 65535);
    // Engineering ends 3 and 3 leave no span to map, so 4009 comes back with the unscaled 20.0.
    Map(aiMap, 0, 3, 3, 0, 100);
    double v[1] = {};
    EXPECT_EQ(CodeOf([&] { m->AI_ReadMaxs(0, 1, v); }), 4009);
    EXPECT_DOUBLE_EQ(v[0], 20.0);
    // A linear map on channel 1, channel 0 unscaled; parameters read once.
    Preset(banks(), kAIRange, 1, 2);
    Preset(banks(), kAIMode, 0, 0);
    Preset(banks(), kAIMode, 1, 1);
    Preset(banks(), kAIMax, 1, 65535);
    Map(aiMap, 1, 0, 20, 100, 200);
    double two[2] = {};
    int code = -1;
    // Nine requests, the same count as the mode 2 sequence, so the shared parameters are read once
    // for both channels; channel 1 maps 20 on 0..20 onto 200 on 100..200.
    EXPECT_EQ(Run([&] { m->AI_ReadMaxs(0, 2, two); }, &code).size(), 9u);
    EXPECT_EQ(code, 0);
    EXPECT_DOUBLE_EQ(two[0], 20.0);
    EXPECT_DOUBLE_EQ(two[1], 200.0);
}

// Models that read the firmware revision for every channel's range code.
TEST_F(K8KAnalog, InputRangeCodesByFirmware) {
    struct Case {
        const char* what;
        std::function<std::unique_ptr<CModule8K>()> make;
        u16 rev0, code;
        int want;
    };
    const Case cases[] = {
        {"K8348 1.x: code 1", [&] { return Make<CK8348>(); }, 0x0102, 1, 0},
        {"K8348 1.x: code 0", [&] { return Make<CK8348>(); }, 0x0102, 0, 4008},
        {"K8348 1.x: code 2", [&] { return Make<CK8348>(); }, 0x0102, 2, 4008},
        {"K8348 2.x: code 3", [&] { return Make<CK8348>(); }, 0x0200, 3, 0},
        {"K8348 2.x: code 4", [&] { return Make<CK8348>(); }, 0x0200, 4, 4008},
        {"K8375 1.9: code 3", [&] { return Make<CK8375>(); }, 0x0109, 3, 4008},
        {"K8375 1.9: code 2", [&] { return Make<CK8375>(); }, 0x0109, 2, 0},
        {"K8373 0.x: code 3", [&] { return Make<CK8373>(); }, 0x0010, 3, 4008},
        {"K8373 1.10: code 4", [&] { return Make<CK8373>(); }, 0x010A, 4, 0},
        {"K8375 2.0: code 4", [&] { return Make<CK8375>(); }, 0x0200, 4, 0},
        {"K8375 2.0: code 5", [&] { return Make<CK8375>(); }, 0x0200, 5, 4008},
        {"K8349J: no check", [&] { return Make<CK8349J>(); }, 0x0102, 9, 0},
    };
    for (const Case& c : cases) {
        auto m = c.make();
        // The revision word is at input 0x802B; range codes are at 0x1000 on the K8375 and at
        // 0x1200 on the others.
        banks().set_input(0x802B, c.rev0);
        banks().set_input(m->GetModuleType() == 0x8375 ? 0x1000 : 0x1200, c.code);
        u16 w[1] = {};
        EXPECT_EQ(CodeOf([&] { m->AI_GetRanges(0, 1, w); }), c.want) << c.what;
        // The code read back is stored even when it is refused with 4008.
        EXPECT_EQ(w[0], c.code) << c.what;
    }
    // Two channels on the K8375: range codes, two revision reads, modes, raw words.
    auto m = Make<CK8375>();
    double v[2];
    int code = -1;
    // The revision is read once per channel, so two channels send it twice, with raw words at
    // 0x1010.
    const Strings want = {"01 68 10 00 00 02", "01 68 80 2B 00 02", "01 68 80 2B 00 02", "01 67 10 00 00 02",
                          "01 68 10 10 00 02"};
    banks().set_inputs(0x1000, {1, 1});
    EXPECT_EQ(Run([&] { m->AI_ReadMaxs(0, 2, v); }, &code), want);
    EXPECT_EQ(code, 0);
}

// Module floats, low half first, unscaled even on a scaled channel.
TEST_F(K8KAnalog, ModuleFloats) {
    auto m = Make<CK8349J>();
    // Low half first, 0x0000 then 0x4120 is the IEEE float 0x41200000, or 10.0.
    banks().set_inputs(0x0210, {0x0000, 0x4120});
    Preset(banks(), {Table::kInput, 0x0210, Order::kFloat}, 1, -2.5);
    Preset(banks(), kAIMode, 0, 1);
    double v[2] = {};
    int code = -1;
    // A single four-register read returns both floats, with no range or mode read, even though
    // channel 0 has mode 1.
    EXPECT_EQ(Run([&] { m->AI_Reads(0, 2, v); }, &code), Strings{"01 68 02 10 00 04"});
    EXPECT_EQ(v[0], 10.0);
    EXPECT_EQ(v[1], -2.5);
    auto ao = Make<CK8378>();
    // AO_Reads for channel 2 reads input 0x0004, two registers per channel; 0x3FC00000 is 1.5.
    banks().set_inputs(0x0004, {0x0000, 0x3FC0});
    EXPECT_EQ(Run([&] { ao->AO_Reads(2, 1, v); }, &code), Strings{"01 68 00 04 00 02"});
    EXPECT_EQ(v[0], 1.5);
}

}  // namespace
