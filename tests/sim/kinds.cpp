// "kind" lines of description files: option parsing and dispatch.
#include "sim/internal.h"

#include <cstdlib>

namespace zvsim {

namespace {

// Accepts one whole number from 0 to 65535 in any form strtol's base 0 reads, so "0x1F" gives 31
// and "017" gives 15 (octal). An empty string, trailing characters such as "12a", and negative or
// too-large values fail and leave *out untouched.
bool ParseWord(const std::string& s, uint16_t* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 0);
  if (*end != '\0' || v < 0 || v > 0xFFFF) return false;
  *out = static_cast<uint16_t>(v);
  return true;
}

// Always returns false, so a caller can write ParseWord(...) || Bad(...) and pass the failure
// through; err may be null.
bool Bad(const char* key, const std::string& value, std::string* err) {
  if (err) *err = std::string("bad value for ") + key + ": " + value;
  return false;
}

}  // namespace

// An absent key counts as success and leaves *out alone, so the caller's default stays.
bool OptNumber(const KindOptions& o, const char* key, uint16_t* out, std::string* err) {
  auto it = o.find(key);
  if (it == o.end()) return true;
  return ParseWord(it->second, out) || Bad(key, it->second, err);
}

// Every comma-separated piece must parse, so "1,,2", a trailing comma or an empty value fail,
// while "3,0x10" gives {3, 16}. *out is cleared first, so on failure it keeps the pieces read so
// far.
bool OptList(const KindOptions& o, const char* key, std::vector<uint16_t>* out, std::string* err) {
  auto it = o.find(key);
  if (it == o.end()) return true;
  out->clear();
  const std::string& s = it->second;
  size_t pos = 0;
  // Using <= rather than < also reads the piece after the last comma; pos becomes size + 1 only
  // after that piece.
  while (pos <= s.size()) {
    size_t comma = s.find(',', pos);
    if (comma == std::string::npos) comma = s.size();
    uint16_t v;
    if (!ParseWord(s.substr(pos, comma - pos), &v)) return Bad(key, s, err);
    out->push_back(v);
    pos = comma + 1;
  }
  return true;
}

// A present key must hold exactly two words: "1,2" sets {1, 2}, and "1" or "1,2,3" fail. The key
// is checked after OptList because an absent key also leaves v empty.
bool OptPair(const KindOptions& o, const char* key, uint16_t out[2], std::string* err) {
  std::vector<uint16_t> v;
  if (!OptList(o, key, &v, err)) return false;
  if (!o.count(key)) return true;
  if (v.size() != 2) return Bad(key, o.at(key), err);
  out[0] = v[0];
  out[1] = v[1];
  return true;
}

bool OptBool(const KindOptions& o, const char* key, bool* out, std::string* err) {
  auto it = o.find(key);
  if (it == o.end()) return true;
  // Only the exact strings "on" and "off" are accepted; "ON" or "1" fail.
  if (it->second != "on" && it->second != "off") return Bad(key, it->second, err);
  *out = it->second == "on";
  return true;
}

// Reports the first key, in o's iteration order, that is missing from known.
bool OptKnown(const KindOptions& o, std::initializer_list<const char*> known, std::string* err) {
  for (const auto& kv : o) {
    bool ok = false;
    for (const char* k : known) ok = ok || kv.first == k;
    if (!ok) {
      if (err) *err = "unknown option " + kv.first;
      return false;
    }
  }
  return true;
}

namespace {
// Parses into a default-constructed Cfg and calls configure only when parsing succeeds, so bad
// options leave the device unchanged.
template <typename Cfg>
bool Apply(TcpDevice& dev, const KindOptions& o, std::string* err,
           bool (*parse)(const KindOptions&, Cfg*, std::string*), void (TcpDevice::*configure)(const Cfg&)) {
  Cfg cfg;
  if (!parse(o, &cfg, err)) return false;
  (dev.*configure)(cfg);
  return true;
}
}  // namespace

bool ConfigureKind(TcpDevice& dev, const std::string& name, const KindOptions& opts, std::string* err) {
  if (name == "k8k") return Apply(dev, opts, err, ParseK8kOptions, &TcpDevice::ConfigureK8k);
  if (name == "3k") return Apply(dev, opts, err, Parse3kOptions, &TcpDevice::Configure3k);
  if (name == "7k") return Apply(dev, opts, err, Parse7kOptions, &TcpDevice::Configure7k);
  if (name == "73k") return Apply(dev, opts, err, Parse73kOptions, &TcpDevice::Configure73k);
  if (name == "v0k") {
    // Giving the pointer its type fixes which ConfigureV0k is taken, so Apply deduces Cfg as
    // V0kConfig.
    void (TcpDevice::*configure)(const V0kConfig&) = &TcpDevice::ConfigureV0k;
    return Apply(dev, opts, err, ParseV0kOptions, configure);
  }
  if (err) *err = "unknown kind " + name;
  return false;
}

}  // namespace zvsim
