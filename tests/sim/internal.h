// Internals of the simulator: the request handler and the device kinds.
#pragma once

#include "sim/sim.h"

#include <atomic>
#include <functional>

namespace zvsim {

inline uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline void PutBe16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x >> 8));
  v.push_back(static_cast<uint8_t>(x & 0xFF));
}

// A copy of a reply frame with another transaction id (k varies the id).
inline std::vector<uint8_t> Foreign(const std::vector<uint8_t>& f, int k) {
  std::vector<uint8_t> g = f;
  if (g.size() >= 2) {
    g[0] = static_cast<uint8_t>(g[0] ^ (k & 0xFF));
    g[1] = static_cast<uint8_t>(g[1] ^ 0x80);
  }
  return g;
}

// One request, decoded from an MBAP frame.
struct Request {
  int conn = 0;
  uint8_t unit = 0;
  uint8_t fc = 0;        // as received
  uint8_t base_fc = 0;   // fc, or fc - 100 for a served private code
  uint16_t addr = 0;     // bytes 8-9 (0 when missing)
  uint16_t qty = 0;      // bytes 10-11 (0 when missing)
  const uint8_t* data = nullptr;  // bytes after the fc
  size_t n = 0;
};

// What the handler answers (before faults).
struct Outcome {
  enum Kind { kReply, kException, kSilent, kClose };
  Kind kind = kReply;
  uint8_t code = 0;             // exception code
  std::vector<uint8_t> pdu;     // reply: fc + data
  static Outcome Exception(uint8_t c) { Outcome o; o.kind = kException; o.code = c; return o; }
  static Outcome Silent() { Outcome o; o.kind = kSilent; return o; }
};

// Per-connection state a device kind may keep (e.g. a login).
struct ConnState {
  int conn = 0;
  bool logged_in = false;
};

class DeviceLogic;

// A device kind: sees every request before the standard handler. Returns
// true when it produced the outcome.
class DeviceKind {
 public:
  virtual ~DeviceKind() = default;
  virtual bool Handle(DeviceLogic& dev, const Request& req, ConnState& st, Outcome* out) = 0;
};

// What the connection thread does with one request.
struct Plan {
  struct Write {
    int delay_ms = 0;            // wait before this write
    std::vector<uint8_t> bytes;
  };
  std::vector<Write> writes;
  bool close = false;            // close the connection after the writes
  bool hold = false;             // late reply: keep writes[0] for the next request
  int hold_gap_ms = 50;
  bool stream = false;           // foreign-tid stream of `stream_frame`
  int stream_ms = 20;
  int stream_for_ms = 0;         // > 0: the stream ends after this long
  std::vector<uint8_t> stream_frame;
  bool sent_event = false;       // record a kSent event after the writes
  bool lost = false;             // drop every packet that arrives after the writes
};

// Everything about one simulated device except sockets: banks, kind, fault
// rules, frame log, events and connection counters.
class DeviceLogic {
 public:
  DeviceLogic();
  ~DeviceLogic();

  Banks& banks(uint8_t unit);

  // Builds the plan for one MBAP frame (`frame`, `len` >= 8) received on a
  // connection. `responder` computes the answer (itself, or a relay backend).
  Plan Process(const uint8_t* frame, size_t len, ConnState& st, DeviceLogic& responder);

  // The standard answer of the banks.
  Outcome Standard(const Request& req);
  Outcome Answer(const Request& req, ConnState& st);

  void AddEvent(Event e);
  void LogFrame(int conn, const uint8_t* p, size_t n);
  int NewConnection();
  void ConnectionClosed();

  // Configuration (guarded by mu_).
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool k8k_codes_ = false;
  bool zero_qty_ok_ = false;
  bool relay_ = false;
  bool close_on_accept_ = false;
  bool keep_log_ = true;
  bool have_mac_ = false;
  Mac mac_{};
  std::map<Mac, std::shared_ptr<DeviceLogic>> relay_targets_;  // kept alive here
  std::shared_ptr<DeviceKind> kind_;
  std::vector<Rule> rules_;
  std::vector<Frame> log_;
  std::vector<Event> events_;
  int requests_ = 0;
  int accepted_ = 0;
  int closed_ = 0;
  std::function<void(const Frame&)> sink_;  // zvsim --log

 private:
  std::mutex banks_mu_;
  std::map<uint8_t, std::unique_ptr<Banks>> banks_;
};

// Sockets and threads of one device.
class Server {
 public:
  explicit Server(std::shared_ptr<DeviceLogic> logic);
  ~Server();
  bool Start(const std::string& addr, uint16_t port, std::string* err);
  void Stop();
  uint16_t port() const { return port_; }
  void Serve(int fd);

 private:
  void AcceptLoop();
  void ConnLoop(int fd, int conn);
  bool WaitWake(int ms);  // true when woken (stopping)
  bool Execute(int fd, int conn, Plan& plan, std::vector<uint8_t>* held, int* held_gap);

  std::shared_ptr<DeviceLogic> logic_;
  int wake_fd_ = -1;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::thread accept_thread_;
  std::mutex threads_mu_;
  struct Worker { std::thread t; std::shared_ptr<std::atomic<bool>> done; };
  std::vector<Worker> workers_;
};

// Reads at 0x6002 raise exception 2 (3K modules, 7K adapters, V0K units).
std::shared_ptr<DeviceKind> MakeNoRegister6002Kind();

// A read (fc 3 or 4, plain or private) starting at addr.
inline bool IsReadAt(const Request& q, uint16_t addr) {
  return (q.base_fc == 3 || q.base_fc == 4) && q.addr == addr;
}

// Slot modules of the bus adapters (slots.cpp): the simulator's own module
// table, the images and settings of Adapter7kConfig/Adapter73kConfig
// modules, and the per-slot kind-line keys (removed from `o` once read).
using KindOptions = std::map<std::string, std::string>;
enum class SlotFamily { kNone, kDI, kDO, kAI, kAO, kCounter, kRTD, kTC };
SlotFamily SlotFamilyOf(uint16_t id, uint8_t* channels);
uint8_t SlotModbusType(uint16_t id);
std::shared_ptr<DeviceKind> Apply7kSlots(Banks& b, const Adapter7kConfig& cfg);
void Apply73kSlots(Banks& b, const Adapter73kConfig& cfg);
std::shared_ptr<DeviceKind> Make73kKind(const Adapter73kConfig& cfg);
bool ParseSlotModuleOptions(KindOptions& o, std::vector<SlotModule>* modules, std::string* err);

// A "kind" line of a description file.
using KindOptions = std::map<std::string, std::string>;
bool ConfigureKind(TcpDevice& dev, const std::string& name, const KindOptions& opts, std::string* err);
bool ParseK8kOptions(const KindOptions& opts, K8kConfig* cfg, std::string* err);
bool Parse3kOptions(const KindOptions& opts, M3kConfig* cfg, std::string* err);
bool Parse7kOptions(const KindOptions& opts, Adapter7kConfig* cfg, std::string* err);
bool Parse73kOptions(const KindOptions& opts, Adapter73kConfig* cfg, std::string* err);
bool ParseV0kOptions(const KindOptions& opts, V0kConfig* cfg, std::string* err);

// Option values: a number (decimal or 0x hex), a list "a,b,c", on|off.
bool OptNumber(const KindOptions& o, const char* key, uint16_t* out, std::string* err);
bool OptList(const KindOptions& o, const char* key, std::vector<uint16_t>* out, std::string* err);
bool OptPair(const KindOptions& o, const char* key, uint16_t out[2], std::string* err);
bool OptBool(const KindOptions& o, const char* key, bool* out, std::string* err);
// Fails on a key not in `known`.
bool OptKnown(const KindOptions& o, std::initializer_list<const char*> known, std::string* err);

}  // namespace zvsim
