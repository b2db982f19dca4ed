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

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "peers/peers.h"

namespace netlab {

namespace {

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

static bool Running(int sock, const std::string& name) {
  ifreq r = {};
  std::strncpy(r.ifr_name, name.c_str(), IFNAMSIZ - 1);
  return ioctl(sock, SIOCGIFFLAGS, &r) == 0 && (r.ifr_flags & IFF_RUNNING);
}

// Waits until every named interface of this namespace reports a carrier
// (IFF_RUNNING), woken by the kernel's link notifications; false at the
// deadline. A veth end gets its carrier some time after both ends are up.
bool WaitRunning(const std::vector<std::string>& names, int ms, std::string* err) {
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
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ok = false;
      break;
    }
    pollfd p = {nl, POLLIN, 0};
    if (poll(&p, 1, int(left.count())) > 0) {
      char buf[8192];
      while (recv(nl, buf, sizeof buf, MSG_DONTWAIT) > 0) {
      }
    }
  }
  if (!ok && err) *err = "the lab's interfaces did not get a carrier";
  if (nl >= 0) close(nl);
  if (sock >= 0) close(sock);
  return ok;
}

bool Ip(const std::vector<std::string>& args, std::string* out) {
  std::vector<std::string> argv = {"/usr/sbin/ip"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string text;
  std::mutex mu;
  zvpeers::ChildProcess child;
  if (!child.Start(argv, false, [&](const std::string& line) {
        std::lock_guard<std::mutex> l(mu);
        text += line + "\n";
      }, nullptr))
    return false;
  const int status = child.Wait();
  if (out) *out = text;
  return status == 0;
}

void Skip(const std::string& why) {
  std::fprintf(stderr, "netlab: %s: test skipped\n", why.c_str());
  std::fflush(stderr);
  std::_Exit(77);
}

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

DeviceNs::~DeviceNs() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> l(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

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
  std::string error;
  if (unshare(CLONE_NEWNET) != 0)
    error = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
  else if (!netlab::Ip({"link", "set", "lo", "up"}))
    error = "ip link set lo up failed in a device namespace";
  {
    std::lock_guard<std::mutex> l(mu_);
    tid_ = pid_t(syscall(SYS_gettid));
    error_ = error;
    started_ = true;
  }
  cv_.notify_all();
  if (!error.empty()) return;
  for (;;) {
    std::function<void()> f;
    {
      std::unique_lock<std::mutex> l(mu_);
      cv_.wait(l, [&] { return stop_ || !work_.empty(); });
      if (work_.empty()) return;
      f = std::move(work_.front());
      work_.pop_front();
    }
    f();
  }
}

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

bool Veth(const VethSpec& s, DeviceNs& ns, std::string* err) {
  auto fail = [&](const std::vector<std::string>& args) {
    if (err) *err = "ip " + Join(args) + " failed";
    return false;
  };
  std::vector<std::vector<std::string>> host = {
      {"link", "add", s.host_end, "type", "veth", "peer", "name", s.dev_end},
      {"link", "set", s.dev_end, "netns", std::to_string(ns.tid())},
  };
  for (const auto& a : host)
    if (!Ip(a)) return fail(a);
  std::vector<std::vector<std::string>> dev;
  if (!s.dev_mac.empty()) dev.push_back({"link", "set", s.dev_end, "address", s.dev_mac});
  if (!s.dev_addr.empty()) dev.push_back({"addr", "add", s.dev_addr, "dev", s.dev_end});
  if (s.dev_up) dev.push_back({"link", "set", s.dev_end, "up"});
  for (const auto& a : dev)
    if (!ns.Ip(a)) return fail(a);
  return true;
}

bool InterfaceLab::Start(std::string* err) {
  for (int i = 0; i < 3; ++i) {
    if (!ns[i].Start(err)) return false;
    const std::string n = std::to_string(i + 1);
    VethSpec pair{"v" + n, "v" + n + "p", "10.78." + n + ".9/24", "02:00:00:00:0" + n + ":09", i != 1};
    if (!Veth(pair, ns[i], err)) return false;
    std::vector<std::vector<std::string>> host = {{"addr", "add", "10.78." + n + ".1/24", "dev", "v" + n}};
    if (i == 0) host.push_back({"link", "set", "v1", "address", kV1Mac});
    host.push_back({"link", "set", "v" + n, "up"});
    for (const auto& a : host)
      if (!Ip(a)) {
        if (err) *err = "ip " + Join(a) + " failed";
        return false;
      }
  }
  return WaitRunning({"v1", "v3"}, 5000, err);
}

bool DuplicateLab::Start(std::string* err) {
  const std::vector<std::vector<std::string>> bridge = {
      {"link", "add", "br0", "type", "bridge", "forward_delay", "0"},
      {"addr", "add", "10.77.0.1/24", "dev", "br0"},
      {"link", "set", "br0", "up"},
  };
  for (const auto& a : bridge)
    if (!Ip(a)) {
      if (err) *err = "ip " + Join(a) + " failed";
      return false;
    }
  DeviceNs* dev[2] = {&a, &b};
  const char* tag[2] = {"a", "b"};
  for (int i = 0; i < 2; ++i) {
    if (!dev[i]->Start(err)) return false;
    const std::string t = tag[i];
    VethSpec pair{"p" + t, "e" + t, "10.77.0.9/24", "02:00:00:00:00:0" + t, true};
    if (!Veth(pair, *dev[i], err)) return false;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"link", "set", "p" + t, "master", "br0"},
          std::vector<std::string>{"link", "set", "p" + t, "up"}})
      if (!Ip(args)) {
        if (err) *err = "ip " + Join(args) + " failed";
        return false;
      }
  }
  return true;
}

}  // namespace netlab
