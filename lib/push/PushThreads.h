// The threads of the active-tag service, counted per central object, what
// they wait on, and the sockets of each run of a listener.
//
// Waking. A push thread that pauses waits on one channel of its central
// object: the entry it serves (0 to 255), the delivery, or the service as a
// whole. A change wakes only the threads waiting on its channel, so that a
// record costs the same whatever the number of idle devices: a queued
// record, a released lock or a stopped delivery wakes the delivery; a
// connection filed in or leaving an entry, or one whose alive word was
// cleared, wakes that entry; a listener's end and the exit counter wake the
// service. Every pause is a wait that its wake ends early, and the central
// object's destructor joins every thread that is left.
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CQiraIO;

namespace zv {

using PushClock = std::chrono::steady_clock;

// Starts body on a new thread counted for io; false when no thread can be
// made (body is not run). Threads that have ended are joined here.
bool StartPushThread(CQiraIO& io, std::function<void()> body);

// Channels of a central object besides its entries (0 to 255).
constexpr int kWakeDelivery = 256;  // a record queued, the lock released, the delivery stopped
constexpr int kWakeService = 257;   // a listener stopped or ended, the exit counter moved

// Wakes the threads of io that wait on channel.
void WakePush(const CQiraIO& io, int channel);
// Wakes every thread of io, whatever it waits on: a stop, a registration.
void WakePush(const CQiraIO& io);

// Waits on channel of io until ready() is true or the deadline passes; the
// last answer of ready(). ready() runs without any lock of this module
// held, so it may take the entries' mutexes; a wake of the channel that
// comes while it runs is not lost.
bool WaitPush(const CQiraIO& io, int channel, PushClock::time_point deadline, const std::function<bool()>& ready);

// For code that watches the service from outside (tests, benchmarks): a
// wait that any wake of any channel ends early, and that looks at ready()
// every few milliseconds as well; and a wake of every waiting thread.
bool WaitPush(PushClock::time_point deadline, const std::function<bool()>& ready);
void WakePushThreads();

// The acceptors of io's active-tag service.
enum class Acceptor { kModbus, kTagData };

// Whether one of io's acceptors is in its accept loop; it reports false once
// it has closed its socket. A start waits (AwaitAcceptorGone) until an
// acceptor that was switched off has done so, so that two never accept at
// once and the port can be bound again.
void SetAcceptorLooping(CQiraIO& io, Acceptor which, bool looping);
bool AcceptorLooping(CQiraIO& io, Acceptor which);
// Waits, about 3 s at most, until the acceptor has left its loop; a stop
// wakes it at once.
void AwaitAcceptorGone(CQiraIO& io, Acceptor which);

// The sockets of one run of a listener, from its start to its stop: the
// listening socket and every connection it accepted, registered or not,
// until the connection closes its socket. A stop shuts every one of them
// down, which ends at once every poll, receive and send on them (a receive
// then sees the end of the stream, a send fails: 2005 to an exchange in
// flight); a socket filed after the stop is shut down as it is filed. A
// socket leaves the run before it is closed, so a stop never reaches a
// descriptor that was reused.
class ListenerSockets {
public:
    explicit ListenerSockets(int listenSock);
    ListenerSockets(const ListenerSockets&) = delete;
    ListenerSockets& operator=(const ListenerSockets&) = delete;

    // Files a connection's socket.
    void Add(int fd);
    // Takes fd off the run and closes it (linger, shutdown, close).
    void Close(int fd);
    void Stop();
    bool Stopped() const;
    // Waits until no connection of the run is left (the listening socket
    // aside) or the deadline passes; true when none is left.
    bool AwaitEmpty(PushClock::time_point deadline);

private:
    mutable std::mutex m_mu;
    std::condition_variable m_empty;
    std::vector<int> m_fds;
    int m_listen;
    bool m_stopped = false;
};

// The run of one of io's listeners: set by its start, stopped (and
// forgotten) by its stop.
void SetListenerRun(CQiraIO& io, Acceptor which, std::shared_ptr<ListenerSockets> run);
void StopListenerRun(CQiraIO& io, Acceptor which);

// Joins every push thread of io, including those started meanwhile; the
// caller has switched io's flags off so that they end.
void JoinPushThreads(CQiraIO& io);

// Switches io's active-tag service off (running flags, every connection of
// both listeners) and joins its threads. For the destructor.
void StopActiveTag(CQiraIO& io);

// Whether the calling thread is io's delivery thread (the callbacks run on
// it); set by the delivery thread for its whole life.
bool InDelivery(const CQiraIO& io);
void SetDeliveryThread(const CQiraIO* io);

}  // namespace zv
