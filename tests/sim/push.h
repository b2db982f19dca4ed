// Simulated peers of the push services.
//
// RelayDirectory: the directory service of a relay host (a raw, non-Modbus
// TCP server, port 9300 by default). A request is 10 bytes, "DAC?", 1, 0,
// type, 0, 0, 0; the reply, in one write, echoes the first 8 bytes (byte 3
// as set, '?' by default), then the unit count (u16, little-endian) at 8-9
// and either the 18-byte unit entries (type 2) or the 32-byte host name
// (type 3) from byte 10.
//
// PushSender: TCP clients and a UDP sender that push blocks to a host port,
// as units, adapters and modules do towards the message listeners.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zvsim {

class RelayDirectory {
 public:
  using Entry = std::array<uint8_t, 18>;
  enum Fault {
    kNone,
    kOtherType,     // the echo carries another query type
    kUnder8,        // only the first 7 bytes
    kOnly8,         // only the echoed 8 bytes
    kShortName,     // a type-3 reply of 30 bytes
    kFewerEntries,  // type 2: only `param` entries, the count unchanged
    kSilence,       // no reply, the connection stays open
    kClose,         // the connection is closed without a reply
  };

  explicit RelayDirectory(std::string addr, uint16_t port = 9300);
  ~RelayDirectory();
  RelayDirectory(const RelayDirectory&) = delete;
  RelayDirectory& operator=(const RelayDirectory&) = delete;

  bool Start(std::string* err = nullptr);
  void Stop();
  const std::string& addr() const { return addr_; }
  uint16_t port() const { return port_; }

  // The unit count sent is the number of entries unless set_count was called.
  void set_entries(std::vector<Entry> entries);
  void set_count(uint16_t count);
  void set_host_name(const std::string& name);  // cut or zero-filled to 32 bytes
  void set_byte3(char c);
  void set_fault(Fault fault, int param = 0);

  // Every request as received, in order.
  std::vector<std::vector<uint8_t>> requests() const;
  int accepted() const { return accepted_; }
  int closed() const;
  // Waits until n connections have ended (closed by either side).
  bool WaitForClosed(int n, int ms) const;

 private:
  void Run();
  void Serve(int fd);
  std::vector<uint8_t> Reply(const std::vector<uint8_t>& request);

  std::string addr_;
  uint16_t want_port_, port_ = 0;
  int listen_fd_ = -1, wake_[2] = {-1, -1};
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<Entry> entries_;
  int count_ = -1;
  std::array<uint8_t, 32> name_{};
  char byte3_ = '?';
  Fault fault_ = kNone;
  int param_ = 0;
  std::vector<std::vector<uint8_t>> requests_;
  std::atomic<int> accepted_{0};
  int closed_ = 0;  // under mu_
  mutable std::condition_variable closed_cv_;
};

class PushSender {
 public:
  explicit PushSender(std::string addr = "127.0.0.1") : addr_(std::move(addr)) {}
  ~PushSender();
  PushSender(const PushSender&) = delete;
  PushSender& operator=(const PushSender&) = delete;

  // A new TCP client connected to addr:port; its number, or -1.
  int Connect(uint16_t port);
  // Sends one block on client n in one write.
  bool Send(int n, const std::vector<uint8_t>& block);
  // Closes client n.
  void Disconnect(int n);
  // True when client n's connection was closed by the other side (EOF or
  // reset seen within ms).
  bool WaitPeerClosed(int n, int ms);
  // One datagram to addr:port.
  bool SendDatagram(uint16_t port, const std::vector<uint8_t>& block);

 private:
  std::string addr_;
  std::vector<int> clients_;
};

}  // namespace zvsim
