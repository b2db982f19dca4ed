// Description files: devices, their banks, kinds, relay targets and faults.
#include "sim/site.h"

#include "sim/http_conf.h"
#include "sim/internal.h"
#include "zvio_settings.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace zvsim {

namespace {

// Parses with base 0, so "0x10" reads as 16 and "010" as 8. It fails on an empty string, on
// trailing characters ("12a"), on a negative value and on anything above max. On failure *out
// keeps its old value.
bool Number(const std::string& s, long max, long* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 0);
  if (*end != '\0' || v < 0 || v > max) return false;
  *out = v;
  return true;
}

// The map is built once, on the first call, and maps each fault word of a "fault" line to its rule
// kind.
const std::map<std::string, Rule::Kind>& FaultNames() {
  static const std::map<std::string, Rule::Kind> names = {
      {"silence", Rule::kSilence},       {"delay", Rule::kDelay},
      {"late", Rule::kLate},             {"foreign-tid", Rule::kForeignTid},
      {"foreign-tid-stream", Rule::kForeignTidStream},
      {"split", Rule::kSplit},           {"short", Rule::kShort},
      {"short-then-lost", Rule::kShortThenLost},
      {"wrong-unit", Rule::kWrongUnit},  {"wrong-byte3", Rule::kWrongByte3},
      {"wrong-length", Rule::kWrongLength}, {"wrong-fc", Rule::kWrongFc},
      {"exception", Rule::kException},   {"echo-start-high", Rule::kEchoStartHigh},
      {"fewer-values", Rule::kFewerValues}, {"more-values", Rule::kMoreValues},
      {"close-after", Rule::kCloseAfter},
      {"padding-bits", Rule::kPaddingBits},
  };
  return names;
}

// "@factory" stands for the build's factory password, so that a description
// never holds it.
std::string Password(const std::string& v) { return v == "@factory" ? std::string(ZVIO_FACTORY_PASSWORD) : v; }

// Empty fields between separators are kept, but a trailing separator adds no empty last field:
// "a,,b," gives {"a", "", "b"}. An empty string gives an empty vector.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  std::istringstream in(s);
  while (std::getline(in, cur, sep)) out.push_back(cur);
  return out;
}

// One "search <port> key=value..." line: the record that answers a probe.
bool SearchRecord(const std::vector<std::string>& w, const std::string& addr, uint16_t* port, Bytes* rec,
                  std::string* why) {
  // The port must parse as a number and also be one of the three probe ports. Any other value
  // fails with the usage text.
  long p = 0;
  if (w.size() < 2 || !Number(w[1], 65535, &p) || (p != 4800 && p != 4801 && p != 8000)) {
    *why = "search 4800|4801|8000 [key=value]...";
    return false;
  }
  // If a key repeats, the later value overwrites the earlier one.
  std::map<std::string, std::string> kv;
  for (size_t i = 2; i < w.size(); ++i) {
    auto eq = w[i].find('=');
    if (eq == std::string::npos) {
      *why = "bad " + w[i];
      return false;
    }
    kv[w[i].substr(0, eq)] = w[i].substr(eq + 1);
  }
  // When the key is absent, *out is left alone, so the caller's default stands. Only a present but
  // unparsable value fails.
  auto num = [&](const char* key, long max, long* out) {
    if (!kv.count(key)) return true;
    if (Number(kv[key], max, out)) return true;
    *why = std::string("bad ") + key + "=" + kv[key];
    return false;
  };
  // Each part is parsed into out[0..n-1] in order. Listing more than n addresses fails after the
  // first n have been parsed.
  auto macs = [&](Mac* out, size_t n) {
    if (!kv.count("mac")) return true;
    auto parts = Split(kv["mac"], ',');
    for (size_t i = 0; i < parts.size() && i < n; ++i)
      if (!ParseMac(parts[i], &out[i])) {
        *why = "bad mac " + parts[i];
        return false;
      }
    // The comma expression stores the message and then yields false.
    return parts.size() <= n || (*why = "too many macs", false);
  };
  auto ips = [&](std::string* out, size_t n) {
    if (!kv.count("ip")) return true;
    auto parts = Split(kv["ip"], ',');
    // Addresses are copied as text without any check, replacing the defaults slot by slot.
    for (size_t i = 0; i < parts.size() && i < n; ++i) out[i] = parts[i];
    return parts.size() <= n || (*why = "too many addresses", false);
  };
  // Fails on the first key that is not in the allowed list for this port.
  auto known = [&](std::initializer_list<const char*> keys) {
    for (auto& k : kv)
      if (std::find_if(keys.begin(), keys.end(), [&](const char* x) { return k.first == x; }) == keys.end()) {
        *why = "unknown search field " + k.first;
        return false;
      }
    return true;
  };
  // An id of -1 means "not given", so the record keeps its own id. v is reset by &(v = 0) before
  // each optional number, so an absent key yields 0.
  long id = -1, v = 0;
  *port = static_cast<uint16_t>(p);
  if (p == 4800) {
    Rec116 r;
    // The record answers with the device's own address unless ip= overrides it.
    r.ip = addr;
    if (!known({"id", "name", "mac", "ip", "firmware", "flags"}) || !num("id", 65535, &id) || !macs(&r.mac, 1) ||
        !ips(&r.ip, 1))
      return false;
    if (id >= 0) r.id = static_cast<uint16_t>(id);
    if (!num("firmware", 65535, &(v = 0))) return false;
    r.firmware = static_cast<uint16_t>(v);
    if (!num("flags", 255, &(v = 0))) return false;
    r.flags = static_cast<uint8_t>(v);
    r.name = kv["name"];
    // The name is checked for length only after every numeric field has passed.
    if (r.name.size() > 60) {
      *why = "a server name has at most 60 characters";
      return false;
    }
    *rec = Record116(r);
  } else if (p == 4801) {
    Rec4801 r;
    // Only the first of the two addresses defaults to the device address. The second keeps
    // whatever Rec4801 starts with unless a second ip= part is given.
    r.ip[0] = addr;
    if (!known({"id", "mac", "ip", "last"}) || !num("id", 65535, &id) || !macs(r.mac, 2) || !ips(r.ip, 2))
      return false;
    if (id >= 0) r.id = static_cast<uint16_t>(id);
    if (!num("last", 255, &(v = 0))) return false;
    r.last = static_cast<uint8_t>(v);
    *rec = Record4801(r);
  } else {
    Rec8000 r;
    r.ip = addr;
    // A port 8000 record takes only mac= and ip=.
    if (!known({"mac", "ip"}) || !macs(&r.mac, 1) || !ips(&r.ip, 1)) return false;
    *rec = Record8000(r);
  }
  return true;
}

// The trailing slash is kept so that base_dir + name joins directly. "a/b.site" gives "a/", and
// "x.site" gives "", which is the current directory.
std::string Dir(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// Reads the whole file as raw bytes. It returns false only when the file cannot be opened.
bool ReadBytes(const std::string& path, Bytes* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

// Stops every service, so a Site that is dropped after a partial Start releases what did start.
Site::~Site() { Stop(); }

// A linear search over devices and relay targets alike. It returns the first entry with that name,
// or null.
TcpDevice* Site::Find(const std::string& name) {
  for (auto& e : entries_)
    if (e.name == name) return e.device.get();
  return nullptr;
}

// Hands Load the file's own directory, so relative "config" paths resolve beside the description
// file.
bool Site::LoadFile(const std::string& path, std::string* err) {
  std::ifstream in(path);
  if (!in) {
    if (err) *err = "cannot open " + path;
    return false;
  }
  return Load(in, err, Dir(path));
}

// Works line by line. dev, cur and unit carry the current device forward until the next "device"
// or "target" line, and every keyword after it applies to that entry.
bool Site::Load(std::istream& in, std::string* err, const std::string& base_dir) {
  std::string line;
  int lineno = 0;
  TcpDevice* dev = nullptr;
  // This is an index rather than a reference because later push_backs may reallocate entries_ and
  // leave a reference dangling.
  size_t cur = 0;  // index of the current device's entry
  uint8_t unit = 1;
  // Relays are collected here and resolved after the last line, so a relay may name a target
  // defined further down the file.
  std::vector<std::pair<TcpDevice*, std::pair<Mac, std::string>>> relays;
  auto fail = [&](const std::string& what) {
    if (err) *err = "line " + std::to_string(lineno) + ": " + what;
    return false;
  };
  while (std::getline(in, line)) {
    ++lineno;
    auto hash = line.find('#');
    // A '#' anywhere starts a comment, so no token can contain '#'.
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
        // The name defaults to the address.
        if (w.size() < 3 || w.size() > 4 || !Number(w[2], 65535, &v)) return fail("device <addr> <port> [name]");
        // rfind at position 0 is a prefix test, so only 127.x.x.x addresses pass.
        if (w[1].rfind("127.", 0) != 0) return fail("devices bind loopback addresses only");
        e.device = std::make_unique<TcpDevice>(w[1], static_cast<uint16_t>(v));
        e.name = w.size() == 4 ? w[3] : w[1];
      } else {
        if (w.size() != 2) return fail("target <name>");
        e.device = std::make_unique<TcpDevice>();
        e.name = w[1];
        // A target never listens and is reachable only through a relay host that points at it.
        e.listens = false;
      }
      // Checked before the push, against every earlier entry, whether device or target.
      if (Find(e.name)) return fail("duplicate name " + e.name);
      dev = e.device.get();
      cur = entries_.size();  // the entry pushed below
      // Each new device starts again at unit 1 for its register lines.
      unit = 1;
      entries_.push_back(std::move(e));
      continue;
    }
    // "directory" lines are handled before the device check, so they may appear anywhere, even
    // before the first device.
    if (key == "directory") {
      const char* usage = "directory <addr> [port=N] [count=N] [host=NAME]";
      if (w.size() < 2 || w[1].rfind("127.", 0) != 0) return fail(usage);
      // The port defaults to 9300. A count of -1 means not given, so set_count is not called.
      long port = 9300, count = -1;
      std::string host;
      for (size_t i = 2; i < w.size(); ++i) {
        const std::string& kv = w[i];
        // A "port=" or "count=" value that does not parse falls through to the usage failure.
        if (kv.rfind("port=", 0) == 0 && Number(kv.substr(5), 65535, &port)) continue;
        if (kv.rfind("count=", 0) == 0 && Number(kv.substr(6), 65535, &count)) continue;
        if (kv.rfind("host=", 0) == 0) {
          host = kv.substr(5);
          continue;
        }
        return fail(usage);
      }
      auto dir = std::make_unique<RelayDirectory>(w[1], static_cast<uint16_t>(port));
      if (count >= 0) dir->set_count(static_cast<uint16_t>(count));
      dir->set_host_name(host);
      directories_.push_back(std::move(dir));
      continue;
    }
    // Every keyword from here on attaches to the current device and needs one to exist.
    if (!dev) return fail("'" + key + "' before the first device");
    if (key == "unit") {
      // Selects the bank set that the following register lines write to.
      if (w.size() != 2 || !Number(w[1], 255, &v)) return fail("unit <0-255>");
      unit = static_cast<uint8_t>(v);
    } else if (key == "holding" || key == "input" || key == "coil" || key == "discrete") {
      // The values go to consecutive addresses: "holding 100 5 6 7" writes 100=5, 101=6 and 102=7.
      // A value that would land past 65535 fails.
      long a = 0;
      if (w.size() < 3 || !Number(w[1], 65535, &a)) return fail(key + " <address> <value>...");
      for (size_t i = 2; i < w.size(); ++i) {
        // Coils and discretes accept only 0 or 1.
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
      // Resolved only after the whole file has been read.
      relays.push_back({dev, {m, w[2]}});
    } else if (key == "fault") {
      if (w.size() < 2 || !FaultNames().count(w[1])) return fail("unknown fault");
      Rule r = Rule::Make(FaultNames().at(w[1]));
      for (size_t i = 2; i < w.size(); ++i) {
        auto eq = w[i].find('=');
        std::string k = w[i].substr(0, eq);
        long x = 0;
        // "pieces" is the only list field: comma-separated numbers, each from 0 to 65535, appended
        // in order.
        if (k == "pieces" && eq != std::string::npos) {
          for (const std::string& piece : Split(w[i].substr(eq + 1), ',')) {
            if (!Number(piece, 65535, &x)) return fail("bad " + w[i]);
            r.pieces.push_back(static_cast<int>(x));
          }
          continue;
        }
        // Every other field is a single number up to 65535. A word without '=' fails.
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
      // Each fault line adds one rule, in file order.
      dev->AddFault(r);
    } else if (key == "kind") {
      if (w.size() < 2) return fail("kind <name> [key=value]...");
      std::map<std::string, std::string> opts;
      for (size_t i = 2; i < w.size(); ++i) {
        auto eq = w[i].find('=');
        if (eq == std::string::npos) return fail("bad " + w[i]);
        opts[w[i].substr(0, eq)] = w[i].substr(eq + 1);
      }
      // "@factory" is replaced before any kind sees the value.
      if (opts.count("password")) opts["password"] = Password(opts["password"]);
      std::string why;
      if (w[1] == "active") {
        const char* usage =
            "kind active connect=HOST:PORT id=N mac=M [tag=PORT] [heartbeat=N] [unit=U]";
        // This reference is safe because nothing is pushed to entries_ while this branch runs.
        Entry& e = entries_[cur];
        const std::string target = opts["connect"];
        const auto colon = target.rfind(':');
        // The defaults are heartbeat 5 and unit 1. known starts at 3 for connect, id and mac, and
        // each optional key present adds one.
        long id = 0, port = 0, tag = 0, beat = 5, unit = 1;
        Mac mac;
        size_t known = 3;
        auto optional = [&](const char* key, long max, long* v) {
          if (!opts.count(key)) return true;
          ++known;
          return Number(opts[key], max, v);
        };
        // Counting known against opts.size() rejects any key outside the allowed set. The connect
        // target must be a loopback host:port.
        if (!optional("tag", 65535, &tag) || !optional("heartbeat", 65535, &beat) || !optional("unit", 255, &unit) ||
            opts.size() != known || colon == std::string::npos || target.rfind("127.", 0) != 0 ||
            !Number(target.substr(colon + 1), 65535, &port) || !Number(opts["id"], 65535, &id) ||
            !ParseMac(opts["mac"], &mac))
          return fail(usage);
        // An active device dials out instead of listening, so Start skips its server parts.
        e.listens = false;
        e.active_host = target.substr(0, colon);
        e.active_port = static_cast<uint16_t>(port);
        e.active = std::make_unique<ActiveDevice>(*dev, static_cast<uint16_t>(id), mac);
        if (opts.count("unit")) dev->banks().set_holding(0x8421, static_cast<uint16_t>(unit));
        // The tag side exists only when tag= is non-zero.
        if (tag != 0) {
          in_addr a{};
          // Turns the device's dotted address into four bytes in network order for the tag frames.
          inet_pton(AF_INET, dev->addr().c_str(), &a);
          std::array<uint8_t, 4> ip;
          std::memcpy(ip.data(), &a, 4);
          const TagFrames frames(static_cast<uint16_t>(id), mac, ip);
          e.tag = std::make_unique<TagDevice>(dev->addr());
          e.tag_port = static_cast<uint16_t>(tag);
          e.tag_create = frames.Create(static_cast<uint16_t>(beat), {}, {});
          // Heartbeats at the announced interval, in the unit's scale.
          static const long kScaleMs[] = {1, 1000, 60000, 3600000, 86400000};
          // The unit selects the milliseconds per heartbeat step; values outside 0..4 use 1000.
          // heartbeat=5 with unit=1 gives 5000, and with unit=2 gives 300000. The product is
          // capped at 2^30 so it fits an int, and heartbeat=0 sets no beat.
          const long scale = unit >= 0 && unit <= 4 ? kScaleMs[unit] : 1000;
          if (beat > 0) e.tag->set_beat(frames.Heartbeat(), int(std::min<long>(beat * scale, 1L << 30)));
        }
        continue;
      }
      if (w[1] == "pgm") {
        const char* usage = "kind pgm connect=HOST:PORT mac=M name=NAME [heartbeat=N]";
        Entry& e = entries_[cur];
        const std::string target = opts["connect"];
        const auto colon = target.rfind(':');
        long port = 0, beat = 0;
        Mac mac;
        // connect, mac and name are required; heartbeat is the only optional key.
        const size_t known = opts.count("heartbeat") ? 4 : 3;
        // The heartbeat may go up to 0x7FFFFFFF, and the name may be at most 255 characters.
        if ((opts.count("heartbeat") && !Number(opts["heartbeat"], 0x7FFFFFFF, &beat)) || opts.size() != known ||
            colon == std::string::npos || target.rfind("127.", 0) != 0 ||
            !Number(target.substr(colon + 1), 65535, &port) || !ParseMac(opts["mac"], &mac) ||
            !opts.count("name") || opts["name"].size() > 255)
          return fail(usage);
        in_addr a{};
        inet_pton(AF_INET, dev->addr().c_str(), &a);
        std::array<uint8_t, 4> ip;
        std::memcpy(ip.data(), &a, 4);
        e.listens = false;
        e.pgm = std::make_unique<PgmDevice>(dev->addr());
        e.pgm_host = target.substr(0, colon);
        e.pgm_port = static_cast<uint16_t>(port);
        e.pgm_info = pgm::Frame(1, 0, pgm::DeviceInfo(mac, ip, opts["name"], static_cast<uint32_t>(beat)));
        continue;
      }
      // All other kinds are set up by ConfigureKind, which leaves its message in why.
      if (!ConfigureKind(*dev, w[1], opts, &why)) return fail(why);
      Entry& e = entries_[cur];
      // The k8k flag gates later "config" lines. Resetting cfg drops any wrapper made earlier, so
      // a "config" line must follow its "kind" line.
      e.k8k = w[1] == "k8k";
      e.k8k_login = e.k8k && opts.count("login") && opts["login"] == "on";
      e.cfg.reset();
    } else if (key == "search") {
      uint16_t port = 0;
      Bytes rec;
      std::string why;
      // The device's own address is the default IP in the record.
      if (!SearchRecord(w, dev->addr(), &port, &rec, &why)) return fail(why);
      // Several search lines for one port add answers to that port in file order.
      entries_[cur].search[port].push_back(std::move(rec));
    } else if (key == "http") {
      // Works on a copy so that w is untouched; only "password=" words are rewritten.
      std::vector<std::string> words = w;
      for (auto& x : words)
        if (x.rfind("password=", 0) == 0) x = "password=" + Password(x.substr(9));
      HttpDeviceConfig cfg;
      std::string why;
      if (!ParseHttpDevice(words, &cfg, &why)) return fail(why);
      entries_[cur].http = std::make_unique<HttpDevice>(cfg);
    } else if (key == "rtu") {
      // An RTU controller beside the entry's other services; device=7085
      // makes it the 7085 device (restart, status polls, file store).
      const char* usage =
          "rtu <addr> [port=N] [device=7085] [password=TEXT] [down-ms=N] [status=S1,S2,...] [config=FILE]";
      long port = RtuController::kDefaultPort;
      // The controller must bind a loopback address.
      if (w.size() < 2 || w[1].rfind("127.", 0) != 0) return fail(usage);
      std::map<std::string, std::string> kv;
      for (size_t i = 2; i < w.size(); ++i) {
        const auto eq = w[i].find('=');
        if (eq == std::string::npos) return fail(usage);
        kv[w[i].substr(0, eq)] = w[i].substr(eq + 1);
      }
      // Without port=, the controller's default port is used.
      if (kv.count("port") && !Number(kv["port"], 65535, &port)) return fail(usage);
      Entry& e = entries_[cur];
      e.rtu = std::make_unique<RtuController>(w[1], static_cast<uint16_t>(port));
      // device= accepts only 7085.
      const bool is7085 = kv.count("device") && kv["device"] == "7085";
      if (kv.count("device") && !is7085) return fail(usage);
      // Without device=7085, port= is the only other key allowed.
      for (const auto& k : kv)
        if (k.first != "port" && k.first != "device" && !is7085) return fail(usage);
      if (is7085) {
        Rtu7085Device d;
        if (kv.count("down-ms")) {
          // down-ms ranges from 0 to 600000.
          if (!Number(kv["down-ms"], 600000, &v)) return fail(usage);
          d.down_ms = static_cast<int>(v);
        }
        if (kv.count("status")) {
          // A status list replaces the defaults entirely, each status from 0 to 255.
          d.statuses.clear();
          for (const std::string& x : Split(kv["status"], ',')) {
            if (!Number(x, 255, &v)) return fail(usage);
            d.statuses.push_back(static_cast<uint8_t>(v));
          }
        }
        if (kv.count("password")) e.rtu->Set7085Password(Password(kv["password"]));
        if (kv.count("config")) {
          Bytes content;
          // An absolute path is used as given; otherwise it is joined to the description file's
          // directory.
          const std::string path = kv["config"][0] == '/' ? kv["config"] : base_dir + kv["config"];
          if (!ReadBytes(path, &content)) return fail("cannot read " + path);
          e.rtu->SetFile(RtuController::k7085Config, std::move(content));
        }
        e.rtu7085 = d;
        e.is7085 = true;
      }
    } else if (key == "config") {
      Entry& e = entries_[cur];
      if (w.size() != 2) return fail("config <file>");
      // Needs an earlier "kind k8k" line on this device.
      if (!e.k8k) return fail("config needs a kind k8k line before it");
      Bytes content;
      const std::string path = w[1][0] == '/' ? w[1] : base_dir + w[1];
      if (!ReadBytes(path, &content)) return fail("cannot read " + path);
      // A configuration of more than 65535 bytes is refused before the device is wrapped.
      if (content.size() > 65535) return fail("a configuration has at most 65535 bytes");
      // Wraps the kind the device already has. A second "config" line replaces the earlier
      // wrapper.
      e.cfg = WrapCfgKind(*dev, e.k8k_login);
      e.cfg->SetContent(std::move(content));
      e.cfg->set_keep_imports(true);
    } else if (key == "restart-down") {
      // The window length ranges from 0 to 600000, and an earlier "config" line is required.
      if (w.size() != 2 || !Number(w[1], 600000, &v)) return fail("restart-down <ms>");
      if (!entries_[cur].cfg) return fail("restart-down needs a config line before it");
      entries_[cur].down_ms = static_cast<int>(v);
    } else {
      return fail("unknown keyword " + key);
    }
  }
  // Every entry now exists, so a relay may point at any entry by name. An unknown name fails
  // without a line number.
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

// Starts the directories first, then each entry in file order. It returns at the first failure,
// and whatever already started keeps running until Stop.
bool Site::Start(std::string* err) {
  for (auto& d : directories_)
    if (!d->Start(err)) return false;
  for (auto& e : entries_) {
    if (e.active && !e.active->Connect(e.active_host, e.active_port, err)) return false;
    if (e.tag) {
      // tag is set only by "kind active", so active is non-null here. The tag side connects only
      // after a 7-byte answer arrives within WaitAnswer(5000) and the device reports acked.
      if (e.active->WaitAnswer(5000).size() != 7 || !e.active->acked()) {
        if (err) *err = e.name + ": no answer to the hello";
        return false;
      }
      if (!e.tag->Connect(e.active_host, e.tag_port, err) || !e.tag->Send(e.tag_create)) return false;
    }
    if (e.pgm && (!e.pgm->Connect(e.pgm_host, e.pgm_port, err) || !e.pgm->Send(e.pgm_info))) return false;
    // Targets, active devices and pgm devices do not listen, so their search, rtu, http and
    // restart-down setup is never started.
    if (!e.listens) continue;
    if (!e.device->Start(err)) return false;
    // One responder per entry, on the device's address, over the ports named by its search lines.
    if (!e.search.empty()) {
      std::vector<uint16_t> ports;
      for (auto& p : e.search) ports.push_back(p.first);
      e.udp = std::make_unique<UdpResponder>(e.device->addr(), ports);
      for (auto& p : e.search) e.udp->SetAnswer(p.first, p.second);
      if (!e.udp->Start(err)) return false;
    }
    // Must come before the controller starts. udp is null when the entry has no search lines.
    if (e.rtu && e.is7085) e.rtu->Set7085Device(e.rtu7085, e.udp.get());
    if (e.rtu && !e.rtu->Start()) {
      if (err) *err = "cannot start the RTU controller of " + e.name;
      return false;
    }
    if (e.http && !e.http->start()) {
      if (err) *err = "cannot serve the web pages of " + e.name + " (port 80 needs root or a namespace)";
      return false;
    }
    // Needs both a "config" and a "restart-down" line. The callback holds a raw pointer to the
    // window, which the entry owns.
    if (e.cfg && e.down_ms >= 0) {
      e.down = std::make_unique<DownWindow>(*e.device, e.udp.get(), e.down_ms);
      DownWindow* down = e.down.get();
      e.cfg->on_restart([down] { down->Trigger(); });
    }
  }
  return true;
}

// Outgoing connections close first. The restart callback is cleared before the window is
// destroyed, so no callback can reach a freed window. Servers stop next, and the TCP devices stop
// last.
void Site::Stop() {
  for (auto& e : entries_) {
    if (e.tag) e.tag->Disconnect();
    if (e.pgm) e.pgm->Disconnect();
    if (e.active) e.active->Disconnect();
    if (e.cfg) e.cfg->on_restart(nullptr);
    e.down.reset();
    if (e.http) e.http->stop();
    if (e.udp) e.udp->Stop();
    if (e.rtu) e.rtu->Stop();
  }
  // Directories stop after every entry's services but before any TCP device.
  for (auto& d : directories_) d->Stop();
  // Relay hosts first: they point at targets.
  for (auto& e : entries_) e.device->Stop();
}

}  // namespace zvsim
