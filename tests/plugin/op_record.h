// Records the tests hand to the entry points.
#pragma once

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "zvio_plugin.h"

namespace plugintest {

// IPv4 address text in network byte order.
inline uint32_t Ip(const std::string& text) {
    in_addr a{};
    inet_pton(AF_INET, text.c_str(), &a);
    return a.s_addr;
}

// An operation record for address with the option flags; pwd (when given)
// is the device password, with the password-given field set.
inline dev_op_stru MakeOp(const std::string& address, uint64_t flags, const char* pwd = nullptr) {
    dev_op_stru op;
    std::memset(&op, 0, sizeof op);
    op.ip = Ip(address);
    op.opt_flags = flags;
    if (pwd) {
        op.pwd_flag = 1;
        std::memcpy(op.pwd, pwd, std::min<size_t>(std::strlen(pwd), sizeof op.pwd));
    }
    return op;
}

}  // namespace plugintest
