// K8K digital inputs and outputs, direction bits, counters, pulse outputs
// and relay counters, driven on the module objects against the simulator.
#include <functional>
#include <memory>

#include "k8k_link.h"

namespace {

using Strings = std::vector<std::string>;
using Call = std::function<void(CModule8K&)>;

// Fixture that points K8KLink at its own loopback address. The simulator gets the K8kDefaults
// channel values in SetUp, so every accepted call below finds in-range words on the device.
class K8KDigital : public K8KLink {
protected:
    K8KDigital() : K8KLink("127.0.11.1") {}
    using K8KLink::Run;
    // Turns a call on module m into the no-argument form that K8KLink::Run logs. This lets case
    // tables hold Calls that take any module, and it returns the requests sent while the call ran.
    Strings Run(CModule8K& m, const Call& call, int* code) {
        return Run([&] { call(m); }, code);
    }
};

// The requests of the plain operations on a K8083, byte for byte.
TEST_F(K8KDigital, RequestsOfTheK8083) {
    // Make connects a new CK8083 to the simulated device and hands it back through a CModule8K
    // pointer.
    auto m = Make<CK8083>();
    // 0x12345 needs more than 16 bits, so the expected frame shows both words, high word first: 00
    // 01 then 23 45.
    u32 counts[1] = {0x12345};
    // Widths of 1 are nonzero, so they pass the zero check that the zero2 case in
    // RefusedBeforeSending trips.
    u16 widths[2] = {1, 1};
    // sent lists the expected requests in order, as spaced hex bytes. An empty list means the call
    // sends nothing and must still end with code 0.
    struct Case {
        const char* what;
        Call call;
        Strings sent;
    };
    const Case cases[] = {
        {"outputs as one coil block", [](CModule8K& k) { k.DO_Writes(0, 4, 0x5); }, {"01 73 00 00 00 04 01 05"}},
        {"one output as a single coil", [](CModule8K& k) { k.DO_Writes(3, 1, 1); }, {"01 69 00 03 FF 00"}},
        {"count 0: one single coil of bit 0", [](CModule8K& k) { k.DO_Writes(3, 0, 1); }, {"01 69 00 03 FF 00"}},
        {"output counts high word first", [&](CModule8K& k) { k.Pulse_SetOutputCounts(1, 1, counts); },
         {"01 74 10 52 00 02 04 00 01 23 45"}},
        {"no output count, nothing sent", [&](CModule8K& k) { k.Pulse_SetOutputCounts(1, 0, counts); }, {}},
        {"counter clear: all ones", [](CModule8K& k) { k.Cnt_Clears(0, 8); }, {"01 73 01 10 00 08 01 FF"}},
        {"overflow clear: all zeros", [](CModule8K& k) { k.Cnt_ClearOverflows(2, 3); },
         {"01 73 20 42 00 03 01 00"}},
        {"pulse widths: two writes", [&](CModule8K& k) { k.Pulse_SetSignalWidths(0, 2, widths, widths); },
         {"01 74 10 70 00 02 04 00 01 00 01", "01 74 10 80 00 02 04 00 01 00 01"}},
        {"safe status cleared", [](CModule8K& k) { k.ClearSafeStatus(); }, {"01 6A 81 3A 00 00"}},
        {"power-on values", [](CModule8K& k) { k.DO_SetPowerOnValues(1, 2, 0x2); }, {"01 73 10 01 00 02 01 02"}},
        {"any safe word on this model", [](CModule8K& k) { u16 w = 7; k.DO_SetSafeValues_W(0, 1, &w); },
         {"01 6A 10 10 00 07"}},
        {"count 0 read: quantity 0", [](CModule8K& k) { k.DI_Reads(2, 0); }, {"01 66 00 02 00 00"}},
        {"count 0 counters: quantity 0", [&](CModule8K& k) { k.Cnt_Reads(8, 0, counts); }, {"01 68 00 20 00 00"}},
        {"count 0 words: one single write of the first", [&](CModule8K& k) { k.DI_SetFilters(1, 0, widths); },
         {"01 6A 20 51 00 01"}},
    };
    // The count 0 cases send requests with quantity 00 00 and expect code 0, so the device is told
    // to answer such requests.
    dev.set_zero_quantity_ok(true);
    for (const Case& c : cases) {
        int code = -1;
        // c.what is streamed into each expectation so that a failing case names itself.
        EXPECT_EQ(Run(*m, c.call, &code), c.sent) << c.what;
        EXPECT_EQ(code, 0) << c.what;
    }
}

// Values read back: two-register counters, masks cut to the count.
TEST_F(K8KDigital, ValuesReadBack) {
    auto m = Make<CK8083>();
    // Four input registers from 0x0010, the counter value base of kCnt. Each counter spans two,
    // high word first, so {1, 2} reads as 0x00010002 and {0x1234, 0x5678} as 0x12345678.
    banks().set_inputs(0x0010, {1, 2, 0x1234, 0x5678});
    u32 values[2] = {};
    int code = -1;
    // A single read of four registers covers both counters.
    EXPECT_EQ(Run(*m, [&](CModule8K& k) { k.Cnt_Reads(0, 2, values); }, &code), Strings{"01 68 00 10 00 04"});
    EXPECT_EQ(values[0], 0x00010002u);
    EXPECT_EQ(values[1], 0x12345678u);

    auto k8085 = Make<CK8085>();
    // Sets 32 discrete inputs, more than the K8085's 12, so any bit beyond the requested count
    // would show up in the mask.
    for (u16 a = 0; a < 32; ++a) banks().set_discrete(a, true);
    // 12 inputs from 0 give exactly 12 low bits: 0xFFF.
    EXPECT_EQ(k8085->DI_Reads(0, 12), 0xFFFu);
    // The mask is shifted down to bit 0: inputs 4..6 give 0x7, not 0x70.
    EXPECT_EQ(k8085->DI_Reads(4, 3), 0x7u);
    banks().set_discrete(5, false);
    // Input 5 is the second of the range starting at 4, so bit 1 drops: 0xFF with bit 1 cleared is
    // 0xFD.
    EXPECT_EQ(k8085->DI_Reads(4, 8), 0xFDu);
}

// Capability, model, range and value tests come before anything is sent.
TEST_F(K8KDigital, RefusedBeforeSending) {
    auto k8085 = Make<CK8085>();
    auto k8083 = Make<CK8083>();
    auto k8383 = Make<CK8383>();
    auto k8387 = Make<CK8387>();
    auto k8388 = Make<CK8388>();
    auto k8378 = Make<CK8378>();
    auto k8349J = Make<CK8349J>();
    // The bad word in each array sits in the second element, such as 3 in trigger3 or 301 in
    // delay301, so the checks must cover every element and not only the first.
    u16 trigger3[2] = {0, 3}, filter0[2] = {1, 0}, delay301[2] = {300, 301}, ones[2] = {1, 1}, zero2[2] = {1, 0};
    u16 safe3 = 3;
    u32 counts[2];
    struct Case {
        const char* what;
        CModule8K* m;
        Call call;
        int code;
    };
    // Range cases add start and count against the model's channel count. On the K8085, 4 + 9 = 13
    // exceeds 12, and 255 + 2 = 257 is refused even though the same sum taken modulo 256 would be
    // 1. On the K8349J, 1 + 24 = 25 exceeds its 24 inputs.
    const Case cases[] = {
        {"no outputs on the K8085", k8085.get(), [](CModule8K& k) { k.DO_Writes(0, 1, 1); }, 4007},
        {"inputs 4..12 of 12", k8085.get(), [](CModule8K& k) { k.DI_Reads(4, 9); }, 4004},
        {"start + count does not wrap", k8085.get(), [](CModule8K& k) { k.DI_Reads(255, 2); }, 4004},
        {"trigger type 3", k8083.get(), [&](CModule8K& k) { k.Cnt_SetTriggerTypeWords(0, 2, trigger3); }, 1003},
        {"filter 0", k8083.get(), [&](CModule8K& k) { k.Cnt_SetFilters(0, 2, filter0); }, 4008},
        {"input filter 0", k8083.get(), [&](CModule8K& k) { k.DI_SetFilters(0, 2, filter0); }, 4008},
        {"mode 3", k8083.get(), [&](CModule8K& k) { k.DO_SetModes(0, 2, trigger3); }, 4008},
        {"sequence delays: relay model only", k8383.get(),
         [&](CModule8K& k) { k.DO_SetPowerOnSeqDelaytimes(0, 1, ones); }, 4007},
        {"sequence delay 301", k8387.get(), [&](CModule8K& k) { k.DO_SetPowerOnSeqDelaytimes(0, 2, delay301); },
         4008},
        {"save bits need inputs", k8388.get(), [](CModule8K& k) { k.Cnt_SetSaveStatusesOnPowerFail(0, 1, 1); },
         4007},
        {"save bits: model not listed", k8378.get(),
         [](CModule8K& k) { k.Cnt_GetSaveStatusesOnPowerFail(0, 1); }, 4007},
        {"save bits bounded by the inputs", k8085.get(),
         [](CModule8K& k) { k.Cnt_SetSaveStatusesOnPowerFail(0, 13, 1); }, 4004},
        {"save bits bounded by the 24 inputs of the K8349J", k8349J.get(),
         [](CModule8K& k) { k.Cnt_SetSaveStatusesOnPowerFail(1, 24, 1); }, 4004},
        {"safe word 3 on the relay model", k8387.get(), [&](CModule8K& k) { k.DO_SetSafeValues_W(0, 1, &safe3); },
         4008},
        {"zero in the second width array", k8083.get(),
         [&](CModule8K& k) { k.Pulse_SetSignalWidths(0, 2, ones, zero2); }, 4008},
        {"relay totals on another model", k8083.get(), [&](CModule8K& k) { k.RLY_TotalCntReads(0, 1, counts); },
         4007},
        {"relay current counts: no block", k8387.get(),
         [&](CModule8K& k) { k.RLY_CurrentCntReads(0, 1, counts); }, 4007},
        {"relay reset: no block", k8387.get(), [](CModule8K& k) { k.RLY_ResetCnts(0, 1); }, 4007},
        {"no pulse outputs on the K8085", k8085.get(), [&](CModule8K& k) { k.Pulse_GetOutputCounts(0, 1, counts); },
         4007},
        {"no direction bits on the K8387", k8387.get(), [](CModule8K& k) { k.DIO_GetIOModes(0, 1); }, 4007},
    };
    for (const Case& c : cases) {
        int code = -1;
        // An empty log shows the refusal came before any request reached the device.
        EXPECT_EQ(Run(*c.m, c.call, &code), Strings{}) << c.what;
        EXPECT_EQ(code, c.code) << c.what;
    }
}

// Boundary values and model-specific blocks that pass the same checks that refuse the cases above.
TEST_F(K8KDigital, AcceptedByModelRules) {
    auto k8387 = Make<CK8387>();
    // 300 is the largest sequence delay accepted, since 301 is refused. In the frame they appear
    // as 00 00 and 01 2C.
    u16 delays[2] = {0, 300};
    int code = -1;
    // Start 4 on the K8387's sequence-delay base 0x21E6 gives the write address 0x21EA.
    EXPECT_EQ(Run(*k8387, [&](CModule8K& k) { k.DO_SetPowerOnSeqDelaytimes(4, 2, delays); }, &code),
              Strings{"01 74 21 EA 00 02 04 00 00 01 2C"});
    EXPECT_EQ(code, 0);
    u32 totals[2] = {};
    // The K8387 relay totals at 0x0040 read high word first: {0, 7} is 7 and {1, 0} is 0x10000.
    banks().set_inputs(0x0040, {0, 7, 1, 0});
    EXPECT_EQ(Run(*k8387, [&](CModule8K& k) { k.RLY_TotalCntReads(0, 2, totals); }, &code),
              Strings{"01 68 00 40 00 04"});
    EXPECT_EQ(totals[0], 7u);
    EXPECT_EQ(totals[1], 0x10000u);

    auto k8085 = Make<CK8085>();
    // Mask 0x801 over 12 inputs sets bits 0 and 11. It goes out as bytes 01 08, low byte first, so
    // coils 0x2050 and 0x2050 + 11 = 0x205B end up set and 0x2051 clear.
    EXPECT_EQ(Run(*k8085, [](CModule8K& k) { k.Cnt_SetSaveStatusesOnPowerFail(0, 12, 0x801); }, &code),
              Strings{"01 73 20 50 00 0C 02 01 08"});
    EXPECT_TRUE(banks().coil(0x2050));
    EXPECT_TRUE(banks().coil(0x205B));
    EXPECT_FALSE(banks().coil(0x2051));

    // The 24-channel K8349J: save bits on all 24 inputs (not only its 8
    // counters), and safe words sent unchecked without a firmware read.
    auto k8349J = Make<CK8349J>();
    // Quantity 0x18 is 24 coils. Mask 0x800001 is sent as three bytes, 01 00 80, lowest first.
    EXPECT_EQ(Run(*k8349J, [](CModule8K& k) { k.Cnt_SetSaveStatusesOnPowerFail(0, 24, 0x800001); }, &code),
              Strings{"01 73 20 50 00 18 03 01 00 80"});
    EXPECT_EQ(code, 0);
    u16 safeWords[2] = {7, 0xFFFF};
    // The K8349J safe-word base is 0x1020. 0xFFFF is accepted, and the log holds only the write,
    // with no firmware read before it.
    EXPECT_EQ(Run(*k8349J, [&](CModule8K& k) { k.DO_SetSafeValues_W(0, 2, safeWords); }, &code),
              Strings{"01 74 10 20 00 02 04 00 07 FF FF"});
    EXPECT_EQ(code, 0);
}

// Getters fill the caller's array before they report a bad word.
TEST_F(K8KDigital, BadWordsReadBack) {
    auto k8083 = Make<CK8083>();
    auto k8387 = Make<CK8387>();
    struct Case {
        const char* what;
        CModule8K* m;
        u16 address;
        u16 bad;
        std::function<void(CModule8K&, u16*)> get;
        int code;
    };
    const Case cases[] = {
        {"trigger type 3", k8083.get(), 0x2031, 3, [](CModule8K& k, u16* w) { k.Cnt_GetTriggerTypeWords(0, 2, w); },
         1003},
        {"filter 0", k8083.get(), 0x2051, 0, [](CModule8K& k, u16* w) { k.Cnt_GetFilters(0, 2, w); }, 4009},
        {"sequence delay 301", k8387.get(), 0x21E7, 301,
         [](CModule8K& k, u16* w) { k.DO_GetPowerOnSeqDelaytimes(0, 2, w); }, 4009},
        {"mode 2", k8083.get(), 0x2001, 2, [](CModule8K& k, u16* w) { k.DI_GetModes(0, 2, w); }, 4009},
    };
    for (const Case& c : cases) {
        // The bad word is saved here and put back after the check so that later cases start from
        // the defaults.
        const u16 keep = banks().holding(c.address);
        // Each address is channel 1 of its block: trigger base 0x2030 + 1, filter base 0x2050 + 1,
        // K8387 sequence-delay base 0x21E6 + 1 and DI mode base 0x2000 + 1.
        banks().set_holding(c.address, c.bad);
        // 0xAAAA marks the words as unwritten, so words[1] equals bad only if the getter stored
        // the read value before it failed.
        u16 words[2] = {0xAAAA, 0xAAAA};
        EXPECT_EQ(CodeOf([&] { c.get(*c.m, words); }), c.code) << c.what;
        EXPECT_EQ(words[1], c.bad) << c.what;
        banks().set_holding(c.address, keep);
    }
}

// Direction bits are read as coils on some models, as inputs on others.
TEST_F(K8KDigital, DirectionBitsReadCode) {
    struct Case {
        const char* what;
        std::unique_ptr<CModule8K> m;
        const char* sent;
    };
    // Not const because the cases own their modules through unique_ptr; the loop takes each case
    // by reference. The 0x65 models read their direction bits as coils at their DIO mode base
    // (0x1050 or 0x0300). The 0x66 models read them as discrete inputs at 0x1000.
    Case cases[] = {
        {"K8348", Make<CK8348>(), "01 65 10 50 00 02"},
        {"K8348J", Make<CK8348J>(), "01 65 10 50 00 02"},
        {"K8349J", Make<CK8349J>(), "01 65 03 00 00 02"},
        {"K8083", Make<CK8083>(), "01 65 10 50 00 02"},
        {"K8383", Make<CK8383>(), "01 66 10 00 00 02"},
        {"K8373", Make<CK8373>(), "01 66 10 00 00 02"},
    };
    for (Case& c : cases) {
        int code = -1;
        EXPECT_EQ(Run(*c.m, [](CModule8K& k) { k.DIO_GetIOModes(0, 2); }, &code), Strings{c.sent}) << c.what;
        EXPECT_EQ(code, 0) << c.what;
    }
}

// The largest safe-value word by model and firmware revision.
TEST_F(K8KDigital, SafeWordsByModelAndRevision) {
    // The revision read: function 0x68, the fc offset 100 plus 4, at 0x802B, the m_wFwRevBase of
    // every model, for 2 registers.
    const std::string fw = "01 68 80 2B 00 02";
    struct Case {
        const char* what;
        std::function<std::unique_ptr<CModule8K>()> make;
        u16 rev0;
        u16 word;
        int code;
        bool readsFirmware;
    };
    // The K8383 accepts word 2 at revision 0x0106 but refuses it at 0x0200 with 4008. The K8387
    // and K8083 decide without a firmware read.
    const Case cases[] = {
        {"relay model: 2", [&] { return Make<CK8387>(); }, 0x0106, 2, 0, false},
        {"K8383 1.6: 2", [&] { return Make<CK8383>(); }, 0x0106, 2, 0, true},
        {"K8383 2.0: 1", [&] { return Make<CK8383>(); }, 0x0200, 2, 4008, true},
        {"K8373 0.6: 1", [&] { return Make<CK8373>(); }, 0x0006, 2, 4008, true},
        {"K8388 0.6 takes 1", [&] { return Make<CK8388>(); }, 0x0006, 1, 0, true},
        {"K8083: any word", [&] { return Make<CK8083>(); }, 0x0000, 0xFFFF, 0, false},
    };
    for (const Case& c : cases) {
        // The revision word is preset before each call, since the models that check read it from
        // the device during DO_SetSafeValues_W.
        banks().set_input(0x802B, c.rev0);
        auto m = c.make();
        u16 word = c.word;
        int code = -1;
        Strings sent = Run(*m, [&](CModule8K& k) { k.DO_SetSafeValues_W(0, 1, &word); }, &code);
        EXPECT_EQ(code, c.code) << c.what;
        EXPECT_EQ(!sent.empty() && sent[0] == fw, c.readsFirmware) << c.what;
        // Expected request count = one firmware read if readsFirmware, plus one write if the word
        // is accepted. For example, K8383 2.0 gives 1 + 0 = 1 and K8388 0.6 gives 1 + 1 = 2.
        EXPECT_EQ(sent.size(), size_t(c.readsFirmware) + size_t(c.code == 0)) << c.what;
    }
    // A failing revision read: its code, nothing written.
    dev.AddFault(zvsim::Rule::Make(zvsim::Rule::kException).Fc(104).Address(0x802B).Param(4));
    auto k8383 = Make<CK8383>();
    u16 word = 1;
    int code = -1;
    // Only the revision request is logged; the failing read stops the call before any write.
    EXPECT_EQ(Run(*k8383, [&](CModule8K& k) { k.DO_SetSafeValues_W(0, 1, &word); }, &code), Strings{fw});
    EXPECT_EQ(code, 1004);
}

TEST_F(K8KDigital, PulseWidthFaults) {
    auto m = Make<CK8083>();
    u16 w1[2] = {5, 6}, w2[2] = {7, 8};
    // 116 is the 0x74 block write of the width frames, and 0x1080 is the K8083's second width
    // base, so only the second write faults.
    dev.AddFault(zvsim::Rule::Make(zvsim::Rule::kException).Fc(116).Address(0x1080));
    int code = -1;
    // Both writes are sent even though the second fails with code 1001.
    EXPECT_EQ(Run(*m, [&](CModule8K& k) { k.Pulse_SetSignalWidths(0, 2, w1, w2); }, &code).size(), 2u);
    EXPECT_EQ(code, 1001);
    // The first block has taken the new widths, while the second keeps the 1, 1 that K8kDefaults
    // wrote over 0x1060..0x10DF.
    EXPECT_EQ(banks().holdings(0x1070, 2), (std::vector<uint16_t>{5, 6}));
    EXPECT_EQ(banks().holdings(0x1080, 2), (std::vector<uint16_t>{1, 1}));

    // 0 is a bad width, placed in channel 1 of the second width block.
    banks().set_holding(0x1081, 0);
    u16 r1[2] = {}, r2[2] = {};
    // Both blocks are read before the bad word is reported as 4009, and r1 already holds the first
    // block's values.
    EXPECT_EQ(Run(*m, [&](CModule8K& k) { k.Pulse_GetSignalWidths(0, 2, r1, r2); }, &code),
              (Strings{"01 67 10 70 00 02", "01 67 10 80 00 02"}));
    EXPECT_EQ(code, 4009);
    EXPECT_EQ(r1[1], 6);
}

}  // namespace
