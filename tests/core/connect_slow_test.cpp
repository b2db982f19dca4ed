// Connects that spend their whole budget (time-out + 10 s).
#include <future>
#include <vector>

#include "helpers.h"

namespace {

using zvtest::Code;
using zvtest::MsSince;

// Refused rounds two seconds apart until the budget is spent; the last
// pause is cut to what is left of the budget. Both rows run at once.
TEST(ConnectBudget, RefusedUntilTheBudgetIsSpent) {
    struct Case {
        const char* addr;
        unsigned ms;
        long long min_ms, max_ms;
    };
    const Case cases[] = {
        {"127.0.2.20", 0, 9900, 11000},      // budget 10 s
        {"127.0.2.22", 1000, 10900, 11800},  // budget 11 s, not 12
    };
    std::vector<std::future<std::pair<int, long long>>> runs;
    for (const Case& c : cases) {
        runs.push_back(std::async(std::launch::async, [c] {
            zvsim::RefusedPort refused(c.addr);
            CSockEIO sock;
            std::string addr = c.addr;
            const auto t0 = std::chrono::steady_clock::now();
            const int code = Code([&] { sock.Connect(&addr[0], refused.port(), c.ms); });
            return std::make_pair(code, MsSince(t0));
        }));
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        const auto [code, ms] = runs[i].get();
        EXPECT_EQ(code, 2001) << cases[i].ms;
        EXPECT_GE(ms, cases[i].min_ms) << cases[i].ms;
        EXPECT_LT(ms, cases[i].max_ms) << cases[i].ms;
    }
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
