// Simulated active-tag device: it opens the active Modbus connection towards
// a host's port from its own loopback address, says hello in one write
// ("DAC?", version, hardware id, MAC, four bytes, check byte: byte sum 0),
// and reads the answer. Once the answer is the 7 bytes "trevlan" it hands
// the socket to its TcpDevice (ServeSocket), whose banks, rules and log serve
// the host's configuration and application requests; 7 other bytes first
// (stray()) make it drop the connection. The end of the connection (EOF
// from the host) is seen either way.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/sim.h"

namespace zvsim {

// A TCP connection from the loopback address addr (any port) to host:port;
// the descriptor, or -1 with the reason in *err.
int ConnectFrom(const std::string& addr, const std::string& host, uint16_t port, std::string* err,
                int rcvbuf = 0);

class ActiveDevice {
 public:
  enum HelloFault {
    kHelloOk,
    kVersion0102,  // version word 0x0102
    kSumOne,       // check byte off by one: byte sum 1
    kFirstX,       // first byte 'X' (sum kept 0)
    kBang,         // magic "DAC!" (sum kept 0)
    kLength7,      // only the first 7 bytes
    kLength13,     // only the first 13 bytes (the MAC cut short)
    kNoHello,      // nothing is sent
  };

  // addr: the device's own "127.0.0.N".
  ActiveDevice(std::string addr, uint16_t id, const Mac& mac);
  // Served by dev (which need not listen) from dev's address.
  ActiveDevice(TcpDevice& dev, uint16_t id, const Mac& mac);
  ~ActiveDevice();
  ActiveDevice(const ActiveDevice&) = delete;
  ActiveDevice& operator=(const ActiveDevice&) = delete;

  // The hello of a device (19 bytes).
  static std::vector<uint8_t> Hello(uint16_t id, const Mac& mac, uint16_t version = 0x0100);

  void set_hello_fault(HelloFault fault) { fault_ = fault; }
  // Connects to host:port and sends the hello; false (with *err) when the
  // connection cannot be made.
  bool Connect(const std::string& host, uint16_t port, std::string* err = nullptr);
  // The bytes the host answered to the hello, once 7 came, the host closed
  // or ms passed.
  std::vector<uint8_t> WaitAnswer(int ms);
  // True once the host has closed the connection (within ms).
  bool WaitEof(int ms);
  bool acked() const;
  // True when the first 7 bytes after the hello were anything but
  // "trevlan" (for instance the bytes of a request): the device shut the
  // connection down.
  bool stray() const;
  // Closes the device's side of the connection.
  void Disconnect();

  TcpDevice& device() { return *dev_; }
  const Mac& mac() const { return mac_; }

 private:
  void Run(int fd);

  std::string addr_;
  uint16_t id_;
  Mac mac_;
  HelloFault fault_ = kHelloOk;
  std::unique_ptr<TcpDevice> own_;
  TcpDevice* dev_;
  std::thread thread_;
  int wake_[2] = {-1, -1};
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<uint8_t> answer_;
  bool answered_ = false;  // 7 bytes came or the host closed
  bool acked_ = false;
  bool stray_ = false;     // 7 bytes came that are not "trevlan"
  bool eof_ = false;       // before the hand-over
  int fd_ = -1;            // until the hand-over
};

}  // namespace zvsim
