// RTD and thermocouple slots: the resolution code read once, the marker
// raw, the slot-wide settings of kind 1.
#include <string>
#include <vector>

#include "slot_fixture.h"

namespace {

using Frames = std::vector<std::string>;

class SlotTemperature : public SlotWire {
protected:
    SlotTemperature() : SlotWire("127.0.0.195") {}

    // Kind-0 slot 1 with its inputs at 0x20: raws of channels 0 and 1.
    void SetRaws(u16 r0, u16 r1, u16 code) {
        // Kind-0 slot 1 reads its IO start from holding 0x2006 and its resolution code from
        // 0x2011. Channel 0's raw fills discrete inputs 0x20..0x2F and channel 1's fills
        // 0x30..0x3F, with the least significant bit at the lower address.
        banks().set_holding(0x2006, 0x20);
        banks().set_holding(0x2011, code);
        for (int b = 0; b < 16; ++b) {
            banks().set_discrete(u16(0x20 + b), (r0 >> b) & 1);
            banks().set_discrete(u16(0x30 + b), (r1 >> b) & 1);
        }
    }
};

TEST_F(SlotTemperature, FirstReadTakesIOStartAndCode) {
    // Code 129 scales a thermocouple raw by 0.001, so 12345 gives 12.345.
    SetRaws(12345, 0, 0x0081);  // code 129
    auto s = Make7K(0x4358, 1);
    EXPECT_EQ(s->TC_Read(0), 12345 * 0.001);
    // The first read fetches the IO start, channel 0's 16 bits and the code. The repeat below
    // sends only the bit read, so the start and code are kept.
    EXPECT_EQ(Sent(), (Frames{"01 03 20 06 00 01", "01 02 00 20 00 10", "01 03 20 11 00 01"}));
    dev.ClearLog();
    EXPECT_EQ(s->TC_Read(0), 12345 * 0.001);
    EXPECT_EQ(Sent(), (Frames{"01 02 00 20 00 10"}));
}

TEST_F(SlotTemperature, ResolutionByCode) {
    struct Case {
        u16 id;
        u16 code;  // high byte ignored
        u16 raw;
        double want;
    };
    // Only the low byte of code counts. For 0x4355 (RTD), 128 gives 0.1, 129 gives 0.01 and 130
    // gives 0.02 per count. For 0x4358 (thermocouple), 128 gives 0.01, 129 gives 0.001, 130 gives
    // 0.002 and 131 gives 0.1. Code 0 gives 0.1 for both, with u16(-1000) read as signed.
    const Case cases[] = {
        {0x4355, 130, 1000, 20.0},        {0x4355, 128, 1000, 100.0},       {0x4358, 128, 1000, 10.0},
        {0x4355, 0, u16(-1000), -100.0}, {0x4358, 0, u16(-1000), -100.0}, {0x4355, 0x0181, 1000, 1000 * 0.01},
        {0x4358, 0xFF82, 1000, 1000 * 0.002}, {0x4358, 131, 10, 1.0},
    };
    for (const Case& c : cases) {
        SetRaws(c.raw, c.raw, c.code);
        // Each case gets a new slot, since a slot reads its code only once.
        auto s = Make7K(c.id, 1);
        double v[2];
        if (c.id == 0x4355) {
            EXPECT_EQ(s->RTD_Read(1), c.want) << c.code;
            ASSERT_OK(s->RTD_Reads(0, 2, v));
        } else {
            EXPECT_EQ(s->TC_Read(1), c.want) << c.code;
            ASSERT_OK(s->TC_Reads(0, 2, v));
        }
        EXPECT_EQ(v[0], c.want);
        EXPECT_EQ(v[1], c.want);
    }
}

TEST_F(SlotTemperature, MarkerRawLeavesTheCodeUnread) {
    SetRaws(0x8000, 500, 128);
    auto s = Make7K(0x4355, 1);
    // Raw 0x8000 comes back as 32768.0 and the code read is skipped, leaving the cached code at
    // 0xFF.
    EXPECT_EQ(s->RTD_Read(0), 32768.0);
    EXPECT_EQ(Sent(), (Frames{"01 03 20 06 00 01", "01 02 00 20 00 10"}));
    auto* rtd = dynamic_cast<CRTDSlot*>(s.get());
    EXPECT_EQ(rtd->GetResolutionCode(), 0xFF);
    // A failed code read is tried again.
    dev.AddFault(zvsim::Rule::Make(zvsim::Rule::kException).Fc(3).Address(0x2011).Param(4));
    // Exception 4 on the code read surfaces as 1004 and the code stays 0xFF. The next read asks
    // again and gets 128: 500 × 0.1 = 50.0.
    EXPECT_EQ(CodeOf([&] { s->RTD_Read(1); }), 1004);
    EXPECT_EQ(rtd->GetResolutionCode(), 0xFF);
    EXPECT_EQ(s->RTD_Read(1), 50.0);
    EXPECT_EQ(rtd->GetResolutionCode(), 128);
}

TEST_F(SlotTemperature, SettingSets) {
    auto tc = Make73K(0x4358, 1, 0x10, 0x3000);
    auto rtd = Make73K(0x4355, 2, 0x12, 0x3200);
    // Out-of-range types and units fail with 1003 before any frame is sent.
    for (u16 t : {12, 127, 131, 0xFFFF}) EXPECT_EQ(CodeOf([&] { tc->TC_SetSensorType(t); }), 1003) << t;
    for (u16 t : {5, 20, 49, 65, 127}) EXPECT_EQ(CodeOf([&] { rtd->RTD_SetSensorType(t); }), 1003) << t;
    EXPECT_EQ(CodeOf([&] { rtd->RTD_SetEngUnit(2); }), 1003);
    EXPECT_EQ(CodeOf([&] { tc->TC_SetEngUnit(2); }), 1003);
    EXPECT_TRUE(Sent().empty());
    ASSERT_OK(tc->TC_SetSensorType(130));
    ASSERT_OK(rtd->RTD_SetSensorType(48));
    ASSERT_OK(rtd->RTD_SetSensorType(64));
    ASSERT_OK(rtd->RTD_SetSensorType(128));
    ASSERT_OK(rtd->RTD_SetEngUnit(1));
    // Each setting is one fc-16 write of one register: the sensor type at config base + 0x20
    // (0x3020, 0x3220) and the engineering unit at config base + 0x21.
    EXPECT_EQ(Sent(), (Frames{"01 10 30 20 00 01 02 00 82", "01 10 32 20 00 01 02 00 30",
                              "01 10 32 20 00 01 02 00 40", "01 10 32 20 00 01 02 00 80",
                              "01 10 32 21 00 01 02 00 01"}));
    u16 got = 0;
    ASSERT_OK(rtd->RTD_GetEngUnit(&got));
    EXPECT_EQ(got, 1);
    ASSERT_OK(tc->TC_GetSensorType(&got));
    EXPECT_EQ(got, 130);
}

TEST_F(SlotTemperature, Kind0SettingsSendNothing) {
    auto s = Make7K(0x4358, 1);
    u16 out = 77;
    // Kind-0 getters succeed but leave out as it was. Setters still check the type (3 passes, 12
    // fails) without sending anything.
    ASSERT_OK(s->TC_GetSensorType(&out));
    ASSERT_OK(s->TC_GetEngUnit(&out));
    EXPECT_EQ(out, 77);
    ASSERT_OK(s->TC_SetSensorType(3));
    EXPECT_EQ(CodeOf([&] { s->TC_SetSensorType(12); }), 1003);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(SlotTemperature, CachedCodeOutlivesASensorTypeChange) {
    banks().set_inputs(0x10, {1000, 2000});
    banks().set_holdings(0x3020, {129, 0});  // sensor type, unit
    auto s = Make73K(0x4358, 1, 0x10, 0x3000);
    // Channel 1 first: the code comes from the sensor-type register.
    EXPECT_EQ(s->TC_Read(1), 2000 * 0.001);
    // Kind 1 reads channel 1 as one input register at 0x10 + 1, then the sensor-type register
    // 0x3020, whose 129 gives 0.001 per count.
    EXPECT_EQ(Sent(), (Frames{"01 04 00 11 00 01", "01 03 30 20 00 01"}));
    ASSERT_OK(s->TC_SetSensorType(0));
    // Setting type 0 does not reread the code: channel 0 still scales by 0.001, and the raw itself
    // is untouched.
    EXPECT_EQ(s->TC_Read(0), 1000 * 0.001);
    u16 raws[2];
    ASSERT_OK(s->TC_ReadRaws(0, 2, raws));
    EXPECT_EQ(raws[1], 2000);
}

}  // namespace
