/*
 * Parses the words of one http line into an HttpDeviceConfig. The address must be IPv4 text
 * starting with "127.", and each later word is key=value with a known key. The first bad word
 * stops parsing with a message, and cfg is written only once the whole line has passed.
 */
#include "sim/http_conf.h"

#include <arpa/inet.h>

#include <cstdlib>

namespace zvsim {

namespace {

// Accepts only whole decimal text from 0 to max; empty text, trailing characters or a negative
// value fail, so "80x" is refused and "0" passes.
bool Number(const std::string& s, long max, long* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (*end != '\0' || v < 0 || v > max) return false;
  *out = v;
  return true;
}

// Stores the message when err is given and returns false, so callers can return its result
// directly.
bool Fail(std::string* err, const std::string& what) {
  if (err) *err = what;
  return false;
}

}  // namespace

bool ParseHttpDevice(const std::vector<std::string>& words, HttpDeviceConfig* cfg, std::string* err) {
  if (words.size() < 2 || words[0] != "http") return Fail(err, "http <addr> [key=value]...");
  in_addr a;
  if (inet_pton(AF_INET, words[1].c_str(), &a) != 1 || words[1].rfind("127.", 0) != 0)
    return Fail(err, "http devices bind loopback addresses only");
  HttpDeviceConfig c;
  c.address = words[1];
  for (size_t i = 2; i < words.size(); ++i) {
    // The value is everything after the first '=', so "password=a=b" gives the password "a=b".
    const size_t eq = words[i].find('=');
    if (eq == std::string::npos) return Fail(err, "bad " + words[i]);
    const std::string key = words[i].substr(0, eq), value = words[i].substr(eq + 1);
    long n = 0;
    if (key == "port") {
      if (!Number(value, 65535, &n)) return Fail(err, "bad port " + value);
      c.port = static_cast<int>(n);
    } else if (key == "password") {
      c.password = value;
    } else if (key == "token") {
      if (value == "none") c.token_mode = HttpTokenMode::None;
      else if (value == "home") c.token_mode = HttpTokenMode::HomeAnd07;
      else if (value == "07") c.token_mode = HttpTokenMode::Only07;
      else return Fail(err, "token none|home|07");
    } else if (key == "marker") {
      if (!Number(value, 3, &n)) return Fail(err, "marker 0-3");
      c.marker_style = static_cast<int>(n);
    } else if (key == "token-text") {
      c.fixed_token = value;
    } else if (key == "fw-md5") {
      // Only lowercase hex passes; an upper-case digest is refused.
      if (value.size() != 32 || value.find_first_not_of("0123456789abcdef") != std::string::npos)
        return Fail(err, "fw-md5 wants 32 lowercase hex digits");
      c.expect_fw_md5 = value;
    } else if (key == "stall-ms") {
      // stall-ms is capped at 600000 ms.
      if (!Number(value, 600000, &n)) return Fail(err, "bad stall-ms " + value);
      c.stall = std::chrono::milliseconds(n);
    } else {
      return Fail(err, "unknown http field " + key);
    }
  }
  *cfg = c;
  return true;
}

}  // namespace zvsim
