// Simulated UDP search responders: one per device, bound to its own loopback
// address on the search ports (4800, 4801, 8000). A probe on a port is
// answered, at the probe's source, with the datagrams set for that port.
// Record builders make the reply records byte by byte, apart from the
// library's own parsing.
//
// Faults are made by what is set: silence (no answer), a delay, an answer
// from another address, several records in one datagram, a record split
// over datagrams, short or foreign datagrams, any field value, slot counts
// without their slot records, and silence for a time (after a restart).
// Every datagram received is logged with port, source, bytes and time.
#pragma once

#include <netinet/in.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/sim.h"

namespace zvsim {

using Bytes = std::vector<uint8_t>;

// Port-4800 record of 116 bytes.
struct Rec116 {
  uint16_t id = 0x8385;
  Mac mac{};
  std::string ip = "10.0.0.1";  // "0.0.0.0" for the zero address
  uint16_t firmware = 0;        // high byte major, low byte minor/patch nibbles
  uint8_t flags = 0;            // byte 34
  std::string name;             // server name, at most 60 bytes
};
Bytes Record116(const Rec116& r);

// Port-4800 record of 121 bytes, followed by `slot_records` slot records of
// 116 bytes each (their id at offset 12 from slot_ids, 0 past its end).
struct Rec121 {
  uint16_t id = 0x8395;
  Mac mac[3]{};
  std::string ip[3] = {"10.0.0.1", "10.0.0.2", "10.0.0.3"};
  uint16_t firmware = 0;
  std::string name;
  uint8_t slots = 0;        // n, as the record states it
  uint32_t presence = 0;    // slot presence mask
  std::vector<uint16_t> slot_ids;
  int slot_records = -1;    // slot records actually sent; -1: n of them
};
Bytes Record121(const Rec121& r);

// Short port-4800 record of 34 bytes (id at 12, MAC at 14, IPv4 at 20).
Bytes Record34(uint16_t id, const Mac& mac, const std::string& ip);

// Port-4801 record of 35 bytes (length field 35 unless given).
struct Rec4801 {
  uint16_t id = 0x7355;
  Mac mac[2]{};
  std::string ip[2] = {"10.0.0.1", "10.0.0.2"};
  uint8_t last = 0;
  uint16_t length = 35;
};
Bytes Record4801(const Rec4801& r);

// Port-8000 record of 40 bytes: EE EE, FF FF, 0E 80, length 30 (words may
// be changed for faults).
struct Rec8000 {
  uint16_t w0 = 0xEEEE, w1 = 0xFFFF, w2 = 0x800E, length = 30;
  std::string ip = "10.0.0.1";
  Mac mac{};
};
Bytes Record8000(const Rec8000& r);

Bytes Concat(const std::vector<Bytes>& parts);

struct UdpLogEntry {
  uint16_t port;
  std::string source;
  uint16_t source_port;
  Bytes bytes;
  Clock::time_point time;
};

class UdpResponder {
 public:
  // addr: "127.0.0.N" (any loopback address); ports to bind.
  explicit UdpResponder(std::string addr, std::vector<uint16_t> ports = {4800});
  ~UdpResponder();
  UdpResponder(const UdpResponder&) = delete;
  UdpResponder& operator=(const UdpResponder&) = delete;

  // Also take probes sent to 255.255.255.255 on every port (call before
  // Start); the answers still go out from the device's own address.
  void ListenBroadcast() { broadcast_ = true; }
  // Binds every port and starts the thread; false with a message on failure.
  bool Start(std::string* err = nullptr);
  void Stop();
  const std::string& addr() const { return addr_; }

  // The datagrams that answer a probe on port (none: silence).
  void SetAnswer(uint16_t port, std::vector<Bytes> datagrams);
  // Waits this long before answering.
  void SetDelayMs(int ms);
  // Answers from this loopback address instead of the device's own.
  void SetReplyFrom(const std::string& addr);
  // Stays silent for ms from now (a restart).
  void SilentForMs(int ms);

  std::vector<UdpLogEntry> Log() const;
  size_t Received(uint16_t port) const;
  // Waits until at least n datagrams came in on port, at most timeout_ms.
  bool WaitReceived(uint16_t port, size_t n, int timeout_ms) const;
  void ClearLog();
  // errno of the bind that made Start fail.
  int bind_errno() const { return bind_errno_; }

 private:
  void Run();
  void Answer(uint16_t port, const sockaddr_in& to);

  std::string addr_;
  std::vector<uint16_t> ports_;
  std::vector<int> fds_;
  std::vector<uint16_t> fd_ports_;  // the port of each socket in fds_
  bool broadcast_ = false;
  int wake_ = -1;
  int from_fd_ = -1;
  std::thread thread_;
  int bind_errno_ = 0;
  mutable std::mutex mu_;
  mutable std::condition_variable logged_;
  std::vector<std::pair<uint16_t, std::vector<Bytes>>> answers_;
  int delay_ms_ = 0;
  std::string reply_from_;
  Clock::time_point silent_until_{};
  std::vector<UdpLogEntry> log_;
};

// Starts a responder on 127.<net>.<block>.<host>, for the first <net> from
// `net` on (20 to 219, wrapping) where every port is free: parallel suites
// of other build trees may hold an address on these fixed ports. Null, with
// a message in err, when no address could be bound.
std::unique_ptr<UdpResponder> StartOnLoopback(int net, int block, int host, std::vector<uint16_t> ports = {4800},
                                              std::string* err = nullptr);

}  // namespace zvsim
