// Raising the descriptor limit for the tests that need descriptor numbers
// above 1023 (poll, not select).
#pragma once
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace zvtest {

// Raises the soft descriptor limit to at least n, and the hard one where it
// is lower; false (with the reason in *why, errno kept) when the system
// refuses. Up to the hard limit no privilege is needed; beyond it the
// refusal is EPERM.
inline bool RaiseFileLimit(rlim_t n, std::string* why) {
    rlimit lim;
    getrlimit(RLIMIT_NOFILE, &lim);
    if (lim.rlim_cur >= n) return true;
    if (lim.rlim_max < n) lim.rlim_max = n;
    lim.rlim_cur = n;
    if (setrlimit(RLIMIT_NOFILE, &lim) == 0) return true;
    const int saved = errno;
    *why = std::string("cannot raise RLIMIT_NOFILE to ") + std::to_string(n) + ": " + std::strerror(saved);
    errno = saved;
    return false;
}

}  // namespace zvtest
