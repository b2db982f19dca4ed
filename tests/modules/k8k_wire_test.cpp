// K8K module object on the wire: private codes and the one-shot flag,
// module services, firmware words, IP words, safe status.
#include <cstring>
#include <functional>
#include <memory>

#include "modules/K8KModels.h"
#include "sim_link.h"

namespace {

// SimLink::SetUp must run before the simulator is switched to the private codes and before the
// CK8385 is built on the connection that Connect returns.
class K8KWire : public SimLink {
protected:
    K8KWire() : SimLink("127.0.0.41") {}
    void SetUp() override {
        SimLink::SetUp();
        dev.set_k8k_codes(true);
        module.reset(new CK8385(Connect()));
    }
    std::unique_ptr<CModule8K> module;
};

// Every primitive, with and without the one-shot flag: the request that
// goes out and the flag afterwards.
TEST_F(K8KWire, FunctionCodeRuleOfThePrimitives) {
    struct Case {
        const char* what;
        bool once;
        std::function<void(CModule8K&)> call;
        const char* sent;
    };
    // For ten coils the first two bytes, 03 and FF, are the data sent. For a single coil, bit 0 of
    // 0x03 is set, so it writes FF00.
    u8 bits[4] = {0x03, 0xFF, 0, 0};
    u8 evenBits[1] = {0xFE};  // bit 0 clear, every other bit set
    u16 words[2] = {0x1234, 0x5678};
    u8 readBits[4];
    u16 readWords[2];
    // Each private code is the standard code plus 0x64 (0x65/01 up to 0x74/10). Addresses are
    // one-based: ReadCoils(2, 3, 4) selects table 2 and sends start 0x0002. A count of 0 or 1 uses
    // the single-write function, so WriteCoils(5, 0, ...) writes coil address 0x0004.
    const Case cases[] = {
        {"read coils", false, [&](CModule8K& m) { m.ReadCoils(1, 1, 8, readBits); }, "01 65 00 00 00 08"},
        {"read coils std", true, [&](CModule8K& m) { m.ReadCoils(1, 1, 8, readBits); }, "01 01 00 00 00 08"},
        {"read inputs", false, [&](CModule8K& m) { m.ReadCoils(2, 3, 4, readBits); }, "01 66 00 02 00 04"},
        {"read inputs std", true, [&](CModule8K& m) { m.ReadCoils(2, 3, 4, readBits); }, "01 02 00 02 00 04"},
        {"read holding", false, [&](CModule8K& m) { m.ReadRegs(3, 1, 2, readWords); }, "01 67 00 00 00 02"},
        {"read holding std", true, [&](CModule8K& m) { m.ReadRegs(3, 1, 2, readWords); }, "01 03 00 00 00 02"},
        {"read input", false, [&](CModule8K& m) { m.ReadRegs(4, 0x11, 1, readWords); }, "01 68 00 10 00 01"},
        {"read input std", true, [&](CModule8K& m) { m.ReadRegs(4, 0x11, 1, readWords); }, "01 04 00 10 00 01"},
        {"one coil", false, [&](CModule8K& m) { m.WriteCoils(1, 1, bits); }, "01 69 00 00 FF 00"},
        {"one coil std", true, [&](CModule8K& m) { m.WriteCoils(1, 1, bits); }, "01 05 00 00 FF 00"},
        {"count 0 coil: bit 0 of the first byte", false, [&](CModule8K& m) { m.WriteCoils(5, 0, bits); },
         "01 69 00 04 FF 00"},
        {"one coil: only bit 0 counts", false, [&](CModule8K& m) { m.WriteCoils(1, 1, evenBits); },
         "01 69 00 00 00 00"},
        {"coils", false, [&](CModule8K& m) { m.WriteCoils(1, 10, bits); }, "01 73 00 00 00 0A 02 03 FF"},
        {"coils std", true, [&](CModule8K& m) { m.WriteCoils(1, 10, bits); }, "01 0F 00 00 00 0A 02 03 FF"},
        {"register", false, [&](CModule8K& m) { m.WriteReg(1, 0x1234); }, "01 6A 00 00 12 34"},
        {"register std", true, [&](CModule8K& m) { m.WriteReg(1, 0x1234); }, "01 06 00 00 12 34"},
        {"one register", false, [&](CModule8K& m) { m.WriteRegs(1, 1, words); }, "01 6A 00 00 12 34"},
        {"one register std", true, [&](CModule8K& m) { m.WriteRegs(1, 1, words); }, "01 06 00 00 12 34"},
        {"count 0 register: the first word", true, [&](CModule8K& m) { m.WriteRegs(1, 0, words); },
         "01 06 00 00 12 34"},
        {"registers", false, [&](CModule8K& m) { m.WriteRegs(1, 2, words); },
         "01 74 00 00 00 02 04 12 34 56 78"},
        {"registers std", true, [&](CModule8K& m) { m.WriteRegs(1, 2, words); },
         "01 10 00 00 00 02 04 12 34 56 78"},
    };
    // The log is cleared before each case so Sent holds that case's one request alone.
    for (const Case& c : cases) {
        dev.ClearLog();
        module->SetStdFcOnce(c.once);
        c.call(*module);
        EXPECT_EQ(Sent(), std::vector<std::string>{c.sent}) << c.what;
        // The flag must be clear afterwards whether it was set or not, since each primitive
        // consumes it.
        EXPECT_FALSE(module->GetStdFcOnce()) << c.what;
    }
}

// The flag covers exactly one request.
TEST_F(K8KWire, PlainWriteThenPrivateCodesAgain) {
    // Only the WriteRegs uses standard function 06. The revision read after it is back on private
    // 0x68, at 0x802B for two registers.
    module->SetStdFcOnce(true);
    u16 value = 0x1234;
    ASSERT_OK(module->WriteRegs(1, 1, &value));
    u8 rev[4];
    ASSERT_OK(module->ReadFirmwareRevision(rev));
    const std::vector<std::string> want = {"01 06 00 00 12 34", "01 68 80 2B 00 02"};
    EXPECT_EQ(Sent(), want);
}

// Probe, restart and reset use the private codes and leave a set flag set.
TEST_F(K8KWire, ProbeRestartResetKeepTheFlag) {
    module->SetStdFcOnce(true);
    EXPECT_EQ(module->ECheckConnection(zvtest::kReplyMs), 0);
    ASSERT_OK(module->Restart());
    ASSERT_OK(module->Reset());
    EXPECT_TRUE(module->GetStdFcOnce());
    // The probe reads holding 0x8000. Restart and reset both write register 0x0001 with private
    // 0x6C, with FF00 and 55AA as their values.
    const std::vector<std::string> want = {"01 67 80 00 00 01", "01 6C 00 01 FF 00", "01 6C 00 01 55 AA"};
    EXPECT_EQ(Sent(), want);
}

TEST_F(K8KWire, FirmwareRevisionBytes) {
    // Each revision word splits high byte first, so 0x0302 and 0x0105 give the bytes 3, 2, 1, 5.
    banks().set_inputs(0x802B, {0x0302, 0x0105});
    u8 rev[4] = {};
    ASSERT_OK(module->ReadFirmwareRevision(rev));
    EXPECT_EQ(std::vector<u8>(rev, rev + 4), (std::vector<u8>{3, 2, 1, 5}));
}

TEST_F(K8KWire, FirmwareDateWords) {
    struct Case {
        u16 r0, r1, out0, out1;
    };
    const Case cases[] = {
        {0x050D, 0x0015, 0x0521, 0x2013},  // binary: year 13, month 5, day 21
        {0x0521, 0x2013, 0x0521, 0x2013},  // already BCD
        {0x0521, 0x2000, 0x0521, 0x2000},  // 0x2000 is BCD
        {0x050D, 0x1FFF, 0x0525, 0x2013},  // 0x1FFF is binary: day 255 prints "255"
        {0x057B, 0x0015, 0x0521, 0x2012},  // year byte 123 prints "20123"
        {0xFFFF, 0x00FF, 0x2552, 0x2025},  // widest texts
    };
    for (const Case& c : cases) {
        // The two date words are read from input 0x802D. The outputs are checked against the
        // cases' BCD words.
        banks().set_inputs(0x802D, {c.r0, c.r1});
        u16 out[2] = {};
        ASSERT_OK(module->ReadFirmwareDate(out));
        EXPECT_EQ(out[0], c.out0) << std::hex << c.r0 << " " << c.r1;
        EXPECT_EQ(out[1], c.out1) << std::hex << c.r0 << " " << c.r1;
    }
}

// ChangeIP writes the holding registers high byte first; ReadIP reads the
// input registers, which hold each pair of bytes low byte first.
TEST_F(K8KWire, ChangeIPHoldingWordsAndReadIPInputLayout) {
    char ip[] = "192.168.127.254";
    ASSERT_OK(module->ChangeIP(ip));
    EXPECT_EQ(Sent(), std::vector<std::string>{"01 74 80 00 00 02 04 C0 A8 7F FE"});
    EXPECT_EQ(banks().holdings(0x8000, 2), (std::vector<uint16_t>{0xC0A8, 0x7FFE}));

    char bad[] = "192.168.1.300";
    // The octet 300 is out of byte range. ChangeIP still returns success, and both registers are
    // expected to read 0xFFFF.
    ASSERT_OK(module->ChangeIP(bad));
    EXPECT_EQ(banks().holdings(0x8000, 2), (std::vector<uint16_t>{0xFFFF, 0xFFFF}));

    struct Case {
        u16 w0, w1;
        const char* text;
    };
    // In the input words each pair is low byte first, so 0xA8C0 reads as 192.168 and 0xFE7F as
    // 127.254.
    for (const Case& c : {Case{0xA8C0, 0xFE7F, "192.168.127.254"}, Case{0x0201, 0x0403, "1.2.3.4"},
                          Case{0xFFFF, 0xFFFF, "255.255.255.255"}}) {
        banks().set_inputs(0x8000, {c.w0, c.w1});
        dev.ClearLog();
        char text[16];
        std::memset(text, 'x', sizeof text);
        ASSERT_OK(module->ReadIP(text));
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(Sent(), std::vector<std::string>{"01 68 80 00 00 02"}) << c.text;
    }
}

TEST_F(K8KWire, SafeStatusValuesAndRequests) {
    struct Case {
        u16 value;
        int code;
    };
    // Only 0 and 1 at holding 0x813A are valid statuses. 2 and 0xFFFF return 4009.
    for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{2, 4009}, Case{0xFFFF, 4009}}) {
        banks().set_holding(0x813A, c.value);
        int got = -1;
        EXPECT_EQ(CodeOf([&] { got = module->GetSafeStatus(); }), c.code) << c.value;
        if (c.code == 0) {
            EXPECT_EQ(got, c.value);
        }
    }
    dev.ClearLog();
    banks().set_holding(0x813A, 1);
    ASSERT_OK(module->ClearSafeStatus());
    // ClearSafeStatus writes 0 with the private single write, whatever the status was.
    EXPECT_EQ(Sent(), std::vector<std::string>{"01 6A 81 3A 00 00"});
    EXPECT_EQ(banks().holding(0x813A), 0);
}

// A failing request passes the framing's code on; a consumed flag stays
// cleared.
TEST_F(K8KWire, FramingCodesPassThrough) {
    // The fault matches function 3, which is sent only because the set flag makes the read
    // standard. The exception with Param(2) comes back as 1002.
    dev.AddFault(zvsim::Rule::Make(zvsim::Rule::kException).Fc(3).Param(2));
    module->SetStdFcOnce(true);
    u16 w;
    EXPECT_EQ(CodeOf([&] { module->ReadRegs(3, 1, 1, &w); }), 1002);
    // The flag is consumed even though the request failed.
    EXPECT_FALSE(module->GetStdFcOnce());
}

}  // namespace
