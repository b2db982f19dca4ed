// Simulated RTU controller: the device side of the "DAC?" frame protocol
// over TCP (version 0x0100, CRC-16 at the end, low byte first). Written
// apart from the library: its own frame and CRC code.
//
// Frames whose magic, version, length or CRC is wrong are dropped. Every
// valid request is logged (raw bytes, connection id) and answered in one
// write with the request's sequence number and function code, the error
// word first. Responders per function code keep a little state (time,
// device status, file attributes, client type, files, accounts); a
// scripted reply or error word replaces the default of a function code.
// A 30700 request is routed by its 6-byte address to an inner controller
// (not started) that answers in-process.
//
// Threading: an accept thread and one thread per connection; every public
// method is thread-safe; Stop() (also the destructor) is prompt.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sim/sim.h"
#include "sim/udp_responder.h"

namespace zvsim {

// Faults of the reply frame, matched by function code (-1 any).
struct RtuFault {
  enum Kind {
    kWrongSequence,  // sequence number + 1
    kWrongFunction,  // function code + 1
    kWrongMagic,     // "DAC!"
    kWrongVersion,   // version 0x0200
    kBadCrc,         // last byte inverted
    kThreeWrites,    // the reply in three writes, 20 ms apart
    kTrickle,        // one byte per `ms` (100)
    kTrailing,       // two bytes after the frame, same write
    kLengthOver,     // the length field announces a frame over 4400 bytes
    kCloseMidReply,  // half the reply, then the connection is closed
    kSilence,        // no reply
    kDelay,          // the reply after `ms` (200)
    kStream,         // never the reply: a copy of it with another sequence
                     // number every `ms` (200), for `span_ms`
    kFlood,          // the same, as fast as the socket takes them
    kStaleBadCrc,    // a copy with another sequence number and a bad CRC,
                     // then the reply, one write
  };
  Kind kind = kSilence;
  int fc = -1;
  int times = 1;  // <= 0: forever
  int ms = -1;
  int after = 0;  // matching requests answered normally first
  // kStream, kFlood: how long the frames keep coming, unless the next
  // request or the end of the connection comes first.
  int span_ms = 3000;
};

// Replies of the gateway function (30700), for the fault cases.
enum class RtuGatewayFault {
  kNone,
  kWord,            // bare: address and error word 1
  kForeignAddress,  // the inner reply behind another address
  kBare,            // address and word 0 only (8 data bytes)
  kUnder22,         // address, word 0, 13 bytes of the inner reply (21 data bytes)
  kTwoFrames,       // two outer frames in one write, each with an inner reply
};

// Faults of the 30401 account list.
enum class RtuAccountFault { kNone, kOverLong, kCut };

// Faults of the file store (30202-30204). nth counts the requests of the
// fault's function code from SetFileFault on, 1-based.
struct RtuFileFault {
  enum Kind {
    kNone,
    kInfoStatus,      // 30202 answers status `value` (size and digest as usual)
    kInfoShort,       // 30202 answers 22 bytes
    kChunkWord,       // the nth 30203 answers word `value`, the chunk not stored
    kDownloadStatus,  // the nth 30204 answers status `value`
    kBusy,            // from the nth 30204: `times` replies of mode 1 (<= 0: forever)
    kChunkOverReply,  // every 30204 chunk length 10 above the bytes sent
    kBeyondSize,      // 30202 announces one byte less than 30204 serves
    kEarlyEmpty,      // the nth 30204 answers a zero-length chunk
    kHugeSize,        // 30202 announces 0xFFFFFFFF bytes (30204 serves the file)
  };
  Kind kind = kNone;
  uint16_t value = 0;
  int nth = 1;
  int times = 1;
};

// One file request as the controller received it.
struct RtuFileRequest {
  uint16_t fc;         // 30202, 30203 or 30204
  uint8_t mode, flag;
  uint32_t value;      // 30202: length; 30203/30204: offset
  uint16_t chunk;      // 30203: chunk length; 30204: size asked for
  std::string name;
};

// 30405, the 7085 device's account messages. A fault replaces the answer
// that the held password would give.
struct Rtu7085Reply {
  enum Kind {
    kNormal,
    kWord,              // status word `word`, then the normal enciphered data
    kOneByte,           // one data byte
    kUndecipherable,    // 32 bytes that are no CBC run of the key
    kWrongKind,         // header kind 3
    kHeaderOnly,        // the enciphered header alone (16 data bytes)
    kPayload,           // `payload` in place of the JSON, then `filler` (length: the payload's)
    kHeaderLengthOver,  // the header announces 100 bytes more than the payload has
    kOversize,          // a payload of 1040 bytes
  };
  Kind kind = kNormal;
  uint16_t word = 0;
  std::string payload{}, filler{};
  uint8_t only_kind = 0;  // the fault answers requests of this kind only (0: all)
};

// One deciphered 30405 request, kept in memory only.
struct Rtu7085Request {
  uint8_t kind = 0;
  uint32_t length = 0;    // the header's payload length
  std::string json;       // the payload up to that length
  bool parsed = false;    // the JSON read as {"username":..,"password":..}
  std::string user, password;
};

struct RtuAccount {
  std::string name, password;
};

// The 7085 device: what a restart (30002) does and what its status polls
// (30004 kind 1) report.
struct Rtu7085Device {
  enum Down {
    kRefused,   // listener closed: connects are refused
    kNoAccept,  // a listener whose queue is full: connects time out
  };
  Down how = kRefused;
  int down_ms = 0;  // < 0: down until Up()
  // Status of the n-th poll after a reboot (1-based); the last repeats.
  std::vector<uint8_t> statuses{0x32};
};

// An accept or a close of a connection.
struct RtuConnEvent {
  int conn;
  bool open;
  Clock::time_point at;
};

class RtuController {
 public:
  static constexpr uint16_t kDefaultPort = 10124;

  explicit RtuController(std::string addr, uint16_t port = 0);
  ~RtuController();
  RtuController(const RtuController&) = delete;
  RtuController& operator=(const RtuController&) = delete;

  bool Start();
  void Stop();
  uint16_t port() const { return port_; }
  const std::string& addr() const { return addr_; }

  // Valid requests, raw; connections 1, 2, ... in accept order.
  std::vector<Frame> log() const;
  bool WaitForFrames(size_t n, int ms) const;
  // Replies that went out whole or as their fault had them (all
  // connections), and a wait until there are n.
  size_t written() const;
  bool WaitWritten(size_t n, int ms) const;
  void ClearLog();
  // Every byte received on a connection, valid or not.
  std::vector<uint8_t> raw(int conn) const;
  int accepted() const;
  // The client's address of a connection ("" when unknown).
  std::string peer(int conn) const;
  void set_close_on_accept(bool on);

  // Scripts: the whole reply data (error word first) of a function code, or
  // only its error word in front of the default data.
  void SetReply(uint16_t fc, std::vector<uint8_t> data);
  void SetWord(uint16_t fc, uint16_t word);
  void ClearScripts();
  void AddFault(RtuFault f);

  // State of the responders.
  void SetStatus(uint8_t kind, uint8_t status);                     // 30004
  void SetAttributes(const std::string& name, std::array<uint8_t, 3> a);  // 30005/30006
  std::array<uint8_t, 3> attributes(const std::string& name) const;
  std::vector<uint8_t> time() const;  // data of the last 30001
  int client_type() const;            // the last 30604 byte, -1 none
  // File store per remote name (30202-30204). 30202: status 1 when the
  // file is missing, else 0, its size and the MD5 of its first L bytes
  // when the request's length L is 1 to the size, else of the whole file.
  // 30203 stores a chunk at its offset (dropping what followed). 30204
  // serves up to the size asked for from its offset, 0 bytes at the end.
  void SetFile(const std::string& name, std::vector<uint8_t> bytes);
  std::vector<uint8_t> file(const std::string& name) const;
  bool has_file(const std::string& name) const;
  void SetFileFault(RtuFileFault f);
  // The 30202-30204 requests of the log, in order.
  std::vector<RtuFileRequest> file_requests() const;
  // Accounts (30400-30403) in plain text; on the wire format 2 is masked
  // with the build's ZVIO_RTU_ACCOUNT_MASK.
  void SetAccounts(uint8_t format, std::vector<RtuAccount> accounts, RtuAccountFault fault = RtuAccountFault::kNone);
  std::vector<RtuAccount> accounts() const;
  // The name and password of the last 30400/30402/30403, as received and
  // unmasked when the format is 2.
  RtuAccount last_account_request() const;

  // The 7085 account responder (30405): the "admin" password it holds,
  // the key and IV (empty: the build's settings), a reply fault.
  void Set7085Password(std::string password);
  std::string password7085() const;
  void Set7085Cipher(std::vector<uint8_t> key, std::vector<uint8_t> iv);
  void Set7085Reply(Rtu7085Reply reply);
  std::vector<Rtu7085Request> requests7085() const;

  // The 7085 device (off until set): 30002 replies, then the controller
  // reboots: every connection and the listener close (or the listener stops
  // accepting), the search responder goes silent, and after down_ms it
  // listens again; the status script restarts. Its file store takes the
  // remote name "" only: flag 0 the firmware image (k7085Firmware), flags
  // 5 and 10 the configuration (k7085Config; the flag is recorded), flag 1
  // serves the configuration.
  static constexpr const char* k7085Firmware = "<7085 firmware>";
  static constexpr const char* k7085Config = "<7085 configuration>";
  void Set7085Device(Rtu7085Device d, UdpResponder* search = nullptr);
  // As after a restart; except_conn (a connection id) stays open.
  void GoDown(int except_conn = 0);
  void Up();      // back at once
  int reboots() const;
  bool WaitReboots(int n, int ms) const;
  bool is_down() const;
  int import_flag7085() const;  // flag of the last configuration chunk, -1 none
  std::vector<RtuConnEvent> conn_events() const;
  int open_connections() const;
  // Waits until no connection is open.
  bool WaitIdle(int ms) const;

  // Device-initiated frame (30019 by default) with its own sequence number
  // on a connection (0: the newest), once it is accepted (up to 2 s).
  bool SendUnsolicited(uint16_t seq, std::vector<uint8_t> data, int conn = 0, uint16_t fc = 30019);

  // Gateway: route 30700 frames with this address to inner (not started).
  void AddInner(const Mac& mac, RtuController* inner);
  void SetGatewayFault(RtuGatewayFault f);

  // Frame helpers of the simulator's own.
  static uint16_t Crc(const uint8_t* p, size_t n);
  static std::vector<uint8_t> BuildFrame(uint16_t seq, uint16_t fc, const std::vector<uint8_t>& data);

  // Answers one request frame in-process: the reply frame (empty: none).
  std::vector<uint8_t> Answer(const std::vector<uint8_t>& request, int conn);

 private:
  struct Conn;
  void AcceptLoop();
  void Serve(int fd, int conn);
  std::vector<uint8_t> ReplyData(uint16_t fc, const uint8_t* data, size_t n);
  std::vector<uint8_t> Gateway(const uint8_t* data, size_t n, int conn, uint16_t seq);
  bool TakeFault(uint16_t fc, RtuFault* out);
  bool Pause(int ms) const;  // false when stopping
  void Write(int fd, const std::vector<uint8_t>& bytes, const RtuFault* fault, bool* close);
  void Stream(int fd, const std::vector<uint8_t>& reply, const RtuFault& fault);

  std::string addr_;
  uint16_t port_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<std::thread> workers_;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<Frame> log_;
  size_t written_ = 0;
  std::map<int, std::vector<uint8_t>> raw_;
  std::map<int, int> fds_;  // conn -> fd
  std::map<int, std::string> peers_;
  int accepted_ = 0;
  bool close_on_accept_ = false;
  std::map<uint16_t, std::vector<uint8_t>> replies_;
  std::map<uint16_t, uint16_t> words_;
  std::vector<RtuFault> faults_;
  std::map<uint8_t, uint8_t> status_;
  std::map<std::string, std::array<uint8_t, 3>> attributes_;
  std::vector<uint8_t> time_;
  int client_type_ = -1;
  std::map<std::string, std::vector<uint8_t>> files_;
  RtuFileFault file_fault_;
  int uploads_seen_ = 0, downloads_seen_ = 0;
  std::vector<uint8_t> FileReply(uint16_t fc, const uint8_t* d, size_t n);
  uint8_t account_format_ = 1;
  std::vector<RtuAccount> accounts_;
  RtuAccountFault account_fault_ = RtuAccountFault::kNone;
  RtuAccount last_account_;
  std::string password7085_ = "admin";
  std::vector<uint8_t> key7085_, iv7085_;
  Rtu7085Reply reply7085_;
  std::vector<Rtu7085Request> requests7085_;
  std::vector<uint8_t> Account7085(const uint8_t* d, size_t n);
  std::map<Mac, RtuController*> inner_;
  // The 7085 device.
  bool device7085_ = false;
  Rtu7085Device dev7085_;
  UdpResponder* search_ = nullptr;
  bool down_ = false;
  Clock::time_point up_at_{};
  bool up_at_set_ = false;
  int reboots_ = 0;
  size_t polls_ = 0;
  int import_flag_ = -1;
  std::vector<RtuConnEvent> events_;
  int ctl_[2] = {-1, -1};
  std::unique_ptr<DroppedSynPort> no_accept_;
  std::vector<int> retired_;  // listeners to close in the accept thread
  void Signal();
  bool Listen();
  void BringUp();
  bool RebootsOnRestart() const;  // a 7085 whose 30002 is not scripted
  std::string StoreName(const std::string& name, uint8_t flag) const;
  RtuGatewayFault gateway_fault_ = RtuGatewayFault::kNone;
};

}  // namespace zvsim
