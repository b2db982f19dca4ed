// K8K thermocouple and RTD inputs on the module objects against the
// simulator: sensor types, units, readings and their conversion.
#include <functional>
#include <memory>

#include "k8k_link.h"

namespace {

using Strings = std::vector<std::string>;

// The fixture only fixes the simulator address; Make, Run, CodeOf, Sent and banks() all come from
// K8KLink, and every test here builds its module objects through Make.
class K8KTemperature : public K8KLink {
protected:
    K8KTemperature() : K8KLink("127.0.11.3") {}
};

// Sensor types first, then the two-register values, by the type's factor.
TEST_F(K8KTemperature, ThermocoupleReadings) {
    auto m = Make<CK8343>();
    // The thermocouple value block holds two input registers per channel from 0x0800, high word
    // first, so Preset for channel 1 puts c.raw at 0x0802, the address the second expected request
    // reads.
    const k8ktest::Block value{k8ktest::Table::kInput, 0x0800, k8ktest::Order::kHighFirst};
    struct Case {
        u16 type;
        u32 raw;
        double want;
    };
    // With raw 0x0FA0 (4000), type 0 expects 400.0 and type 9 expects 0.4, so the same raw gives a
    // different value by type; the 0x7FFFFFFF and 0x80000000 rows probe both ends of the 32-bit
    // range.
    const Case cases[] = {
        {0, 0x00000FA0, 400.0},      {9, 0x00000FA0, 0.4},       {0, 0xFFFFFFF5, -1.0},
        {8, 0xFFFFFFF5, -0.001},     {0, 0x7FFFFFFF, 2147483647.0}, {10, 0x7FFFFFFF, 2147483647.0},
        {0, 0x80000000, -214748364.7},
    };
    for (const Case& c : cases) {
        // Channel 1's sensor type sits at holding 0x1811. TC_Reads reads it before the value, as
        // the first expected request shows.
        banks().set_holding(0x1811, c.type);
        k8ktest::Preset(banks(), value, 1, c.raw);
        double v[1] = {};
        // The code starts at -1, so a Run that never reports a code fails the check against 0.
        int code = -1;
        // 0x67 is the private holding read and 0x68 the private input read, the same codes the
        // wire tests expect from ReadRegs.
        EXPECT_EQ(Run([&] { m->TC_Reads(1, 1, v); }, &code), (Strings{"01 67 18 11 00 01", "01 68 08 02 00 02"}));
        EXPECT_EQ(code, 0);
        EXPECT_NEAR(v[0], c.want, 1e-6) << c.type << " " << std::hex << c.raw;
    }
    // A sensor type 11 read back: no value request.
    banks().set_holding(0x1811, 11);
    double v[1];
    int code = -1;
    // For type 11, TC_ReadMaxs stops after the type request and returns 4009 without asking for
    // the maxima.
    EXPECT_EQ(Run([&] { m->TC_ReadMaxs(1, 1, v); }, &code), Strings{"01 67 18 11 00 01"});
    EXPECT_EQ(code, 4009);
    u32 raw[2] = {};
    // TC_ReadMaxRaws sends no type request. It reads channel 0's two raw registers at 0x1820 and
    // returns them unconverted.
    k8ktest::Preset(banks(), {k8ktest::Table::kInput, 0x1820, k8ktest::Order::kHighFirst}, 0, 0x12345678);
    EXPECT_EQ(Run([&] { m->TC_ReadMaxRaws(0, 1, raw); }, &code), Strings{"01 68 18 20 00 02"});
    EXPECT_EQ(raw[0], 0x12345678u);
}

TEST_F(K8KTemperature, ThermocoupleTypesAndUnits) {
    auto m = Make<CK8343>();
    // This is the type request every case expects: one private holding read at 0x1810, channel 0's
    // type.
    const std::string types = "01 67 18 10 00 01";
    struct Case {
        const char* what;
        u16 type, unit;
        int code;
    };
    // Whether a unit is accepted depends on the type read back. Type 3 takes unit 1 but not 2,
    // type 8 takes 2, type 9 refuses 0, and unit 3 and type 11 always fail.
    const Case cases[] = {
        {"unit 0 on type 9", 9, 0, 4009}, {"unit 2 on type 3", 3, 2, 4009}, {"unit 1 on type 3", 3, 1, 0},
        {"unit 2 on type 8", 8, 2, 0},    {"unit 3", 3, 3, 4009},           {"type 11", 11, 0, 4009},
    };
    // Count 0 writes channel 0 alone, so it reads and checks that channel's
    // type as count 1 does.
    for (u8 count : {1, 0})
        for (const Case& c : cases) {
            banks().set_holding(0x1810, c.type);
            // 0xAAAA is preloaded at channel 0's unit register so the check after the call can see
            // that a refused unit leaves it untouched.
            banks().set_holding(0x1800, 0xAAAA);
            u16 unit = c.unit;
            int code = -1;
            Strings sent = Run([&] { m->TC_SetEngUnits(0, count, &unit); }, &code);
            EXPECT_EQ(code, c.code) << c.what << " count " << int(count);
            Strings want = {types};
            // The unit goes out as a private single write (0x6A) to 0x1800. Building the text with
            // one digit after "0" holds only for units 0 to 9.
            if (c.code == 0) want.push_back("01 6A 18 00 00 0" + std::to_string(c.unit));
            EXPECT_EQ(sent, want) << c.what << " count " << int(count);
            EXPECT_EQ(banks().holding(0x1800), c.code == 0 ? c.unit : 0xAAAA) << c.what;
        }
    u16 type11[2] = {10, 11};
    int code = -1;
    // The second type, 11, fails before anything is sent, so no type of the block is written.
    EXPECT_EQ(Run([&] { m->TC_SetSensorTypes(0, 2, type11); }, &code), Strings{});
    EXPECT_EQ(code, 4009);
    // Resetting eight channels from 0 is one private multiple-coil write (0x73) at 0x1810 with
    // data byte FF.
    EXPECT_EQ(Run([&] { m->TC_ResetMaxs(0, 8); }, &code), Strings{"01 73 18 10 00 08 01 FF"});
    // Nine channels from 0 are refused with 4004 before any request.
    EXPECT_EQ(Run([&] { m->TC_ResetMins(0, 9); }, &code), Strings{});
    EXPECT_EQ(code, 4004);
}

TEST_F(K8KTemperature, RtdReadings) {
    auto m = Make<CK8345>();
    // RTD values are one signed input register per channel from 0x0600. 0x00FA (250) expects 25.0
    // and 0xFF9C (-100) expects -10.0, while 0x7FFF is expected unscaled as 32767.0.
    banks().set_inputs(0x0600, {0x00FA, 0xFF9C, 0x7FFF});
    double v[3] = {};
    int code = -1;
    EXPECT_EQ(Run([&] { m->RTD_Reads(0, 3, v); }, &code), Strings{"01 68 06 00 00 03"});
    EXPECT_DOUBLE_EQ(v[0], 25.0);
    EXPECT_DOUBLE_EQ(v[1], -10.0);
    EXPECT_DOUBLE_EQ(v[2], 32767.0);
}

// Sensor types and units by model, with the K8348's firmware rule.
TEST_F(K8KTemperature, RtdTypesAndUnitsByModel) {
    auto k8348 = Make<CK8348>();
    auto k8345 = Make<CK8345>();
    auto k8349 = Make<CK8349J>();
    u16 types[4] = {1, 1, 1, 1};
    u16 type18 = 18, type17 = 17;
    int code = -1;
    // On the K8348, four channels from 0 fail the range check (4004). Three pass it and are still
    // refused with 4007. Neither call sends anything.
    EXPECT_EQ(Run([&] { k8348->RTD_SetSensorTypes(0, 4, types); }, &code), Strings{});
    EXPECT_EQ(code, 4004);
    EXPECT_EQ(Run([&] { k8348->RTD_SetSensorTypes(0, 3, types); }, &code), Strings{});
    EXPECT_EQ(code, 4007);
    EXPECT_EQ(Run([&] { k8345->RTD_SetSensorTypes(5, 1, &type18); }, &code), Strings{});
    EXPECT_EQ(code, 4009);
    // Channel 5's type register is 0x160C + 5 = 0x1611, and the value 17 goes out as 0x0011.
    EXPECT_EQ(Run([&] { k8345->RTD_SetSensorTypes(5, 1, &type17); }, &code), Strings{"01 6A 16 11 00 11"});
    EXPECT_EQ(code, 0);

    struct Case {
        const char* what;
        CModule8K* m;
        u16 rev0, type;
        int code;
        size_t requests;
    };
    const Case cases[] = {
        {"K8348 1.x: type 1", k8348.get(), 0x0102, 1, 0, 3},
        {"K8348 1.x: type 4", k8348.get(), 0x0102, 4, 4009, 3},
        {"K8348 2.x: type 4", k8348.get(), 0x0200, 4, 0, 3},
        {"K8348 2.x: type 2", k8348.get(), 0x0200, 2, 4009, 3},
        {"K8345: type 17", k8345.get(), 0x0102, 17, 0, 1},
        {"K8345: type 18", k8345.get(), 0x0102, 18, 4009, 1},
    };
    for (const Case& c : cases) {
        banks().set_input(0x802B, c.rev0);
        // Channel 0 holds type 1 and channel 1 holds the case's type. Only channel 1 decides the
        // code.
        banks().set_holdings(0x160C, {1, c.type});
        u16 w[2] = {};
        // Per the next check, w[1] holds the type even when the call returns 4009.
        Strings sent = Run([&] { c.m->RTD_GetSensorTypes(0, 2, w); }, &code);
        EXPECT_EQ(code, c.code) << c.what;
        EXPECT_EQ(sent.size(), c.requests) << c.what;  // one revision read per channel on the K8348
        EXPECT_EQ(w[1], c.type) << c.what;
    }

    u16 units[1];
    // The K8349J reads units from 0x1700. The K8348 and K8345 read from 0x1600, where unit 2 is
    // refused by the K8348 but accepted by the K8345, and 3 is refused by the K8345.
    banks().set_holding(0x1700, 7);
    EXPECT_EQ(CodeOf([&] { k8349->RTD_GetEngUnits(0, 1, units); }), 0);
    EXPECT_EQ(units[0], 7);
    banks().set_holding(0x1600, 2);
    EXPECT_EQ(CodeOf([&] { k8348->RTD_GetEngUnits(0, 1, units); }), 4009);
    EXPECT_EQ(CodeOf([&] { k8345->RTD_GetEngUnits(0, 1, units); }), 0);
    banks().set_holding(0x1600, 3);
    EXPECT_EQ(CodeOf([&] { k8345->RTD_GetEngUnits(0, 1, units); }), 4009);
    u16 unit2 = 2;
    EXPECT_EQ(CodeOf([&] { k8348->RTD_SetEngUnits(0, 1, &unit2); }), 4009);
    EXPECT_EQ(CodeOf([&] { k8345->RTD_SetEngUnits(0, 1, &unit2); }), 0);
}

// No class has RTD combination channels.
TEST_F(K8KTemperature, CombinationChannelsOnNoClass) {
    std::vector<std::unique_ptr<CModule8K>> all;
    all.push_back(Make<CK8385>());
    all.push_back(Make<CK8388>());
    all.push_back(Make<CK8383>());
    all.push_back(Make<CK8387>());
    all.push_back(Make<CK8375>());
    all.push_back(Make<CK8378>());
    all.push_back(Make<CK8373>());
    all.push_back(Make<CK8345>());
    all.push_back(Make<CK8343>());
    all.push_back(Make<CK8348>());
    all.push_back(Make<CK8348J>());
    all.push_back(Make<CK8349J>());
    all.push_back(Make<CK8085>());
    all.push_back(Make<CK8083>());
    u8 list[2] = {0, 1};
    u16 words[2] = {};
    for (auto& m : all) {
        int code = -1;
        // Channel 3 is used on every class. GetModuleType in hex labels which class failed.
        EXPECT_EQ(Run([&] { m->RTD_SetChnDev(3, 0, 1); }, &code), Strings{});
        EXPECT_EQ(code, 4007) << std::hex << m->GetModuleType();
        EXPECT_EQ(CodeOf([&] { m->RTD_SetChnAvg(3, list, 2); }), 4007);
        EXPECT_EQ(CodeOf([&] { m->RTD_SetMathPars(3, 1, words); }), 4007);
        EXPECT_EQ(CodeOf([&] { m->RTD_GetMathPars(3, 1, words); }), 4007);
        // Sent covers the whole iteration, so none of the four calls may send a request.
        EXPECT_TRUE(Sent().empty());
    }
}

}  // namespace
