// Yardsticks of the deadline tests: how late this machine, loaded as it is
// at that moment, lets a thread beside the call notice the call's time-out.
#pragma once
#include <poll.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace zvtest {

// Bare polls of the call's time-out, each on a thread of its own beside the
// call, show how late a thread that slept as long is woken: the scheduler
// places such a thread alike, and the worst of a few is taken, as one
// sample is a poor guide on a busy machine. Each thread then keeps
// sampling with short polls until the calls beside it have ended
// (WorstMs), so that a stretch in which this process was not run while a
// call was ending shows too, also after the long polls are over.
class BesidePoll {
public:
    explicit BesidePoll(int ms) : m_ms(ms) {
        for (int i = 0; i < kPollers; ++i) m_threads.emplace_back([this, i] { Sample(i); });
    }
    ~BesidePoll() { Join(); }
    BesidePoll(const BesidePoll&) = delete;
    BesidePoll& operator=(const BesidePoll&) = delete;

    // The most that one of the polls ended late, in milliseconds; called
    // once the calls have ended (stops the sampling and waits for it).
    double WorstMs() {
        Join();
        double worst = 0;
        for (double late : m_lateMs) worst = late > worst ? late : worst;
        return worst;
    }
    // The latest a call with this time-out, started with the polls, may end,
    // in milliseconds after its start: the time-out, twice the worst of the
    // polls' overshoot (the call may wake twice near its deadline), what a
    // call that fails at once took (failMs: the work of the failure path,
    // slow under the sanitizers), and 15 ms.
    double BoundMs(double failMs) { return m_ms + 2 * WorstMs() + failMs + 15; }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr int kPollers = 4;
    static constexpr int kSampleMs = 5;
    void Join() {
        m_stop = true;
        for (auto& t : m_threads)
            if (t.joinable()) t.join();
    }
    static double Late(int ms) {
        const auto t0 = Clock::now();
        poll(nullptr, 0, ms);
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count() - ms;
    }
    void Sample(int i) {
        double worst = Late(m_ms);
        while (!m_stop) {
            const double late = Late(kSampleMs);
            worst = late > worst ? late : worst;
        }
        m_lateMs[i] = worst;
    }

    int m_ms;
    std::atomic<bool> m_stop{false};
    double m_lateMs[kPollers] = {};
    std::vector<std::thread> m_threads;
};

// The yardstick of a deadline test against a flooding peer, whose call
// never sleeps and so waits for the processor rather than for a wake-up: a
// bare reader of a local socket that a thread of its own floods, run beside
// the call, reads until the call's time-out has passed and shows how late it
// noticed.
class BesideFlood {
public:
    explicit BesideFlood(int ms) : m_ms(ms) {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_fds) != 0) return;
        m_writer = std::thread([this] {
            const std::vector<char> block(65536, 'x');
            while (send(m_fds[1], block.data(), block.size(), MSG_NOSIGNAL) > 0) {
            }
        });
        m_reader = std::thread([this] { Read(); });
    }
    ~BesideFlood() { Join(); }
    BesideFlood(const BesideFlood&) = delete;
    BesideFlood& operator=(const BesideFlood&) = delete;

    // Milliseconds past the time-out at which the reader noticed it (waits
    // for the reader); -1 when the socket pair could not be made.
    double LateMs() {
        Join();
        return m_lateMs;
    }

private:
    using Clock = std::chrono::steady_clock;
    void Read() {
        const auto end = Clock::now() + std::chrono::milliseconds(m_ms);
        char buffer[4400];
        while (recv(m_fds[0], buffer, sizeof buffer, 0) > 0 && Clock::now() < end) {
        }
        m_lateMs = std::chrono::duration<double, std::milli>(Clock::now() - end).count();
        shutdown(m_fds[0], SHUT_RDWR);  // ends the writer
    }
    void Join() {
        if (m_reader.joinable()) m_reader.join();
        if (m_writer.joinable()) m_writer.join();
        for (int& fd : m_fds) {
            if (fd >= 0) close(fd);
            fd = -1;
        }
    }

    int m_ms;
    int m_fds[2] = {-1, -1};
    double m_lateMs = -1;
    std::thread m_writer, m_reader;
};

// Milliseconds that thread tid of this process has spent runnable but not
// running since it started (the kernel's run-queue wait,
// /proc/self/task/<tid>/schedstat); 0 where the kernel does not keep it.
inline double QueuedMs(long tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%ld/schedstat", tid);
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) return 0;
    unsigned long long run = 0, wait = 0;
    const int n = std::fscanf(f, "%llu %llu", &run, &wait);
    std::fclose(f);
    return n == 2 ? double(wait) / 1e6 : 0;
}

// What a call on the calling thread went through past its time-out on a
// busy machine: how long the thread waited for a processor from the
// time-out on (a thread beside it reads the wait so far once the time-out
// has passed). A call that is woken at its deadline, or that reads a flood
// until then, ends that much later however the library keeps its deadline;
// a wait that the library adds (a late timer, a blocking close) is not
// counted. Construct it right before the call; Ms() right after it.
class QueuedPastTimeOut {
public:
    explicit QueuedPastTimeOut(int ms) : m_tid(long(syscall(SYS_gettid))) {
        m_thread = std::thread([this, ms] {
            poll(nullptr, 0, ms);
            m_atTimeOut = QueuedMs(m_tid);
        });
    }
    ~QueuedPastTimeOut() { Join(); }
    QueuedPastTimeOut(const QueuedPastTimeOut&) = delete;
    QueuedPastTimeOut& operator=(const QueuedPastTimeOut&) = delete;

    // Milliseconds of waiting for a processor since the time-out (waits
    // for the time-out to pass).
    double Ms() {
        Join();
        const double late = QueuedMs(m_tid) - m_atTimeOut;
        return late > 0 ? late : 0;
    }

private:
    void Join() {
        if (m_thread.joinable()) m_thread.join();
    }
    long m_tid;
    double m_atTimeOut = 0;
    std::thread m_thread;
};

// Milliseconds since t0, with fractions.
inline double MsSinceExact(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace zvtest
