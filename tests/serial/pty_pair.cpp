/*
 * Starts child programs and reads their output for the serial tests. Child forks and execs a
 * program with stdin on /dev/null and either stdout or stderr feeding a close-on-exec pipe. It
 * keeps everything read from that pipe in one buffer and splits it into lines on demand. Kill
 * sends SIGTERM, waits up to two seconds, then sends SIGKILL. PtyPair runs socat with its stderr
 * captured and takes both pty paths from its start-up lines. OpenFds lists this process's
 * descriptors.
 */
#include "serial/pty_pair.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace serialtest {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero so that a passed deadline makes poll return at once; a negative timeout would
// make poll wait forever.
int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

Child::~Child() { Kill(); }

bool Child::Start(const std::vector<std::string>& argv, bool capture_stderr, std::string* err) {
  int fds[2];
  // With O_CLOEXEC the pipe ends do not leak into other children, while dup2 gives this child
  // copies without the flag.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    if (err) *err = std::string("pipe: ") + strerror(errno);
    return false;
  }
  std::vector<char*> args;
  // The argument vector is built before fork, so the child only calls open, dup2, close_range and
  // execvp before exec.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    if (err) *err = std::string("fork: ") + strerror(errno);
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    // Only async-signal-safe calls until exec.
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(capture_stderr ? null : fds[1], 1);
    dup2(capture_stderr ? fds[1] : 2, 2);
    // Closes every descriptor from 3 up, including both pipe ends, so the child keeps only 0, 1
    // and 2.
    close_range(3, ~0U, 0);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  pid_ = pid;
  fd_ = fds[0];
  return true;
}

bool Child::WaitForLine(const std::string& text, int timeout_ms, std::vector<std::string>* lines) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    size_t nl;
    // scanned_ marks how far out_ has been split, so each line is reported once across calls; an
    // unfinished last line waits for its newline.
    while ((nl = out_.find('\n', scanned_)) != std::string::npos) {
      std::string line = out_.substr(scanned_, nl - scanned_);
      scanned_ = nl + 1;
      if (lines) lines->push_back(line);
      if (line.find(text) != std::string::npos) return true;
    }
    if (fd_ < 0) return false;
    pollfd p = {fd_, POLLIN, 0};
    int r = poll(&p, 1, MsLeft(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char buf[4096];
    ssize_t n = read(fd_, buf, sizeof buf);
    // On end of file or a read error the pipe is closed, but lines already buffered are still
    // scanned before returning false.
    if (n <= 0) {
      close(fd_);
      fd_ = -1;
      continue;
    }
    out_.append(buf, static_cast<size_t>(n));
  }
}

int Child::Wait(int timeout_ms) {
  if (pid_ < 0) return -1;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // The pidfd turns readable when the child exits, so poll sleeps instead of spinning; without
  // one, the loop gives up after a single check.
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_ || r < 0) {
      if (pidfd >= 0) close(pidfd);
      pid_ = -1;
      return r > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    int left = MsLeft(deadline);
    if (left == 0 || pidfd < 0) break;
    pollfd p = {pidfd, POLLIN, 0};
    poll(&p, 1, left);
  }
  if (pidfd >= 0) close(pidfd);
  return -1;
}

void Child::Kill() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // Wait clears pid_ once it has reaped the child, so SIGKILL and the blocking waitpid happen
    // only when the child outlived the grace period.
    if (Wait(2000) < 0 && pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

bool PtyPair::Start(std::string* err) {
  if (!socat_.Start({"socat", "-d", "-d", "pty,raw,echo=0", "pty,raw,echo=0"}, true, err)) return false;
  std::vector<std::string> lines;
  if (!socat_.WaitForLine("starting data transfer loop", 5000, &lines)) {
    if (err) *err = "socat did not start: " + socat_.output();
    return false;
  }
  std::vector<std::string> paths;
  for (const std::string& line : lines) {
    size_t at = line.find("PTY is ");
    if (at != std::string::npos) paths.push_back(line.substr(at + 7));
  }
  if (paths.size() != 2) {
    if (err) *err = "socat gave no two ptys: " + socat_.output();
    return false;
  }
  a_ = paths[0];
  b_ = paths[1];
  return true;
}

std::vector<int> OpenFds() {
  std::vector<int> fds;
  DIR* d = opendir("/proc/self/fd");
  if (!d) return fds;
  // opendir holds a descriptor of its own that also appears in the listing; it is skipped so only
  // the caller's descriptors are returned.
  int own = dirfd(d);
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    int fd = atoi(e->d_name);
    if (fd != own) fds.push_back(fd);
  }
  closedir(d);
  return fds;
}

}  // namespace serialtest
