// In-process device simulator for the tests: simulated Modbus/TCP devices on
// loopback, each with its own banks, frame log and fault rules.
//
// The simulator is written apart from the library: it has its own frame
// handling and register tables and never includes library headers.
//
// Threading: every TcpDevice runs an accept thread and one thread per
// connection. All public methods are thread-safe and may be called while the
// device runs (set ids and registers between connects, add fault rules, read
// the log). Stop() (also run by the destructor) is prompt: every wait inside
// the simulator also watches a wake-up descriptor.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zvsim {

using Mac = std::array<uint8_t, 6>;
using Clock = std::chrono::steady_clock;

// Parses "02-11-22-33-44-55" or "02:11:22:33:44:55"; false on anything else.
bool ParseMac(const std::string& text, Mac* out);

// The four data banks of one unit id. Addresses are wire addresses (0-based).
// Thread-safe (one lock per bank set).
class Banks {
 public:
  Banks();
  Banks(const Banks&) = delete;
  Banks& operator=(const Banks&) = delete;

  void set_coil(uint16_t addr, bool on);
  bool coil(uint16_t addr) const;
  void set_discrete(uint16_t addr, bool on);
  bool discrete(uint16_t addr) const;
  void set_holding(uint16_t addr, uint16_t value);
  uint16_t holding(uint16_t addr) const;
  void set_input(uint16_t addr, uint16_t value);
  uint16_t input(uint16_t addr) const;
  // Consecutive values from addr on (stops at 0xFFFF).
  void set_holdings(uint16_t addr, const std::vector<uint16_t>& values);
  void set_inputs(uint16_t addr, const std::vector<uint16_t>& values);
  std::vector<uint16_t> holdings(uint16_t addr, size_t count) const;
  std::vector<uint16_t> inputs(uint16_t addr, size_t count) const;
  void Clear();

  // Internal use by the request handler (whole-block access under one lock).
  std::unique_lock<std::mutex> Lock() const { return std::unique_lock<std::mutex>(mu_); }
  std::vector<uint8_t> coils_, discretes_;     // one byte per bit, 65536
  std::vector<uint16_t> holding_, input_;      // 65536 each

 private:
  mutable std::mutex mu_;
};

// One received frame: raw bytes as they came in (relay frames include their
// 6 target bytes), the connection id (1, 2, ... in accept order) and the time.
struct Frame {
  int conn = 0;
  std::vector<uint8_t> bytes;
  Clock::time_point time;
};

// Things the device did that tests may check.
struct Event {
  enum Kind {
    kRestart,      // fc 8 (or 108), sub-function 1, data 0xFF00
    kReset,        // fc 8 (or 108), sub-function 1, data 0x55AA
    kDiagnostics,  // any other fc 8 / 108 request (sub-function in address)
    kLogin,        // K8K login (fc 116 at 0x8150 or 0x8133)
    kSent,         // a held, delayed or late reply was written
  };
  Kind kind = kDiagnostics;
  int conn = 0;
  uint8_t unit = 0;
  uint8_t fc = 0;         // the function code as received (8 or 108, 116, ...)
  uint16_t address = 0;   // wire start address / sub-function
  uint16_t data = 0;      // diagnostics data
  std::string text;       // login: the unscrambled text (never print it)
  bool ok = false;        // login: accepted
  Clock::time_point time;
};

// A fault rule. Rules are checked in the order added; the first matching rule
// with applications left is applied to a request (one fault per request).
struct Rule {
  enum Kind {
    kSilence,          // no reply at all
    kDelay,            // reply after ms
    kLate,             // reply held until the next request on the connection
                       // arrives; then written first, the next reply follows
                       // ms later (default 50) in its own write
    kForeignTid,       // a reply with another tid, then the right one ms later
                       // (default 75), separate writes
    kForeignTidStream, // replies with other tids every ms (default 20; 0:
                       // as fast as the socket takes them) until the peer
                       // closes, sends a new request or Stop(), or for
                       // `param` ms when that is above 0
    kSplit,            // reply in two writes: first `param` bytes (default
                       // half), the rest ms later (default 50); with `pieces`,
                       // one write per piece size and one for the rest, each
                       // ms after the one before
    kShort,            // only the first `param` bytes (default 8) of the reply
    kShortThenLost,    // only the first `param` bytes (default 5) of the
                       // reply, then the device loses its network: every
                       // packet that reaches the connection is dropped, so
                       // nothing sent to it (the peer's close) is
                       // acknowledged
    kWrongUnit,        // byte 6 changed (to param if >= 0, else unit ^ 1)
    kWrongByte3,       // byte 3 changed (to param if >= 0, else byte ^ 1)
    kWrongLength,      // length field + (param if != -1, else 1)
    kWrongFc,          // byte 7 changed (to param if >= 0, else fc + 1)
    kException,        // exception reply with code `param` (default 1)
    kEchoStartHigh,    // write echo with the start high byte ^ (param, default 0x01)
    kFewerValues,      // read reply with `param` (default 1) values/bytes fewer;
                       // byte count and length consistent
    kMoreValues,       // read reply with `param` (default 1) values/bytes more
    kCloseAfter,       // close the connection after reading the request
    kRaw,              // write `raw` instead of the reply; the first
                       // raw_echo_prefix bytes (default 2: the tid) are taken
                       // from the request (after the relay target bytes)
    // 3K channel faults.
    kPaddingBits,      // coil or discrete read reply: the last byte's bits
                       // past the quantity set
  };
  // Matching: -1 = any. nth counts requests received by the device (all
  // connections, 1-based; relay frames count once routed to a known MAC).
  int nth = -1;
  int fc = -1;       // function code as received (e.g. 3, 104)
  int address = -1;  // wire start address (or sub-function of fc 8)
  int unit = -1;
  Kind kind = kSilence;
  int times = 1;     // applications; <= 0: every match, forever
  int ms = -1;       // timing, see the kinds; -1 = the kind's default
  int param = -1;    // see the kinds; -1 = the kind's default
  std::vector<uint8_t> raw;
  int raw_echo_prefix = 2;
  std::vector<int> pieces;  // kSplit: sizes of the writes before the rest

  static Rule Make(Kind k) { Rule r; r.kind = k; return r; }
  Rule& Nth(int n) { nth = n; return *this; }
  Rule& Fc(int f) { fc = f; return *this; }
  Rule& Address(int a) { address = a; return *this; }
  Rule& Unit(int u) { unit = u; return *this; }
  Rule& Times(int t) { times = t; return *this; }
  Rule& Ms(int m) { ms = m; return *this; }
  Rule& Param(int p) { param = p; return *this; }
  Rule& Pieces(std::vector<int> sizes) { pieces = std::move(sizes); return *this; }
  Rule& Raw(std::vector<uint8_t> bytes, int echo_prefix = 2) {
    kind = kRaw; raw = std::move(bytes); raw_echo_prefix = echo_prefix; return *this;
  }
};

// Device kinds: behaviour beyond plain banks, set with TcpDevice::Configure*().
// Each writes its registers into the banks of unit 1 (tests may change them
// afterwards) and installs the kind's request handling. Configuring again
// replaces the kind (e.g. another id between connects).

// K8K module: private codes on, id at input 0x1002 and (for fc 104 after a
// login) 0x8002; IP at 0x8000-0x8001, one value served as holding and input
// registers; firmware revision at input 0x802B-0x802C, date at 0x802D-0x802E;
// safe status at holding 0x813A.
struct K8kConfig {
  uint16_t id = 0x0222;
  bool login = false;               // a login is needed before anything else
  bool probes_silent = false;       // before the login: silence (else exception 2)
  bool long_form_supported = true;  // false: a login at 0x8150 gets exception 2
  std::string password;             // empty: the build's placeholder password
  uint16_t ip[2] = {0xC0A8, 0x7FFE};
  uint16_t revision[2] = {0x0102, 0x0304};
  uint16_t date[2] = {0x1231, 0x2013};
  uint16_t safe_status = 0;
};

// 3K module: id at input 0x1002 (any model, legacy or alias id, also ids no
// model has); reads at 0x6002 raise exception 2; firmware revision and date
// at the model's input bases (revision first, so on the K3373, K3345 and
// K3343, whose blocks overlap, the date's first word wins).
struct M3kConfig {
  uint16_t id = 0x3385;
  uint16_t revision[2] = {0x0302, 0x0105};
  uint16_t date[2] = {0x1231, 0x2013};
  // 3K model map (sim/m3k_map.h): the model's blocks are set to their
  // defaults; strict: only the model's blocks, the id (input 0x1002) and the
  // probe register (holding 0x1000) answer, anything else gets exception 2.
  bool strict = false;
};

// Slot modules of the simulated bus adapters. The simulator's own table
// gives each module id its family and channel count (ids it does not know
// get no channels and no image). Values are the module's channels: a bit
// (0 or 1) per digital channel, a 16-bit raw (two's complement) per analog,
// RTD or thermocouple channel; for a counter, values[0] is its current
// value.
struct SlotModule {
  std::vector<uint16_t> values;
  // Holding registers set at configuration: (word, value). 7K: word of the
  // slot's block of 32 at 0x2000 + 32 (n - 1); 73K: offset in the slot's
  // configuration block at 0x3000 + 0x200 (n - 1).
  std::vector<std::pair<uint16_t, uint16_t>> words;
  std::vector<uint16_t> coils;      // 73K: configuration-block coil offsets that start at 1
  int32_t io_start = -1;            // 7K: word 6 or 7 instead of the packed start
  uint16_t stored = 0;              // 7K counter: word 10 while bit 0x0100 of word 11 is set
  uint32_t init = 0, compare = 0;   // 7K counter: the values behind selectors 8 and 10
};

// 7K bus adapter: id 0x0200 at input 0x1002; reads at 0x6002 raise exception
// 2; holding 0x1003 revision, 0x1010-0x1011 date, 0x1110 slot count, module
// ids from 0x110E (entry n at 0x110E + n, so slot 2's id is the count
// register); quantity-0 reads answer with byte count 0.
struct Adapter7kConfig {
  // Slot count register; -1: the number of slot_ids (2 without any).
  int count = -1;                    // up to 40
  std::vector<uint16_t> slot_ids;    // slot 1, 2, ... (slot 2's is not stored)
  uint16_t slot0_id = 0;             // register 0x110E
  uint16_t revision = 0x0123;
  uint16_t date[2] = {0x1231, 0x2015};
  uint16_t alarm = 0, status = 0;    // holding 0x1118, 0x1119
  // Modules of slot 1, 2, ... (ids from slot_ids). Slot n has its block of
  // 32 holding registers at 0x2000 + 32 (n - 1); word 6 (input families)
  // and word 7 (output families) give its IO start in a bit image, by
  // default packed in slot order from 0 (1 bit a digital channel, 16 an
  // analog one; inputs and outputs counted apart). Inputs (DI, AI, RTD,
  // TC) are discrete inputs, outputs (DO, AO) coils; an analog raw takes 16
  // bits, least significant first. Counter slots: word 10 shows values[0],
  // or `stored` while bit 0x0100 of word 11 is set; a write of word 20
  // alone makes words 21-22 show the value it selects (8 init, 10 compare,
  // low word first); a write of words 20-22 together stores it.
  std::vector<SlotModule> modules;
};

// 73K bus adapter: input 0x6002 = 0x7355, 0x602D-0x602E revision,
// 0x602F-0x6030 date, 0x6064 slot count, 0x6065 and 0x6068 status, module
// ids from 0x606C, 0x6146 IO map mode; quantity-0 reads answer with byte
// count 0; the probe at holding 0x6001 is answered. Writes of 0 or 2 to
// holding 0x611B and of 0 to 0x603B clear both status words; a write to
// 0x610A becomes the mode (0x6146) and the image of connections accepted
// afterwards. The holding registers next to the net table 0x6000-0x6011,
// the logic start 0x8000 and the windows 0x8675-0x86C4 and 0x8880-0x88CF
// answer exception 2. Counter slots have the 7K's counter blocks at
// 0x2000 + 32 (n - 1).
struct Adapter73kConfig {
  // Slot count register; -1: the number of slot_ids (2 without any).
  int count = -1;                    // up to 40
  std::vector<uint16_t> slot_ids;    // slot 1, 2, ...
  uint16_t revision[2] = {0x0102, 0x0304};
  uint16_t date[2] = {0x0C0F, 0x001F};
  uint16_t io_mode = 0;
  uint16_t status1 = 0, status2 = 0;
  // Modules of slot 1, 2, ... (ids from slot_ids), placed in the IO image
  // by io_mode: 0 ("Fix Mode") slot n at 0x200 (n - 1); else ("Dynamic
  // Mode") back to back in slot order per Modbus type (1 DI, 2 DO, 3 AO, 4
  // AI/RTD/TC; ids 0x3203, 0x0858, 0x0853 and unknown ids take none). DI:
  // discrete inputs, DO: coils, AO: holding registers, AI/RTD/TC: input
  // registers, one per channel. Configuration block of slot n at
  // 0x3000 + 0x200 (n - 1): `words` and `coils` there.
  std::vector<SlotModule> modules;
};

// V0K cellular unit: id at input 0x1002, firmware revision at input
// 0x1006-0x1007 and date at 0x1007-0x1008 (written after the revision, so
// the date's first word wins when `date_set`); the expansion bus: slot amount
// at input 0x300D, last slot index at 0x303E, slot codes from 0x302A, bus
// statuses at 0x300E/0x300F, per-slot statuses from 0x3016. The probe
// register, the reconnect register 0x3173 and the caller IDs are plain banks.
struct V0kConfig {
  uint16_t id = 0x0975;
  uint16_t revision[2] = {0x0104, 0x0000};
  bool date_set = false;
  uint16_t date[2] = {0x0C07, 0x0001};
  std::vector<uint16_t> slots;  // slot codes of slots 1, 2, ... (any value)
  int amount = -1;              // slot amount; -1: the number of codes
  int last = -1;                // last slot index; -1: the number of codes
  uint16_t status1 = 0, status2 = 0;
  std::vector<uint16_t> slot_status;  // from 0x3016
};

class DeviceLogic;  // the request handler (internal)
class DeviceKind;   // a device kind's request handling (internal)
class Server;       // sockets and threads (internal)

// One simulated Modbus/TCP device.
class TcpDevice {
 public:
  // addr must be a loopback address "127.0.0.N"; port 0 = ephemeral.
  explicit TcpDevice(std::string addr = "127.0.0.1", uint16_t port = 0);
  ~TcpDevice();
  TcpDevice(const TcpDevice&) = delete;
  TcpDevice& operator=(const TcpDevice&) = delete;

  // Binds and listens; false (with a message in *err) on failure.
  bool Start(std::string* err = nullptr);
  void Stop();
  uint16_t port() const;
  const std::string& addr() const { return addr_; }

  // Banks of a unit (created on first use; every unit id is answered).
  Banks& banks(uint8_t unit = 1);

  // Private codes 101-106, 108, 115, 116 served on the banks (else exception 1).
  void set_k8k_codes(bool on);
  // A quantity-0 read answers with byte count 0 (else exception 3).
  void set_zero_quantity_ok(bool on);
  // The device's own MAC: in relay mode, target bytes equal to it are served
  // by this device's own banks.
  void set_mac(const Mac& mac);
  // Relay host: requests are 6 target bytes + MBAP, routed by MAC to the
  // backend (which need not be started; its banks and kind serve the inner
  // request, while this device's log and fault rules apply), answered as
  // plain MBAP; an unknown MAC gets silence. The backend's state stays alive
  // with this device even when the backend object is destroyed first.
  // Adding a target turns relay mode on.
  void AddRelayTarget(const Mac& mac, TcpDevice* backend);
  void set_relay(bool on);
  // Accept connections and close them at once (connect fault).
  void set_close_on_accept(bool on);

  // Serves an already connected socket as a connection (takes ownership).
  // Start() need not have been called.
  void ServeSocket(int fd);

  // Fault rules.
  void AddFault(const Rule& rule);
  void ClearFaults();

  // Log of received frames (all connections, in order of arrival).
  std::vector<Frame> log() const;
  std::vector<Frame> log(int conn) const;
  void ClearLog();  // frames and events
  bool WaitForFrames(size_t n, int timeout_ms) const;
  std::vector<Event> events() const;
  bool WaitForEvents(size_t n, int timeout_ms) const;

  // Connections: accepted (or handed in) and closed (EOF seen or closed by
  // the simulator).
  int accepted() const;
  int closed() const;
  bool WaitForAccepted(int n, int timeout_ms) const;
  bool WaitForClosed(int n, int timeout_ms) const;  // n closed in total

  // Keep received frames in memory for log() (default on; zvsim turns it
  // off, since it runs for as long as it is left running).
  void set_keep_log(bool on);

  // Called for every received frame (zvsim --log); under the device's lock,
  // so it must not call back into the device.
  void set_frame_sink(std::function<void(const Frame&)> sink);

  // Device kinds (see the configs above).
  void ConfigureK8k(const K8kConfig& cfg);
  void Configure3k(const M3kConfig& cfg);
  void Configure7k(const Adapter7kConfig& cfg);
  void Configure73k(const Adapter73kConfig& cfg);
  // A 7K adapter on another unit id (e.g. behind a 3K gateway): id at input
  // 0x1002 (0x300 or 0x301 for a serial 7K), its registers and slot images
  // in that unit's banks; the device's kind stays (no counter blocks).
  void Configure7kUnit(uint8_t unit, uint16_t id, const Adapter7kConfig& cfg);
  // V0K unit (serve it directly, or put the device behind a relay host
  // with AddRelayTarget); the first form sets the id only.
  void ConfigureV0k(uint16_t id);
  void ConfigureV0k(const V0kConfig& cfg);
  // Installs a kind (internal/advanced; nullptr: plain banks).
  void SetKind(std::shared_ptr<DeviceKind> kind);

  DeviceLogic& logic() { return *logic_; }

 private:
  std::string addr_;
  uint16_t want_port_;
  std::shared_ptr<DeviceLogic> logic_;
  std::unique_ptr<Server> server_;
};

// Connect faults. Each binds its own loopback address.

// A socket bound to addr:0 that never listens: connects are refused.
class RefusedPort {
 public:
  explicit RefusedPort(const std::string& addr = "127.0.0.1");
  ~RefusedPort();
  uint16_t port() const { return port_; }
 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A listening socket whose backlog is full: SYNs are dropped, a connect never
// completes.
class DroppedSynPort {
 public:
  explicit DroppedSynPort(const std::string& addr = "127.0.0.1");
  // On a fixed port (a device that stops accepting); ok() tells.
  DroppedSynPort(const std::string& addr, uint16_t port);
  ~DroppedSynPort();
  bool ok() const { return listen_fd_ >= 0 && !own_.empty(); }
  uint16_t port() const { return port_; }
 private:
  int listen_fd_ = -1;
  std::vector<int> own_;
  uint16_t port_ = 0;
};

// "01 03 10 02"
std::string Hex(const std::vector<uint8_t>& bytes);

// Network namespaces: true when the calling thread's network namespace is
// not the process's (a device namespace of the network lab). Devices bind
// loopback addresses only, except on such a thread.
bool InDeviceNamespace();
// The address may be bound here: a loopback address, or any address on a
// thread in a device namespace.
bool MayBind(const std::string& addr);

// The device side of the K8K login: `regs` are the register bytes of a login
// write as on the wire (n text words, then the salt word); the text ends at
// the first zero character. False when the size is wrong.
bool UnscramblePassword(const std::vector<uint8_t>& regs, std::string* text);

}  // namespace zvsim
