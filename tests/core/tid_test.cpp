// The transaction counter of a process that has sent nothing yet: this
// test has an executable of its own.
#include "helpers.h"

namespace {

class FreshProcess : public zvtest::SimDevice {};

TEST_F(FreshProcess, FirstRequestsCarryIdsZeroAndOne) {
    auto mb = Open();
    u16 v;
    mb->ReadRegs(3, 1, 1, &v);
    mb->ReadRegs(3, 1, 1, &v);
    const auto log = Frames(2);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(zvtest::Hex(log[0].bytes, 0, 2), "00 00");
    EXPECT_EQ(zvtest::Hex(log[1].bytes, 0, 2), "01 00");
}

}  // namespace
