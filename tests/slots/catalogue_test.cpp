// The slot catalogue: each module id makes its model class with its channel
// count and range; the 73K Modbus type table.
#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

#include "adapters/SlotModels.h"

namespace {

// One row per module id, giving the class CreateSlotByID must make and its channel count.
struct Model {
    u16 id;
    const std::type_info& cls;
    u8 channels;
};

const Model kModels[] = {
    {0x8755, typeid(CDISlot8755), 4},  {0x8758, typeid(CDISlot8758), 4},  {0x8785, typeid(CDISlot8785), 4},
    {0x8788, typeid(CDISlot8788), 4},  {0x8705, typeid(CDISlot8705), 4},  {0x8708, typeid(CDISlot8708), 4},
    {0x8455, typeid(CDISlot8455), 16}, {0x8458, typeid(CDISlot8458), 16}, {0x8255, typeid(CDISlot8255), 8},
    {0x8258, typeid(CDISlot8258), 8},  {0x3305, typeid(CDOSlot3305), 2},  {0x3307, typeid(CDOSlot3307), 2},
    {0x3755, typeid(CDOSlot3755), 4},  {0x3758, typeid(CDOSlot3758), 4},  {0x3753, typeid(CDOSlot3753), 4},
    {0x3759, typeid(CDOSlot3759), 4},  {0x3757, typeid(CDOSlot3757), 4},  {0x3750, typeid(CDOSlot3750), 4},
    {0x3705, typeid(CDOSlot3705), 4},  {0x3455, typeid(CDOSlot3455), 16}, {0x3458, typeid(CDOSlot3458), 16},
    {0x3255, typeid(CDOSlot3255), 8},  {0x3258, typeid(CDOSlot3258), 8},  {0x3203, typeid(CDOSlot3203), 8},
    {0x9755, typeid(CAISlot9755), 4},  {0x9758, typeid(CAISlot9758), 4},  {0x9753, typeid(CAISlot9753), 4},
    {0x9759, typeid(CAISlot9759), 4},  {0x9785, typeid(CAISlot9785), 4},  {0x9788, typeid(CAISlot9788), 4},
    {0x9783, typeid(CAISlot9783), 4},  {0x9789, typeid(CAISlot9789), 4},  {0x9787, typeid(CAISlot9787), 4},
    {0x9780, typeid(CAISlot9780), 4},  {0x9253, typeid(CAISlot9253), 8},  {0x9285, typeid(CAISlot9285), 8},
    {0x7358, typeid(CAOSlot7358), 2},  {0x7353, typeid(CAOSlot7353), 2},  {0x7385, typeid(CAOSlot7385), 2},
    {0x7388, typeid(CAOSlot7388), 2},  {0x7383, typeid(CAOSlot7383), 2},  {0x7753, typeid(CAOSlot7753), 4},
    {0x7785, typeid(CAOSlot7785), 4},  {0x0858, typeid(CCntSlot0858), 1}, {0x0853, typeid(CCntSlot0853), 1},
    {0x4355, typeid(CRTDSlot4355), 2}, {0x4358, typeid(CTCSlot4358), 2},
};

// Expected SlotRange of each analog module: value span low..high, raw span rawMin..rawMax, and an
// offset the table sets to 4 for the 4-to-20 spans and 0 elsewhere.
struct Range {
    u16 id;
    double low, high;
    i32 rawMin, rawMax;
    double offset;
};

const Range kRanges[] = {
    {0x9755, 0, 20, 0, 4095, 0},      {0x9758, 0, 20, 0, 16383, 0},    {0x9753, 4, 20, 0, 4095, 4},
    {0x9759, 4, 20, 0, 16383, 4},     {0x9785, 0, 10, 0, 4095, 0},     {0x9788, 0, 10, 0, 16383, 0},
    {0x9783, -10, 10, -2048, 2047, 0}, {0x9789, -10, 10, -8192, 8191, 0}, {0x9787, 0, 5, 0, 4095, 0},
    {0x9780, 0, 5, -8192, 8191, 0},   {0x9253, 4, 20, 0, 4095, 4},     {0x9285, 0, 10, 0, 4095, 0},
    {0x7358, 0, 20, 0, 4095, 0},      {0x7353, 4, 20, 0, 4095, 4},     {0x7385, 0, 10, 0, 4095, 0},
    {0x7388, -10, 10, -2048, 2047, 0}, {0x7383, 0, 5, 0, 4095, 0},     {0x7753, 4, 20, 0, 4095, 4},
    {0x7785, 0, 10, 0, 4095, 0},
};

// Only analog inputs and outputs carry a range; any other class gives nullptr, which the range
// test fails on.
const SlotRange* RangeOf(const CSlot& s) {
    if (auto* ai = dynamic_cast<const CAISlot*>(&s)) return &ai->GetRange();
    if (auto* ao = dynamic_cast<const CAOSlot*>(&s)) return &ao->GetRange();
    return nullptr;
}

// The count 47 keeps the table complete. Each id is made on kind 0 and 1 in slot 3 with a null
// second argument. It must report its class, channel count, kind and slot number, and an IO start
// of 0xFFFF, which stays until a request reads it.
TEST(SlotCatalogue, EveryIdMakesItsModelWithItsValues) {
    ASSERT_EQ(std::size(kModels), 47u);
    for (const Model& m : kModels) {
        for (u8 kind : {0, 1}) {
            std::unique_ptr<CSlot> s(CreateSlotByID(m.id, nullptr, 3, kind));
            ASSERT_TRUE(s) << std::hex << m.id;
            EXPECT_EQ(typeid(*s), m.cls) << std::hex << m.id;
            EXPECT_EQ(s->GetChannelCount(), m.channels) << std::hex << m.id;
            EXPECT_EQ(s->GetKind(), kind);
            EXPECT_EQ(s->GetSlotNumber(), 3);
            EXPECT_EQ(s->GetIOStart(), 0xFFFF) << std::hex << m.id;
        }
    }
}

// Each of the 19 analog ids must give exactly its tabled range, the same on both kinds.
TEST(SlotCatalogue, AnalogRangesAsTabled) {
    ASSERT_EQ(std::size(kRanges), 19u);
    for (const Range& r : kRanges) {
        for (u8 kind : {0, 1}) {
            std::unique_ptr<CSlot> s(CreateSlotByID(r.id, nullptr, 1, kind));
            const SlotRange* got = RangeOf(*s);
            ASSERT_NE(got, nullptr) << std::hex << r.id;
            EXPECT_EQ(got->low, r.low) << std::hex << r.id;
            EXPECT_EQ(got->high, r.high) << std::hex << r.id;
            EXPECT_EQ(got->rawMin, r.rawMin) << std::hex << r.id;
            EXPECT_EQ(got->rawMax, r.rawMax) << std::hex << r.id;
            EXPECT_EQ(got->offset, r.offset) << std::hex << r.id;
        }
    }
}

// Ids outside the catalogue, including 0x8756 next to a known id, give the base CSlot with no
// channels.
TEST(SlotCatalogue, UnknownIdGivesAPlaceholder) {
    for (u16 id : {0x0000, 0xFFFF, 0x8756}) {
        std::unique_ptr<CSlot> s(CreateSlotByID(id, nullptr, 2, 1));
        ASSERT_TRUE(s);
        EXPECT_EQ(typeid(*s), typeid(CSlot)) << std::hex << id;
        EXPECT_EQ(s->GetChannelCount(), 0);
        EXPECT_EQ(s->GetSlotNumber(), 2);
    }
}

// QiraCodeModbusTypeArray must list these 44 ids in this order with their type and byZero 0, and
// GetModbusTypeByID must agree. The types are 1 for digital inputs, 2 for digital outputs, 3 for
// analog outputs, and 4 for analog inputs and the two temperature modules.
TEST(SlotCatalogue, ModbusTypeRowsInOrder) {
    struct Row {
        u16 id;
        u8 type;
    };
    const Row rows[] = {
        {0x8755, 1}, {0x8758, 1}, {0x8255, 1}, {0x8258, 1}, {0x8455, 1}, {0x8458, 1}, {0x8785, 1}, {0x8788, 1},
        {0x8705, 1}, {0x8708, 1}, {0x3755, 2}, {0x3758, 2}, {0x3255, 2}, {0x3258, 2}, {0x3753, 2}, {0x3759, 2},
        {0x3757, 2}, {0x3750, 2}, {0x3455, 2}, {0x3458, 2}, {0x3305, 2}, {0x3307, 2}, {0x9755, 4}, {0x9753, 4},
        {0x9785, 4}, {0x9783, 4}, {0x9787, 4}, {0x9758, 4}, {0x9759, 4}, {0x9788, 4}, {0x9789, 4}, {0x9780, 4},
        {0x4355, 4}, {0x4358, 4}, {0x7358, 3}, {0x7353, 3}, {0x7385, 3}, {0x7388, 3}, {0x7383, 3}, {0x3705, 2},
        {0x9253, 4}, {0x9285, 4}, {0x7753, 3}, {0x7785, 3},
    };
    ASSERT_EQ(std::size(rows), size_t(kQiraCodeModbusTypeRows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(QiraCodeModbusTypeArray[i].wModuleID, rows[i].id) << i;
        EXPECT_EQ(QiraCodeModbusTypeArray[i].byModbusType, rows[i].type) << i;
        EXPECT_EQ(QiraCodeModbusTypeArray[i].byZero, 0) << i;
        EXPECT_EQ(GetModbusTypeByID(rows[i].id), rows[i].type) << std::hex << rows[i].id;
    }
    // Ids absent from the array, among them the output 0x3203 and both counters, get type 5.
    for (u16 id : {0x3203, 0x0858, 0x0853, 0x0000, 0xFFFF}) EXPECT_EQ(GetModbusTypeByID(id), 5) << std::hex << id;
}

}  // namespace
