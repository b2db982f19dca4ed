// One monotonic clock and one readiness wait, shared by the transports.
#pragma once
#include <poll.h>

#include <cerrno>
#include <cstdint>

namespace zv {

// Monotonic time in microseconds.
int64_t NowUs();

// Waits with poll() until fd is ready for events or the deadline (NowUs
// time) passes; false when the deadline passed first, also when it had
// passed on entry. A poll failure other than EINTR counts as ready: the I/O
// call that follows reports the fault.
bool WaitReady(int fd, short events, int64_t deadline);

// One look without waiting: true when fd is ready for events now (a poll
// failure counts as ready, as in WaitReady). A connect whose time-out has
// run out, 0 included, still takes a connection that is already made.
inline bool ReadyNow(int fd, short events) {
    pollfd p = {fd, events, 0};
    int r;
    do {
        r = poll(&p, 1, 0);
    } while (r < 0 && errno == EINTR);
    return r != 0;
}

// A receive may block with SO_RCVTIMEO (a send with SO_SNDTIMEO) armed,
// which saves a poll when the peer answers at once. The kernel keeps those
// time-outs on its timer wheel: it rounds them up by tens to hundreds of
// milliseconds for waits of seconds, and on a busy machine (much loopback
// traffic above all) its expiries run tens to hundreds of milliseconds late,
// where poll's timer keeps the deadline. So a call blocks with the socket
// time-out armed for a short stretch only, and only while the deadline is
// far enough away that a late expiry still leaves the rest to poll; once
// that stretch is over, it waits with poll.
constexpr int64_t kArmedWaitUs = 20000;
constexpr int64_t kArmedWaitLeftUs = 250000;

// The socket time-out to arm with left microseconds before the deadline; 0
// when the wait is made with poll.
inline int64_t ArmedStretch(int64_t left) { return left >= kArmedWaitLeftUs ? kArmedWaitUs : 0; }

}  // namespace zv
