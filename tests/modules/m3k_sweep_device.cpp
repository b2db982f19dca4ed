// Sweep rows of the device-level reads: the firmware words lie in every
// model's revision and date blocks.
#include "m3k_sweep.h"

namespace {

TEST_F(M3kSweep, FirmwareWords) {
    using zvsim::Space;
    Run({
        {"ReadFirmwareRevision", Space::kInput, ".........", [](CModule3K& m) { u8 r[4]; m.ReadFirmwareRevision(r); }},
        {"ReadFirmwareDate", Space::kInput, ".........", [](CModule3K& m) { u16 d[2]; m.ReadFirmwareDate(d); }},
    });
}

}  // namespace
