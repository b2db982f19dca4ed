/*
 * Builds the byte frames a simulated tag device sends and runs the TCP connection that carries
 * them. TagFrames writes the shared header and then a body for the kind, and Seal fills in the
 * length and check byte once the body is in place. Create sizes its body from the hardware id's
 * channel layout. TagDevice's reader thread splits the host's replies into 7-byte units, counting
 * acks or marking them stray. When a beat is set, it resends a frame whenever the connection stays
 * idle for the beat period.
 */
#include "sim/tagdev.h"

#include "sim/active.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zvsim {

namespace {

const char kAck[] = "trevlan";
// Only the seven letters of kAck are compared; its terminating null is not.
constexpr size_t kAckSize = 7;
// The channel count whose create body has two leading and two trailing words instead of one.
constexpr int kWide = 61;

struct LayoutRow {
  int channels;
  std::vector<uint16_t> ids;
};
// Channel count by hardware id, as the devices lay out their create frames.
const std::vector<LayoutRow>& Layouts() {
  static const std::vector<LayoutRow> rows = {
      {10, {0x153, 0x3375, 0x3378}},
      {12, {0x152, 0x220, 0x221, 0x222, 0x223, 0x224, 0x225, 0x3387}},
      {16, {0x155, 0x3345}},
      {20, {0x150, 0x156, 0x3385, 0x3388, 0x3343}},
      {24, {0x151, 0x3383}},
      {32, {0x59, 0x5a, 0x154, 0x340, 0x341, 0x3373}},
      {61, {0x342, 0x343}},
  };
  return rows;
}

void Put16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

TagFrames::TagFrames(uint16_t id, const Mac& mac, std::array<uint8_t, 4> ip) : id_(id), mac_(mac), ip_(ip) {}

// An id found in no row gives 0, so Create then emits only one leading and one trailing word.
int TagFrames::Channels(uint16_t id) {
  for (const LayoutRow& r : Layouts())
    if (std::find(r.ids.begin(), r.ids.end(), id) != r.ids.end()) return r.channels;
  return 0;
}

void TagFrames::Seal(Bytes& frame) {
  // The length counts everything after the 8-byte prefix, check byte included; a 40-byte frame
  // gets 32.
  const uint16_t len = uint16_t(frame.size() - 8);
  frame[6] = uint8_t(len);
  frame[7] = uint8_t(len >> 8);
  uint8_t sum = 0;
  // Every byte but the last is summed mod 256, and the check byte is its negation; a sum of 0x37
  // gives 0xC9, so the whole frame sums to 0.
  for (size_t i = 0; i + 1 < frame.size(); ++i) sum = uint8_t(sum + frame[i]);
  frame.back() = uint8_t(0 - sum);
}

Bytes TagFrames::Frame(uint8_t kind, uint16_t heartbeat, const Bytes& body) const {
  // The two zero bytes reserve the length field that Seal writes.
  Bytes f = {'D', 'A', 'C', '?', 0x02, 0x01, 0, 0};
  Put16(f, id_);
  f.insert(f.end(), ip_.begin(), ip_.end());
  f.insert(f.end(), mac_.begin(), mac_.end());
  f.push_back(kind);
  Put16(f, heartbeat);
  Put16(f, year);
  f.insert(f.end(), {month, day, hour, minute, second});
  Put16(f, ms);
  f.insert(f.end(), body.begin(), body.end());
  // Placeholder for the check byte, overwritten by Seal.
  f.push_back(0);
  Seal(f);
  return f;
}

Bytes TagFrames::Create(uint16_t heartbeat, const std::vector<uint8_t>& types, const std::vector<uint32_t>& values,
                        const std::vector<uint32_t>& leading, const std::vector<uint32_t>& trailing) const {
  const int n = Channels(id_);
  // For a 61-channel id the body is 61 type bytes, 2 leading words, 61 values and 2 trailing
  // words: 61 + 8 + 244 + 8 = 321 bytes.
  const size_t words = n == kWide ? 2 : 1;
  Bytes body;
  for (int c = 0; c < n; ++c) body.push_back(size_t(c) < types.size() ? types[c] : 0);
  for (size_t w = 0; w < words; ++w) Put32(body, w < leading.size() ? leading[w] : 0);
  for (int c = 0; c < n; ++c) Put32(body, size_t(c) < values.size() ? values[c] : 0);
  for (size_t w = 0; w < words; ++w) Put32(body, w < trailing.size() ? trailing[w] : 0);
  return Frame(3, heartbeat, body);
}

Bytes TagFrames::Update(uint16_t heartbeat, std::vector<std::pair<int, uint32_t>> changes, uint64_t states,
                        int count) const {
  // Sorting by channel puts the values in rising channel order after the mask, whatever order they
  // were given in.
  std::sort(changes.begin(), changes.end());
  // After the leading 0 comes the count byte: the number of changes, unless count overrides it to
  // disagree with the mask.
  Bytes body = {0, uint8_t(count >= 0 ? count : int(changes.size()))};
  uint8_t mask[6] = {};
  // Channel c sets bit c%8 of mask byte c/8; channel 10 sets bit 2 of byte 1.
  for (const auto& [ch, v] : changes) mask[ch / 8] = uint8_t(mask[ch / 8] | 1 << (ch % 8));
  body.insert(body.end(), mask, mask + 6);
  // Only the low 48 bits of states are sent, low byte first.
  for (int l = 0; l < 6; ++l) body.push_back(uint8_t(states >> (8 * l)));
  for (const auto& [ch, v] : changes) Put32(body, v);
  return Frame(4, heartbeat, body);
}

Bytes TagFrames::Heartbeat() const { return Frame(2, 0, {}); }

TagDevice::TagDevice(std::string addr) : addr_(std::move(addr)) {
  if (pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
}

TagDevice::~TagDevice() {
  Disconnect();
  for (int fd : wake_)
    if (fd >= 0) close(fd);
}

bool TagDevice::Connect(const std::string& host, uint16_t port, std::string* err) {
  fd_ = ConnectFrom(addr_, host, port, err);
  if (fd_ < 0) return false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

bool TagDevice::Send(const Bytes& bytes) {
  if (fd_ < 0) return false;
  return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

void TagDevice::Run() {
  uint8_t buf[256];
  for (;;) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // With no beat period, poll waits without limit. Otherwise, beat_ms_ passing with no data
    // sends the beat frame, so beats follow idle time rather than a fixed clock.
    const int r = poll(p, wake_[0] >= 0 ? 2 : 1, beat_ms_ > 0 ? beat_ms_ : -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (p[1].revents & POLLIN)) return;
    if (r == 0) {
      (void)!send(fd_, beat_.data(), beat_.size(), MSG_NOSIGNAL);
      continue;
    }
    const ssize_t got = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    std::lock_guard<std::mutex> lock(mu_);
    if (got <= 0) {
      eof_ = true;
      cv_.notify_all();
      return;
    }
    pending_.insert(pending_.end(), buf, buf + got);
    // Bytes are taken in 7-byte steps from the start of the stream, so an answer split across
    // reads still matches. Each unit that is not kAck sets stray_, and fewer than 7 leftover bytes
    // wait in pending_.
    while (pending_.size() >= kAckSize) {
      if (std::memcmp(pending_.data(), kAck, kAckSize) == 0) ++acks_;
      else stray_ = true;
      pending_.erase(pending_.begin(), pending_.begin() + kAckSize);
    }
    cv_.notify_all();
  }
}

int TagDevice::acks() const {
  std::lock_guard<std::mutex> lock(mu_);
  return acks_;
}

bool TagDevice::WaitAcks(int n, int ms) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return acks_ >= n; });
}

bool TagDevice::WaitEof(int ms) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return eof_; });
}

bool TagDevice::eof() const {
  std::lock_guard<std::mutex> lock(mu_);
  return eof_;
}

bool TagDevice::stray() const {
  std::lock_guard<std::mutex> lock(mu_);
  // Leftover bytes shorter than one answer also count as stray.
  return stray_ || !pending_.empty();
}

void TagDevice::Disconnect() {
  // The pipe write wakes Run's poll. The join must finish before fd_ is closed, because Run still
  // reads it.
  if (wake_[1] >= 0) (void)!write(wake_[1], "x", 1);
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

}  // namespace zvsim
