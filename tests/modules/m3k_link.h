// A 3K module object on the simulator at a chosen firmware revision, and the
// requests it sent as short texts.
#pragma once
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "module3k/K3KModels.h"
#include "sim_link.h"

class M3KLink : public SimLink {
protected:
    explicit M3KLink(const char* addr) : SimLink(addr) {}

    // A fresh object of model `id` on a device whose revision registers
    // read (rev, 0): 0x0205 is revision 2.5. The log starts empty.
    std::unique_ptr<CModule3K> Make(u16 id, u16 rev = 0x0205) {
        zvsim::M3kConfig cfg;
        cfg.id = id;
        cfg.revision[0] = rev;
        cfg.revision[1] = 0;
        dev.Configure3k(cfg);
        std::unique_ptr<CModule3K> m(CModule3K::Create(id, Connect()));
        dev.ClearLog();
        return m;
    }

    // Each request as "fc address n" in decimal: n is the quantity of a
    // read or a multiple write, the value of a single write.
    std::vector<std::string> Ops() const {
        std::vector<std::string> out;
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

    using Ops_t = std::vector<std::string>;
};

// Bit-exact double comparison: tells -0.0 from 0.0.
inline bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Register words of an IEEE single, low half first.
inline std::vector<u16> FloatWords(float f) {
    u32 bits;
    std::memcpy(&bits, &f, sizeof bits);
    return {u16(bits & 0xFFFF), u16(bits >> 16)};
}

// Register words of a 32-bit value, low word first.
inline std::vector<u16> LowFirstWords(i32 v) { return {u16(u32(v) & 0xFFFF), u16(u32(v) >> 16)}; }
