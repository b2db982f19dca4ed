// The slot base: the operation table of the placeholder, the lazy IO-start
// read, the address bound and quantity-0 writes.
#include <functional>
#include <string>
#include <vector>

#include "slot_fixture.h"

namespace {

class SlotBase : public SlotWire {
protected:
    SlotBase() : SlotWire("127.0.0.191") {}
};
class SlotPlaceholder : public SlotBase {};
class SlotLazyIo : public SlotBase {};
class SlotAddressBound : public SlotBase {};
class SlotCountZero : public SlotBase {};

// Calls an operation with zero and null arguments.
template <class R, class... A>
int CallWithDefaults(CSlot* s, R (CSlot::*op)(A...)) {
    // Each parameter is value-initialized by A()..., so numbers get 0 and pointers nullptr.
    return CodeOf([&] { (s->*op)(A()...); });
}

// One entry per operation of ZV_SLOT_OPS, with its name shown in failure messages.
struct Op {
    const char* name;
    std::function<int(CSlot*)> call;
};

// The static_cast to the listed signature picks one overload where a name has several, such as the
// two forms of TC_GetSensorType. The vector is built once, on the first call.
const std::vector<Op>& AllOps() {
#define ZV_TEST_OP(ret, name, params, args) \
    {#name, [](CSlot* s) { return CallWithDefaults(s, static_cast<ret(CSlot::*) params>(&CSlot::name)); }},
    static const std::vector<Op> ops = {ZV_SLOT_OPS(ZV_TEST_OP)};
#undef ZV_TEST_OP
    return ops;
}

TEST_F(SlotPlaceholder, PlaceholderFailsEveryOperationWithoutARequest) {
    // The count 113 pins the length of ZV_SLOT_OPS, so adding or removing an operation means
    // changing it. Ids 0x0000 and 0xFFFF both give the placeholder on either kind, and every
    // operation fails with 4007 without sending a request.
    ASSERT_EQ(AllOps().size(), 113u);
    for (u16 id : {0x0000, 0xFFFF}) {
        for (u8 kind : {0, 1}) {
            std::unique_ptr<CSlot> s = kind ? Make73K(id, 1, 0, 0x3000) : Make7K(id, 1);
            for (const Op& op : AllOps()) EXPECT_EQ(op.call(s.get()), 4007) << op.name << " id " << id;
        }
    }
    EXPECT_TRUE(Sent().empty());
}

// Model classes keep the 4007 of the operations they do not provide. A digital input has no
// AI_Read or DO_Write, a counter has no Pulse_GetFreq, and a temperature slot fails the
// per-channel TC_GetSensorType.
TEST_F(SlotPlaceholder, FamiliesKeepTheOperationsTheyDoNotOverride) {
    auto di = Make7K(0x8755, 1);
    EXPECT_EQ(CodeOf([&] { di->AI_Read(0); }), 4007);
    EXPECT_EQ(CodeOf([&] { di->DO_Write(0, 1); }), 4007);
    auto cnt = Make7K(0x0858, 1);
    EXPECT_EQ(CodeOf([&] { cnt->Pulse_GetFreq(0); }), 4007);
    auto tc = Make73K(0x4358, 1, 0x10, 0x3000);
    EXPECT_EQ(CodeOf([&] { tc->TC_GetSensorType(u8(0)); }), 4007);  // the per-channel form
    EXPECT_TRUE(Sent().empty());
}

// The list generates forwarding with a leading slot number, also for the
// operations without parameters.
struct Forwarder {
    CSlot* target;
// ZV_SLOT_PREPEND puts u8 slot before the listed parameters, even where the list is empty. Only
// slot 1 reaches target; any other slot throws 4003 from inside the conditional.
#define ZV_TEST_FORWARD(ret, name, params, args) \
    ret name ZV_SLOT_PREPEND(u8 slot, params) { return (slot == 1 ? target : throw 4003)->name args; }
    ZV_SLOT_OPS(ZV_TEST_FORWARD)
#undef ZV_TEST_FORWARD
};

TEST_F(SlotPlaceholder, ListGeneratesForwarding) {
    banks().set_holding(0x2006, 0x0008);
    banks().set_discrete(0x000A, true);
    auto di = Make7K(0x8455, 1);
    auto cnt = Make7K(0x0858, 1);
    Forwarder f{di.get()};
    EXPECT_EQ(f.DI_Reads(1, 0, 4), 0x4u);
    EXPECT_EQ(CodeOf([&] { f.DI_Read(2, 0); }), 4003);
    EXPECT_EQ(CodeOf([&] { f.Cnt_ResetHSC(1); }), 4007);
    u16 type = 0;
    EXPECT_EQ(CodeOf([&] { f.TC_GetSensorType(1, &type); }), 4007);
    Forwarder g{cnt.get()};
    banks().set_holdings(0x200A, {0, 0, 0x0042});
    EXPECT_EQ(g.Cnt_ReadStatus(1), 0x0042);
}

// ---- lazy IO start -------------------------------------------------------------------

TEST_F(SlotLazyIo, LazyIOStartIsReadOnceFromTheBlock) {
    // The first DO_Read fetches the IO start from block word 7 and keeps it, so the second sends
    // only the coil read at 0x10 + 2.
    banks().set_holding(0x2047, 0x0010);  // slot 3, word 7
    banks().set_coil(0x0012, true);
    auto s = Make7K(0x3755, 3);
    EXPECT_EQ(s->DO_Read(2), 1);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"01 03 20 47 00 01", "01 01 00 12 00 01"}));
    dev.ClearLog();
    EXPECT_EQ(s->DO_Read(2), 1);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"01 01 00 12 00 01"}));
    EXPECT_EQ(s->GetIOStart(), 0x10);
}

// A failed IO-start read leaves IO start at 0xFFFF, whether the reply is an exception (1004) or
// has too few values (2004), so the next operation reads it again. The third call then succeeds
// and reads discrete input 0x20.
TEST_F(SlotLazyIo, FailedIOStartReadIsTriedAgain) {
    banks().set_holding(0x2006, 0x0020);
    auto s = Make7K(0x8755, 1);
    dev.AddFault(zvsim::Rule::Make(zvsim::Rule::kException).Fc(3).Address(0x2006).Param(4));
    EXPECT_EQ(CodeOf([&] { s->DI_Read(0); }), 1004);
    EXPECT_EQ(s->GetIOStart(), 0xFFFF);
    dev.AddFault(zvsim::Rule::Make(zvsim::Rule::kFewerValues).Fc(3).Address(0x2006));
    EXPECT_EQ(CodeOf([&] { s->DI_Read(0); }), 2004);
    EXPECT_EQ(s->GetIOStart(), 0xFFFF);
    dev.ClearLog();
    EXPECT_EQ(CodeOf([&] { s->DI_Read(0); }), 0);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"01 03 20 06 00 01", "01 02 00 20 00 01"}));
}

// Given IO start 0xFFFF, a kind-1 analog output reads word 7 of slot 2's block just as kind 0
// does; channel 1 then reads holding register 0x0301.
TEST_F(SlotLazyIo, AKind1SlotWithoutIOStartReadsItFromTheBlock) {
    banks().set_holding(0x2027, 0x0300);  // slot 2, word 7
    auto s = Make73K(0x7385, 2, 0xFFFF, 0x3200);
    u16 raw = 0;
    ASSERT_OK(s->AO_ReadRaws(1, 1, &raw));
    EXPECT_EQ(Sent(), (std::vector<std::string>{"01 03 20 27 00 01", "01 03 03 01 00 01"}));
}

// ---- address bound ---------------------------------------------------------------------

TEST_F(SlotAddressBound, RequestsStayInsideTheAddressSpace) {
    struct Case {
        const char* what;
        u16 id;
        u16 ioStart;
        std::function<void(CSlot*)> op;
        int code;
        const char* request;  // after the IO-start read; nullptr: none
    };
    // Each case expects the IO-start read and then its request, if any. From 0xFFF8, channel 6
    // reaches 0xFFFE and is sent. Channel 7 at 0xFFFF and a 16-channel run both fail with 1002
    // before any request. A 16-bit analog channel from 0xFFF0 is sent, but channel 1 from there
    // fails.
    const Case cases[] = {
        {"last wire address", 0x8455, 0xFFF8, [](CSlot* s) { s->DI_Read(6); }, 0, "01 02 FF FE 00 01"},
        {"wire 0xFFFF", 0x8455, 0xFFF8, [](CSlot* s) { s->DI_Read(7); }, 1002, nullptr},
        {"run past the end", 0x8455, 0xFFF8, [](CSlot* s) { s->DI_Reads(0, 16); }, 1002, nullptr},
        {"16 bits ending at 0xFFFF", 0x9785, 0xFFF0, [](CSlot* s) { s->AI_Read(0); }, 0, "01 02 FF F0 00 10"},
        {"analog channel past the end", 0x9785, 0xFFF0, [](CSlot* s) { s->AI_Read(1); }, 1002, nullptr},
    };
    for (const Case& c : cases) {
        banks().set_holding(0x2006, c.ioStart);
        auto s = Make7K(c.id, 1);
        EXPECT_EQ(CodeOf([&] { c.op(s.get()); }), c.code) << c.what;
        std::vector<std::string> want = {"01 03 20 06 00 01"};
        if (c.request) want.push_back(c.request);
        EXPECT_EQ(Sent(), want) << c.what;
    }
}

// Unlike the analog output above, a kind-1 temperature slot given IO start 0xFFFF does not read
// the block: TC_ReadRaw fails with 1002 and sends nothing.
TEST_F(SlotAddressBound, Kind1TemperatureSlotWithoutIOStartSendsNothing) {
    auto s = Make73K(0x4358, 1, 0xFFFF, 0x3000);
    EXPECT_EQ(CodeOf([&] { s->TC_ReadRaw(0); }), 1002);
    EXPECT_TRUE(Sent().empty());
}

// ---- quantity 0 -------------------------------------------------------------------------

TEST_F(SlotCountZero, WritesOfNoElementSendNothing) {
    struct Case {
        const char* what;
        u16 id;
        u8 kind;
        std::function<void(CSlot*)> op;
    };
    u16 w[1] = {0};
    double d[1] = {0};
    // Every listed write form with count 0 returns 0 without a request, on the kind named in its
    // case.
    const Case cases[] = {
        {"DO_Writes 7K", 0x3755, 0, [](CSlot* s) { s->DO_Writes(1, 0, 0xF); }},
        {"DO_Writes 73K", 0x3755, 1, [](CSlot* s) { s->DO_Writes(4, 0, 0xF); }},
        {"AO_WriteRaws 7K", 0x7385, 0, [&](CSlot* s) { s->AO_WriteRaws(0, 0, w); }},
        {"AO_WriteRaws 73K", 0x7385, 1, [&](CSlot* s) { s->AO_WriteRaws(2, 0, w); }},
        {"AO_Writes 7K", 0x7385, 0, [&](CSlot* s) { s->AO_Writes(0, 0, d); }},
        {"AO_Writes 73K", 0x7385, 1, [&](CSlot* s) { s->AO_Writes(0, 0, d); }},
        {"DO_SetSafeValues 73K", 0x3755, 1, [](CSlot* s) { s->DO_SetSafeValues(0, 0, 1); }},
        {"Adp73K_DO_SetSafeActions", 0x3755, 1, [](CSlot* s) { s->Adp73K_DO_SetSafeActions(0, 0, 1); }},
        {"DO_SetPowerOnValues", 0x3755, 1, [](CSlot* s) { s->DO_SetPowerOnValues(0, 0, 1); }},
        {"DO_SetPowerOnValues_W", 0x3755, 1, [&](CSlot* s) { s->DO_SetPowerOnValues_W(0, 0, w); }},
        {"DO_SetSafeValues_W", 0x3755, 1, [&](CSlot* s) { s->DO_SetSafeValues_W(0, 0, w); }},
        {"AO_SetSafeRaws 73K", 0x7385, 1, [&](CSlot* s) { s->AO_SetSafeRaws(0, 0, w); }},
        {"AO_SetSafeValues 73K", 0x7385, 1, [&](CSlot* s) { s->AO_SetSafeValues(0, 0, d); }},
        {"AO_SetSafeActions 73K", 0x7385, 1, [&](CSlot* s) { s->AO_SetSafeActions(0, 0, w); }},
        {"AO_SetPowerOnRaws", 0x7385, 1, [&](CSlot* s) { s->AO_SetPowerOnRaws(0, 0, w); }},
        {"AO_SetPowerOnValues", 0x7385, 1, [&](CSlot* s) { s->AO_SetPowerOnValues(0, 0, d); }},
    };
    for (const Case& c : cases) {
        auto s = c.kind ? Make73K(c.id, 1, 0x40, 0x3000) : Make7K(c.id, 1);
        EXPECT_EQ(CodeOf([&] { c.op(s.get()); }), 0) << c.what;
        EXPECT_TRUE(Sent().empty()) << c.what;
    }
    // The range test still comes first.
    auto s = Make73K(0x3755, 1, 0x40, 0x3000);
    // A start of 5 on a four-channel slot fails with 4004 even though the count is 0.
    EXPECT_EQ(CodeOf([&] { s->DO_Writes(5, 0, 0); }), 4004);
}

// A kind-0 safe-value write with count 0 still reads word 17 and writes 0xA55A back unchanged.
TEST_F(SlotCountZero, BlockReadModifyWriteOfNoElementWritesBackWhatItRead) {
    banks().set_holding(0x2011, 0xA55A);
    auto s = Make7K(0x3755, 1);
    ASSERT_OK(s->DO_SetSafeValues(0, 0, 0xF));
    EXPECT_EQ(Sent(), (std::vector<std::string>{"01 03 20 11 00 01", "01 10 20 11 00 01 02 A5 5A"}));
    EXPECT_EQ(banks().holding(0x2011), 0xA55A);
}

// A kind-1 read with count 0 is not skipped. It sends function 2 with quantity 0 at 0x20 + 4 and
// returns 0, and a start equal to the channel count passes.
TEST_F(SlotCountZero, ReadOfNoElementSendsTheQuantityZeroRead) {
    auto s = Make73K(0x8755, 1, 0x20, 0x3000);
    EXPECT_EQ(s->DI_Reads(4, 0), 0u);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"01 02 00 24 00 00"}));
}

}  // namespace
