// Every 3K operation on each of the nine models, on a strict simulator at
// revision 3.3: each family's file (m3k_sweep_*.cpp) gives a table of rows,
// one per operation, with a valid call (channel 0, or start 0 and count 1)
// and the result on each model.
//
// A row's `want` has one character per model, in the column order K3385
// K3383 K3387 K3375 K3373 K3345 K3343 T3885 T3875: '.' success, '7' 4007,
// '4' 4004. The sweep checks the result, that a 4007 sends nothing, and
// that every request lies inside one of the model's blocks in the space of
// its function code (the strict device answers nothing else), none at or
// above wire address 0xFF00, the last one in the row's space. Run takes the
// firmware revision the device reports (3.3 unless given).
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "m3k_link.h"

struct M3kSweepRow {
    const char* name;
    zvsim::Space space;  // of the operation's own request
    const char* want;    // per model: '.', '7' or '4'
    std::function<void(CModule3K&)> call;
    // The operation reads the firmware revision before its checks: a 4007
    // or 4004 then sends that one read and nothing else.
    bool revisionFirst = false;
};

class M3kSweep : public M3kLink {
protected:
    M3kSweep() : M3kLink("127.0.0.43") {}

    static zvsim::Space SpaceOf(int fc) {
        switch (fc) {
            case 1: case 5: case 15: return zvsim::Space::kCoil;
            case 2: return zvsim::Space::kDiscrete;
            case 4: return zvsim::Space::kInput;
            default: return zvsim::Space::kHolding;
        }
    }

    // The rows on each model at the given firmware revision ("b0.b1").
    void Run(const std::vector<M3kSweepRow>& rows, const char* revision = "3.3") {
        static const u16 kIds[9] = {0x3385, 0x3383, 0x3387, 0x3375, 0x3373, 0x3345, 0x3343, 0x3885, 0x3875};
        for (int col = 0; col < 9; ++col) {
            const u16 id = kIds[col];
            auto m = Make(id, revision, true);
            ASSERT_NE(m, nullptr);
            for (const M3kSweepRow& row : rows) {
                SCOPED_TRACE(std::string(row.name) + " on model " + std::to_string(col));
                ASSERT_EQ(std::string(row.want).size(), 9u);
                dev.ClearLog();
                const int code = CodeOf([&] { row.call(*m); });
                const char w = row.want[col];
                EXPECT_EQ(code, w == '.' ? 0 : w == '7' ? 4007 : 4004);
                const std::vector<zvsim::Frame> log = dev.log();
                const size_t allowed = row.revisionFirst ? 1 : 0;
                if (code == 4007 || code == 4004) {
                    EXPECT_EQ(log.size(), allowed) << "sent " << log.size();
                }
                if (row.revisionFirst && !log.empty()) {
                    const zvsim::M3kBlock& rev = zvsim::M3kMap(dev.banks(1), id).block("revision");
                    EXPECT_EQ(log[0].bytes[7], 4);
                    EXPECT_EQ(log[0].bytes[8] << 8 | log[0].bytes[9], rev.base);
                }
                if (code == 0) {
                    EXPECT_FALSE(log.empty());
                }
                for (const zvsim::Frame& f : log) {
                    ASSERT_GE(f.bytes.size(), 12u);
                    const int fc = f.bytes[7], addr = f.bytes[8] << 8 | f.bytes[9];
                    const int qty = (fc == 5 || fc == 6) ? 1 : (f.bytes[10] << 8 | f.bytes[11]);
                    EXPECT_LT(addr, 0xFF00);
                    EXPECT_TRUE(zvsim::M3kInBlock(id, SpaceOf(fc), u32(addr), u32(qty)))
                        << "fc " << fc << " at " << addr << " x" << qty;
                }
                const bool onlyRevision = row.revisionFirst && code != 0;
                if (!log.empty() && !onlyRevision) {
                    EXPECT_EQ(SpaceOf(log.back().bytes[7]), row.space);
                }
            }
        }
    }
};
