/*
 * Builds the frames a simulated PGM device sends and decodes the frames it receives from the host.
 * The free functions in pgm build data blocks from the inside out: Value goes inside TagDef or
 * TagValue, and items go inside Items or Ack. Frame then wraps a block with the header, sequence,
 * function code and CRC. OnBytes takes the raw stream from StreamClient, keeps a partial frame in
 * pending_ across calls and adds each whole frame to frames_, which frames, WaitFrames and stray
 * read under mu_.
 */
#include "sim/pgmdev.h"

#include "sim/active.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zvsim {
namespace pgm {

namespace {
// Little-endian, low byte first, like every multi-byte field these helpers write.
void Put16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
// A text is one length byte followed by its characters, with no terminator; "a" becomes the two
// bytes 1, 'a'.
void PutText(Bytes& b, const std::string& s) {
  b.push_back(uint8_t(s.size()));
  b.insert(b.end(), s.begin(), s.end());
}
// Every item carries the same fixed time bytes, so its encoding can be compared byte for byte;
// TagValue takes only the first five and supplies its own last byte.
const uint8_t kTime[6] = {126, 12, 12, 1, 2, 3};
}  // namespace

// Reflected CRC-16 with polynomial 0xA001 and seed 0xFFFF, taken over every byte before the two
// CRC bytes.
uint16_t Crc(const uint8_t* p, size_t n) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
  }
  return crc;
}

Bytes Frame(uint16_t seq, uint16_t fc, const Bytes& data) {
  Bytes f = {'D', 'A', 'C', '?', 0x00, 0x02};
  // The length field counts the frame minus its first 8 bytes: 12 header bytes, the data and 2 CRC
  // bytes, less 8. So 10 data bytes give a length of 16 for a 24-byte frame.
  Put16(f, uint16_t(12 + data.size() + 2 - 8));
  Put16(f, seq);
  Put16(f, fc);
  Append(f, data);
  Put16(f, Crc(f.data(), f.size()));
  return f;
}

Bytes DeviceInfo(const Mac& mac, std::array<uint8_t, 4> ip, const std::string& name, uint32_t heartbeat) {
  Bytes d(mac.begin(), mac.end());
  d.insert(d.end(), ip.begin(), ip.end());
  PutText(d, name);
  for (int i = 0; i < 4; ++i) d.push_back(uint8_t(heartbeat >> (8 * i)));
  return d;
}

// The count is written as given and apart from the items, so a test can announce a count that
// differs from the items it sends.
Bytes Items(uint16_t count, const std::vector<Bytes>& items) {
  Bytes d;
  Put16(d, count);
  for (const Bytes& i : items) Append(d, i);
  return d;
}

Bytes Value(uint16_t type, const Bytes& value) {
  Bytes v;
  // Only type 6 gets a length byte before its bytes; every other type is sent as the raw bytes
  // given, whatever their size.
  if (type == 6) v.push_back(uint8_t(value.size()));
  Append(v, value);
  return v;
}

Bytes TagDef(const std::string& name, uint16_t type, const Bytes& value, uint8_t state, uint16_t word) {
  Bytes i;
  PutText(i, name);
  PutText(i, "a");
  Put16(i, type);
  Append(i, Value(type, value));
  PutText(i, "b");
  i.insert(i.end(), kTime, kTime + 6);
  i.push_back(state);
  Put16(i, word);
  return i;
}

Bytes TagValue(const std::string& name, uint16_t type, const Bytes& value, uint8_t sec) {
  Bytes i;
  PutText(i, name);
  Put16(i, type);
  Append(i, Value(type, value));
  // Only five of the fixed time bytes go in; sec supplies the sixth, so value items can differ in
  // time.
  i.insert(i.end(), kTime, kTime + 5);
  i.push_back(sec);
  return i;
}

Bytes TagName(const std::string& name) {
  Bytes i;
  PutText(i, name);
  return i;
}

Bytes Ack(const std::vector<Bytes>& items) {
  // Two zero bytes come first, then the item count, taken from items.size().
  Bytes d = {0, 0};
  Put16(d, uint16_t(items.size()));
  for (const Bytes& i : items) Append(d, i);
  return d;
}

}  // namespace pgm

void PgmDevice::OnBytes(const uint8_t* data, size_t n) {
  // Stream reads can split or join frames, so bytes gather in pending_ until the length at bytes
  // 6-7 shows that a whole frame is there.
  pending_.insert(pending_.end(), data, data + n);
  while (pending_.size() >= 8) {
    // Size is the length field plus 8; a length of 6 gives a 14-byte frame, the smallest one
    // taken.
    const size_t size = size_t(pgm::Get16(&pending_[6])) + 8;
    // A length under 6 stops parsing and leaves the bytes in place, and stray() then reports them.
    if (pending_.size() < size || size < 14) break;
    pgm::HostFrame f;
    f.raw.assign(pending_.begin(), pending_.begin() + long(size));
    // Host frames carry a status word at 10 and the function code at 12, two bytes further on than
    // in the frames Frame builds.
    f.seq = pgm::Get16(&f.raw[8]);
    f.status = pgm::Get16(&f.raw[10]);
    // A bad CRC is only recorded in crcOk; the frame is kept, so tests see the host's frames as
    // they came.
    f.crcOk = pgm::Crc(f.raw.data(), size - 2) == pgm::Get16(&f.raw[size - 2]);
    f.fc = pgm::Get16(&f.raw[12]);
    // Codes 10001 to 10004 are item replies: a count at 14, then result bytes up to the CRC. 18 is
    // the smallest size with room for the count before the CRC, so the results may be empty.
    if (size >= 18 && f.fc >= 10001 && f.fc <= 10004) {
      f.count = pgm::Get16(&f.raw[14]);
      f.results.assign(f.raw.begin() + 16, f.raw.end() - 2);
    }
    frames_.push_back(std::move(f));
    pending_.erase(pending_.begin(), pending_.begin() + long(size));
  }
}

std::vector<pgm::HostFrame> PgmDevice::frames() const {
  std::lock_guard<std::mutex> lock(mu_);
  return frames_;
}

bool PgmDevice::WaitFrames(size_t n, int ms) const {
  std::unique_lock<std::mutex> lock(mu_);
  // True once n frames are held within ms; false on timeout.
  return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return frames_.size() >= n; });
}

bool PgmDevice::stray() const {
  std::lock_guard<std::mutex> lock(mu_);
  return !pending_.empty();
}

}  // namespace zvsim
