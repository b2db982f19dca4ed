// The T8K module object: model classes, primitives and module services on a
// simulated serial line.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/ModbusAscii.h"
#include "core/ModbusRTU.h"
#include "core/QiraIO.h"
#include "modules/T8KModels.h"
#include "serial/sim_fixture.h"
#include "zvio.h"

namespace {

using Fields = std::map<std::string, long>;

// Tests the T8K module classes directly on a SimLine RTU or ASCII port, without the exported
// functions. Peek derives from a model class with a null transport and reads its protected flags,
// channel counts and register bases into a name-to-value map. Model builds the expected map from
// the shared register map kMap plus each model's own capabilities. Other tests check how the
// factory picks a class by id, the frames sent by Restart, Reset and the write primitives,
// firmware date conversion, and the generic ZVIO functions on a handle filed by hand.
template <class T>
struct Peek : T {
    // With a null transport only fields and GetModuleType are read, never the line.
    Peek() : T(nullptr) {}
    Fields Get() {
        Fields f;
// F stores a field under its own name as long, so flags, bytes and words compare alike.
#define F(name) f[#name] = long(this->name)
        F(m_bAI); F(m_bAO); F(m_bDI); F(m_bDO); F(m_bDIO); F(m_bCnt); F(m_bPulse); F(m_bSafeStatus);
        F(m_byDICount); F(m_byDIOCount); F(m_byCntCount); F(m_byDOCount); F(m_byPulseCount);
        F(m_byAICount); F(m_byAOCount);
        F(m_wFwRevBase); F(m_wFwDateBase); F(m_wSafeStatusReg);
        F(m_wDIBase); F(m_wDIModeBase); F(m_wDIFilterBase); F(m_wCntValueBase); F(m_wCntClearBase);
        F(m_wCntOverflowBase); F(m_wCntFilterBase); F(m_wCntStartBase); F(m_wCntPowerOnBase);
        F(m_wCntSafeBase); F(m_wCntTriggerBase); F(m_wCntSaveBase); F(m_wDIOModeBase); F(m_wDOBase);
        F(m_wDOSafeWordBase); F(m_wDOModeBase); F(m_wDOPowerOnBase); F(m_wPulseWidth1Base);
        F(m_wPulseWidth2Base); F(m_wPulseCountBase); F(m_wPulseStartBase); F(m_wPulsePowerOnBase);
        F(m_wPulseSafeBase); F(m_wRLYTotalBase); F(m_wRLYCurrentBase); F(m_wRLYResetBase);
        F(m_wDOSeqDelayBase); F(m_wAIRawBase); F(m_wAIMinRawBase); F(m_wAIResetMinBase);
        F(m_wAIMaxRawBase); F(m_wAIResetMaxBase); F(m_wAIRangeBase); F(m_wAIValueBase); F(m_wAIMinBase);
        F(m_wAIMaxBase); F(m_wAORawBase); F(m_wAOSafeRawBase); F(m_wAORangeBase); F(m_wAOPowerOnRawBase);
#undef F
        // The type joins the map, so one equality check covers it as well.
        f["type"] = this->GetModuleType();
        return f;
    }
};

// The register map, the same for every model.
const Fields kMap = {
    {"m_wFwRevBase", 0x7545}, {"m_wFwDateBase", 0x7547}, {"m_wSafeStatusReg", 0x7566},
    {"m_wDIBase", 0x0000}, {"m_wDIModeBase", 0x0000}, {"m_wDIFilterBase", 0x0020},
    {"m_wCntValueBase", 0x0020}, {"m_wCntClearBase", 0x0020}, {"m_wCntOverflowBase", 0x0040},
    {"m_wCntFilterBase", 0x0020}, {"m_wCntStartBase", 0x0000}, {"m_wCntPowerOnBase", 0x0060},
    {"m_wCntSafeBase", 0x0080}, {"m_wCntTriggerBase", 0x0040}, {"m_wCntSaveBase", 0x00A0},
    {"m_wDIOModeBase", 0x0120}, {"m_wDOBase", 0x0140}, {"m_wDOSafeWordBase", 0x01E0},
    {"m_wDOModeBase", 0x0200}, {"m_wDOPowerOnBase", 0x0160}, {"m_wPulseWidth1Base", 0x01A0},
    {"m_wPulseWidth2Base", 0x01C0}, {"m_wPulseCountBase", 0x0160}, {"m_wPulseStartBase", 0x0180},
    {"m_wPulsePowerOnBase", 0x01A0}, {"m_wPulseSafeBase", 0x01C0}, {"m_wRLYTotalBase", 0x0140},
    {"m_wRLYCurrentBase", 0x0180}, {"m_wRLYResetBase", 0x01E0}, {"m_wDOSeqDelayBase", 0x0220},
    {"m_wAIRawBase", 0x02C0}, {"m_wAIMinRawBase", 0x02E0}, {"m_wAIResetMinBase", 0x02C0},
    {"m_wAIMaxRawBase", 0x0300}, {"m_wAIResetMaxBase", 0x02E0}, {"m_wAIRangeBase", 0x02C0},
    {"m_wAIValueBase", 0x0320}, {"m_wAIMinBase", 0x0360}, {"m_wAIMaxBase", 0x03A0},
    {"m_wAORawBase", 0x04A0}, {"m_wAOSafeRawBase", 0x04E0}, {"m_wAORangeBase", 0x0500},
    {"m_wAOPowerOnRawBase", 0x04C0},
};

// Flags and counts per model; everything not named is 0.
Fields Model(long type, Fields caps) {
    // Start from the shared map, zero every capability entry, mark safe status present, then apply
    // the model's own entries.
    Fields f = kMap;
    for (const char* k : {"m_bAI", "m_bAO", "m_bDI", "m_bDO", "m_bDIO", "m_bCnt", "m_bPulse", "m_byDICount",
                          "m_byDIOCount", "m_byCntCount", "m_byDOCount", "m_byPulseCount", "m_byAICount",
                          "m_byAOCount"})
        f[k] = 0;
    f["m_bSafeStatus"] = 1;
    f["type"] = type;
    for (auto& [k, v] : caps) f[k] = v;
    return f;
}

class T8KObject : public serialtest::SimLine {
protected:
    std::string Sent(size_t i) const {
        auto r = Requests();
        // An empty string past the end avoids an out-of-range access and still fails the
        // comparison.
        return i < r.size() ? zvsim::Hex(r[i]) : std::string();
    }
};

TEST_F(T8KObject, ModelClassesFillTheirTables) {
    // Each model class has exactly these flags and counts, and every register base equals kMap.
    EXPECT_EQ(Peek<CT8385>().Get(),
              Model(0x230, {{"m_bDI", 1}, {"m_byDICount", 16}, {"m_bCnt", 1}, {"m_byCntCount", 16}}));
    EXPECT_EQ(Peek<CT8383>().Get(),
              Model(0x232, {{"m_bDI", 1}, {"m_byDICount", 16}, {"m_bDIO", 1}, {"m_byDIOCount", 8},
                            {"m_bDO", 1}, {"m_byDOCount", 8}, {"m_bCnt", 1}, {"m_byCntCount", 16},
                            {"m_bPulse", 1}, {"m_byPulseCount", 8}}));
    EXPECT_EQ(Peek<CT8387>().Get(),
              Model(0x234, {{"m_bDI", 1}, {"m_byDICount", 6}, {"m_bDO", 1}, {"m_byDOCount", 6},
                            {"m_bCnt", 1}, {"m_byCntCount", 6}, {"m_bPulse", 1}, {"m_byPulseCount", 6}}));
    EXPECT_EQ(Peek<CT8375>().Get(), Model(0x235, {{"m_bAI", 1}, {"m_byAICount", 8}}));
    EXPECT_EQ(Peek<CT8378>().Get(), Model(0x236, {{"m_bAO", 1}, {"m_byAOCount", 4}}));
}

TEST_F(T8KObject, FactoryPicksTheClassAndSubTypeById) {
    struct Case { u16 id; u16 type; u32 sub; };
    const Case cases[] = {
        {0x230, 0x230, 0}, {0x330, 0x230, 0x10000}, {0x232, 0x232, 0}, {0x332, 0x232, 0x10000},
        {0x234, 0x234, 0}, {0x334, 0x234, 0x10000}, {0x235, 0x235, 0}, {0x335, 0x235, 0x10000},
        {0x236, 0x236, 0}, {0x336, 0x236, 0x10000},
    };
    for (const Case& c : cases) {
        // CreateT8K with a null transport: each 0x3xx id gives its 0x2xx class with sub type
        // 0x10000.
        std::unique_ptr<CModuleT8K> m(zv::CreateT8K(c.id, nullptr));
        ASSERT_NE(m, nullptr) << std::hex << c.id;
        EXPECT_EQ(m->GetModuleType(), c.type) << std::hex << c.id;
        EXPECT_EQ(m->GetSubType(), c.sub) << std::hex << c.id;
    }
    // Neighbouring ids, a 3K id, other prefixes and 0 all give null.
    for (u16 id : {0x231, 0x233, 0x237, 0x331, 0x337, 0x3885, 0x430, 0x130, 0})
        EXPECT_EQ(zv::CreateT8K(id, nullptr), nullptr) << std::hex << id;
}


TEST_F(T8KObject, ServicesAndPrimitivesOnRtu) {
    StartLine(zvsim::SerialMode::kRtu);
    CT8385 m(new CModbusRTU(port_, 1));
    ASSERT_OK(m.Restart());
    ASSERT_OK(m.Reset());
    // Restart and Reset are each one FC 6 write of 0x0194, to 0x7568 and 0x7569.
    EXPECT_EQ(Sent(0), "01 06 75 68 01 94 12 25");
    EXPECT_EQ(Sent(1), "01 06 75 69 01 94 43 E5");

    // Only bit 0 of the first byte counts for a single coil; one word is fc 6.
    sim_->banks(1).set_coil(0x10, true);
    // 0x02 has bit 0 clear, so the coil is written off even though bit 1 is set; address 0x11
    // reaches coil 0x10.
    u8 bits[1] = {0x02};
    ASSERT_OK(m.WriteCoils(0x11, 1, bits));
    EXPECT_FALSE(sim_->banks(1).coil(0x10));
    u16 word[1] = {0xBEEF};
    ASSERT_OK(m.WriteRegs(0x21, 1, word));
    // One register goes out as FC 6, and address 0x21 lands in holding 0x20.
    EXPECT_EQ(Sent(3).substr(0, 5), "01 06");
    EXPECT_EQ(sim_->banks(1).holding(0x20), 0xBEEF);
    // With count 0 the call still sends an FC 5 write of the first bit, here 0x0000.
    m.WriteCoils(0x11, 0, bits);  // count 0: one single-coil write as well
    EXPECT_EQ(Sent(4).substr(0, 17), "01 05 00 10 00 00");

    sim_->banks(1).set_inputs(0x7545, {0x0102, 0x0304});
    u8 rev[4] = {};
    ASSERT_OK(m.ReadFirmwareRevision(rev));
    // The two words at 0x7545 split high byte first into four revision bytes.
    EXPECT_EQ((std::vector<u8>(rev, rev + 4)), (std::vector<u8>{1, 2, 3, 4}));
}

TEST_F(T8KObject, FirmwareDates) {
    StartLine(zvsim::SerialMode::kRtu);
    CT8378 m(new CModbusRTU(port_, 1));
    struct Case { u16 w0, w1, d0, d1; };
    // From the third case: the first word's high byte is the month, its low byte the year after
    // 2000 and the second word the day, so 0x0718, 0x0009 gives BCD 0x0709 and 0x2024.
    const Case cases[] = {
        {0x1231, 0x2019, 0x1231, 0x2019},  // BCD already
        {0x0C1F, 0x001F, 0x1231, 0x2031},
        {0x0718, 0x0009, 0x0709, 0x2024},
    };
    for (const Case& c : cases) {
        sim_->banks(1).set_inputs(0x7547, {c.w0, c.w1});
        u16 d[2] = {};
        ASSERT_OK(m.ReadFirmwareDate(d));
        EXPECT_EQ(d[0], c.d0) << std::hex << c.w0;
        EXPECT_EQ(d[1], c.d1) << std::hex << c.w0;
    }
}

TEST_F(T8KObject, RestartOnAscii) {
    StartLine(zvsim::SerialMode::kAscii);
    CT8387 m(new CModbusAscii(port_, 1));
    ASSERT_OK(m.Restart());
    // The ASCII Restart frame, with LRC 0x87 over 01 06 75 68 01 94.
    EXPECT_EQ(LastText(), ":01067568019487\r\n");
}

// The generic functions reach a T8K object through its handle.
TEST_F(T8KObject, GenericFunctionsOnAT8KHandle) {
    StartLine(zvsim::SerialMode::kRtu);
    // The module is filed by hand in the T8K table with the T8K base; the test deletes it and
    // clears the table at the end.
    const int h = CQiraIO::AllocHandle(zvio.m_vT8K, static_cast<CModuleT8K*>(new CT8383(new CModbusRTU(port_, 1))),
                                       zv::kBaseT8K);
    sim_->banks(1).set_holdings(0x200, {1, 0});
    u16 v[2] = {};
    EXPECT_EQ(ZVIO_ReadRegs(h, 3, 0x200, 2, v), 0);
    EXPECT_EQ(v[0], 1);
    u16 w[2] = {7, 8};
    // Unlike the object's own WriteRegs, address 0x10 here is where w[0] lands, with w[1] at 0x11.
    EXPECT_EQ(ZVIO_WriteRegs(h, 0x10, 2, w), 0);
    EXPECT_EQ(sim_->banks(1).holding(0x11), 8);
    u8 c[1] = {0x3};
    EXPECT_EQ(ZVIO_WriteCoils(h, 0x140, 2, c), 0);
    u8 back[1] = {};
    EXPECT_EQ(ZVIO_ReadCoils(h, 1, 0x140, 2, back), 0);
    EXPECT_EQ(back[0], 0x3);
    EXPECT_EQ(ZVIO_Restart(h), 0);
    EXPECT_EQ(ZVIO_Reset(h), 0);
    // Four inputs from 0x7545: the revision words, then the date words at 0x7547.
    sim_->banks(1).set_inputs(0x7545, {0x0102, 0x0304, 0x0718, 0x0009});
    u8 rev[4] = {};
    u16 date[2] = {};
    EXPECT_EQ(ZVIO_ReadFirmwareRevision(h, rev), 0);
    EXPECT_EQ(rev[3], 4);
    EXPECT_EQ(ZVIO_ReadFirmwareDate(h, date), 0);
    EXPECT_EQ(date[1], 0x2024);
    u16 type = 0;
    EXPECT_EQ(ZVIO_GetModuleType(h, 0, &type), 0);
    EXPECT_EQ(type, 0x232);
    u8 status = 9;
    // CheckConnection gives 4002 for a T8K handle and leaves status at 9.
    EXPECT_EQ(ZVEIO_CheckConnection(h, 100, &status), 4002);
    EXPECT_EQ(status, 9);
    EXPECT_EQ(zvio.m_vT8K.size(), 1u);
    delete zvio.m_vT8K[0];
    zvio.m_vT8K.clear();
}

}  // namespace
