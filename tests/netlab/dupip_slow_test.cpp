// The duplicate-address change towards a MAC that no module has: the
// connect spends its whole budget (time-out + 10 s), and the entry that
// pinned the address to that MAC goes with the failure.
#include <chrono>

#include "netlab/dup_fixture.h"

namespace {

using labtest::DupLab;

TEST_F(DupLab, AbsentMacTimesOutAfterTheConnectBudget) {
  const uint8_t nobody[6] = {2, 0, 0, 0, 0, 0x0c};
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(Change(nobody, "pw", "10.77.0.10", 500), 2001);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(ms, 10000);
  EXPECT_LT(ms, 20000);
  EXPECT_EQ(a_->accepted() + b_->accepted(), 0);
  ExpectTheHostReachesTheOtherHolder();
}

}  // namespace
