// A TCP client of the simulator that plays a device connecting to the
// host: it connects from its own 127.0.0.N, sends bytes in one write each,
// and a reader thread hands what arrives to the device kind (OnBytes) until
// the host closes or the client disconnects.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zvsim {

class StreamClient {
 public:
  // addr: the device's own "127.0.0.N".
  explicit StreamClient(std::string addr);
  virtual ~StreamClient();
  StreamClient(const StreamClient&) = delete;
  StreamClient& operator=(const StreamClient&) = delete;

  // rcvbuf > 0 sets a small receive buffer before connecting.
  bool Connect(const std::string& host, uint16_t port, std::string* err = nullptr, int rcvbuf = 0);
  // One write of the bytes; false when it fails.
  bool Send(const std::vector<uint8_t>& bytes);
  // Leaves the socket unread from now on (the host's sends back up).
  void StopReading();
  // True once the host has closed the connection (within ms).
  bool WaitEof(int ms) const;
  bool eof() const;
  // Ends the reader and closes the socket. A device kind calls it in its
  // own destructor, before its members go.
  void Disconnect();

 protected:
  // Bytes received, with mu_ held; waiters are notified afterwards.
  virtual void OnBytes(const uint8_t* data, size_t n) = 0;
  // Longest wait for data before OnIdle (-1: none).
  virtual int IdleMs() const { return -1; }
  virtual void OnIdle() {}

  int fd_ = -1;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;

 private:
  void Run();

  std::string addr_;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  bool eof_ = false;
  bool paused_ = false;
};

}  // namespace zvsim
