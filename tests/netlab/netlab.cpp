/*
 * Builds network namespaces for the lab tests and runs work inside them. A DeviceNs starts a
 * thread that unshares into a new network namespace and then serves queued closures there. Run
 * blocks until its closure has run on that thread, and Ip uses it to run the ip tool in that
 * namespace. Veth creates a pair in the caller's namespace, moves one end into a DeviceNs by its
 * thread id, and configures that end from inside. InterfaceLab and DuplicateLab build their
 * topologies through IpStep, which tells a kernel refusal for lack of a capability apart from any
 * other failure.
 */
#include "netlab/netlab.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "peers/peers.h"

namespace netlab {

namespace {

// The link text names the namespace, so two paths in the same namespace give equal strings; a
// failed read gives an empty string.
std::string NetnsOf(const char* path) {
  char buf[64] = {};
  ssize_t n = readlink(path, buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

std::string Join(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& a : v) s += (s.empty() ? "" : " ") + a;
  return s;
}

}  // namespace

// Succeeds only when the flags request works and IFF_RUNNING is set, so a missing interface counts
// as not running. The zeroed ifreq keeps the copied name terminated.
static bool Running(int sock, const std::string& name) {
  ifreq r = {};
  std::strncpy(r.ifr_name, name.c_str(), IFNAMSIZ - 1);
  return ioctl(sock, SIOCGIFFLAGS, &r) == 0 && (r.ifr_flags & IFF_RUNNING);
}

// Waits until every named interface of this namespace reports a carrier
// (IFF_RUNNING), woken by the kernel's link notifications; false at the
// deadline. A veth end gets its carrier some time after both ends are up.
bool WaitRunning(const std::vector<std::string>& names, int ms, std::string* err) {
  // Subscribing to RTMGRP_LINK lets poll sleep until a link changes rather than spin. If either
  // socket or the bind fails, ok is false, the loop is skipped and the socket error is reported.
  const int nl = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_nl sa = {};
  sa.nl_family = AF_NETLINK;
  sa.nl_groups = RTMGRP_LINK;
  bool ok = nl >= 0 && sock >= 0 && bind(nl, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (ok) {
    bool all = true;
    for (const auto& n : names) all = all && Running(sock, n);
    if (all) break;
    // The time left is worked out again each round, so many wakeups cannot stretch the wait past
    // the deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ok = false;
      break;
    }
    pollfd p = {nl, POLLIN, 0};
    // The notifications serve only to wake the loop and their contents are ignored. All queued
    // ones are drained without blocking, otherwise poll would return at once on every round; the
    // flags are then read again.
    if (poll(&p, 1, int(left.count())) > 0) {
      char buf[8192];
      while (recv(nl, buf, sizeof buf, MSG_DONTWAIT) > 0) {
      }
    }
  }
  // Only names still without a carrier go into the message; when the flags socket is missing,
  // every name is listed.
  if (!ok && err) {
    std::string missing;
    for (const auto& n : names)
      if (sock < 0 || !Running(sock, n)) missing += " " + n;
    *err = nl < 0 || sock < 0 ? std::string("no socket to watch the links: ") + std::strerror(errno)
                              : "no carrier after " + std::to_string(ms) + " ms on" + missing;
  }
  if (nl >= 0) close(nl);
  if (sock >= 0) close(sock);
  return ok;
}

namespace {

// Runs /usr/sbin/ip with args; true on exit status 0. *text gets its
// standard output, or its standard error when capture_stderr is set.
bool RunIp(const std::vector<std::string>& args, bool capture_stderr, std::string* text) {
  // The tool is run by fixed path, with the caller's arguments after it.
  std::vector<std::string> argv = {"/usr/sbin/ip"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string got, err;
  std::mutex mu;
  zvpeers::ChildProcess child;
  if (!child.Start(argv, capture_stderr, [&](const std::string& line) {
        std::lock_guard<std::mutex> l(mu);
        got += line + "\n";
      }, &err)) {
    // When the child cannot be started, *text gets the start error instead of any output.
    if (text) *text = err;
    return false;
  }
  const int status = child.Wait();
  if (text) *text = got;
  return status == 0;
}

}  // namespace

// Captures standard output only, for callers that parse it, such as `ip -j` listings.
bool Ip(const std::vector<std::string>& args, std::string* out) { return RunIp(args, false, out); }

// One `ip` step of building a lab; false with *p set when it fails. Creating
// a link, or bringing up lo in a new namespace, refused with "Operation not
// permitted" is the kernel's refusal for lack of CAP_NET_ADMIN.
static bool IpStep(const std::vector<std::string>& args, Problem* p) {
  // Standard error is captured so the kernel's message can go into the problem text; trailing
  // newlines are cut off.
  std::string why;
  if (RunIp(args, true, &why)) return true;
  while (!why.empty() && why.back() == '\n') why.pop_back();
  p->what = "ip " + Join(args) + " failed" + (why.empty() ? "" : ": " + why);
  // Only `link add ...` or exactly `link set lo up` count as creating. For example,
  // {"link","set","lo","up"} has size 4, with "lo" and "up" in place, so it counts;
  // {"link","set","v1","up"} does not, so a permission error there is a failure, not a skip.
  const bool creates = args.size() > 1 && args[0] == "link" &&
                       (args[1] == "add" || (args.size() == 4 && args[2] == "lo" && args[3] == "up"));
  p->refused = creates && why.find("Operation not permitted") != std::string::npos;
  if (p->refused) p->what = "without CAP_NET_ADMIN the kernel refuses it: " + p->what;
  return false;
}

// Passes only when ZVIO_OUTER_NETNS is set and non-empty and this process's namespace text differs
// from it. That text is compared with the variable's value as it stands.
bool Guard(std::string* why) {
  const char* outer = std::getenv("ZVIO_OUTER_NETNS");
  const std::string own = NetnsOf("/proc/self/ns/net");
  if (outer == nullptr || *outer == 0) {
    *why = "ZVIO_OUTER_NETNS is not set: run the lab through tests/nsrun.sh";
    return false;
  }
  if (own.empty() || own == outer) {
    *why = "the lab runs in the namespace it started from (" + own + "): refusing to touch its tables";
    return false;
  }
  return true;
}

int CountObjects(const std::string& json, const std::vector<std::pair<std::string, std::string>>& pairs) {
  int n = 0;
  size_t pos = 0;
  while ((pos = json.find('{', pos)) != std::string::npos) {
    // Objects of `ip -j` hold flat values and arrays, no nested objects.
    const size_t end = json.find('}', pos);
    if (end == std::string::npos) break;
    const std::string obj = json.substr(pos, end - pos + 1);
    bool all = true;
    for (const auto& kv : pairs)
      if (obj.find("\"" + kv.first + "\":\"" + kv.second + "\"") == std::string::npos) all = false;
    if (all) ++n;
    pos = end + 1;
  }
  return n;
}

// Does nothing if no thread was started. Loop returns only once the queue is empty, so work
// already queued still runs before the join.
DeviceNs::~DeviceNs() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> l(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

// Fills p->what through the string overload and takes the refusal flag that Loop recorded.
bool DeviceNs::Start(Problem* p) {
  if (Start(&p->what)) return true;
  p->refused = refused_;
  return false;
}

// Waits for started_, which Loop sets only after its namespace set-up, so tid_ and error_ are
// final when this returns.
bool DeviceNs::Start(std::string* err) {
  thread_ = std::thread([this] { Loop(); });
  std::unique_lock<std::mutex> l(mu_);
  cv_.wait(l, [&] { return started_; });
  if (!error_.empty()) {
    if (err) *err = error_;
    return false;
  }
  return true;
}

void DeviceNs::Loop() {
  Problem p;
  // unshare with CLONE_NEWNET moves only the calling thread, so this thread alone lives in the new
  // namespace. EPERM is marked as a refusal, which skips the tests instead of failing them.
  if (unshare(CLONE_NEWNET) != 0) {
    p.refused = errno == EPERM;
    p.what = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
    if (p.refused) p.what = "the kernel refuses a network namespace without CAP_SYS_ADMIN (" + p.what + ")";
  } else if (!IpStep({"link", "set", "lo", "up"}, &p)) {
    p.what = "in a new device namespace, " + p.what;
  }
  {
    std::lock_guard<std::mutex> l(mu_);
    // Veth passes tid_ to `ip link set ... netns`, which uses it to name this thread's namespace.
    tid_ = pid_t(syscall(SYS_gettid));
    error_ = p.what;
    refused_ = p.refused;
    started_ = true;
  }
  cv_.notify_all();
  // After a failed set-up the thread ends without serving any work.
  if (!p.what.empty()) return;
  for (;;) {
    std::function<void()> f;
    {
      std::unique_lock<std::mutex> l(mu_);
      // Returns only when stop_ is set and the queue is empty, so pending work finishes first.
      cv_.wait(l, [&] { return stop_ || !work_.empty(); });
      if (work_.empty()) return;
      f = std::move(work_.front());
      work_.pop_front();
    }
    // The closure runs outside the lock, so other threads can queue work while it runs.
    f();
  }
}

// The wrapper captures f and the local flag by reference. That stays valid because the caller
// blocks until done is set. Closures run one at a time, in queue order. A closure already on this
// thread must not call Run, since it would wait on itself.
void DeviceNs::Run(const std::function<void()>& f) {
  std::mutex done_mu;
  std::condition_variable done_cv;
  bool done = false;
  {
    std::lock_guard<std::mutex> l(mu_);
    work_.push_back([&] {
      f();
      std::lock_guard<std::mutex> d(done_mu);
      done = true;
      done_cv.notify_all();
    });
  }
  cv_.notify_all();
  std::unique_lock<std::mutex> d(done_mu);
  done_cv.wait(d, [&] { return done; });
}

bool DeviceNs::Ip(const std::vector<std::string>& args, std::string* out) {
  bool ok = false;
  Run([&] { ok = netlab::Ip(args, out); });
  return ok;
}

// Both ends are created in the caller's namespace, and the device end is then moved into ns. Its
// MAC, address and up state are set from inside ns, because after the move the device end exists
// only there. The host end stays with the caller to configure. The function stops at the first
// failing step, with p set.
bool Veth(const VethSpec& s, DeviceNs& ns, Problem* p) {
  if (!IpStep({"link", "add", s.host_end, "type", "veth", "peer", "name", s.dev_end}, p) ||
      !IpStep({"link", "set", s.dev_end, "netns", std::to_string(ns.tid())}, p))
    return false;
  std::vector<std::vector<std::string>> dev;
  if (!s.dev_mac.empty()) dev.push_back({"link", "set", s.dev_end, "address", s.dev_mac});
  if (!s.dev_addr.empty()) dev.push_back({"addr", "add", s.dev_addr, "dev", s.dev_end});
  if (s.dev_up) dev.push_back({"link", "set", s.dev_end, "up"});
  for (const auto& a : dev) {
    bool ok = false;
    ns.Run([&] { ok = IpStep(a, p); });
    if (!ok) return false;
  }
  return true;
}

// For n = 1..3, v<n> pairs with v<n>p, which gets 10.78.n.9/24 and a MAC such as 02:00:00:00:02:09
// for n = 2. The device end is brought up except when i == 1, so v2 never gets a carrier. The host
// end gets 10.78.n.1/24, and v1 also gets kV1Mac, before it is brought up.
bool InterfaceLab::Start(Problem* p) {
  for (int i = 0; i < 3; ++i) {
    if (!ns[i].Start(p)) return false;
    const std::string n = std::to_string(i + 1);
    VethSpec pair{"v" + n, "v" + n + "p", "10.78." + n + ".9/24", "02:00:00:00:0" + n + ":09", i != 1};
    if (!Veth(pair, ns[i], p)) return false;
    std::vector<std::vector<std::string>> host = {{"addr", "add", "10.78." + n + ".1/24", "dev", "v" + n}};
    if (i == 0) host.push_back({"link", "set", "v1", "address", kV1Mac});
    host.push_back({"link", "set", "v" + n, "up"});
    for (const auto& a : host)
      if (!IpStep(a, p)) return false;
  }
  // Only v1 and v3 are awaited, since v2 never gets a carrier; a timeout message goes into
  // p->what.
  return WaitRunning({"v1", "v3"}, 5000, &p->what);
}

bool DuplicateLab::Start(Problem* p) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"link", "add", "br0", "type", "bridge", "forward_delay", "0"},
        std::vector<std::string>{"addr", "add", "10.77.0.1/24", "dev", "br0"},
        std::vector<std::string>{"link", "set", "br0", "up"}})
    if (!IpStep(args, p)) return false;
  DeviceNs* dev[2] = {&a, &b};
  const char* tag[2] = {"a", "b"};
  for (int i = 0; i < 2; ++i) {
    if (!dev[i]->Start(p)) return false;
    const std::string t = tag[i];
    VethSpec pair{"p" + t, "e" + t, "10.77.0.9/24", "02:00:00:00:00:0" + t, true};
    if (!Veth(pair, *dev[i], p)) return false;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"link", "set", "p" + t, "master", "br0"},
          std::vector<std::string>{"link", "set", "p" + t, "up"}})
      if (!IpStep(args, p)) return false;
  }
  return true;
}

}  // namespace netlab
