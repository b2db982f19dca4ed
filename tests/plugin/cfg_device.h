// A simulated K8K device that also holds a configuration: the transfer
// registers of configuration export and import, on top of the simulator's
// K8K kind (login, private codes). Wire addresses:
//   import: fc 106 @0x800B length (bytes swapped); fc 116 @0x800C blocks, or
//           fc 106 @0x800C one register; fc 106 @0x807F = 0 commits.
//   export: fc 103 @0x8080 length (swapped), starts an export; fc 103
//           @0x8081 next block; fc 106 @0x80F4 = 0 ends it.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "sim/internal.h"

namespace cfgsim {

struct Commit {
    size_t announced = 0;  // length written to 0x800B
    size_t received = 0;   // bytes that arrived in blocks (pads included)
    std::vector<uint8_t> content;  // the first `announced` bytes received
};

class CfgKind : public zvsim::DeviceKind {
public:
    CfgKind(std::shared_ptr<zvsim::DeviceKind> k8k, bool login) : k8k_(std::move(k8k)), login_(login) {}

    bool Handle(zvsim::DeviceLogic& dev, const zvsim::Request& q, zvsim::ConnState& st,
                zvsim::Outcome* out) override;

    void SetContent(std::vector<uint8_t> c);
    std::vector<Commit> commits() const;
    int export_ends() const;

private:
    std::shared_ptr<zvsim::DeviceKind> k8k_;
    bool login_;
    mutable std::mutex mu_;
    std::vector<uint8_t> content_;
    size_t cursor_ = 0;
    size_t announced_ = 0;
    std::vector<uint8_t> received_;
    std::vector<Commit> commits_;
    int export_ends_ = 0;
};

// Configures dev as a K8K module with login and installs the transfer kind.
std::shared_ptr<CfgKind> ConfigureCfgDevice(zvsim::TcpDevice& dev, const zvsim::K8kConfig& cfg);

}  // namespace cfgsim
