// Test helpers for serial lines: a pair of connected pseudo-terminals made by
// socat, and child processes (peers) started without a shell.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace serialtest {

// A child process started with fork/execvp; its stdout is read through a
// pipe, its stderr goes to the test's stderr. Killed (SIGTERM, then SIGKILL)
// and reaped by the destructor.
class Child {
 public:
  Child() = default;
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Starts argv[0] (looked up on PATH). capture_stderr: the pipe carries
  // stderr instead of stdout (stdout goes to /dev/null).
  bool Start(const std::vector<std::string>& argv, bool capture_stderr, std::string* err);
  // Reads lines from the pipe until one contains `text`, at most timeout_ms.
  // Every line read is appended to *lines when given.
  bool WaitForLine(const std::string& text, int timeout_ms, std::vector<std::string>* lines = nullptr);
  // Waits for the child to exit (at most timeout_ms); its exit status or -1.
  int Wait(int timeout_ms);
  void Kill();
  pid_t pid() const { return pid_; }
  // Everything read from the pipe so far.
  const std::string& output() const { return out_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string out_;
  size_t scanned_ = 0;
};

// `socat -d -d pty,raw,echo=0 pty,raw,echo=0`: two ptys whose data cross.
class PtyPair {
 public:
  bool Start(std::string* err);
  // "/dev/pts/N" of each end.
  const std::string& a() const { return a_; }
  const std::string& b() const { return b_; }
  // The name the library takes ("pts/N"): it prepends "/dev/".
  std::string a_name() const { return a_.substr(5); }
  std::string b_name() const { return b_.substr(5); }
  pid_t pid() const { return socat_.pid(); }

 private:
  Child socat_;
  std::string a_, b_;
};

// The descriptors open in this process (from /proc/self/fd).
std::vector<int> OpenFds();

}  // namespace serialtest
