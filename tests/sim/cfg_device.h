// A simulated K8K device that also holds a configuration: the transfer
// registers of configuration export and import, on top of the simulator's
// K8K kind (login, private codes). Wire addresses:
//   import: fc 106 @0x800B length (bytes swapped); fc 116 @0x800C blocks, or
//           fc 106 @0x800C one register; fc 106 @0x807F = 0 commits.
//   export: fc 103 @0x8080 length (swapped), starts an export; fc 103
//           @0x8081 next block; fc 106 @0x80F4 = 0 ends it.
//   restart: fc 108, sub-function 1, data 0xFF00 (echoed by the K8K kind);
//           with a DownWindow the device then goes down for a while.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/internal.h"

namespace zvsim {

class UdpResponder;

struct Commit {
    size_t announced = 0;  // length written to 0x800B
    size_t received = 0;   // bytes that arrived in blocks (pads included)
    std::vector<uint8_t> content;  // the first `announced` bytes received
};

class CfgKind : public DeviceKind {
public:
    CfgKind(std::shared_ptr<DeviceKind> k8k, bool login) : k8k_(std::move(k8k)), login_(login) {}

    bool Handle(DeviceLogic& dev, const Request& q, ConnState& st, Outcome* out) override;

    void SetContent(std::vector<uint8_t> c);
    std::vector<uint8_t> content() const;
    std::vector<Commit> commits() const;
    int export_ends() const;
    // A committed import becomes the content that the next export hands out.
    void set_keep_imports(bool on);
    // Called (from the connection's thread, before the echo goes out, under
    // the kind's lock: it must not call back into the kind) for every
    // accepted restart request. on_restart(nullptr) returns once no hook runs.
    void on_restart(std::function<void()> hook);

private:
    std::shared_ptr<DeviceKind> k8k_;
    bool login_;
    mutable std::mutex mu_;
    std::vector<uint8_t> content_;
    size_t cursor_ = 0;
    size_t announced_ = 0;
    std::vector<uint8_t> received_;
    std::vector<Commit> commits_;
    int export_ends_ = 0;
    bool keep_imports_ = false;
    std::function<void()> restart_hook_;
};

// Configures dev as a K8K module (with or without login, as cfg says) and
// installs the transfer kind.
std::shared_ptr<CfgKind> ConfigureCfgDevice(TcpDevice& dev, const K8kConfig& cfg);
// Installs the transfer kind over the kind dev has now (a K8K kind).
std::shared_ptr<CfgKind> WrapCfgKind(TcpDevice& dev, bool login);

// What a device does after a restart request: once the requesting
// connection has closed (or a second has passed), it drops every
// connection and stays down for `down_ms` (TCP refused, UDP silent), then
// listens again. Restarts are counted.
class DownWindow {
public:
    DownWindow(TcpDevice& tcp, UdpResponder* udp, int down_ms);
    ~DownWindow();
    DownWindow(const DownWindow&) = delete;
    DownWindow& operator=(const DownWindow&) = delete;

    // Hook this into CfgKind::on_restart.
    void Trigger();
    // Ends the thread; the device is left as it is (up or down).
    void Stop();
    int restarts() const;
    // Waits until the device has gone down for its n-th restart.
    bool WaitDown(int n, int timeout_ms) const;
    // Waits until n restarts have happened and the device is up again.
    bool WaitUp(int n, int timeout_ms) const;

private:
    void Run();

    TcpDevice& tcp_;
    UdpResponder* udp_;
    int down_ms_;
    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    int requested_ = 0;   // restarts asked for
    int gone_ = 0;        // restarts for which the device went down
    int done_ = 0;        // restarts after which the device is up again
    int closed_before_ = 0;  // connections closed when the first pending restart came
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace zvsim
