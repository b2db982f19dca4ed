// A set of simulated devices read from a description file (see README.md).
#pragma once

#include "sim/sim.h"

#include <istream>

namespace zvsim {

class Site {
 public:
  struct Entry {
    std::string name;
    std::unique_ptr<TcpDevice> device;
    bool listens = true;  // false for relay targets
  };

  Site() = default;
  ~Site();
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;

  // Reads a description; false with "line N: ..." in *err on a bad line.
  bool Load(std::istream& in, std::string* err);
  bool LoadFile(const std::string& path, std::string* err);
  // Starts every listening device, in file order.
  bool Start(std::string* err);
  void Stop();

  std::vector<Entry>& entries() { return entries_; }
  TcpDevice* Find(const std::string& name);

 private:
  std::vector<Entry> entries_;
};

}  // namespace zvsim
