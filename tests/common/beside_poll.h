// The yardstick of a deadline test: a bare poll of the call's time-out,
// run on a thread of its own beside the call, shows how late this machine,
// loaded as it is at that moment, wakes a waiting thread.
#pragma once
#include <poll.h>

#include <chrono>
#include <thread>

namespace zvtest {

class BesidePoll {
public:
    explicit BesidePoll(int ms) : m_ms(ms), m_thread([this] { Run(); }) {}
    ~BesidePoll() {
        if (m_thread.joinable()) m_thread.join();
    }
    BesidePoll(const BesidePoll&) = delete;
    BesidePoll& operator=(const BesidePoll&) = delete;

    // Milliseconds the bare poll ended past its time-out (waits for it).
    double LateMs() {
        if (m_thread.joinable()) m_thread.join();
        return m_lateMs;
    }
    // The latest a call with this time-out, started with the poll, may end,
    // in milliseconds after its start: the time-out, twice what the bare
    // poll overshot (the call may wake twice: at the end of an armed socket
    // time-out and of its own poll), and 15 ms.
    double BoundMs() { return m_ms + 2 * LateMs() + 15; }

private:
    void Run() {
        const auto t0 = std::chrono::steady_clock::now();
        poll(nullptr, 0, m_ms);
        m_lateMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() - m_ms;
    }

    int m_ms;
    double m_lateMs = 0;
    std::thread m_thread;
};

// Milliseconds since t0, with fractions.
inline double MsSinceExact(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace zvtest
