// The plain write pass-throughs of the 3K module and both adapters: count 0
// sends nothing, 1 one single write of the first element, more one block.
// The plural channel writes of the K8K, T8K and V0K families, whose count 0
// is one single write of channel start: bounded and checked as that channel.
#include <functional>
#include <memory>

#include "adapters/Adapter73K.h"
#include "adapters/Adapter7K.h"
#include "core/QiraIO.h"
#include "module3k/K3KModels.h"
#include "modules/K8KModels.h"
#include "modules/Module0K.h"
#include "modules/T8KModels.h"
#include "sim_link.h"
#include "zvio.h"

namespace {

struct Writer {
    const char* name;
    std::function<void(u16, u16, u8*)> coils;
    std::function<void(u16, u16, u16*)> regs;
    std::shared_ptr<void> owner;
};

class WriteRule : public SimLink {
protected:
    WriteRule() : SimLink("127.0.0.43") {}

    template <class T>
    Writer Make(const char* name, T* object) {
        std::shared_ptr<T> held(object);
        return {name, [held](u16 s, u16 n, u8* b) { held->WriteCoils(s, n, b); },
                [held](u16 s, u16 n, u16* w) { held->WriteRegs(s, n, w); }, held};
    }
};

TEST_F(WriteRule, CountDecidesTheRequest) {
    std::vector<Writer> writers;
    writers.push_back(Make("3K", CModule3K::Create(0x3385, Connect())));
    writers.push_back(Make("7K", new CAdapter7K(Connect())));
    writers.push_back(Make("73K", new CAdapter73K(Connect())));
    struct Case {
        u16 count;
        bool coils;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {0, false, {}},
        {1, false, {"01 06 00 09 12 34"}},
        {2, false, {"01 10 00 09 00 02 04 12 34 56 78"}},
        {0, true, {}},
        {1, true, {"01 05 00 09 FF 00"}},
        {2, true, {"01 0F 00 09 00 02 01 01"}},
        {9, true, {"01 0F 00 09 00 09 02 01 01"}},
    };
    for (const Writer& w : writers) {
        for (const Case& c : cases) {
            u8 bits[2] = {0x01, 0x01};
            u16 words[2] = {0x1234, 0x5678};
            dev.ClearLog();
            if (c.coils)
                w.coils(10, c.count, bits);
            else
                w.regs(10, c.count, words);
            EXPECT_EQ(Sent(), c.sent) << w.name << " count " << c.count << (c.coils ? " coils" : " regs");
        }
    }
}

// A write of count 0 goes out as one single write of channel start. With
// start equal to the channel count that channel is outside the block: 4004.
// Its value is checked first: a value the setter refuses gives the
// setter's code. Either way nothing is sent. Start one lower still sends
// the single write. A K8K or T8K write that builds its own words sends
// nothing at count 0 and takes start equal to the channel count; the V0K
// unit bounds such a write as its single writes.
TEST_F(WriteRule, CountZeroStaysInItsBlockAndIsChecked) {
    dev.set_k8k_codes(true);
    std::unique_ptr<CModule8K> k8k(new CK8385(Connect()));    // DI 16, counters 16
    std::unique_ptr<CModule8K> k8083(new CK8083(Connect()));  // pulse 4
    std::unique_ptr<CModule8K> k8349J(new CK8349J(Connect()));  // RTD 3
    std::unique_ptr<CModule8K> k8378(new CK8378(Connect()));  // AO 4
    std::unique_ptr<CModule8K> k8387(new CK8387(Connect()));  // DO 6, safe words up to 2

    zvsim::TcpDevice t8kDev("127.0.0.44");
    ASSERT_TRUE(t8kDev.Start());
    std::string t8kAddr = t8kDev.addr();
    auto t8kLink = [&] {
        CSockEIO* sock = new CSockEIO();
        sock->Connect(&t8kAddr[0], t8kDev.port(), zvtest::kReplyMs);
        return new CModbusTCP(sock, 1);
    };
    std::unique_ptr<CModuleT8K> t8k(new CT8387(t8kLink()));   // DI, DO, counters 6
    std::unique_ptr<CModuleT8K> t8383(new CT8383(t8kLink()));  // pulse 8
    std::unique_ptr<CModuleT8K> t8378(new CT8378(t8kLink()));  // AO 4

    // CV0983 with bus (DI, DO, counters 12); slot 1 K8388 (DO 16), slot 2
    // K8385 (DI, counters 16), slot 3 K8378 (AO 4).
    zvsim::TcpDevice v0kDev("127.0.0.45");
    zvsim::V0kConfig cfg;
    cfg.id = 0x10A;
    cfg.slots = {1, 0, 5};
    v0kDev.ConfigureV0k(cfg);
    ASSERT_TRUE(v0kDev.Start());
    std::string v0kAddr = v0kDev.addr();
    int h = 0;
    ASSERT_EQ(ZVEIO_V0K_Connect(&v0kAddr[0], v0kDev.port(), zvtest::kReplyMs, &h, nullptr), 0);
    CModule0K* v0k = nullptr;
    ASSERT_TRUE(zvio.MappingConnectionHandle_V0K(h, &v0k));

    u16 ok[1] = {1}, zero[1] = {0}, three[1] = {3}, delay[1] = {301}, raw[1] = {4096}, wide[1] = {0x100};
    u16 type18[1] = {18};
    u32 counts[1] = {7}, zero32[1] = {0};
    double volts[1] = {99.0};
    struct Case {
        const char* what;
        zvsim::TcpDevice& wire;
        std::function<void()> op;
        int want;
        std::vector<std::string> sent;
    };
    auto on = [&](u16 slot, std::function<void()> op) {
        return [=] {
            v0k->SetCurSlot(slot);
            op();
        };
    };
    const Case cases[] = {
        {"K8K mask setter", dev, [&] { k8k->Cnt_SetStartStatuses(16, 0, 1); }, 4004, {}},
        {"K8K word setter", dev, [&] { k8k->DI_SetFilters(16, 0, ok); }, 4004, {}},
        {"K8K Cnt_Clears", dev, [&] { k8k->Cnt_Clears(16, 0); }, 4004, {}},
        {"K8K filter 0", dev, [&] { k8k->DI_SetFilters(0, 0, zero); }, 4008, {}},
        {"K8K trigger type 3", dev, [&] { k8k->Cnt_SetTriggerTypeWords(3, 0, three); }, 1003, {}},
        {"K8K last counter", dev, [&] { k8k->Cnt_Clears(15, 0); }, 0, {"01 69 01 1F FF 00"}},
        {"K8K first width 0", dev, [&] { k8083->Pulse_SetSignalWidths(3, 0, zero, ok); }, 4008, {}},
        {"K8K RTD type 18", dev, [&] { k8349J->RTD_SetSensorTypes(2, 0, type18); }, 4009, {}},
        {"K8K safe word 3", dev, [&] { k8387->DO_SetSafeValues_W(5, 0, three); }, 4008, {}},
        {"K8K output counts: no words", dev, [&] { k8083->Pulse_SetOutputCounts(4, 0, counts); }, 0, {}},
        {"K8K AO values: no words", dev, [&] { k8378->AO_Writes(4, 0, volts); }, 0, {}},

        {"T8K mask setter", t8kDev, [&] { t8k->DO_Writes(6, 0, 1); }, 4004, {}},
        {"T8K word setter", t8kDev, [&] { t8k->DI_SetFilters(6, 0, ok); }, 4004, {}},
        {"T8K Cnt_Clears", t8kDev, [&] { t8k->Cnt_Clears(6, 0); }, 4004, {}},
        {"T8K filter 0", t8kDev, [&] { t8k->DI_SetFilters(0, 0, zero); }, 4008, {}},
        {"T8K delay 301", t8kDev, [&] { t8k->DO_SetPowerOnSeqDelaytimes(2, 0, delay); }, 4008, {}},
        {"T8K second width 0", t8kDev, [&] { t8k->Pulse_SetSignalWidths(0, 0, ok, zero); }, 4008, {}},
        {"T8K first width 0", t8kDev, [&] { t8383->Pulse_SetSignalWidths(7, 0, zero, ok); }, 4008, {}},
        {"T8K output counts: no words", t8kDev, [&] { t8383->Pulse_SetOutputCounts(8, 0, counts); }, 0, {}},
        {"T8K AO_Writes: no words", t8kDev, [&] { t8378->AO_Writes(4, 0, volts); }, 0, {}},
        {"T8K AO_SetSafeValues: no words", t8kDev, [&] { t8378->AO_SetSafeValues(4, 0, volts); }, 0, {}},
        {"T8K AO_SetPowerOnValues: no words", t8kDev, [&] { t8378->AO_SetPowerOnValues(4, 0, volts); }, 0, {}},
        {"T8K last output", t8kDev, [&] { t8k->DO_Writes(5, 0, 1); }, 0, {"01 05 01 45 FF 00"}},

        {"V0K mask setter", v0kDev, on(0, [&] { v0k->DO_Writes(12, 0, 1); }), 4004, {}},
        {"V0K word setter", v0kDev, on(0, [&] { v0k->DI_SetModes(12, 0, ok); }), 4004, {}},
        {"V0K Cnt_Clears", v0kDev, on(0, [&] { v0k->Cnt_Clears(12, 0); }), 4004, {}},
        {"V0K filter 0", v0kDev, on(0, [&] { v0k->DI_SetFilters(0, 0, zero); }), 4008, {}},
        {"V0K mode 3", v0kDev, on(0, [&] { v0k->DI_SetModes(11, 0, three); }), 4008, {}},
        {"V0K internal registers", v0kDev, on(0, [&] { v0k->SetInternalRegs(24, 0, ok); }), 4004, {}},
        {"V0K internal word 0x100", v0kDev, on(0, [&] { v0k->SetInternalRegs(0, 0, wide); }), 1003, {}},
        {"V0K last output", v0kDev, on(0, [&] { v0k->DO_Writes(11, 0, 1); }), 0, {"01 05 00 0B FF 00"}},
        {"V0K widths 0: no words", v0kDev, on(0, [&] { v0k->Pulse_SetSignalWidths32(11, 0, zero32, zero32); }), 0,
         {}},
        {"V0K output counts past the outputs", v0kDev, on(0, [&] { v0k->Pulse_SetOutputCounts(12, 0, counts); }),
         4004, {}},

        {"V0K slot mask setter", v0kDev, on(1, [&] { v0k->DO_Writes(16, 0, 1); }), 4004, {}},
        {"V0K slot Cnt_Clears", v0kDev, on(2, [&] { v0k->Cnt_Clears(16, 0); }), 4004, {}},
        {"V0K slot word setter", v0kDev, on(3, [&] { v0k->AO_WriteRaws(4, 0, ok); }), 4004, {}},
        {"V0K slot raw 4096", v0kDev, on(3, [&] { v0k->AO_WriteRaws(0, 0, raw); }), 4008, {}},
    };
    for (const Case& c : cases) {
        dev.ClearLog();
        t8kDev.ClearLog();
        v0kDev.ClearLog();
        EXPECT_EQ(CodeOf(c.op), c.want) << c.what;
        std::vector<std::string> sent;
        for (const zvsim::Frame& f : c.wire.log())
            sent.push_back(zvsim::Hex(std::vector<uint8_t>(f.bytes.begin() + 6, f.bytes.end())));
        EXPECT_EQ(sent, c.sent) << c.what;
        EXPECT_EQ(dev.log().size() + t8kDev.log().size() + v0kDev.log().size(), c.sent.size()) << c.what;
    }
    v0k->SetCurSlot(0);
    EXPECT_EQ(ZVEIO_Disconnect(h), 0);
}

}  // namespace
