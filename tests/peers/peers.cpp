// Child-process peers: mbpeer (libmodbus) and socat pty pairs.
#include "peers/peers.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zvpeers {

// A non-empty ZVIO_MBPEER overrides the built-in path.
std::string MbpeerPath() {
  const char* env = std::getenv("ZVIO_MBPEER");
  if (env && *env) return env;
  return ZVIO_MBPEER_PATH;
}

ChildProcess::~ChildProcess() { Stop(); }

bool ChildProcess::Start(const std::vector<std::string>& argv, bool capture_stderr,
                         std::function<void(const std::string&)> on_line, std::string* err) {
  // Refuses a second start while a child is running, and an argv with no program.
  if (pid_ > 0 || argv.empty()) return false;
  int p[2];
  // With O_CLOEXEC, the only copy of the write end that outlives exec in the child is the one dup2
  // makes, which does not keep the flag; other children do not inherit the pipe, so the reader
  // gets EOF once this child ends.
  if (::pipe2(p, O_CLOEXEC) < 0) {
    if (err) *err = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  // Everything the child needs is prepared before fork.
  std::vector<char*> args;
  // After fork, a threaded program's child should only make async-signal-safe calls, so the
  // argument array is built here.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int target = capture_stderr ? 2 : 1;
  // Taken before fork so that the child can tell that its parent ended before prctl took effect;
  // in that case getppid differs and the child exits 127.
  const pid_t parent = ::getpid();

  pid_t pid = ::fork();
  if (pid < 0) {
    if (err) *err = std::string("fork: ") + std::strerror(errno);
    ::close(p[0]);
    ::close(p[1]);
    return false;
  }
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    sigset_t none;
    // The child inherits the forking thread's signal mask and exec keeps it, so the peer starts
    // with no signals blocked.
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::dup2(p[1], target);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(p[1]);
  pid_ = pid;
  fd_ = p[0];
  int fd = fd_;
  // Gets fd and on_line by value, not this. Chunks are split at '\n': reading "ready 4" and then
  // "1234\nreq 01" gives on_line("ready 41234") and keeps "req 01" until more text or EOF comes.
  reader_ = std::thread([fd, on_line] {
    std::string pending;
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      pending.append(buf, static_cast<size_t>(n));
      size_t nl;
      while ((nl = pending.find('\n')) != std::string::npos) {
        on_line(pending.substr(0, nl));
        pending.erase(0, nl + 1);
      }
    }
    if (!pending.empty()) on_line(pending);
  });
  return true;
}

void ChildProcess::Stop() {
  if (pid_ > 0) {
    // SIGTERM; a child that has not ended 2 s later gets SIGKILL.
    int pfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    ::kill(pid_, SIGTERM);
    if (pfd >= 0) {
      pollfd pf{pfd, POLLIN, 0};
      if (::poll(&pf, 1, 2000) == 0) ::kill(pid_, SIGKILL);
      ::close(pfd);
    }
    int status;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  // The child is gone, so the pipe reaches EOF and the reader ends.
  if (reader_.joinable()) reader_.join();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Sends no signal. Only a normal exit gives a code, and the Stop afterwards only joins the reader
// and closes the pipe, since pid_ is already -1.
int ChildProcess::Wait() {
  int code = -1;
  if (pid_ > 0) {
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    if (r == pid_ && WIFEXITED(status)) code = WEXITSTATUS(status);
    pid_ = -1;
  }
  Stop();
  return code;
}

// ---- Mbpeer ----

bool Mbpeer::Start(std::string* err) {
  // --log-requests is always passed, because OnLine builds requests_ from the "req" lines. The fd
  // mode wins over RTU, and TCP applies when rtu_path is empty.
  std::vector<std::string> argv = {MbpeerPath(), "--log-requests", "--response-timeout-ms",
                                   std::to_string(opt_.response_timeout_ms)};
  if (opt_.fd >= 0) {
    argv.insert(argv.end(), {"--fd", std::to_string(opt_.fd)});
  } else if (opt_.rtu_path.empty()) {
    argv.insert(argv.end(), {"--addr", opt_.addr, "--port", std::to_string(opt_.port)});
  } else {
    argv.insert(argv.end(), {"--rtu", opt_.rtu_path, "--unit", std::to_string(opt_.unit)});
  }
  argv.insert(argv.end(), opt_.extra.begin(), opt_.extra.end());
  if (!proc_.Start(argv, false, [this](const std::string& l) { OnLine(l); }, err)) return false;
  std::unique_lock<std::mutex> l(mu_);
  if (!cv_.wait_for(l, std::chrono::seconds(5), [this] { return ready_; })) {
    // Unlocked before Stop, because Stop joins the reader, which may be waiting for mu_ inside
    // OnLine.
    l.unlock();
    proc_.Stop();
    if (err) *err = "mbpeer did not get ready";
    return false;
  }
  return true;
}

void Mbpeer::OnLine(const std::string& line) {
  std::lock_guard<std::mutex> l(mu_);
  if (line.rfind("ready ", 0) == 0) {
    // "ready 40123" gives port 40123; in RTU mode the text after "ready " is a path, so it is not
    // parsed.
    if (opt_.rtu_path.empty()) port_ = static_cast<uint16_t>(std::strtoul(line.c_str() + 6, nullptr, 10));
    ready_ = true;
  } else if (line.rfind("req", 0) == 0) {
    std::vector<uint8_t> bytes;
    const char* p = line.c_str() + 3;
    char* end = nullptr;
    for (;;) {
      // Reads hex bytes until strtoul consumes nothing: "req 01 03" gives {0x01, 0x03}.
      unsigned long v = std::strtoul(p, &end, 16);
      if (end == p) break;
      bytes.push_back(static_cast<uint8_t>(v));
      p = end;
    }
    requests_.push_back(std::move(bytes));
  }
  cv_.notify_all();
}

uint16_t Mbpeer::port() const {
  std::lock_guard<std::mutex> l(mu_);
  return port_;
}

std::vector<std::vector<uint8_t>> Mbpeer::requests() const {
  std::lock_guard<std::mutex> l(mu_);
  return requests_;
}

size_t Mbpeer::request_count() const {
  std::lock_guard<std::mutex> l(mu_);
  return requests_.size();
}

bool Mbpeer::WaitForRequests(size_t n, int timeout_ms) const {
  std::unique_lock<std::mutex> l(mu_);
  return cv_.wait_for(l, std::chrono::milliseconds(timeout_ms), [&] { return requests_.size() >= n; });
}

void Mbpeer::ClearRequests() {
  std::lock_guard<std::mutex> l(mu_);
  requests_.clear();
}

// ---- PtyPair ----

// True when an executable regular file of that name is on PATH.
static bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t at = 0;
  // "<=" also tries an empty last element, which stands for the current directory: "/usr/bin:"
  // tries /usr/bin/socat and then ./socat.
  while (at <= dirs.size()) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    const std::string file = (end == at ? std::string(".") : dirs.substr(at, end - at)) + "/" + program;
    struct stat st;
    if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

bool PtyPair::Start(std::string* err) {
  if (!OnPath("socat")) {
    std::fprintf(stderr, "socat is not installed: test skipped\n");
    std::fflush(nullptr);
    // Output is flushed first, because _Exit runs no exit handlers and does not flush stdio.
    std::_Exit(77);
  }
  std::vector<std::string> argv = {"socat", "-d", "-d", "pty,raw,echo=0", "pty,raw,echo=0"};
  auto on_line = [this](const std::string& line) {
    std::lock_guard<std::mutex> l(mu_);
    auto at = line.find("PTY is ");
    // Only the first two "PTY is" lines are kept, each path taken from after that text.
    if (at != std::string::npos && found_ < 2) paths_[found_++] = line.substr(at + 7);
    if (line.find("starting data transfer loop") != std::string::npos) transferring_ = true;
    cv_.notify_all();
  };
  if (!proc_.Start(argv, true, on_line, err)) return false;
  std::unique_lock<std::mutex> l(mu_);
  // Both paths and the transfer loop must be reported, so both ends exist before a test opens
  // them.
  if (!cv_.wait_for(l, std::chrono::seconds(5), [this] { return found_ == 2 && transferring_; })) {
    l.unlock();
    proc_.Stop();
    if (err) *err = "socat did not report its pty pair";
    return false;
  }
  return true;
}

std::string PtyPair::name(int end) const {
  const std::string& p = paths_[end];
  // "/dev/pts/3" gives "pts/3"; any other path is returned unchanged.
  return p.rfind("/dev/", 0) == 0 ? p.substr(5) : p;
}

bool Pymodbus::Start(std::vector<std::string> args, std::string* err) {
  args.insert(args.begin(), {"/usr/bin/python3", ZVIO_PYMODBUS_SERIAL_PATH});
  if (!proc_.Start(args, false, [this](const std::string& l) { OnLine(l); }, err)) return false;
  std::unique_lock<std::mutex> l(mu_);
  if (cv_.wait_for(l, std::chrono::seconds(20), [this] { return ready_; })) return true;
  if (err) *err = "pymodbus peer did not get ready";
  return false;
}

void Pymodbus::OnLine(const std::string& line) {
  std::lock_guard<std::mutex> l(mu_);
  if (line.rfind("ready", 0) != 0) return;
  // A bare "ready" leaves port 0; "ready 5020" gives 5020.
  if (line.size() > 6) port_ = uint16_t(std::stoul(line.substr(6)));
  ready_ = true;
  cv_.notify_all();
}

std::string PeerMapsDir() { return ZVIO_PEER_MAPS_DIR; }

}  // namespace zvpeers
