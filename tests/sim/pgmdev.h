// A simulated PGM device: it connects to the host's tag-data port from its
// own 127.0.0.N, sends frames of version 0x0200 that it builds with its own
// bitwise CRC-16, and checks and logs every frame of the host (replies and
// tag writes): size, sequence, status, function code, item count, result
// bytes, CRC.
//
// Frame: "DAC?", version 0x0200, length (size - 8), sequence, function
// code, data, CRC-16 (Modbus, low byte first).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/sim.h"
#include "sim/stream_client.h"

namespace zvsim {

using Bytes = std::vector<uint8_t>;

namespace pgm {

// Bitwise CRC-16 (0xA001, initial 0xFFFF).
uint16_t Crc(const uint8_t* p, size_t n);
// A whole frame: header, data, CRC.
Bytes Frame(uint16_t seq, uint16_t fc, const Bytes& data);
// Device information: MAC, IPv4 address, name, heartbeat in seconds.
Bytes DeviceInfo(const Mac& mac, std::array<uint8_t, 4> ip, const std::string& name, uint32_t heartbeat);
// Item frames: an item count and the items as given.
Bytes Items(uint16_t count, const std::vector<Bytes>& items);
// A value by type: BOOL 1 byte, WORD 2, INTEGER/DWORD/FLOAT 4, STRING
// count and characters. value holds the little-endian bytes or the text.
Bytes Value(uint16_t type, const Bytes& value);
// Tag definition item (texts "a" and "b", time 2026-12-12 01:02:03).
Bytes TagDef(const std::string& name, uint16_t type, const Bytes& value, uint8_t state = 0, uint16_t word = 0x0102);
// Value item (time 2026-12-12 01:02:03 + sec).
Bytes TagValue(const std::string& name, uint16_t type, const Bytes& value, uint8_t sec = 3);
// Delete item.
Bytes TagName(const std::string& name);
// Write acknowledgement data: unused word, count, 8-byte items.
Bytes Ack(const std::vector<Bytes>& items);

// One frame received from the host, decoded.
struct HostFrame {
  Bytes raw;
  uint16_t seq = 0, status = 0, fc = 0;
  bool crcOk = false;
  uint16_t count = 0;        // item replies
  Bytes results;             // item replies
};

}  // namespace pgm

class PgmDevice : public StreamClient {
 public:
  explicit PgmDevice(std::string addr) : StreamClient(std::move(addr)) {}
  ~PgmDevice() override { Disconnect(); }

  // Frames from the host so far; waits for n of them.
  std::vector<pgm::HostFrame> frames() const;
  bool WaitFrames(size_t n, int ms) const;
  // Whether bytes arrived that make no whole frame.
  bool stray() const;

 private:
  void OnBytes(const uint8_t* data, size_t n) override;

  Bytes pending_;
  std::vector<pgm::HostFrame> frames_;
};

}  // namespace zvsim
