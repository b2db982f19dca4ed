#include "push/PushThreads.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace zv {

namespace {

constexpr auto kAcceptorGoneLimit = std::chrono::seconds(3);

struct Threads {
    std::map<unsigned long long, std::thread> running;
    std::vector<unsigned long long> ended;  // done, not joined yet
    bool acceptorLooping[2] = {false, false};  // by Acceptor
};

// Never destroyed: the central object's destructor runs at unload, after
// function-local statics made later are gone. It lives in the library's own
// storage, so an unload leaves no heap block behind (the table is empty by
// then).
struct Registry {
    std::mutex mu;
    std::condition_variable cv;
    unsigned long long generation = 0;  // counts the wake-ups
    unsigned long long nextId = 0;
    std::map<const CQiraIO*, Threads> byIO;
};

Registry& Reg() {
    alignas(Registry) static unsigned char storage[sizeof(Registry)];
    static Registry* reg = new (storage) Registry;
    return *reg;
}

// Moves the ended threads of t out of the table; joined by the caller
// without the lock.
std::vector<std::thread> TakeEnded(Threads& t) {
    std::vector<std::thread> out;
    for (unsigned long long id : t.ended) {
        auto it = t.running.find(id);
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

}  // namespace

bool StartPushThread(CQiraIO& io, std::function<void()> body) {
    Registry& reg = Reg();
    std::vector<std::thread> ended;
    bool made = true;
    {
        std::lock_guard<std::mutex> lock(reg.mu);
        Threads& t = reg.byIO[&io];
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
                ++r->generation;
                r->cv.notify_all();
            }));
        } catch (const std::system_error&) {
            made = false;
        }
    }
    JoinAll(ended);
    return made;
}

void WakePushThreads() {
    Registry& reg = Reg();
    {
        std::lock_guard<std::mutex> lock(reg.mu);
        ++reg.generation;
    }
    reg.cv.notify_all();
}

bool WaitPush(PushClock::time_point deadline, const std::function<bool()>& ready) {
    Registry& reg = Reg();
    for (;;) {
        unsigned long long seen;
        {
            std::lock_guard<std::mutex> lock(reg.mu);
            seen = reg.generation;
        }
        if (ready()) return true;
        std::unique_lock<std::mutex> lock(reg.mu);
        if (!reg.cv.wait_until(lock, deadline, [&] { return reg.generation != seen; })) {
            lock.unlock();
            return ready();
        }
    }
}

void SetAcceptorLooping(CQiraIO& io, Acceptor which, bool looping) {
    Registry& reg = Reg();
    {
        std::lock_guard<std::mutex> lock(reg.mu);
        reg.byIO[&io].acceptorLooping[int(which)] = looping;
        ++reg.generation;
    }
    reg.cv.notify_all();
}

bool AcceptorLooping(CQiraIO& io, Acceptor which) {
    Registry& reg = Reg();
    std::lock_guard<std::mutex> lock(reg.mu);
    auto it = reg.byIO.find(&io);
    return it != reg.byIO.end() && it->second.acceptorLooping[int(which)];
}

void AwaitAcceptorGone(CQiraIO& io, Acceptor which) {
    WaitPush(PushClock::now() + kAcceptorGoneLimit, [&io, which] { return !AcceptorLooping(io, which); });
}

void JoinPushThreads(CQiraIO& io) {
    Registry& reg = Reg();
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

}  // namespace zv
