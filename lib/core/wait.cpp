#include "core/wait.h"

#include "core/QiraIO.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

namespace zv {

int64_t NowUs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

namespace {
constexpr int64_t kPollStepMs = 1000;
}  // namespace

bool WaitReady(int fd, short events, int64_t deadline) {
    for (;;) {
        const int64_t left = deadline - NowUs();
        if (left <= 0) return false;
        // Rounded up: poll never ends before the deadline. Long waits go in
        // steps of a second: the kernel lets a poll end later by a thousandth
        // of its time-out (20 ms for 20 s), so the last step keeps the
        // deadline to a millisecond.
        const int ms = int(std::min<int64_t>((left + 999) / 1000, kPollStepMs));
        pollfd p = {fd, events, 0};
        const int r = poll(&p, 1, ms);
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return true;
    }
}

}  // namespace zv

namespace {

// A fixed pause: nothing to wait for but the time.
void SleepMs(u32 ms) {
    timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // namespace

void (*CQiraIO::s_pfnSleepMs)(u32 ms) = SleepMs;
