// The serial port on a socat pty pair; the test itself plays the device on
// the other end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "core/CommPort.h"
#include "core/ModbusRTU.h"
#include "peers/peers.h"
#include "serial/serial_util.h"

namespace {

using serialtest::Clock;
using serialtest::Code;
using serialtest::MsSince;
using serialtest::kReplyMs;

class SerialPort : public testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(pair_.Start(&err)) << err;
    device_ = open(pair_.path(1).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(device_, 0);
  }
  void TearDown() override {
    if (device_ >= 0) close(device_);
  }

  // The settings of the library's end, seen through a descriptor of our own.
  termios LibrarySide() {
    int fd = open(pair_.path(0).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t{};
    EXPECT_GE(fd, 0);
    EXPECT_EQ(0, tcgetattr(fd, &t));
    close(fd);
    return t;
  }

  void DeviceWrite(const std::string& s) {
    ASSERT_EQ(static_cast<ssize_t>(s.size()), write(device_, s.data(), s.size()));
  }

  // Reads from the device end until n bytes came (at most kReplyMs).
  std::string DeviceRead(size_t n) {
    std::string got;
    auto deadline = Clock::now() + std::chrono::milliseconds(kReplyMs);
    while (got.size() < n && Clock::now() < deadline) {
      pollfd p = {device_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[512];
      ssize_t r = read(device_, buf, std::min(sizeof buf, n - got.size()));
      if (r > 0) got.append(buf, static_cast<size_t>(r));
    }
    return got;
  }

  // Waits until bytes wait in the library end's input queue.
  bool LibrarySideReadable(int timeout_ms) {
    int fd = open(pair_.path(0).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    pollfd p = {fd, POLLIN, 0};
    bool ok = poll(&p, 1, timeout_ms) == 1;
    close(fd);
    return ok;
  }

  zvpeers::PtyPair pair_;
  int device_ = -1;
  CCommPort port_;
};

TEST_F(SerialPort, BadRateClosesTheDeviceAgain) {
  const auto before = serialtest::OpenFds();
  EXPECT_EQ(3013, Code([&] { port_.OpenCommPort(pair_.name(0).c_str(), 1200, 0x03, 200); }));
  EXPECT_FALSE(port_.IsOpen());
  EXPECT_EQ(before, serialtest::OpenFds());
}

// The name of the pty padded with slashes to the given length: it names the
// same device however long it is.
std::string PaddedName(const std::string& name, size_t length) {
  const std::string digits = name.substr(name.rfind('/') + 1);
  return "pts/" + std::string(length - 4 - digits.size(), '/') + digits;
}

TEST_F(SerialPort, NamesThatCannotBeOpened) {
  // 58 characters is the longest name: it still opens the pty.
  const std::string longest = PaddedName(pair_.name(0), 58);
  ASSERT_EQ(58u, longest.size());
  ASSERT_OK(port_.OpenCommPort(longest.c_str(), 9600, 0x03, 200));
  EXPECT_TRUE(port_.IsOpen());
  ASSERT_OK(port_.CloseCommPort());

  const auto before = serialtest::OpenFds();
  // "/dev/" + 59 characters would not fit the 64-byte path: refused, although
  // the name leads to a device that exists.
  const std::string long_name = PaddedName(pair_.name(0), 59);
  ASSERT_EQ(59u, long_name.size());
  EXPECT_EQ(3001, Code([&] { port_.OpenCommPort(long_name.c_str(), 9600, 0x03, 200); }));
  EXPECT_EQ(3001, Code([&] { port_.OpenCommPort("pts/no-such-pty", 9600, 0x03, 200); }));
  // Not a terminal: nothing to set up or restore.
  EXPECT_EQ(3001, Code([&] { port_.OpenCommPort("null", 9600, 0x03, 200); }));
  EXPECT_FALSE(port_.IsOpen());
  EXPECT_EQ(before, serialtest::OpenFds());
}

TEST_F(SerialPort, SettingsWhileOpenAndRestoredAtClose) {
  const termios before = LibrarySide();
  struct Case {
    unsigned int baud;
    unsigned char mode;
    speed_t speed;
    tcflag_t kept;  // what a pty keeps of the mode byte
  } const cases[] = {
      {19200, 0x0F, B19200, PARODD | CSTOPB},
      {4800, 0x2B, B4800, PARODD | CMSPAR},
      {115200, 0x3B, B115200, CMSPAR},
      {9600, 0x03, B9600, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baud);
    ASSERT_OK(port_.OpenCommPort(pair_.name(0).c_str(), c.baud, c.mode, 200));
    ASSERT_TRUE(port_.IsOpen());
    // Opening again with other settings changes nothing.
    ASSERT_OK(port_.OpenCommPort(pair_.name(0).c_str(), 57600, 0x04, 200));
    termios t = LibrarySide();
    EXPECT_EQ(c.speed, cfgetospeed(&t));
    EXPECT_EQ(c.speed, cfgetispeed(&t));
    EXPECT_EQ(c.kept, t.c_cflag & (PARODD | CMSPAR | CSTOPB));
    EXPECT_EQ(0u, t.c_lflag);
    EXPECT_EQ(0u, t.c_oflag);
    EXPECT_EQ(tcflag_t(IGNPAR), t.c_iflag);
    ASSERT_OK(port_.CloseCommPort());
    EXPECT_FALSE(port_.IsOpen());
    termios after = LibrarySide();
    EXPECT_EQ(before.c_iflag, after.c_iflag);
    EXPECT_EQ(before.c_oflag, after.c_oflag);
    EXPECT_EQ(before.c_lflag, after.c_lflag);
    EXPECT_EQ(before.c_cflag, after.c_cflag);
    EXPECT_EQ(cfgetospeed(&before), cfgetospeed(&after));
  }
}

TEST_F(SerialPort, ReadStringStopsAfterCrLf) {
  ASSERT_OK(port_.OpenCommPort(pair_.name(0).c_str(), 9600, 0x03, kReplyMs));
  char buf[64];
  int n = 0;
  ASSERT_OK(port_.WriteString(":0103\r\n"));
  EXPECT_EQ(":0103\r\n", DeviceRead(7));
  DeviceWrite(":01030401020304\r\n:next\r\n");  // 15 characters + CR LF, and more
  memset(buf, 'x', sizeof buf);
  ASSERT_OK(n = port_.ReadString(buf, 32));
  EXPECT_EQ(17, n);
  EXPECT_STREQ(":01030401020304\r\n", buf);
  EXPECT_EQ(0, buf[17]);
  // The rest stays for the next read.
  ASSERT_OK(n = port_.ReadString(buf, 32));
  EXPECT_EQ(7, n);
  EXPECT_STREQ(":next\r\n", buf);

  // A size smaller than the line: size bytes, the last one replaced by zero.
  ASSERT_OK(port_.WriteString("?"));
  DeviceWrite("ABCDEFGH\r\n");
  memset(buf, 'x', sizeof buf);
  ASSERT_OK(n = port_.ReadString(buf, 4));
  EXPECT_EQ(4, n);
  EXPECT_EQ(0, memcmp(buf, "ABC\0x", 5));
  ASSERT_OK(n = port_.ReadString(buf, 0));
  EXPECT_EQ(0, n);

  // A line that fills size exactly: the zero goes after it, at buffer[size].
  ASSERT_OK(port_.WriteString("?"));
  DeviceWrite("AB\r\n");
  memset(buf, 'x', sizeof buf);
  ASSERT_OK(n = port_.ReadString(buf, 4));
  EXPECT_EQ(4, n);
  EXPECT_EQ(0, memcmp(buf, "AB\r\n\0x", 6));
}

TEST_F(SerialPort, ReadBytesAndBytesAvailable) {
  ASSERT_OK(port_.OpenCommPort(pair_.name(0).c_str(), 9600, 0x03, kReplyMs));
  const unsigned char req[] = {1, 3, 0, 0, 0, 1, 0x84, 0x0A};
  ASSERT_OK(port_.WriteBuffer(req, sizeof req));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(req), 8), DeviceRead(8));
  DeviceWrite(std::string("\x01\x03\x02\x12\x34\xB5\x33", 7));
  ASSERT_TRUE(LibrarySideReadable(kReplyMs));
  unsigned char buf[7] = {};
  int n = 0;
  ASSERT_OK(n = port_.ReadBytes(buf, 3));
  EXPECT_EQ(3, n);
  EXPECT_EQ(4, port_.BytesAvailable());
  ASSERT_OK(n = port_.GetByte());
  EXPECT_EQ(0x12, n);
  ASSERT_OK(n = port_.ReadBytes(buf + 4, 3));
  EXPECT_EQ(3, n);
  EXPECT_EQ(0x34, buf[4]);
  ASSERT_OK(n = port_.ReadBytes(buf, 0));
  EXPECT_EQ(0, n);
  ASSERT_OK(port_.PutByte(0x5A));
  EXPECT_EQ("\x5A", DeviceRead(1));
}

// The deadline runs from the write: a part of the reply does not extend it.
TEST_F(SerialPort, PartialReplyTimesOutFromTheWrite) {
  ASSERT_OK(port_.OpenCommPort(pair_.name(0).c_str(), 9600, 0x03, 200));
  const unsigned char req[] = {1, 6, 0, 0, 0, 1, 0x48, 0x0A};
  serialtest::TimeoutWindow window(200);
  ASSERT_OK(port_.WriteBuffer(req, sizeof req));
  DeviceWrite(std::string("\x01\x06\x00", 3));
  unsigned char buf[7];
  EXPECT_EQ(3002, Code([&] { port_.ReadBytes(buf, 7); }));
  const long ms = window.ElapsedMs();
  EXPECT_GE(ms, 200);
  EXPECT_LE(ms, window.BoundMs(200));
}

TEST_F(SerialPort, TrickleDoesNotRestartTheDeadline) {
  ASSERT_OK(port_.OpenCommPort(pair_.name(0).c_str(), 9600, 0x03, 300));
  const unsigned char req[] = {1, 6, 0, 0, 0, 1, 0x48, 0x0A};
  serialtest::TimeoutWindow window(300);
  ASSERT_OK(port_.WriteBuffer(req, sizeof req));
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    for (int i = 0; i < 10 && !stop; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      unsigned char b = static_cast<unsigned char>(i);
      if (write(device_, &b, 1) != 1) break;
    }
  });
  unsigned char buf[10];
  EXPECT_EQ(3002, Code([&] { port_.ReadBytes(buf, 10); }));
  const long ms = window.ElapsedMs();
  stop = true;
  trickle.join();
  EXPECT_GE(ms, 300);
  EXPECT_LE(ms, window.BoundMs(250));
}

// Bytes of a reply that came after its time-out are flushed by the next
// write: here a write on a second port of the same end, whose deadline
// leaves the answer time to come.
TEST_F(SerialPort, LateBytesAreFlushedBeforeTheNextWrite) {
  ASSERT_OK(port_.OpenCommPort(pair_.name(0).c_str(), 9600, 0x03, 200));
  CCommPort answered;
  ASSERT_OK(answered.OpenCommPort(pair_.name(0).c_str(), 9600, 0x03, kReplyMs));
  const unsigned char req[] = {1, 3, 0, 0, 0, 1, 0x84, 0x0A};
  ASSERT_OK(port_.WriteBuffer(req, sizeof req));
  unsigned char buf[4];
  EXPECT_EQ(3002, Code([&] { port_.ReadBytes(buf, 4); }));
  DeviceWrite("LATE");
  ASSERT_TRUE(LibrarySideReadable(kReplyMs));
  ASSERT_OK(answered.WriteBuffer(req, sizeof req));
  DeviceWrite("GOOD");
  int n = 0;
  ASSERT_OK(n = answered.ReadBytes(buf, 4));
  EXPECT_EQ(4, n);
  EXPECT_EQ(0, memcmp(buf, "GOOD", 4));
}

// Standard input (descriptor 0) is one end of a socket pair while the test
// runs: a port that took 0 for its own descriptor would read or write it.
class StdinIsASocket {
 public:
  StdinIsASocket() {
    saved_ = dup(0);
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv_) != 0 || dup2(sv_[0], 0) != 0) return;
    ok_ = write(sv_[1], "keep", 4) == 4;
  }
  ~StdinIsASocket() {
    if (saved_ >= 0) {
      dup2(saved_, 0);
      close(saved_);
    } else {
      close(0);
    }
    close(sv_[0]);
    close(sv_[1]);
  }
  bool ok() const { return ok_; }
  // Nothing was written to descriptor 0 and nothing read from it.
  void ExpectUntouched() {
    pollfd p = {sv_[1], POLLIN, 0};
    EXPECT_EQ(0, poll(&p, 1, 0)) << "written to descriptor 0";
    char got[8] = {};
    EXPECT_EQ(4, recv(0, got, sizeof got, MSG_DONTWAIT)) << "read from descriptor 0";
    EXPECT_STREQ("keep", got);
  }

 private:
  int saved_ = -1;
  int sv_[2] = {-1, -1};
  bool ok_ = false;
};

TEST(SerialPortClosed, NeverOpenedTouchesNoDescriptor) {
  StdinIsASocket stdin_socket;
  ASSERT_TRUE(stdin_socket.ok());
  CCommPort port;
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  const unsigned char req[] = {1, 3, 0, 0, 0, 1, 0x84, 0x0A};
  EXPECT_EQ(0, Code([&] { port.WriteBuffer(req, sizeof req); }));
  EXPECT_EQ(0, Code([&] { port.WriteString(":00\r\n"); }));
  EXPECT_EQ(0, Code([&] { port.PutByte(1); }));
  unsigned char buf[4];
  char text[8];
  auto start = Clock::now();
  EXPECT_EQ(3002, Code([&] { port.ReadBytes(buf, 4); }));
  EXPECT_EQ(3002, Code([&] { port.ReadString(text, 4); }));
  EXPECT_EQ(3002, Code([&] { port.GetByte(); }));
  EXPECT_LT(MsSince(start), 100);
  EXPECT_EQ(0, port.BytesAvailable());
  int flushed = -1;
  EXPECT_OK(flushed = port.FlushCommPort());
  EXPECT_EQ(0, flushed);
  EXPECT_EQ(0, Code([&] { port.CloseCommPort(); }));
  pollfd p = {fds[0], POLLIN, 0};
  EXPECT_EQ(0, poll(&p, 1, 0));
  close(fds[0]);
  close(fds[1]);
  stdin_socket.ExpectUntouched();
}

// After the close, the old descriptor number may belong to another file:
// the framing fails at once and neither reads nor writes it.
TEST_F(SerialPort, FramingOnAClosedPortLeavesTheOldDescriptorAlone) {
  auto port = std::make_shared<CCommPort>();
  const auto before = serialtest::OpenFds();
  ASSERT_OK(port->OpenCommPort(pair_.name(0).c_str(), 9600, 0x03, 200));
  const auto during = serialtest::OpenFds();
  ASSERT_EQ(before.size() + 1, during.size());
  int old = -1;
  for (int fd : during)
    if (std::find(before.begin(), before.end(), fd) == before.end()) old = fd;
  CModbusRTU rtu(port, 1);
  ASSERT_OK(port->CloseCommPort());
  // The old number now belongs to one end of a socket pair.
  int fds[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds));
  ASSERT_EQ(old, dup2(fds[0], old));
  ASSERT_EQ(4, write(fds[1], "keep", 4));
  u16 words[1] = {7};
  auto start = Clock::now();
  EXPECT_EQ(3002, Code([&] { rtu.ReadRegs(3, 1, 1, words); }));
  EXPECT_EQ(3002, Code([&] { rtu.WriteReg(1, 1); }));
  EXPECT_LT(MsSince(start), 100);
  EXPECT_EQ(7, words[0]);
  char got[8] = {};
  EXPECT_EQ(4, read(old, got, sizeof got)) << "the framing read from the old number";
  EXPECT_STREQ("keep", got);
  EXPECT_EQ(-1, recv(fds[1], got, sizeof got, MSG_DONTWAIT)) << "the framing wrote to the old number";
  close(old);
  close(fds[0]);
  close(fds[1]);
}

// Waits work on any descriptor number, also beyond the 1024 that an fd_set
// can hold.
TEST_F(SerialPort, DescriptorAbove1024) {
  constexpr int kHigh = 1100;
  rlimit lim{};
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &lim));
  if (lim.rlim_cur < kHigh + 16) {
    // Raising the hard limit needs privilege; that alone is a reason to skip.
    lim.rlim_cur = kHigh + 16;
    if (lim.rlim_max < lim.rlim_cur) lim.rlim_max = lim.rlim_cur;
    if (setrlimit(RLIMIT_NOFILE, &lim) != 0) {
      if (errno == EPERM) GTEST_SKIP() << "raising the descriptor limit to " << kHigh + 16 << " needs privilege";
      FAIL() << "setrlimit: " << std::strerror(errno);
    }
  }
  // Fill the low numbers so that the port gets a high one.
  std::vector<int> fillers;
  for (int fd = open("/dev/null", O_RDONLY); fd >= 0; fd = dup(fd)) {
    fillers.push_back(fd);
    if (fd >= kHigh) break;
  }
  // The port for answered exchanges, and one with a short deadline for the
  // time-out: both on high numbers.
  const auto before = serialtest::OpenFds();
  ASSERT_OK(port_.OpenCommPort(pair_.name(0).c_str(), 9600, 0x03, kReplyMs));
  CCommPort quiet;
  ASSERT_OK(quiet.OpenCommPort(pair_.name(0).c_str(), 9600, 0x03, 200));
  const auto after = serialtest::OpenFds();
  for (int fd : fillers) close(fd);
  ASSERT_TRUE(port_.IsOpen());
  ASSERT_EQ(before.size() + 2, after.size());
  for (int fd : after) {
    if (std::find(before.begin(), before.end(), fd) == before.end()) {
      ASSERT_GE(fd, 1024);
    }
  }

  const unsigned char req[] = {1, 3, 0, 0, 0, 1, 0x84, 0x0A};
  ASSERT_OK(port_.WriteBuffer(req, sizeof req));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(req), 8), DeviceRead(8));
  DeviceWrite(std::string("\x01\x03\x02", 3));
  unsigned char buf[7] = {};
  int n = 0;
  ASSERT_OK(n = port_.ReadBytes(buf, 3));
  EXPECT_EQ(3, n);
  serialtest::TimeoutWindow window(200);
  ASSERT_OK(quiet.WriteBuffer(req, sizeof req));
  EXPECT_EQ(3002, Code([&] { quiet.ReadBytes(buf, 4); }));
  EXPECT_LE(window.ElapsedMs(), window.BoundMs(200));
  ASSERT_OK(port_.WriteString(":\r\n"));
  DeviceWrite(":0103\r\n");
  char text[16];
  ASSERT_OK(n = port_.ReadString(text, 15));
  EXPECT_EQ(7, n);
  EXPECT_STREQ(":0103\r\n", text);
}

}  // namespace
