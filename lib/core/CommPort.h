// Serial port: a tty in raw mode, set from a baud rate and a mode byte, with
// one reply deadline per request counted from the write.
//
// Mode byte: bits 0-1 character size (5..8 bits), bit 2 two stop bits,
// bits 3-5 parity: 0x00 none, 0x08 odd, 0x18 even, 0x28 mark, 0x38 space
// (0x10, 0x20, 0x30: none).
//
// A closed or never-opened port holds descriptor -1 and touches no
// descriptor: writes do nothing, reads fail with kErrSerialTimeout at once.
#pragma once
#include <termios.h>
#include <time.h>

#include "core/zv_types.h"

class CCommPort {
public:
    // The longest device name: "/dev/" + name + zero fits the 64-byte path.
    static constexpr unsigned kMaxNameLength = 58;

    CCommPort();
    ~CCommPort();
    CCommPort(const CCommPort&) = delete;
    CCommPort& operator=(const CCommPort&) = delete;

    // Opens "/dev/<name>". An open port stays as it is (arguments ignored).
    void OpenCommPort(const char* name, unsigned int baud, unsigned char mode, unsigned int ms);
    // Flushes, restores the settings found at opening, closes.
    void CloseCommPort();
    // The same without failing: when the flush fails the port closes anyway
    // (what the destructor does).
    void CloseNow() noexcept;
    int FlushCommPort();

    // Flush both queues, stamp the deadline, pause, then one write.
    void WriteBuffer(const unsigned char* data, unsigned int length);
    void WriteString(const char* text);

    // Reads exactly length bytes before the deadline, else kErrSerialTimeout.
    int ReadBytes(unsigned char* buffer, unsigned int length);
    // Reads up to and including CR LF, at most size bytes, and writes a zero
    // byte after them: the buffer must hold size + 1 bytes. Returns the
    // number of bytes read; when size bytes come without CR LF, the last is
    // replaced by zero and size is returned.
    int ReadString(char* buffer, unsigned int size);

    int GetByte();
    void PutByte(unsigned char byte);
    int BytesAvailable();

    bool IsOpen() const { return m_byOpen != 0; }
    unsigned int GetTimeout() const { return m_dwTimeout; }

    // The settings for baud and mode, built on the saved ones: raw input and
    // output, receiver on, modem lines ignored, control characters kept.
    // Returns 0, or kErrBadBaud for a rate outside the table (out untouched).
    static int MakeSettings(const termios& saved, unsigned int baud, unsigned char mode,
                            termios* out, timespec* pause);

private:
    void Stamp();
    void Pause(const timespec& pause) const;
    void WriteOnce(const void* data, size_t length);
    // Waits until a byte can be read or the deadline has passed.
    void WaitReadable() const;
    // One read of at most length bytes; 0 when nothing was waiting after all.
    size_t ReadSome(void* buffer, size_t length);
    void Release();

    termios m_SavedSettings;
    u8 m_byOpen;
    timespec m_tsLastWrite;  // monotonic clock
    timespec m_tsPause;
    u32 m_dwTimeout;
    int m_fd;
};
