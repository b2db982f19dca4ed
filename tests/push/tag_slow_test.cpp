// Tag-data cases that wait out idle limits and the delivery wait of an
// ending connection.
#include "push/tag_fixture.h"

namespace {

using namespace pushtest;

class SlowTagData : public TagPush {};

// Heartbeat 1 in milliseconds: the idle limit is the tolerance, 3 s.
TEST_F(SlowTagData, SilenceBeyondTheIdleLimitIsALoss) {
    ASSERT_EQ(Init(true, 3), 0);
    const Pair a = Registered(1, 0x3385, 1, {}, 0);
    ASSERT_TRUE(sink->WaitRecords(1, 2000));
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(sink->WaitRecords(2, 6000));
    EXPECT_GE(MsSince(t0), 2500);
    EXPECT_LT(MsSince(t0), 5000);
    EXPECT_EQ(sink->at(1).byKind, 5);
    EXPECT_EQ(Val(sink->at(1).wHeartbeat), 1);
    EXPECT_TRUE(a.tag->WaitEof(1500));
}

// Heartbeat 0: no idle limit. With the Modbus listener stopped the device's
// loss record cannot be delivered; the tag side ends once the delivery
// wait has run out.
TEST_F(SlowTagData, NoIdleLimitThenTheModbusListenerStops) {
    ASSERT_EQ(Init(true, 3), 0);
    const Pair a = Registered(2, 0x3385, 0);
    ASSERT_TRUE(sink->WaitRecords(1, 2000));
    std::this_thread::sleep_for(Ms(3000));
    EXPECT_FALSE(a.tag->eof());
    EXPECT_EQ(sink->count(), 1u);
    io->ACTTAG_Modbus_Stop(1);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(a.tag->WaitEof(4000));
    EXPECT_TRUE(a.tag->WaitEof(5000));
    EXPECT_GE(MsSince(t0), 5500);
    EXPECT_EQ(sink->count(), 1u);
}

}  // namespace
