// One monotonic clock and one readiness wait, shared by the transports.
#pragma once
#include <cstdint>

namespace zv {

// Monotonic time in microseconds.
int64_t NowUs();

// Waits with poll() until fd is ready for events or the deadline (NowUs
// time) passes; false when the deadline passed first, also when it had
// passed on entry. A poll failure other than EINTR counts as ready: the I/O
// call that follows reports the fault.
bool WaitReady(int fd, short events, int64_t deadline);

// A socket call may block with SO_RCVTIMEO or SO_SNDTIMEO armed, which
// saves a poll per call. The kernel keeps those time-outs on its timer
// wheel and rounds them up to the granularity of the wheel's level: a few
// milliseconds for a couple of hundred, tens to hundreds for seconds. So a
// socket time-out is armed for at most kArmedWaitMaxUs, ending kPollTailUs
// (more than two clock ticks at 100 Hz) before the deadline at the latest,
// and the last stretch is awaited with poll, which keeps the deadline.
constexpr int64_t kArmedWaitMaxUs = 200000;
constexpr int64_t kPollTailUs = 25000;

// The socket time-out to arm with left microseconds before the deadline; 0
// when the rest is awaited with poll.
inline int64_t ArmedStretch(int64_t left) {
    if (left <= kPollTailUs) return 0;
    return left - kPollTailUs < kArmedWaitMaxUs ? left - kPollTailUs : kArmedWaitMaxUs;
}

}  // namespace zv
