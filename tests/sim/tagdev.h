// Tag side of a simulated active-tag device: the frames it pushes over its
// tag-data connection, built by the simulator's own code from the channel
// layouts, and the connection that sends them and counts the host's
// "trevlan" answers.
//
// A frame is "DAC?", version 0x0102, length (frame size - 8), hardware id,
// IPv4 address, MAC, kind (2 heartbeat, 3 create, 4 update), heartbeat
// count, time stamp (year, month, day, hour, minute, second, ms), the
// kind's body and a check byte that makes the byte sum 0.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sim/sim.h"

namespace zvsim {

using Bytes = std::vector<uint8_t>;

class TagFrames {
 public:
  // ip: the four address bytes as sent.
  TagFrames(uint16_t id, const Mac& mac, std::array<uint8_t, 4> ip = {127, 0, 0, 2});

  // Channel count of a hardware id's layout; 0 for an id of none.
  static int Channels(uint16_t id);

  // Create: N type codes, the leading word(s) (two in the 61-channel
  // layout), N values, the trailing word(s). Missing types and values are
  // 0; a leading or trailing list gives the words in order.
  Bytes Create(uint16_t heartbeat, const std::vector<uint8_t>& types, const std::vector<uint32_t>& values,
               const std::vector<uint32_t>& leading = {}, const std::vector<uint32_t>& trailing = {}) const;
  // Update: the changed values by channel (0 to 47; the mask is made from
  // them, the values go in rising channel order) and the digital states,
  // bit c for channel c. count overrides n when not negative.
  Bytes Update(uint16_t heartbeat, std::vector<std::pair<int, uint32_t>> changes, uint64_t states = 0,
               int count = -1) const;
  Bytes Heartbeat() const;
  // A frame of any kind with the given body after the time stamp.
  Bytes Frame(uint8_t kind, uint16_t heartbeat, const Bytes& body) const;
  // Sets the length field and the check byte of a frame (last byte).
  static void Seal(Bytes& frame);

  uint16_t year = 2026;
  uint8_t month = 12, day = 12, hour = 1, minute = 2, second = 3;
  uint16_t ms = 456;

 private:
  uint16_t id_;
  Mac mac_;
  std::array<uint8_t, 4> ip_;
};

class TagDevice {
 public:
  // addr: the device's own "127.0.0.N".
  explicit TagDevice(std::string addr);
  ~TagDevice();
  TagDevice(const TagDevice&) = delete;
  TagDevice& operator=(const TagDevice&) = delete;

  bool Connect(const std::string& host, uint16_t port, std::string* err = nullptr);
  // Before Connect: sends frame every period_ms while connected.
  void set_beat(Bytes frame, int period_ms) {
    beat_ = std::move(frame);
    beat_ms_ = period_ms;
  }
  // One write of the bytes; false when it fails.
  bool Send(const Bytes& bytes);
  // "trevlan" answers counted so far, and waits for them.
  int acks() const;
  bool WaitAcks(int n, int ms) const;
  // True once the host has closed the connection (within ms).
  bool WaitEof(int ms) const;
  bool eof() const;
  // Bytes from the host that are not a whole "trevlan".
  bool stray() const;
  void Disconnect();

 private:
  void Run();

  std::string addr_;
  int fd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  Bytes pending_;
  int acks_ = 0;
  bool eof_ = false;
  bool stray_ = false;
  Bytes beat_;
  int beat_ms_ = -1;
};

}  // namespace zvsim
