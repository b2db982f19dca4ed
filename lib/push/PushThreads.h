// The threads of the active-tag service, counted per central object, and
// the one event they wait on. Every pause of these threads is a wait that a
// change of a flag, an entry or an alive word ends early (WakePushThreads),
// and the central object's destructor joins every thread that is left.
#pragma once
#include <chrono>
#include <functional>

class CQiraIO;

namespace zv {

using PushClock = std::chrono::steady_clock;

// Starts body on a new thread counted for io; false when no thread can be
// made (body is not run). Threads that have ended are joined here.
bool StartPushThread(CQiraIO& io, std::function<void()> body);

// Wakes every waiting push thread to look at its condition again. Call it
// after clearing an alive word or a running flag, or changing an entry.
void WakePushThreads();

// Waits until ready() is true or the deadline passes; the last answer of
// ready(). ready() runs without any lock of this module held, so it may
// take the entries' mutexes.
bool WaitPush(PushClock::time_point deadline, const std::function<bool()>& ready);

// The acceptors of io's active-tag service.
enum class Acceptor { kModbus, kTagData };

// Whether one of io's acceptors is in its accept loop; it reports false once
// it has closed its socket. A start waits (AwaitAcceptorGone) until an
// acceptor that was switched off has done so, so that two never accept at
// once and the port can be bound again.
void SetAcceptorLooping(CQiraIO& io, Acceptor which, bool looping);
bool AcceptorLooping(CQiraIO& io, Acceptor which);
// Waits, about 3 s at most, until the acceptor has left its loop; it does
// so within its 1-s slice of a stop.
void AwaitAcceptorGone(CQiraIO& io, Acceptor which);

// Joins every push thread of io, including those started meanwhile; the
// caller has switched io's flags off so that they end.
void JoinPushThreads(CQiraIO& io);

// Switches io's active-tag service off (running flags, every registered
// connection's alive word) and joins its threads. For the destructor.
void StopActiveTag(CQiraIO& io);

}  // namespace zv
