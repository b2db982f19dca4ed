/*
 * Tracks the push threads, acceptor flags and listener runs for each central CQiraIO, plus a
 * registry of threads waiting on (io, channel) keys. StartPushThread files each thread under a
 * fresh id, and the thread appends that id to ended when its body returns. The next start joins
 * those ended threads, and JoinPushThreads joins all of them and drops the entry. Wait files a
 * Waiter before it tests ready(), and the WakePush variants set woken under waitMu and notify.
 * ListenerSockets records accepted sockets so that Stop can shut them all down and AwaitEmpty can
 * wait until each one has been closed.
 */
#include "push/PushThreads.h"

#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <utility>
#include <system_error>
#include <thread>
#include <vector>

#include "core/QiraIO.h"

namespace zv {

namespace {

// Upper bound for AwaitAcceptorGone, which returns at this limit even if the acceptor still
// reports looping.
constexpr auto kAcceptorGoneLimit = std::chrono::seconds(3);

struct Threads {
    std::map<unsigned long long, std::thread> running;
    std::vector<unsigned long long> ended;  // done, not joined yet
    bool acceptorLooping[2] = {false, false};  // by Acceptor
    std::shared_ptr<ListenerSockets> run[2];   // by Acceptor, until stopped
};

// A thread waiting on a channel (kAnyChannel: on every channel of every
// central object).
constexpr int kAnyChannel = -1;
// woken tells a real wake apart from a timeout or a spurious return, and is reset after each
// sleep.
struct Waiter {
    std::condition_variable cv;
    bool woken = false;
};
using WaitKey = std::pair<const CQiraIO*, int>;

// Never destroyed: the central object's destructor runs at unload, after
// function-local statics made later are gone. It lives in the library's own
// storage, so an unload leaves no heap block behind (the tables are empty
// by then).
struct Registry {
    std::mutex mu;  // the thread table
    // Pre-incremented before use, so ids start at 1.
    unsigned long long nextId = 0;
    std::map<const CQiraIO*, Threads> byIO;
    // The waiters by channel; a wake goes only to the waiters of its
    // channel and to those of every channel.
    std::mutex waitMu;
    std::map<WaitKey, std::vector<Waiter*>> waiters;
    std::vector<Waiter*> anyWaiters;
};

Registry& Reg() {
    alignas(Registry) static unsigned char storage[sizeof(Registry)];
    // Placement new into static storage, and no destructor is ever run on it.
    static Registry* reg = new (storage) Registry;
    return *reg;
}

thread_local const CQiraIO* t_delivery = nullptr;

// Moves the ended threads of t out of the table; joined by the caller
// without the lock.
std::vector<std::thread> TakeEnded(Threads& t) {
    std::vector<std::thread> out;
    for (unsigned long long id : t.ended) {
        auto it = t.running.find(id);
        // Skips ids whose thread JoinPushThreads has already moved out of running.
        if (it == t.running.end()) continue;
        out.push_back(std::move(it->second));
        t.running.erase(it);
    }
    t.ended.clear();
    return out;
}

void JoinAll(std::vector<std::thread>& threads) {
    for (std::thread& t : threads)
        if (t.joinable()) t.join();
}

// Under waitMu.
void WakeAll(std::vector<Waiter*>& ws) {
    for (Waiter* w : ws) {
        w->woken = true;
        w->cv.notify_one();
    }
}

// Files w under key for the life of the object.
class Filed {
public:
    Filed(Registry& reg, const WaitKey& key, Waiter& w) : m_reg(reg), m_key(key), m_w(w) {
        std::lock_guard<std::mutex> lock(m_reg.waitMu);
        List().push_back(&m_w);
    }
    ~Filed() {
        std::lock_guard<std::mutex> lock(m_reg.waitMu);
        std::vector<Waiter*>& ws = List();
        // The constructor pushed &m_w into this same list, so find locates it.
        ws.erase(std::find(ws.begin(), ws.end(), &m_w));
        // Empty per-channel lists are erased so the map does not grow; the shared anyWaiters
        // vector stays.
        if (ws.empty() && m_key.second != kAnyChannel) m_reg.waiters.erase(m_key);
    }
    Filed(const Filed&) = delete;
    Filed& operator=(const Filed&) = delete;

private:
    // operator[] creates the channel's list the first time it is used.
    std::vector<Waiter*>& List() { return m_key.second == kAnyChannel ? m_reg.anyWaiters : m_reg.waiters[m_key]; }
    Registry& m_reg;
    WaitKey m_key;
    Waiter& m_w;
};

// Waits as filed under key until ready() or the deadline; slice bounds
// each sleep.
bool Wait(const WaitKey& key, PushClock::time_point deadline, PushClock::duration slice,
          const std::function<bool()>& ready) {
    Registry& reg = Reg();
    Waiter w;
    // The waiter is filed before the first ready() check. A wake that arrives after ready()
    // returns false therefore leaves woken set, and the wait returns at once instead of being
    // lost.
    Filed filed(reg, key, w);
    for (;;) {
        if (ready()) return true;
        const PushClock::time_point now = PushClock::now();
        if (now >= deadline) return false;
        // For example, a 5 ms slice with a deadline 12 ms away sleeps about 5, 5 and 2 ms, and
        // ready() is re-checked after each sleep even if no wake arrives.
        const PushClock::time_point until = std::min(deadline, now + slice);
        std::unique_lock<std::mutex> lock(reg.waitMu);
        w.cv.wait_until(lock, until, [&w] { return w.woken; });
        // Reset so the next pass sleeps until a new wake, not on this one.
        w.woken = false;
    }
}

}  // namespace

bool StartPushThread(CQiraIO& io, std::function<void()> body) {
    Registry& reg = Reg();
    std::vector<std::thread> ended;
    bool made = true;
    {
        std::lock_guard<std::mutex> lock(reg.mu);
        // operator[] creates io's entry on its first thread.
        Threads& t = reg.byIO[&io];
        // Finished threads are reaped here and joined at the end of the function, outside mu.
        ended = TakeEnded(t);
        const unsigned long long id = ++reg.nextId;
        const CQiraIO* key = &io;
        Registry* r = &reg;
        try {
            // The thread reports its end under the lock, so it is filed
            // before it can do so.
            t.running.emplace(id, std::thread([r, key, id, body = std::move(body)] {
                body();
                std::lock_guard<std::mutex> done(r->mu);
                r->byIO[key].ended.push_back(id);
            }));
        } catch (const std::system_error&) {
            // Thread creation failed; the id is used up and nothing is filed.
            made = false;
        }
    }
    JoinAll(ended);
    return made;
}

void WakePush(const CQiraIO& io, int channel) {
    Registry& reg = Reg();
    std::lock_guard<std::mutex> lock(reg.waitMu);
    auto it = reg.waiters.find(WaitKey(&io, channel));
    if (it != reg.waiters.end()) WakeAll(it->second);
    WakeAll(reg.anyWaiters);
}

void WakePush(const CQiraIO& io) {
    Registry& reg = Reg();
    std::lock_guard<std::mutex> lock(reg.waitMu);
    // kAnyChannel (-1) sorts before non-negative channels, so the scan starts at io's first key
    // and stops at the next object.
    for (auto it = reg.waiters.lower_bound(WaitKey(&io, kAnyChannel));
         it != reg.waiters.end() && it->first.first == &io; ++it)
        WakeAll(it->second);
    WakeAll(reg.anyWaiters);
}

void WakePushThreads() {
    Registry& reg = Reg();
    std::lock_guard<std::mutex> lock(reg.waitMu);
    for (auto& [key, ws] : reg.waiters) WakeAll(ws);
    WakeAll(reg.anyWaiters);
}

bool WaitPush(const CQiraIO& io, int channel, PushClock::time_point deadline, const std::function<bool()>& ready) {
    // A halved maximum slice, so now + slice stays representable while clock values are below half
    // the maximum; the wait then depends on wakes and the deadline.
    return Wait(WaitKey(&io, channel), deadline, PushClock::duration::max() / 2, ready);
}

bool WaitPush(PushClock::time_point deadline, const std::function<bool()>& ready) {
    // Waiters on every channel also poll ready() at least every 5 ms.
    return Wait(WaitKey(nullptr, kAnyChannel), deadline, std::chrono::milliseconds(5), ready);
}

void SetAcceptorLooping(CQiraIO& io, Acceptor which, bool looping) {
    Registry& reg = Reg();
    {
        std::lock_guard<std::mutex> lock(reg.mu);
        reg.byIO[&io].acceptorLooping[int(which)] = looping;
    }
    // Wakes the waiters of io's kWakeService channel, such as AwaitAcceptorGone, so their ready()
    // sees the new flag.
    WakePush(io, kWakeService);
}

bool AcceptorLooping(CQiraIO& io, Acceptor which) {
    Registry& reg = Reg();
    std::lock_guard<std::mutex> lock(reg.mu);
    auto it = reg.byIO.find(&io);
    return it != reg.byIO.end() && it->second.acceptorLooping[int(which)];
}

void AwaitAcceptorGone(CQiraIO& io, Acceptor which) {
    WaitPush(io, kWakeService, PushClock::now() + kAcceptorGoneLimit,
             [&io, which] { return !AcceptorLooping(io, which); });
}

ListenerSockets::ListenerSockets(int listenSock) : m_listen(listenSock) {}

void ListenerSockets::Add(int fd) {
    std::lock_guard<std::mutex> lock(m_mu);
    m_fds.push_back(fd);
    // A socket added after Stop is shut down at once, so it still sees the stop.
    if (m_stopped) shutdown(fd, SHUT_RDWR);
}

void ListenerSockets::Close(int fd) {
    {
        std::lock_guard<std::mutex> lock(m_mu);
        if (fd == m_listen) {
            // The listening socket is not in m_fds. Clearing it keeps Stop from shutting down a
            // descriptor that is already closed.
            m_listen = kNoSocket;
        } else {
            auto it = std::find(m_fds.begin(), m_fds.end(), fd);
            if (it != m_fds.end()) m_fds.erase(it);
            // Also notifies when fd was not found but the list is empty.
            if (m_fds.empty()) m_empty.notify_all();
        }
    }
    // The descriptor is closed after m_mu is released.
    CQiraIO::CloseSockets(fd);
}

void ListenerSockets::Stop() {
    std::lock_guard<std::mutex> lock(m_mu);
    m_stopped = true;
    // A listening socket that is shut down wakes its acceptor's poll.
    if (m_listen != kNoSocket) shutdown(m_listen, SHUT_RDWR);
    for (int fd : m_fds) shutdown(fd, SHUT_RDWR);
}

bool ListenerSockets::Stopped() const {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_stopped;
}

bool ListenerSockets::AwaitEmpty(PushClock::time_point deadline) {
    std::unique_lock<std::mutex> lock(m_mu);
    // Returns false if the deadline passes while sockets are still open.
    return m_empty.wait_until(lock, deadline, [this] { return m_fds.empty(); });
}

void SetListenerRun(CQiraIO& io, Acceptor which, std::shared_ptr<ListenerSockets> run) {
    Registry& reg = Reg();
    std::shared_ptr<ListenerSockets> old;
    {
        std::lock_guard<std::mutex> lock(reg.mu);
        old = std::exchange(reg.byIO[&io].run[int(which)], std::move(run));
    }
    // The replaced run is stopped outside mu.
    if (old) old->Stop();
}

void StopListenerRun(CQiraIO& io, Acceptor which) {
    Registry& reg = Reg();
    std::shared_ptr<ListenerSockets> run;
    {
        std::lock_guard<std::mutex> lock(reg.mu);
        auto it = reg.byIO.find(&io);
        // Moving out leaves the slot empty, so a second call finds nothing to stop.
        if (it != reg.byIO.end()) run = std::move(it->second.run[int(which)]);
    }
    if (run) run->Stop();
}

void JoinPushThreads(CQiraIO& io) {
    Registry& reg = Reg();
    // Repeats because joined threads may start new threads for io while the lock is released; the
    // entry is erased only once running is empty.
    for (;;) {
        std::vector<std::thread> all;
        {
            std::lock_guard<std::mutex> lock(reg.mu);
            auto it = reg.byIO.find(&io);
            if (it == reg.byIO.end()) return;
            if (it->second.running.empty()) {
                reg.byIO.erase(it);
                return;
            }
            for (auto& [id, thread] : it->second.running) all.push_back(std::move(thread));
            it->second.running.clear();
            it->second.ended.clear();
        }
        JoinAll(all);
    }
}

// True only on a thread whose SetDeliveryThread call passed this same io.
bool InDelivery(const CQiraIO& io) { return t_delivery == &io; }

void SetDeliveryThread(const CQiraIO* io) { t_delivery = io; }

}  // namespace zv
