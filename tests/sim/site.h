// A set of simulated devices read from a description file (see README.md).
#pragma once

#include "sim/active.h"
#include "sim/pgmdev.h"
#include "sim/tagdev.h"
#include "sim/cfg_device.h"
#include "sim/http_device.h"
#include "sim/push.h"
#include "sim/rtu_controller.h"
#include "sim/sim.h"
#include "sim/udp_responder.h"

#include <istream>
#include <map>

namespace zvsim {

class Site {
 public:
  struct Entry {
    std::string name;
    std::unique_ptr<TcpDevice> device;
    bool listens = true;  // false for relay targets
    // The datagrams that answer a search probe, per port ("search" lines).
    std::map<uint16_t, std::vector<Bytes>> search;
    std::unique_ptr<UdpResponder> udp;     // made by Start() when searched
    std::unique_ptr<HttpDevice> http;      // "http" line
    bool k8k = false, k8k_login = false;   // "kind k8k" seen
    std::shared_ptr<CfgKind> cfg;          // "config" line
    int down_ms = -1;                      // "restart-down" line
    std::unique_ptr<DownWindow> down;      // made by Start()
    std::unique_ptr<RtuController> rtu;    // "rtu" line
    bool is7085 = false;                   // "rtu ... device=7085"
    Rtu7085Device rtu7085;
    // "kind active": the device connects to host:port instead of listening.
    std::unique_ptr<ActiveDevice> active;
    std::string active_host;
    uint16_t active_port = 0;
    // Its tag side ("tag=PORT"): connects to host:PORT once acked and
    // sends a create.
    std::unique_ptr<TagDevice> tag;
    uint16_t tag_port = 0;
    Bytes tag_create;
    // "kind pgm": the device connects to host:port as a PGM device and
    // sends its device information.
    std::unique_ptr<PgmDevice> pgm;
    std::string pgm_host;
    uint16_t pgm_port = 0;
    Bytes pgm_info;
  };

  Site() = default;
  ~Site();
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;

  // Reads a description; false with "line N: ..." in *err on a bad line.
  // Relative "config" paths are taken from base_dir ("" = current one).
  bool Load(std::istream& in, std::string* err, const std::string& base_dir = "");
  bool LoadFile(const std::string& path, std::string* err);
  // Starts every listening device, in file order, with its search
  // responder and web pages.
  bool Start(std::string* err);
  void Stop();

  std::vector<Entry>& entries() { return entries_; }
  // Relay-host directory services ("directory" lines), in file order.
  std::vector<std::unique_ptr<RelayDirectory>>& directories() { return directories_; }
  TcpDevice* Find(const std::string& name);

 private:
  std::vector<Entry> entries_;
  std::vector<std::unique_ptr<RelayDirectory>> directories_;
};

}  // namespace zvsim
