// The 3K fixture with the requests as short texts, and the register words
// of the analog and temperature values.
#pragma once
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "m3k_link.h"

class M3kOpsLink : public M3kLink {
protected:
    explicit M3kOpsLink(const char* addr) : M3kLink(addr) {}

    using Ops_t = std::vector<std::string>;

    // Each request as "fc address n" in decimal: n is the quantity of a
    // read or a multiple write, the value of a single write.
    Ops_t Ops() const {
        Ops_t out;
        for (const zvsim::Frame& f : dev.log()) {
            const std::vector<uint8_t>& b = f.bytes;
            if (b.size() < 12) {
                out.push_back("short frame");
                continue;
            }
            char text[40];
            std::snprintf(text, sizeof text, "%u %u %u", b[7], (b[8] << 8) | b[9], (b[10] << 8) | b[11]);
            out.push_back(text);
        }
        return out;
    }
};

// Register words of an IEEE single, low half first.
inline std::vector<u16> FloatWords(float f) {
    u32 bits;
    std::memcpy(&bits, &f, sizeof bits);
    return {u16(bits & 0xFFFF), u16(bits >> 16)};
}

// Register words of a 32-bit value, low word first.
inline std::vector<u16> LowFirstWords(i32 v) { return {u16(u32(v) & 0xFFFF), u16(u32(v) >> 16)}; }
