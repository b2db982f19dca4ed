/*
 * Finds the directory of the running program through its process's /proc exe link, and prints
 * system error texts. It also wraps pthread mutex lock, unlock and destroy; lock and unlock
 * failures are printed and turned into -1. Each call stands alone, with no state kept between
 * calls.
 */
#include "core/system.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {
constexpr size_t kPathMax = 4096;
constexpr size_t kErrorTextMax = 256;
}  // namespace

int ZV_GetCurrentPath(char* buffer, int size) {
    // A null buffer or a non-positive size is refused before anything is read.
    if (buffer == nullptr || size <= 0) return -1;
    char link[32];
    std::snprintf(link, sizeof link, "/proc/%d/exe", int(getpid()));
    char path[kPathMax];
    // readlink writes no terminating NUL, so only the first n bytes of path are used.
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n < 0) return -1;
    // The copy is clipped to size - 1 so the NUL fits. For example, "/opt/app/bin/tool" with size
    // 10 keeps "/opt/app/", which already ends in '/'.
    size_t used = size_t(n) < size_t(size) - 1 ? size_t(n) : size_t(size) - 1;
    // Keep the directory with its trailing '/'.
    while (used > 0 && path[used - 1] != '/') --used;
    std::memcpy(buffer, path, used);
    buffer[used] = '\0';
    // The result is n, the length of the whole link, not the length of the directory written.
    return int(n);
}

void ZV_ShowError(const char* msg, int err) {
    char text[kErrorTextMax] = {};
    // The GNU strerror_r returns the text, which need not be in our buffer.
    const char* t = strerror_r(err, text, sizeof text);
    // Whichever string strerror_r returned, the printed text is capped at 255 characters.
    std::printf("%s: %.255s\n", msg, t);
}

int ZV_EnterCriticalSection(pthread_mutex_t* mutex) {
    const int rc = pthread_mutex_lock(mutex);
    if (rc == 0) return 0;
    ZV_ShowError("Mutex lock error:", rc);
    return -1;
}

int ZV_LeaveCriticalSection(pthread_mutex_t* mutex) {
    const int rc = pthread_mutex_unlock(mutex);
    if (rc == 0) return 0;
    ZV_ShowError("Mutex unlock error:", rc);
    return -1;
}

int ZV_FreeCriticalSection(pthread_mutex_t* mutex) {
    // The call reports 0 whatever pthread_mutex_destroy returns.
    pthread_mutex_destroy(mutex);
    return 0;
}
