// System services of the tool: its own directory, the clock, error prints,
// lock and thread wrappers, dynamic loading and output files.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "tool.h"

// Reads the /proc/<pid>/exe link and copies at most size - 1 bytes of it into buf. It then clears
// characters from the end back to the last '/', which leaves the directory with its trailing '/'.
// It returns the full link length, not the length left in buf, or -1 for a null buf, a size below
// 2 or a failed readlink. For example, "/opt/t/hqc_tool" leaves "/opt/t/" and returns 15.
int ZV_GetCurrentPath(char* buf, int size) {
    if (buf == nullptr || size < 2) return -1;
    char link[64];
    snprintf(link, sizeof link, "/proc/%d/exe", int(getpid()));
    char path[4096];
    ssize_t len = readlink(link, path, sizeof path);
    if (len < 0) return -1;
    // readlink does not terminate its text, so n is capped at size - 1 to leave room for the '\0'.
    size_t n = size_t(len) >= size_t(size) - 1 ? size_t(size) - 1 : size_t(len);
    memcpy(buf, path, n);
    buf[n] = '\0';
    // Keep the directory with its trailing '/'.
    for (size_t i = n; i > 0 && buf[i - 1] != '/'; --i) buf[i - 1] = '\0';
    return int(len);
}

// Milliseconds of the monotonic clock, which changes to the wall clock do not move; 0 when
// clock_gettime fails. For example, 2 s and 500000000 ns give 2500.
uint64_t ZV_GetTickCount() {
    timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

void ZV_SleepMs(unsigned ms) {
    timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    // nanosleep writes the time still left back into ts, so a signal resumes the wait with the
    // remainder instead of starting the full wait again.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void ZV_ShowError(const char* msg, int err) {
    char text[256];
    // The GNU strerror_r returns the text to print, which may be a static string rather than text,
    // so s is printed.
    const char* s = strerror_r(err, text, sizeof text);
    printf("%s: %.255s\n", msg, s);
}

// 0, or -1 after printing msg with the system's text for r.
static int mutex_result(int r, const char* msg) {
    if (r == 0) return 0;
    ZV_ShowError(msg, r);
    return -1;
}

int ZV_InitCriticalSection(pthread_mutex_t* mutex) {
    return mutex_result(pthread_mutex_init(mutex, nullptr), "Mutex init error:");
}

int ZV_EnterCriticalSection(pthread_mutex_t* mutex) {
    return mutex_result(pthread_mutex_lock(mutex), "Mutex lock error:");
}

int ZV_LeaveCriticalSection(pthread_mutex_t* mutex) {
    return mutex_result(pthread_mutex_unlock(mutex), "Mutex unlock error:");
}

int ZV_FreeCriticalSection(pthread_mutex_t* mutex) {
    // The result of pthread_mutex_destroy is ignored, and the call always returns 0.
    pthread_mutex_destroy(mutex);
    return 0;
}

static void show_thread_error(int r) {
    char text[256];
    printf("pthread failed: (%d) %s\n", r, strerror_r(r, text, sizeof text));
}

int Thread_Create(pthread_t* id, void* (*start)(void*), void* arg) {
    pthread_attr_t attr;
    int r = pthread_attr_init(&attr);
    if (r == 0) {
        // Threads start joinable here; callers detach them with Thread_Detach once created.
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_JOINABLE);
        r = pthread_create(id, &attr, start, arg);
        pthread_attr_destroy(&attr);
    }
    if (r != 0) {
        show_thread_error(r);
        return -1;
    }
    return 0;
}

int Thread_Detach(pthread_t id) {
    int r = pthread_detach(id);
    if (r != 0) {
        show_thread_error(r);
        return -1;
    }
    return 0;
}

void* ZV_DLOpen(const char* path) { return dlopen(path, RTLD_LAZY); }

void* ZV_DLSym(void* handle, const char* name) { return dlsym(handle, name); }

int ZV_DLClose(void* handle) { return dlclose(handle); }

void ZV_DLShowError() {
    const char* e = dlerror();
    if (e) printf("%s\n", e);
}

FILE* ZV_OpenOutput(const char* path) {
    // O_TRUNC empties an existing file, and mode 0600 applies only when the file is created.
    // O_CLOEXEC keeps the descriptor out of programs started through exec.
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "w");
    // On success the FILE owns fd. On failure fd is closed here so it does not leak.
    if (f == nullptr) close(fd);
    return f;
}
