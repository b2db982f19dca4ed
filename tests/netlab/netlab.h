// The network lab: network namespaces for tests that touch interfaces, ARP
// entries and routes. See README.md.
//
// The test executable runs under tests/nsrun.sh, whose private network
// namespace is the lab "host": every library call runs there. Each simulated
// device gets a namespace of its own, held by a thread (DeviceNs). Links and
// addresses are made by /usr/sbin/ip, run as a child process (no shell) from
// the thread whose namespace it changes.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace netlab {

// Runs /usr/sbin/ip with args in the calling thread's namespace. True on
// exit status 0; *out gets its standard output.
bool Ip(const std::vector<std::string>& args, std::string* out = nullptr);

// Why a lab or a namespace could not be made. `refused` is set where the
// kernel refused a network namespace or a link (veth pair, bridge) for lack
// of a capability: the lab tests skip, saying which. Anything else (a failed
// `ip` command, no carrier in time) fails them.
struct Problem {
  std::string what;
  bool refused = false;
};

// True when the process runs in a network namespace other than the one
// nsrun.sh started from (ZVIO_OUTER_NETNS); else false with a reason. Lab
// fixtures fail without it, so nothing touches the host's own tables.
bool Guard(std::string* why);

// Objects of `ip -j` output (an array of flat objects) that hold every
// "key":"value" pair given, as text.
int CountObjects(const std::string& json, const std::vector<std::pair<std::string, std::string>>& pairs);

// A network namespace of its own, held by a thread. Work given to Run runs
// on that thread, so sockets, simulated devices and `ip` calls made there
// belong to the namespace (threads a device starts inherit it).
class DeviceNs {
 public:
  DeviceNs() = default;
  ~DeviceNs();
  DeviceNs(const DeviceNs&) = delete;
  DeviceNs& operator=(const DeviceNs&) = delete;

  // Starts the thread, unshares its network namespace and brings lo up;
  // false with a message when that is not possible.
  bool Start(std::string* err);
  bool Start(Problem* p);
  // Runs f on the namespace's thread and waits for it.
  void Run(const std::function<void()>& f);
  // `ip` in this namespace.
  bool Ip(const std::vector<std::string>& args, std::string* out = nullptr);
  // The thread's id, for `ip link set ... netns <tid>`.
  pid_t tid() const { return tid_; }

 private:
  void Loop();

  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> work_;
  bool stop_ = false;
  bool started_ = false;
  pid_t tid_ = 0;
  std::string error_;
  bool refused_ = false;
};

// A veth pair: `host_end` stays in the calling thread's namespace, `dev_end`
// moves into ns and is configured there: address (CIDR; empty for none),
// MAC (empty: the kernel's) and up or down.
struct VethSpec {
  std::string host_end, dev_end;
  std::string dev_addr;
  std::string dev_mac;
  bool dev_up = true;
};
bool Veth(const VethSpec& pair, DeviceNs& ns, Problem* p);

// Waits until every named interface of the calling thread's namespace has a
// carrier (IFF_RUNNING); a veth end gets it some time after both ends are
// up. False, with *err set, when ms pass first.
bool WaitRunning(const std::vector<std::string>& names, int ms, std::string* err);

// Interface lab: lo up; v1 10.78.1.1/24 (MAC 02:00:00:00:01:01) with its
// peer up, v2 10.78.2.1/24 with its peer down (up, not running), v3
// 10.78.3.1/24 running. Peers sit in device namespaces ns[0..2] at
// 10.78.N.9/24 with MAC 02:00:00:00:0N:09.
class InterfaceLab {
 public:
  bool Start(Problem* p);
  DeviceNs ns[3];
  static constexpr const char* kV1Mac = "02:00:00:00:01:01";
};

// Duplicate lab: br0 10.77.0.1/24 with two veth ports; device namespaces a
// and b both hold 10.77.0.9/24, with MACs 02:00:00:00:00:0a and
// 02:00:00:00:00:0b.
class DuplicateLab {
 public:
  bool Start(Problem* p);
  DeviceNs a, b;
};

}  // namespace netlab
