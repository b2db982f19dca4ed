// Sweep rows of the digital input, output, relay and DIO operations.
#include "m3k_sweep.h"

namespace {

using zvsim::Space;
// Aliases for the four request spaces, all of which the digital rows use: discrete for input
// reads, coils for outputs and DIO modes, holding and input for the relay rows.
constexpr Space kCoil = Space::kCoil, kDiscrete = Space::kDiscrete, kHolding = Space::kHolding, kInput = Space::kInput;

// Models: K3385 K3383 K3387 K3375 K3373 K3345 K3343 T3885 T3875.
constexpr const char* kDI = "...7.77.7";
// Digital outputs answer on every model except the K3375 and T3875.
constexpr const char* kDO = "...7....7";
// Safe coils leave out the K3387 as well as the two models without outputs.
constexpr const char* kDOSafeCoils = "..77....7";  // not on the relay model
// Safe words leave out the T3875 and T3885. The K3387 has them even though it lacks the safe
// coils.
constexpr const char* kDOSafeWords = "...7...77";  // no safe-word block on the T3885
// Power-on sequence delays and every relay counter answer on the K3387 alone.
constexpr const char* kK3387Only = "77.777777";
// DIO modes answer only on the K3383 and K3373.
constexpr const char* kDIO = "7.77.7777";

// Default revision 3.3 with no revisionFirst rows, so a refusal must send nothing and every
// request must fit one of the model's blocks.
TEST_F(M3kSweep, DigitalInputsOutputsRelaysAndDIO) {
    // Relay resets and current counts end in holding registers, while total counts and the reset
    // time end in input registers. The delay row writes 300 in place of the usual 1.
    Run({
        {"DI_Read", kDiscrete, kDI, [](CModule3K& m) { m.DI_Read(0); }},
        {"DI_Reads", kDiscrete, kDI, [](CModule3K& m) { m.DI_Reads(0, 1); }},
        {"DI_SetFilter", kHolding, kDI, [](CModule3K& m) { m.DI_SetFilter(0, 1); }},
        {"DI_GetFilter", kHolding, kDI, [](CModule3K& m) { m.DI_GetFilter(0); }},
        {"DI_SetFilters", kHolding, kDI, [](CModule3K& m) { u16 v[1] = {1}; m.DI_SetFilters(0, 1, v); }},
        {"DI_GetFilters", kHolding, kDI, [](CModule3K& m) { u16 v[1]; m.DI_GetFilters(0, 1, v); }},
        {"DI_SetMode", kHolding, kDI, [](CModule3K& m) { m.DI_SetMode(0, 1); }},
        {"DI_GetMode", kHolding, kDI, [](CModule3K& m) { m.DI_GetMode(0); }},
        {"DI_SetModes", kHolding, kDI, [](CModule3K& m) { u16 v[1] = {0}; m.DI_SetModes(0, 1, v); }},
        {"DI_GetModes", kHolding, kDI, [](CModule3K& m) { u16 v[1]; m.DI_GetModes(0, 1, v); }},

        {"DO_Write", kCoil, kDO, [](CModule3K& m) { m.DO_Write(0, 1); }},
        {"DO_Read", kCoil, kDO, [](CModule3K& m) { m.DO_Read(0); }},
        {"DO_Writes", kCoil, kDO, [](CModule3K& m) { m.DO_Writes(0, 1, 1); }},
        {"DO_Reads", kCoil, kDO, [](CModule3K& m) { m.DO_Reads(0, 1); }},
        {"DO_SetSafeValue", kCoil, kDOSafeCoils, [](CModule3K& m) { m.DO_SetSafeValue(0, 1); }},
        {"DO_GetSafeValue", kCoil, kDOSafeCoils, [](CModule3K& m) { m.DO_GetSafeValue(0); }},
        {"DO_SetSafeValues", kCoil, kDOSafeCoils, [](CModule3K& m) { m.DO_SetSafeValues(0, 1, 1); }},
        {"DO_GetSafeValues", kCoil, kDOSafeCoils, [](CModule3K& m) { m.DO_GetSafeValues(0, 1); }},
        {"DO_SetSafeValues_W", kHolding, kDOSafeWords, [](CModule3K& m) { u16 v[1] = {1}; m.DO_SetSafeValues_W(0, 1, v); }},
        {"DO_GetSafeValues_W", kHolding, kDOSafeWords, [](CModule3K& m) { u16 v[1]; m.DO_GetSafeValues_W(0, 1, v); }},
        {"DO_SetPowerOnValue", kCoil, kDO, [](CModule3K& m) { m.DO_SetPowerOnValue(0, 1); }},
        {"DO_GetPowerOnValue", kCoil, kDO, [](CModule3K& m) { m.DO_GetPowerOnValue(0); }},
        {"DO_SetPowerOnValues", kCoil, kDO, [](CModule3K& m) { m.DO_SetPowerOnValues(0, 1, 1); }},
        {"DO_GetPowerOnValues", kCoil, kDO, [](CModule3K& m) { m.DO_GetPowerOnValues(0, 1); }},
        {"DO_SetMode", kHolding, kDO, [](CModule3K& m) { m.DO_SetMode(0, 1); }},
        {"DO_GetMode", kHolding, kDO, [](CModule3K& m) { m.DO_GetMode(0); }},
        {"DO_SetModes", kHolding, kDO, [](CModule3K& m) { u16 v[1] = {0}; m.DO_SetModes(0, 1, v); }},
        {"DO_GetModes", kHolding, kDO, [](CModule3K& m) { u16 v[1]; m.DO_GetModes(0, 1, v); }},
        {"DO_SetPowerOnSeqDelaytimes", kHolding, kK3387Only,
         [](CModule3K& m) { u16 v[1] = {300}; m.DO_SetPowerOnSeqDelaytimes(0, 1, v); }},
        {"DO_GetPowerOnSeqDelaytimes", kHolding, kK3387Only,
         [](CModule3K& m) { u16 v[1]; m.DO_GetPowerOnSeqDelaytimes(0, 1, v); }},

        {"RLY_ResetCnt", kHolding, kK3387Only, [](CModule3K& m) { m.RLY_ResetCnt(0); }},
        {"RLY_ResetCnts", kHolding, kK3387Only, [](CModule3K& m) { m.RLY_ResetCnts(0, 1); }},
        {"RLY_CurrentCntRead", kHolding, kK3387Only, [](CModule3K& m) { m.RLY_CurrentCntRead(0); }},
        {"RLY_CurrentCntReads", kHolding, kK3387Only, [](CModule3K& m) { u32 v[1]; m.RLY_CurrentCntReads(0, 1, v); }},
        {"RLY_TotalCntRead", kInput, kK3387Only, [](CModule3K& m) { m.RLY_TotalCntRead(0); }},
        {"RLY_TotalCntReads", kInput, kK3387Only, [](CModule3K& m) { u32 v[1]; m.RLY_TotalCntReads(0, 1, v); }},
        {"RLY_GetResetTime", kInput, kK3387Only, [](CModule3K& m) { u16 w[6]; m.RLY_GetResetTime(0, w); }},

        {"DIO_SetIOMode", kCoil, kDIO, [](CModule3K& m) { m.DIO_SetIOMode(0, 1); }},
        {"DIO_GetIOMode", kCoil, kDIO, [](CModule3K& m) { m.DIO_GetIOMode(0); }},
        {"DIO_SetIOModes", kCoil, kDIO, [](CModule3K& m) { m.DIO_SetIOModes(0, 1, 1); }},
        {"DIO_GetIOModes", kCoil, kDIO, [](CModule3K& m) { m.DIO_GetIOModes(0, 1); }},
    });
}

}  // namespace
