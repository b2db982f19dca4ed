// K8K register blocks in a simulated device: presets of one channel in the
// block's own word order, and device defaults under which every read-back
// check of the channel operations passes.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>

#include "sim/sim.h"

namespace k8ktest {

enum class Table { kCoil, kDiscrete, kHolding, kInput };

// How a channel's value lies in its block.
enum class Order {
    kBit,        // one coil or discrete input per channel
    kWord,       // one register per channel
    kHighFirst,  // 32-bit value, high word in the first register
    kParam,      // scaling parameter: value × 1000 as signed 32-bit, low word first
    kFloat,      // IEEE single, low half in the first register
};

struct Block {
    Table table;
    uint16_t base;  // wire address of channel 0
    Order order;
};

// Sets channel ch of block b in the banks to value.
inline void Preset(zvsim::Banks& banks, const Block& b, uint8_t ch, double value) {
    auto put = [&](uint16_t addr, uint16_t w) {
        if (b.table == Table::kHolding)
            banks.set_holding(addr, w);
        else
            banks.set_input(addr, w);
    };
    uint32_t v32 = 0;
    switch (b.order) {
        case Order::kBit:
            if (b.table == Table::kCoil)
                banks.set_coil(uint16_t(b.base + ch), value != 0);
            else
                banks.set_discrete(uint16_t(b.base + ch), value != 0);
            return;
        case Order::kWord:
            put(uint16_t(b.base + ch), uint16_t(value));
            return;
        case Order::kHighFirst:
            v32 = uint32_t(int64_t(value));
            put(uint16_t(b.base + 2 * ch), uint16_t(v32 >> 16));
            put(uint16_t(b.base + 2 * ch + 1), uint16_t(v32));
            return;
        case Order::kParam:
            v32 = uint32_t(int32_t(std::lround(value * 1000.0)));
            break;
        case Order::kFloat: {
            const float f = float(value);
            std::memcpy(&v32, &f, sizeof v32);
            break;
        }
    }
    put(uint16_t(b.base + 2 * ch), uint16_t(v32));
    put(uint16_t(b.base + 2 * ch + 1), uint16_t(v32 >> 16));
}

// A K8K device whose filters and pulse widths are 1, AI range codes 1 and
// RTD sensor types 1 in every model's blocks; all other codes are 0. The
// first firmware revision word is rev0. The K8375's range codes share
// their registers with the module id, which stays as the connect reads it.
inline void K8kDefaults(zvsim::TcpDevice& dev, uint16_t rev0 = 0x0102) {
    zvsim::K8kConfig cfg;
    cfg.revision[0] = rev0;
    dev.ConfigureK8k(cfg);
    zvsim::Banks& b = dev.banks(1);
    for (uint16_t a = 0x2050; a < 0x20B8; ++a) b.set_holding(a, 1);  // DI and counter filters
    for (uint16_t a = 0x1060; a < 0x10E0; ++a) b.set_holding(a, 1);  // pulse widths
    for (uint16_t a = 0x1200; a < 0x120A; ++a) b.set_input(a, 1);    // AI ranges
    for (uint16_t a = 0x160C; a < 0x1612; ++a) b.set_holding(a, 1);  // RTD sensor types
    for (uint16_t a = 0x170C; a < 0x170F; ++a) b.set_holding(a, 1);
}

}  // namespace k8ktest
