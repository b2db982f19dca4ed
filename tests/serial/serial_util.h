// Small helpers shared by the serial tests.
#pragma once
#include <dirent.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <vector>

#include "common/beside_poll.h"
#include "common/test_helpers.h"

namespace serialtest {

using Clock = std::chrono::steady_clock;

inline long MsSince(Clock::time_point t) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

using zvtest::Code;

// The reply deadline of exchanges that are answered (silence, late replies
// and time-out windows go to a port or handle of their own).
using zvtest::kReplyMs;

// The deadline of requests to a unit that libmodbus (mbpeer) does not serve.
// libmodbus takes the frame that follows another unit's request for that
// unit's reply and drops it, until a gap of its byte time-out (500 ms): this
// deadline keeps the gap before the next request, also when a stalled relay
// passes the requests on together.
constexpr unsigned kBusGapMs = 2000;

// A time-out window of ms, from now: a call started now must end within ms
// and a margin, plus twice how late bare polls of ms, run beside the call,
// woke (zvtest::BesidePoll): a machine that runs the test late moves the
// bound with it, an idle one keeps the margin.
class TimeoutWindow {
 public:
  explicit TimeoutWindow(unsigned ms) : ms_(ms), beside_(static_cast<int>(ms)), start_(Clock::now()) {}
  long ElapsedMs() const { return MsSince(start_); }
  // Waits for the polls.
  double BoundMs(unsigned margin_ms) { return ms_ + margin_ms + 2 * beside_.WorstMs(); }

 private:
  unsigned ms_;
  zvtest::BesidePoll beside_;
  Clock::time_point start_;
};

// The descriptors open in this process.
inline std::vector<int> OpenFds() {
  std::vector<int> fds;
  DIR* d = opendir("/proc/self/fd");
  if (!d) return fds;
  const int own = dirfd(d);
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const int fd = atoi(e->d_name);
    if (fd != own) fds.push_back(fd);
  }
  closedir(d);
  return fds;
}

}  // namespace serialtest
