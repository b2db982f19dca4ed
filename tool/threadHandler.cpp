// Device search: one detached thread per plug-in asks that plug-in's
// dev_search about the devices of the current search. A device is settled
// when one plug-in finds it or every searching plug-in has probed it.
//
// Every search has a number. A thread writes records and the remaining count
// only while its own search is the current one and still running, so a late
// answer (a plug-in still probing after another one settled the device)
// cannot touch the next search. No lock is held across a plug-in call.
#include <cstring>
#include <ctime>
#include <new>

#include "tool.h"

std::atomic<int> search_remaining_cnt{0};
std::atomic<int> search_err_ret{0};
std::atomic<int> print_process_finished{0};
std::atomic<int> thread_finished{0};

namespace {

// Guards the device records in GstateList, search_threads_alive and the waits on search_cond.
pthread_mutex_t search_stat_critsec;
pthread_cond_t search_cond;  // a search ended, a thread ended or failed
bool search_lock_ready = false;
// Raised by each SearchThreads call; a thread whose number differs belongs to an older search.
std::atomic<unsigned> search_number{0};  // the current search
std::atomic<bool> search_running{false};
// Threads counted before they are created and until their last step; SearchFree waits for this to
// reach zero.
int search_threads_alive = 0;

// One per search thread, allocated on the heap by SearchThreads and deleted by the thread at its
// end. It holds its own copies of the credentials, so the caller's strings need not outlive the
// thread.
struct SEARCH_THREAD_ARG {
    void* handle;
    int index;  // a table index, or -1 for every device
    int timeout;
    char user[33];
    char password[257];
    unsigned number;  // the search this thread belongs to
    int count;        // devices in the table when the search started
    uint32_t mask;    // bits of the plug-ins that search
};

// Callers hold search_stat_critsec.
bool is_current(const SEARCH_THREAD_ARG* a) { return search_running && search_number == a->number; }

// Wakes the SearchThreads waiter. Callers hold the lock.
void end_search_locked() {
    search_running = false;
    pthread_cond_broadcast(&search_cond);
}

// The waiting SearchThreads sees kErrMutex and returns it.
void thread_failed_locked() {
    search_err_ret = kErrMutex;
    pthread_cond_broadcast(&search_cond);
}

// DEV_RC_FOUND_NO_DATA keeps the record's text fields and sets only the result and plug-in. The
// count drops only on the first settling, so a second plug-in that finds the device during its own
// call does not count it twice.
void settle_found(CFG_STATE& r, const dev_info_stru& info, int rc, void* plugin) {
    if (rc != DEV_RC_FOUND_NO_DATA) {
        ZV_CopyText(r.model, sizeof r.model, info.model, sizeof info.model);
        FMT_DeviceText(r.server_name, sizeof r.server_name, info.server_name, sizeof info.server_name);
        FMT_MACtoStr(info.mac, r.mac, sizeof r.mac);
        // A firmware text the device reported is used in place of the numeric version.
        if (info.fw_text[0] != '\0')
            FMT_DeviceText(r.fw_ver, sizeof r.fw_ver, info.fw_text, sizeof info.fw_text);
        else
            FMT_ConvertFWVer(info.fw_ver, r.fw_ver, sizeof r.fw_ver);
    }
    r.result = rc;
    r.plugin = plugin;
    if (r.state != kStateSettled) {
        r.state = kStateSettled;
        --search_remaining_cnt;
    }
}

}  // namespace

// Repeated calls return 0 without creating a second lock.
int SearchInit() {
    if (search_lock_ready) return 0;
    if (ZV_InitCriticalSection(&search_stat_critsec) != 0) return kErrMutex;
    if (pthread_cond_init(&search_cond, nullptr) != 0) {
        ZV_FreeCriticalSection(&search_stat_critsec);
        return kErrMutex;
    }
    search_lock_ready = true;
    search_running = false;
    search_threads_alive = 0;
    return 0;
}

void SearchFree() {
    if (!search_lock_ready) return;
    // No plug-in may be closed while one of its search threads lives.
    pthread_mutex_lock(&search_stat_critsec);
    // Clearing the flag makes is_current false, so each thread stops at its next check.
    search_running = false;
    while (search_threads_alive > 0) pthread_cond_wait(&search_cond, &search_stat_critsec);
    pthread_mutex_unlock(&search_stat_critsec);
    pthread_cond_destroy(&search_cond);
    ZV_FreeCriticalSection(&search_stat_critsec);
    search_lock_ready = false;
}

// For each record the thread locks, checks and copies the IP, then unlocks. It calls the plug-in
// without the lock, relocks and records the answer only if its search is still current.
void* DeviceSearchThread(void* p) {
    SEARCH_THREAD_ARG* a = static_cast<SEARCH_THREAD_ARG*>(p);
    DLL_INFO* entry = DLLGetInfoByHandle(a->handle);
    if (entry != nullptr) {
        // The plug-in's bit in the tried masks; for example, plug-in index 3 gives 0x8.
        const uint32_t bit = 1u << (entry->index % kMaxPlugins);
        const int first = a->index < 0 ? 0 : a->index;
        // Index -1 walks records 0 .. count - 1, and index 5 walks only record 5.
        const int last = a->index < 0 ? a->count : a->index + 1;
        for (int j = first; j < last; ++j) {
            CFG_STATE& r = GstateList[j];
            if (ZV_EnterCriticalSection(&search_stat_critsec) != 0) {
                search_err_ret = kErrMutex;
                break;
            }
            if (!is_current(a) || search_remaining_cnt <= 0) {
                ZV_LeaveCriticalSection(&search_stat_critsec);
                break;
            }
            // Skips devices this plug-in has already probed or that another plug-in has settled.
            if ((r.tried & bit) || r.state == kStateSettled) {
                ZV_LeaveCriticalSection(&search_stat_critsec);
                continue;
            }
            char ip[sizeof r.ip];
            // The IP is copied while the lock is held, so the plug-in call reads a stable copy
            // after the unlock.
            ZV_CopyText(ip, sizeof ip, r.ip, sizeof r.ip);
            if (ZV_LeaveCriticalSection(&search_stat_critsec) != 0) {
                search_err_ret = kErrMutex;
                break;
            }

            auto search = reinterpret_cast<dev_search_fn>(DLLGetSymbolFromPool(a->handle, DEV_EP_SEARCH));
            // Without a dev_search symbol the thread ends without marking any record as tried.
            if (search == nullptr) break;
            uint32_t address = 0;
            // An IP that does not parse is passed as address 0.
            if (FMT_IPtoNum(ip, &address) != 1) address = 0;
            dev_info_stru info;
            memset(&info, 0, sizeof info);
            ZV_CopyText(info.user, sizeof info.user, a->user);
            ZV_CopyText(info.password, sizeof info.password, a->password);
            int rc = search(address, &info, a->timeout);

            if (ZV_EnterCriticalSection(&search_stat_critsec) != 0) {
                search_err_ret = kErrMutex;
                break;
            }
            // Another search began or this one ended during the call, so the answer is dropped.
            if (!is_current(a)) {
                ZV_LeaveCriticalSection(&search_stat_critsec);
                break;
            }
            r.tried |= bit;
            bool stop = false;
            if (rc == DEV_RC_OK || rc == DEV_RC_FW_UNSUPPORTED || rc == DEV_RC_FOUND_NO_DATA) {
                settle_found(r, info, rc, a->handle);
            } else if (rc == DEV_RC_WRONG_PASSWORD) {
                r.result = rc;
                search_remaining_cnt = 0;
                stop = true;
            } else if ((r.tried & a->mask) == a->mask && search_remaining_cnt > 0 && r.state == kStateOpen) {
                r.state = kStateSettled;
                --search_remaining_cnt;
            }
            // The thread that settles the last open record ends the search and wakes the waiter.
            if (search_remaining_cnt <= 0) end_search_locked();
            if (ZV_LeaveCriticalSection(&search_stat_critsec) != 0) {
                search_err_ret = kErrMutex;
                break;
            }
            if (stop) break;
            ZV_SleepMs(kDevicePauseMs);
        }
    }
    // Reached after every break as well. It uses pthread_mutex_lock directly, so the thread always
    // leaves the alive count.
    pthread_mutex_lock(&search_stat_critsec);
    if (search_err_ret != 0) thread_failed_locked();
    --search_threads_alive;
    pthread_cond_broadcast(&search_cond);
    pthread_mutex_unlock(&search_stat_critsec);
    // The thread owns its argument, so it is freed here.
    delete a;
    return nullptr;
}

// Resets the chosen records and starts one detached thread per searching plug-in, at least
// kThreadSpacingMs apart. It then waits until the search ends, is replaced by a newer one or
// reports a mutex error.
int SearchThreads(int index, int timeout, const char* user, const char* password) {
    if (index >= Gdev_cnt) return DEV_RC_NOT_FOUND;
    if (ZV_EnterCriticalSection(&search_stat_critsec) != 0) return kErrMutex;
    // The new number makes every thread of an older search stale at its next check.
    const unsigned number = ++search_number;
    search_running = true;
    search_err_ret = 0;
    const int first = index < 0 ? 0 : index;
    const int last = index < 0 ? Gdev_cnt : index + 1;
    for (int j = first; j < last; ++j) {
        GstateList[j].state = kStateOpen;
        GstateList[j].tried = 0;
        GstateList[j].result = DEV_RC_NOT_FOUND;
    }
    search_remaining_cnt = last - first;
    const uint32_t mask = DLLGetSearchMask();
    // With no searching plug-in or no records, each record is settled at once with
    // DEV_RC_NOT_FOUND.
    if (mask == 0 || search_remaining_cnt <= 0) {
        // Nobody can search: every device stays unreachable.
        for (int j = first; j < last; ++j) GstateList[j].state = kStateSettled;
        search_remaining_cnt = 0;
        end_search_locked();
    }
    ZV_LeaveCriticalSection(&search_stat_critsec);

    int result = 0;
    for (DLL_INFO* p = DLLGetInfoPool(); p; p = p->next) {
        if (!(mask & (1u << (p->index % kMaxPlugins)))) continue;
        SEARCH_THREAD_ARG* a = new (std::nothrow) SEARCH_THREAD_ARG();
        if (a == nullptr) {
            result = kErrNoMemory;
            break;
        }
        a->handle = p->handle;
        a->index = index;
        a->timeout = timeout;
        ZV_CopyText(a->user, sizeof a->user, user);
        ZV_CopyText(a->password, sizeof a->password, password);
        a->number = number;
        // Threads walk the table size as it was at the start, not a later Gdev_cnt.
        a->count = Gdev_cnt;
        a->mask = mask;
        pthread_mutex_lock(&search_stat_critsec);
        // Counted before creation, so SearchFree cannot miss a thread that has not yet started.
        ++search_threads_alive;
        pthread_mutex_unlock(&search_stat_critsec);
        pthread_t id;
        if (Thread_Create(&id, DeviceSearchThread, a) != 0) {
            pthread_mutex_lock(&search_stat_critsec);
            --search_threads_alive;
            pthread_mutex_unlock(&search_stat_critsec);
            delete a;
            result = kErrThread;
            break;
        }
        // The thread is already running and will remove itself from the alive count, so only the
        // result is set.
        if (Thread_Detach(id) != 0) {
            result = kErrThread;
            break;
        }
        ZV_SleepMs(kThreadSpacingMs);
    }

    pthread_mutex_lock(&search_stat_critsec);
    if (result != 0) {
        // Threads already started see the search is no longer current and stop.
        if (search_number == number) end_search_locked();
    } else {
        // Waits until the search ends, a newer search replaces it or a thread reports an error.
        while (search_running && search_number == number && search_err_ret == 0)
            pthread_cond_wait(&search_cond, &search_stat_critsec);
        if (search_err_ret == kErrMutex) result = kErrMutex;
    }
    pthread_mutex_unlock(&search_stat_critsec);
    return result;
}

// Charges whole seconds only. For example, a timeout of 10 and 3700 ms leave 7 and return 0; 10500
// ms leave 0 and return DEV_RC_TIMEOUT.
int Search_ChargeTime(int* timeout, uint64_t elapsed_ms) {
    *timeout -= int(elapsed_ms / 1000);
    return *timeout <= 0 ? DEV_RC_TIMEOUT : 0;
}

// Returns a SearchThreads error first, then a nonzero result of the record, and only then charges
// the elapsed time.
int SearchProc(int index, int* timeout, const char* user, const char* password) {
    const uint64_t start = ZV_GetTickCount();
    int r = SearchThreads(index, *timeout, user, password);
    if (r != 0) return r;
    pthread_mutex_lock(&search_stat_critsec);
    r = GstateList[index].result;
    pthread_mutex_unlock(&search_stat_critsec);
    if (r != 0) return r;
    return Search_ChargeTime(timeout, ZV_GetTickCount() - start);
}

// ---- Progress display of the firmware upgrade ---------------------------------------

namespace {

pthread_mutex_t progress_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t progress_cond;
// Lets repeated Progress_Start calls initialise the condition only once.
pthread_once_t progress_once = PTHREAD_ONCE_INIT;
bool progress_started = false;

void progress_cond_init() {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // The condition uses the monotonic clock, so the deadline built from clock_gettime in
    // progress_wait matches it.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&progress_cond, &attr);
    pthread_condattr_destroy(&attr);
}

// Waits up to ms for the upgrade to end.
void progress_wait(unsigned ms) {
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += ms / 1000;
    until.tv_nsec += long(ms % 1000) * 1000000L;
    // For example, 900000000 ns plus 200 ms gives 1100000000, which becomes one more second and
    // 100000000 ns.
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    pthread_mutex_lock(&progress_lock);
    while (print_process_finished == 0)
        if (pthread_cond_timedwait(&progress_cond, &progress_lock, &until) != 0) break;
    pthread_mutex_unlock(&progress_lock);
}

void* PrintProcessThread(void* p) {
    // Reads the static scale in Progress_Start, which outlives the thread.
    const unsigned seconds = *static_cast<unsigned*>(p);
    const uint64_t start = ZV_GetTickCount();
    // Position cycles 1 to 3, so the empty entry is not drawn in the loop.
    static const char* const spinner[] = {"", "  \\", "  |", "  /"};
    int position = 1;
    while (print_process_finished == 0) {
        if (position == 4) position = 1;
        int percent = Progress_Percent(ZV_GetTickCount() - start, seconds);
        printf("\r%3d%%%s", percent, spinner[position]);
        fflush(stdout);
        ++position;
        progress_wait(kProgressRedrawMs);
    }
    // A finished value of 1 (success) shows 100%, and 2 shows 0%.
    printf("\r%3d%%", print_process_finished == 1 ? 100 : 0);
    fflush(stdout);
    printf("\r");
    fflush(stdout);
    ZV_SleepMs(100);
    pthread_mutex_lock(&progress_lock);
    // Lets Progress_Finish return once the last print is done.
    thread_finished = 1;
    pthread_cond_broadcast(&progress_cond);
    pthread_mutex_unlock(&progress_lock);
    return nullptr;
}

}  // namespace

// Rounds down to tens and caps at 90. For example, 37000 ms of a 60 s scale gives 61, shown as 60.
int Progress_Percent(uint64_t elapsed_ms, unsigned scale_s) {
    uint64_t percent = elapsed_ms * 100 / (uint64_t(scale_s) * 1000);
    percent = percent / 10 * 10;
    return percent < 90 ? int(percent) : 90;
}

int Progress_Start() {
    // Static, so the pointer handed to the thread stays valid.
    static unsigned scale = kProgressScaleS;
    pthread_once(&progress_once, progress_cond_init);
    print_process_finished = 0;
    thread_finished = 0;
    progress_started = false;
    pthread_t id;
    if (Thread_Create(&id, PrintProcessThread, &scale) != 0) return kErrThread;
    // Set only after creation, so Progress_Finish waits only when a display thread exists.
    progress_started = true;
    if (Thread_Detach(id) != 0) {
        // The thread is already running, so it is ended before the error is returned.
        Progress_Finish(false);
        return kErrThread;
    }
    return 0;
}

// Sets 1 for success or 2 for failure, wakes the display's timed wait and blocks until the display
// thread has printed its last line.
void Progress_Finish(bool success) {
    if (!progress_started) return;
    pthread_mutex_lock(&progress_lock);
    print_process_finished = success ? 1 : 2;
    pthread_cond_broadcast(&progress_cond);
    while (thread_finished == 0) pthread_cond_wait(&progress_cond, &progress_lock);
    pthread_mutex_unlock(&progress_lock);
    progress_started = false;
}
