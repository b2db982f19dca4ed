/*
 * Runs request-reply traffic on a serial tty. OpenCommPort puts it in raw mode with settings from
 * MakeSettings and keeps the settings it found, which Release writes back. Each write flushes both
 * queues, stamps m_tsLastWrite and sleeps a pause before one write. ReadBytes and ReadString then
 * alternate WaitReadable and ReadSome, every wait bounded by one deadline m_dwTimeout ms after
 * that stamp. Failures are thrown as int error codes.
 */
#include "core/CommPort.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "core/zv_errors.h"

namespace {

struct BaudEntry {
    unsigned int baud;
    speed_t speed;
    long pause_ms;
};

const BaudEntry kBaudTable[] = {
    {4800, B4800, 3},   {9600, B9600, 2},   {19200, B19200, 1},
    {38400, B38400, 1}, {57600, B57600, 1}, {115200, B115200, 1},
};

// Every ASCII frame is preceded by this pause, whatever the rate.
constexpr long kAsciiPauseMs = 2;

constexpr long kNsPerMs = 1000000L;
constexpr long kNsPerS = 1000000000L;

timespec Now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts;
}

timespec Milliseconds(long ms) {
    timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = (ms % 1000) * kNsPerMs;
    return ts;
}

// a - b in nanoseconds.
long long DiffNs(const timespec& a, const timespec& b) {
    return (static_cast<long long>(a.tv_sec) - b.tv_sec) * kNsPerS + (a.tv_nsec - b.tv_nsec);
}

}  // namespace

CCommPort::CCommPort()
    : m_SavedSettings(), m_byOpen(0), m_tsLastWrite(), m_tsPause(), m_dwTimeout(0), m_fd(-1) {}

CCommPort::~CCommPort() { CloseNow(); }

// Release runs in the catch because a failing flush throws out of CloseCommPort before its own
// Release, so the restore and close still happen.
void CCommPort::CloseNow() noexcept {
    if (!m_byOpen) return;
    try {
        CloseCommPort();
    } catch (int) {
        Release();
    }
}

int CCommPort::MakeSettings(const termios& saved, unsigned int baud, unsigned char mode,
                            termios* out, timespec* pause) {
    const BaudEntry* entry = nullptr;
    for (const BaudEntry& e : kBaudTable) {
        // There is no break: the last entry with an equal rate wins, and the rates are distinct.
        // Example: 9600 selects B9600 with a 2 ms pause, while 300 matches nothing and returns
        // kErrBadBaud before out or pause is touched.
        if (e.baud == baud) entry = &e;
    }
    if (!entry) return zv::kErrBadBaud;

    static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    termios t = saved;  // line discipline and control characters stay
    t.c_iflag = IGNPAR;
    t.c_oflag = 0;
    t.c_lflag = 0;
    // Example: mode 0x1B gives CS8 from 0x1B & 0x03 = 3, one stop bit, and even parity from 0x1B &
    // 0x38 = 0x18.
    t.c_cflag = CREAD | CLOCAL | kSizes[mode & 0x03];
    if (mode & 0x04) t.c_cflag |= CSTOPB;
    switch (mode & 0x38) {
        case 0x00: t.c_iflag &= ~static_cast<tcflag_t>(INPCK); break;
        case 0x08: t.c_cflag |= PARENB | PARODD; break;
        case 0x18: t.c_cflag |= PARENB; break;
        case 0x28: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
        case 0x38: t.c_cflag |= PARENB | CMSPAR; break;
        default: break;  // 0x10, 0x20, 0x30: parity off
    }
    cfsetispeed(&t, entry->speed);
    cfsetospeed(&t, entry->speed);
    *out = t;
    *pause = Milliseconds(entry->pause_ms);
    return 0;
}

void CCommPort::OpenCommPort(const char* name, unsigned int baud, unsigned char mode, unsigned int ms) {
    if (m_byOpen) return;
    if (!name || strlen(name) > kMaxNameLength) throw zv::kErrPortOpen;
    char path[64];
    snprintf(path, sizeof path, "/dev/%s", name);
    // O_NONBLOCK keeps read from blocking; waiting is done only by poll in WaitReadable, against
    // the reply deadline.
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) throw zv::kErrPortOpen;
    // Not a terminal: nothing to set up and nothing to restore.
    termios saved;
    if (tcgetattr(fd, &saved) != 0) {
        close(fd);
        throw zv::kErrPortOpen;
    }
    termios settings;
    timespec pause;
    int err = MakeSettings(saved, baud, mode, &settings, &pause);
    // The flush runs only when the settings were built. Either failure closes the descriptor
    // before the code is thrown, so a failed open leaks no descriptor.
    if (err == 0 && tcflush(fd, TCIOFLUSH) != 0) err = zv::kErrSerialFlush;
    if (err != 0) {
        close(fd);
        throw err;
    }
    tcsetattr(fd, TCSANOW, &settings);

    // Nothing is stored until every step that can throw has passed, and m_byOpen is set last, so
    // after a failed open the port still holds descriptor -1.
    m_SavedSettings = saved;
    m_fd = fd;
    m_tsPause = pause;
    m_dwTimeout = ms;
    Stamp();
    m_byOpen = 1;
}

void CCommPort::CloseCommPort() {
    if (!m_byOpen) return;
    FlushCommPort();
    Release();
}

void CCommPort::Release() {
    tcsetattr(m_fd, TCSANOW, &m_SavedSettings);
    close(m_fd);
    m_fd = -1;
    m_byOpen = 0;
}

int CCommPort::FlushCommPort() {
    if (m_fd >= 0 && tcflush(m_fd, TCIOFLUSH) != 0) throw zv::kErrSerialFlush;
    return 0;
}

void CCommPort::Stamp() { m_tsLastWrite = Now(); }

void CCommPort::Pause(const timespec& pause) const {
    timespec left = pause;
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void CCommPort::WriteOnce(const void* data, size_t length) {
    if (length == 0 || !data) return;
    ssize_t n = write(m_fd, data, length);
    // A short write can never be answered: report it as the missing reply.
    if (n != static_cast<ssize_t>(length)) throw zv::kErrSerialTimeout;
}

void CCommPort::WriteBuffer(const unsigned char* data, unsigned int length) {
    if (!m_byOpen) return;
    FlushCommPort();
    // Stamping before the pause makes the pause part of the reply time: with a 100 ms time-out at
    // 4800 baud, about 97 ms remain once the 3 ms pause ends.
    Stamp();
    Pause(m_tsPause);
    WriteOnce(data, length);
}

void CCommPort::WriteString(const char* text) {
    if (!m_byOpen) return;
    FlushCommPort();
    Stamp();
    Pause(Milliseconds(kAsciiPauseMs));
    WriteOnce(text, text ? strlen(text) : 0);
}

void CCommPort::WaitReadable() const {
    if (!m_byOpen) throw zv::kErrSerialTimeout;
    // The deadline is m_tsLastWrite plus m_dwTimeout ms, carried into seconds: a stamp at 5.7 s
    // plus 1500 ms gives 6 s and 1.2e9 ns, normalised to 7.2 s.
    timespec deadline = m_tsLastWrite;
    deadline.tv_sec += m_dwTimeout / 1000;
    deadline.tv_nsec += static_cast<long>(m_dwTimeout % 1000) * kNsPerMs;
    if (deadline.tv_nsec >= kNsPerS) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= kNsPerS;
    }
    for (;;) {
        long long left_ns = DiffNs(deadline, Now());
        // Once the deadline has passed the wait is 0 ms, a single check. The division below rounds
        // up, so 1 ns left still waits 1 ms.
        if (left_ns < 0) left_ns = 0;
        // poll() takes an int: a time-out beyond its range waits in steps
        // (a negative value would wait for ever).
        const long long left_ms = (left_ns + kNsPerMs - 1) / kNsPerMs;
        int wait_ms = static_cast<int>(std::min<long long>(left_ms, INT_MAX));
        pollfd p = {m_fd, POLLIN, 0};
        int r = poll(&p, 1, wait_ms);
        if (r > 0) return;
        if (r < 0 && errno != EINTR) throw zv::kErrSerialTimeout;
        // Only a poll that found nothing with no time left ends in a time-out. A capped step that
        // expired early, or an EINTR, goes round and recomputes what is left.
        if (r == 0 && left_ns == 0) throw zv::kErrSerialTimeout;
    }
}

size_t CCommPort::ReadSome(void* buffer, size_t length) {
    ssize_t n = read(m_fd, buffer, length);
    if (n > 0) return static_cast<size_t>(n);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    // A read error, or the end of the line (hang-up).
    throw zv::kErrSerialTimeout;
}

int CCommPort::ReadBytes(unsigned char* buffer, unsigned int length) {
    if (length == 0) return 0;
    unsigned int got = 0;
    while (got < length) {
        WaitReadable();
        // ReadSome may return 0 when poll reported data that the read then did not get; the loop
        // waits again under the same deadline.
        got += static_cast<unsigned int>(ReadSome(buffer + got, length - got));
    }
    return static_cast<int>(length);
}

int CCommPort::ReadString(char* buffer, unsigned int size) {
    if (size == 0) return 0;
    unsigned int got = 0;
    while (got < size) {
        WaitReadable();
        if (ReadSome(buffer + got, 1) == 0) continue;
        ++got;
        // The terminator is tested on the last two bytes read. Example: "OK\r\n" with size 10
        // returns 4 and puts the zero at buffer[4].
        if (got >= 2 && buffer[got - 2] == '\r' && buffer[got - 1] == '\n') {
            buffer[got] = 0;
            return static_cast<int>(got);
        }
    }
    buffer[size - 1] = 0;
    return static_cast<int>(size);
}

int CCommPort::GetByte() {
    if (!m_byOpen) throw zv::kErrSerialTimeout;
    unsigned char byte = 0;
    // A read that finds nothing leaves byte at 0, so a result of 0 does not tell no data from a
    // received zero byte.
    if (read(m_fd, &byte, 1) < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        throw zv::kErrSerialTimeout;
    return byte;
}

void CCommPort::PutByte(unsigned char byte) {
    if (!m_byOpen) return;
    if (write(m_fd, &byte, 1) != 1) throw zv::kErrSerialTimeout;
}

int CCommPort::BytesAvailable() {
    if (!m_byOpen) return 0;
    int n = 0;
    if (ioctl(m_fd, FIONREAD, &n) != 0) return 0;
    return n;
}
