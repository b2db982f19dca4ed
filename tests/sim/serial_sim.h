// Serial mode of the simulator: simulated units on one serial line (a tty,
// usually one end of a socat pty pair), speaking Modbus RTU or ASCII.
//
//   zvsim::SerialDevice line(pty.path(1), zvsim::SerialMode::kRtu, {1, 2});
//   line.banks(1).set_holding(0, 0x1234);
//   ASSERT_TRUE(line.Start());
//   ... the code under test talks to pty.name(0) ...
//   line.log();   // every request as received (raw bytes or text), in order
//
// The units share the line as on a bus: requests for other unit ids are
// logged and get no reply. The banks and the function codes (1-6, 8, 15, 16)
// are those of the TCP devices. RTU requests are framed by function code (8
// bytes, or 9 + byte count for fc 15 and 16), ASCII requests from ':' to
// CR LF; a request with a bad CRC or LRC is logged and dropped. Replies are
// upper case and go out in one write unless a fault says otherwise.
#pragma once

#include "sim/sim.h"

namespace zvsim {

enum class SerialMode { kRtu, kAscii };

// A fault rule of the serial line. Matching and application as for Rule:
// the first matching rule with applications left changes one reply.
struct SerialRule {
  enum Kind {
    kSilence,      // no reply
    kDelay,        // reply after ms (200), then a kSent event
    kLate,         // the same, meant to come after the caller's time-out
    kPartial,      // only the first param bytes (half) of the encoded reply
    kTrickle,      // one byte every ms (100), then a kSent event
    kWrongUnit,    // unit param (default unit + 1), check value made to fit
    kBadCheck,     // CRC or LRC ^ param (1)
    kException,    // exception reply with code param (1), banks untouched
    kLowerCase,    // ASCII: hexadecimal digits in lower case
    kByteCount,    // read reply: byte count field + param (1), data and
                   // check value as they are otherwise
    kFewerValues,  // read reply: param (1) values (coil bytes) fewer, byte
                   // count consistent
    kMoreValues,   // read reply: param (1) values (coil bytes) more
    kChangeByte,   // byte param (default: the last) of unit + PDU ^ 0x01,
                   // check value made to fit (a changed echo)
    kRaw,          // write `raw` as it stands (RTU bytes or ASCII text)
  };
  int nth = -1;      // n-th request received on the line (1-based)
  int fc = -1;
  int address = -1;  // wire start address, or the sub-function of fc 8
  int unit = -1;
  Kind kind = kSilence;
  int times = 1;     // applications; <= 0: every match, forever
  int ms = -1;
  int param = -1;
  std::vector<uint8_t> raw;
  // Non-empty: these bytes replace the reply's check value (RTU: 2 bytes;
  // ASCII: 2 characters), e.g. an exception with an arbitrary CRC.
  std::vector<uint8_t> check;

  static SerialRule Make(Kind k) { SerialRule r; r.kind = k; return r; }
  SerialRule& Nth(int n) { nth = n; return *this; }
  SerialRule& Fc(int f) { fc = f; return *this; }
  SerialRule& Address(int a) { address = a; return *this; }
  SerialRule& Unit(int u) { unit = u; return *this; }
  SerialRule& Times(int t) { times = t; return *this; }
  SerialRule& Ms(int m) { ms = m; return *this; }
  SerialRule& Param(int p) { param = p; return *this; }
  SerialRule& Check(std::vector<uint8_t> c) { check = std::move(c); return *this; }
  SerialRule& Raw(std::vector<uint8_t> bytes) { kind = kRaw; raw = std::move(bytes); return *this; }
  SerialRule& Raw(const std::string& text) { return Raw(std::vector<uint8_t>(text.begin(), text.end())); }
};

class SerialLine;  // the thread and the tty (internal)

class SerialDevice {
 public:
  // tty: path of the line ("/dev/pts/N"). logic: banks and device kind to
  // serve (not owned; for zvsim), or nullptr for banks of its own.
  SerialDevice(std::string tty, SerialMode mode, std::vector<uint8_t> units = {1},
               DeviceLogic* logic = nullptr);
  ~SerialDevice();
  SerialDevice(const SerialDevice&) = delete;
  SerialDevice& operator=(const SerialDevice&) = delete;

  // Opens the tty (raw, 9600 8N1) and serves it on a thread.
  bool Start(std::string* err = nullptr);
  void Stop();

  Banks& banks(uint8_t unit = 1);

  void AddFault(const SerialRule& rule);
  void ClearFaults();

  // Requests as received: RTU bytes with their CRC, or ASCII text from ':'
  // to CR LF. Frame::conn is 1.
  std::vector<Frame> log() const;
  bool WaitForFrames(size_t n, int timeout_ms) const;
  void ClearLog();  // frames and events
  // Diagnostics requests and kSent after delayed, late and trickled replies.
  std::vector<Event> events() const;
  bool WaitForEvents(size_t n, int timeout_ms) const;

  // Encoding helpers of the simulator's own (for tests that build frames).
  static uint16_t Crc(const uint8_t* p, size_t n);  // low byte goes first
  static uint8_t Lrc(const uint8_t* p, size_t n);

 private:
  std::unique_ptr<DeviceLogic> own_logic_;
  DeviceLogic* logic_;
  std::unique_ptr<SerialLine> line_;
};

}  // namespace zvsim
