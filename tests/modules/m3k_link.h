// A simulated 3K module of any model (the simulator's 3K map) and module
// objects connected to it, for the channel-operation tests.
//
//   class MyTest : public M3kLink { MyTest() : M3kLink("127.0.0.N") {} };
//   auto m = Make(0x3387);              // configures the device, connects
//   map().Set("counter value", 1, 5);   // typed presets
//   EXPECT_EQ(Sent(), (std::vector<std::string>{"01 04 00 02 00 02"}));
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "module3k/Module3K.h"
#include "sim/m3k_map.h"
#include "sim_link.h"

class M3kLink : public SimLink {
protected:
    explicit M3kLink(const char* addr) : SimLink(addr) {}

    // Configures the device as the model of `id` at revision "b0.b1" (its
    // blocks at their defaults), connects a fresh object and clears the log.
    std::unique_ptr<CModule3K> Make(u16 id, const char* revision = "3.3", bool strict = false) {
        zvsim::M3kConfig cfg;
        cfg.id = id;
        cfg.strict = strict;
        dev.Configure3k(cfg);
        id_ = id;
        map().SetRevision(revision);
        std::unique_ptr<CModule3K> m(CModule3K::Create(id, Connect()));
        dev.ClearLog();
        return m;
    }

    // A second object on the device as it stands (no reconfiguration).
    std::unique_ptr<CModule3K> Fresh() {
        std::unique_ptr<CModule3K> m(CModule3K::Create(id_, Connect()));
        dev.ClearLog();
        return m;
    }

    zvsim::M3kMap map() { return zvsim::M3kMap(dev.banks(1), id_); }

    // The request of a read or write as the log shows it, for comparisons:
    // "01 04 00 0C 00 04" from (fc, wire address, quantity).
    static std::string Req(int fc, int addr, int qty) {
        char b[32];
        std::snprintf(b, sizeof b, "01 %02X %02X %02X %02X %02X", fc, addr >> 8, addr & 0xFF, qty >> 8, qty & 0xFF);
        return b;
    }

    u16 id_ = 0x3385;
};
