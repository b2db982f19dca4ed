// Small helpers shared by the serial tests.
#pragma once
#include <dirent.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <vector>

#include "common/test_helpers.h"

namespace serialtest {

using Clock = std::chrono::steady_clock;

inline long MsSince(Clock::time_point t) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

using zvtest::Code;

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
