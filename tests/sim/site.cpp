// Description files: devices, their banks, kinds, relay targets and faults.
#include "sim/site.h"

#include "sim/internal.h"

#include <fstream>
#include <sstream>

namespace zvsim {

namespace {

bool Number(const std::string& s, long max, long* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 0);
  if (*end != '\0' || v < 0 || v > max) return false;
  *out = v;
  return true;
}

const std::map<std::string, Rule::Kind>& FaultNames() {
  static const std::map<std::string, Rule::Kind> names = {
      {"silence", Rule::kSilence},       {"delay", Rule::kDelay},
      {"late", Rule::kLate},             {"foreign-tid", Rule::kForeignTid},
      {"foreign-tid-stream", Rule::kForeignTidStream},
      {"split", Rule::kSplit},           {"short", Rule::kShort},
      {"wrong-unit", Rule::kWrongUnit},  {"wrong-byte3", Rule::kWrongByte3},
      {"wrong-length", Rule::kWrongLength}, {"wrong-fc", Rule::kWrongFc},
      {"exception", Rule::kException},   {"echo-start-high", Rule::kEchoStartHigh},
      {"fewer-values", Rule::kFewerValues}, {"more-values", Rule::kMoreValues},
      {"close-after", Rule::kCloseAfter},
  };
  return names;
}

}  // namespace

Site::~Site() { Stop(); }

TcpDevice* Site::Find(const std::string& name) {
  for (auto& e : entries_)
    if (e.name == name) return e.device.get();
  return nullptr;
}

bool Site::LoadFile(const std::string& path, std::string* err) {
  std::ifstream in(path);
  if (!in) {
    if (err) *err = "cannot open " + path;
    return false;
  }
  return Load(in, err);
}

bool Site::Load(std::istream& in, std::string* err) {
  std::string line;
  int lineno = 0;
  TcpDevice* dev = nullptr;
  uint8_t unit = 1;
  std::vector<std::pair<TcpDevice*, std::pair<Mac, std::string>>> relays;
  auto fail = [&](const std::string& what) {
    if (err) *err = "line " + std::to_string(lineno) + ": " + what;
    return false;
  };
  while (std::getline(in, line)) {
    ++lineno;
    auto hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream ls(line);
    std::vector<std::string> w;
    for (std::string t; ls >> t;) w.push_back(t);
    if (w.empty()) continue;
    const std::string& key = w[0];
    long v = 0;
    if (key == "device" || key == "target") {
      Entry e;
      if (key == "device") {
        if (w.size() < 3 || w.size() > 4 || !Number(w[2], 65535, &v)) return fail("device <addr> <port> [name]");
        if (w[1].rfind("127.", 0) != 0) return fail("devices bind loopback addresses only");
        e.device = std::make_unique<TcpDevice>(w[1], static_cast<uint16_t>(v));
        e.name = w.size() == 4 ? w[3] : w[1];
      } else {
        if (w.size() != 2) return fail("target <name>");
        e.device = std::make_unique<TcpDevice>();
        e.name = w[1];
        e.listens = false;
      }
      if (Find(e.name)) return fail("duplicate name " + e.name);
      dev = e.device.get();
      unit = 1;
      entries_.push_back(std::move(e));
      continue;
    }
    if (!dev) return fail("'" + key + "' before the first device");
    if (key == "unit") {
      if (w.size() != 2 || !Number(w[1], 255, &v)) return fail("unit <0-255>");
      unit = static_cast<uint8_t>(v);
    } else if (key == "holding" || key == "input" || key == "coil" || key == "discrete") {
      long a = 0;
      if (w.size() < 3 || !Number(w[1], 65535, &a)) return fail(key + " <address> <value>...");
      for (size_t i = 2; i < w.size(); ++i) {
        long max = (key == "coil" || key == "discrete") ? 1 : 65535;
        if (!Number(w[i], max, &v) || a + static_cast<long>(i - 2) > 65535) return fail("bad value " + w[i]);
        uint16_t at = static_cast<uint16_t>(a + static_cast<long>(i - 2));
        Banks& b = dev->banks(unit);
        if (key == "holding") b.set_holding(at, static_cast<uint16_t>(v));
        else if (key == "input") b.set_input(at, static_cast<uint16_t>(v));
        else if (key == "coil") b.set_coil(at, v != 0);
        else b.set_discrete(at, v != 0);
      }
    } else if (key == "k8k-codes" || key == "zero-quantity" || key == "close-on-accept") {
      if (w.size() != 2 || (w[1] != "on" && w[1] != "off")) return fail(key + " on|off");
      bool on = w[1] == "on";
      if (key == "k8k-codes") dev->set_k8k_codes(on);
      else if (key == "zero-quantity") dev->set_zero_quantity_ok(on);
      else dev->set_close_on_accept(on);
    } else if (key == "mac") {
      Mac m;
      if (w.size() != 2 || !ParseMac(w[1], &m)) return fail("mac <xx:xx:xx:xx:xx:xx>");
      dev->set_mac(m);
    } else if (key == "relay") {
      Mac m;
      if (w.size() != 3 || !ParseMac(w[1], &m)) return fail("relay <mac> <target name>");
      relays.push_back({dev, {m, w[2]}});
    } else if (key == "fault") {
      if (w.size() < 2 || !FaultNames().count(w[1])) return fail("unknown fault");
      Rule r = Rule::Make(FaultNames().at(w[1]));
      for (size_t i = 2; i < w.size(); ++i) {
        auto eq = w[i].find('=');
        std::string k = w[i].substr(0, eq);
        long x = 0;
        if (eq == std::string::npos || !Number(w[i].substr(eq + 1), 65535, &x)) return fail("bad " + w[i]);
        int xi = static_cast<int>(x);
        if (k == "nth") r.nth = xi;
        else if (k == "fc") r.fc = xi;
        else if (k == "address") r.address = xi;
        else if (k == "unit") r.unit = xi;
        else if (k == "times") r.times = xi;
        else if (k == "ms") r.ms = xi;
        else if (k == "param") r.param = xi;
        else return fail("unknown fault field " + k);
      }
      dev->AddFault(r);
    } else if (key == "kind") {
      if (w.size() < 2) return fail("kind <name> [key=value]...");
      std::map<std::string, std::string> opts;
      for (size_t i = 2; i < w.size(); ++i) {
        auto eq = w[i].find('=');
        if (eq == std::string::npos) return fail("bad " + w[i]);
        opts[w[i].substr(0, eq)] = w[i].substr(eq + 1);
      }
      std::string why;
      if (!ConfigureKind(*dev, w[1], opts, &why)) return fail(why);
    } else {
      return fail("unknown keyword " + key);
    }
  }
  for (auto& r : relays) {
    TcpDevice* backend = Find(r.second.second);
    if (!backend) {
      if (err) *err = "relay target " + r.second.second + " not defined";
      return false;
    }
    r.first->AddRelayTarget(r.second.first, backend);
  }
  return true;
}

bool Site::Start(std::string* err) {
  for (auto& e : entries_) {
    if (!e.listens) continue;
    if (!e.device->Start(err)) return false;
  }
  return true;
}

void Site::Stop() {
  // Relay hosts first: they point at targets.
  for (auto& e : entries_) e.device->Stop();
}

}  // namespace zvsim
