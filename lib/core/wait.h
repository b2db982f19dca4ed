// One monotonic clock and one readiness wait, shared by the transports.
#pragma once
#include <cstdint>

namespace zv {

// Monotonic time in microseconds.
int64_t NowUs();

// Waits with poll() until fd is ready for events or the deadline (NowUs
// time) passes; false when the deadline passed first. A poll failure other
// than EINTR counts as ready: the I/O call that follows reports the fault.
bool WaitReady(int fd, short events, int64_t deadline);

}  // namespace zv
