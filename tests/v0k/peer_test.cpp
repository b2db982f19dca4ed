// Independent peers: mbpoll reads the simulated unit's bus registers.
#include <unistd.h>

#include <mutex>

#include "peers/peers.h"
#include "v0k/v0k_site.h"

namespace {

using namespace v0ktest;

// Runs a program to its end; its exit status and its stdout lines.
int RunToEnd(const std::vector<std::string>& argv, std::string* out) {
    std::mutex mu;
    std::string text;
    zvpeers::ChildProcess child;
    std::string err;
    if (!child.Start(argv, false,
                     [&](const std::string& line) {
                         std::lock_guard<std::mutex> lock(mu);
                         text += line + "\n";
                     },
                     &err)) {
        *out = err;
        return -1;
    }
    const int rc = child.Wait();
    std::lock_guard<std::mutex> lock(mu);
    *out = text;
    return rc;
}

TEST(V0kMbpoll, ReadsTheSlotAmount) {
    if (::access("/usr/bin/mbpoll", X_OK) != 0) GTEST_SKIP() << "mbpoll is not installed";
    Site site(Path::kDirect, "127.0.14.6");
    zvsim::V0kConfig c;
    c.id = 0x109;
    c.slots = {0, 12, 4};
    site.unit().ConfigureV0k(c);
    ASSERT_TRUE(site.Start());
    std::string out;
    ASSERT_EQ(RunToEnd({"mbpoll", "-m", "tcp", "-0", "-1", "-t", "3:hex", "-r", "12301", "-c", "1", "-p",
                   std::to_string(site.unit().port()), site.unit().addr()},
                  &out),
              0)
        << out;
    EXPECT_NE(out.find("[12301]: \t0x0003"), std::string::npos) << out;
    // The library reads the same register.
    int h = 0;
    ASSERT_EQ(site.Connect(&h), 0);
    EXPECT_EQ(UnitOf(h)->ReadSlotAmount(), 3);
}

}  // namespace
