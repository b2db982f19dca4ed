// Connects that spend their whole budget (time-out + 10 s).
#include "helpers.h"

namespace {

using zvtest::Code;
using zvtest::MsSince;

TEST(ConnectBudget, RefusedUntilTheBudgetIsSpent) {
    zvsim::RefusedPort refused("127.0.2.20");
    CSockEIO sock;
    std::string addr = "127.0.2.20";
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Code([&] { sock.Connect(&addr[0], refused.port(), 0); }), 2001);
    const auto ms = MsSince(t0);
    EXPECT_GE(ms, 9900);
    EXPECT_LT(ms, 11500);
}

TEST(ConnectBudget, UnansweredUntilTheBudgetIsSpent) {
    zvsim::DroppedSynPort dropped("127.0.2.21");
    CSockEIO sock;
    std::string addr = "127.0.2.21";
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Code([&] { sock.Connect(&addr[0], dropped.port(), 1000); }), 2001);
    const auto ms = MsSince(t0);
    EXPECT_GE(ms, 10900);
    EXPECT_LT(ms, 12500);
}

}  // namespace
