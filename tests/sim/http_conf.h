// Description-file line of a simulated device's web pages:
//
//   http <addr> [port=N] [password=TEXT] [token=none|home|07] [marker=0-3]
//        [token-text=TEXT] [fw-md5=HEX32] [stall-ms=N]
//
// token=home: login pages and the password page carry a token; token=07:
// only the password page. marker picks one of the four spellings of the
// token field. token-text fixes every token issued.
#pragma once

#include <string>
#include <vector>

#include "sim/http_device.h"

namespace zvsim {

// Fills cfg from the words of one line (words[0] == "http"). False with a
// message in *err on a bad line.
bool ParseHttpDevice(const std::vector<std::string>& words, HttpDeviceConfig* cfg, std::string* err);

}  // namespace zvsim
