// Sweep rows of the analog output and input, thermocouple and RTD, internal
// and work register, logic and safe-status operations, at revision 2.5 (the
// raw analog path, internal registers on the K3373 only) and 3.3 (device
// floats and scaling, internal registers on every model).
#include "m3k_sweep.h"

namespace {

using zvsim::Space;

// Per-model results in the sweep header's column order. Analog outputs answer only on the K3375
// and the T3875.
constexpr const char* kAO = "777.7777.";
// Analog inputs answer on the K3375, the K3373 and the T3875.
constexpr const char* kAI = "777..777.";
// Operations that only the K3373 answers, such as the analog-input channel status.
constexpr const char* kK3373 = "7777.7777";
// Thermocouple operations answer on the K3343 alone.
constexpr const char* kTC = "777777.77";
// RTD operations answer on the K3345 alone.
constexpr const char* kRTD = "77777.777";

// Adds the analog, thermocouple, RTD and module-wide rows to the sweep. The one Rows() table runs
// at both revisions, so none of its wants differ between 2.5 and 3.3; only the internal-register
// rows change.
class M3kSweepAnalog : public M3kSweep {
protected:
    // Two-point scaling is undefined with its default parameters (X1 = X2
    // = 0): slope and offset make the scaled reads run their six requests.
    void SlopeScaling() {
        // Mode word 0 is set to 2 only when this model's map has the block. The call sits inside
        // the row's lambda, so it runs once for each model the row is tried on.
        if (map().has("scaling mode")) map().Set("scaling mode", 0, 2);
    }

    // Builds the table afresh on each call. The row lambdas capture nothing but `this`, so the
    // buffers they read and fill are function statics that outlive the returned vector.
    std::vector<M3kSweepRow> Rows() {
        // Sixteen words and sixteen doubles are more than any row needs, since every multi-channel
        // row here uses count 1.
        static u16 w[16];
        static double d[16];
        // Source of the value 1 for the multi-value sets that take words.
        static u16 one[1] = {1};
        // Channel list for the two SetChnAvg rows, passed with length 2.
        static const u8 pair[2] = {0, 1};
        // Among the module-wide rows, work registers answer on the first three columns only and
        // logic start status on the seven K models. Safe status answers on all nine.
        std::vector<M3kSweepRow> rows = {
            // Analog outputs.
            {"AO_WriteRaw", Space::kHolding, kAO, [](CModule3K& m) { m.AO_WriteRaw(0, 1); }},
            {"AO_ReadRaw", Space::kHolding, kAO, [](CModule3K& m) { m.AO_ReadRaw(0); }},
            {"AO_WriteRaws", Space::kHolding, kAO, [](CModule3K& m) { m.AO_WriteRaws(0, 1, one); }},
            {"AO_ReadRaws", Space::kHolding, kAO, [](CModule3K& m) { m.AO_ReadRaws(0, 1, w); }},
            {"AO_SetSafeRaw", Space::kHolding, kAO, [](CModule3K& m) { m.AO_SetSafeRaw(0, 1); }},
            {"AO_GetSafeRaws", Space::kHolding, kAO, [](CModule3K& m) { m.AO_GetSafeRaws(0, 1, w); }},
            {"AO_SetPowerOnRaws", Space::kHolding, kAO, [](CModule3K& m) { m.AO_SetPowerOnRaws(0, 1, one); }},
            {"AO_GetPowerOnRaw", Space::kHolding, kAO, [](CModule3K& m) { m.AO_GetPowerOnRaw(0); }},
            {"AO_SetRanges", Space::kHolding, kAO, [](CModule3K& m) { m.AO_SetRanges(0, 1, one); }},
            {"AO_GetRange", Space::kHolding, kAO, [](CModule3K& m) { m.AO_GetRange(0); }},
            {"AO_Write", Space::kHolding, kAO, [](CModule3K& m) { m.AO_Write(0, 10.0); }},
            {"AO_Reads", Space::kHolding, kAO, [](CModule3K& m) { m.AO_Reads(0, 1, d); }},
            {"AO_SetSafeValues", Space::kHolding, kAO, [](CModule3K& m) { m.AO_SetSafeValues(0, 1, d); }},
            {"AO_GetSafeValue", Space::kHolding, kAO, [](CModule3K& m) { m.AO_GetSafeValue(0); }},
            {"AO_SetPowerOnValue", Space::kHolding, kAO, [](CModule3K& m) { m.AO_SetPowerOnValue(0, 10.0); }},
            {"AO_GetPowerOnValues", Space::kHolding, kAO, [](CModule3K& m) { m.AO_GetPowerOnValues(0, 1, d); }},
            // Analog inputs. The float read's space differs by model; a range
            // read closes those rows so that every model ends in one space.
            {"AI_ReadRaw", Space::kInput, kAI, [](CModule3K& m) { m.AI_ReadRaw(0); }},
            {"AI_ReadRaws", Space::kInput, kAI, [](CModule3K& m) { m.AI_ReadRaws(0, 1, w); }},
            {"AI_Read", Space::kHolding, kAI, [](CModule3K& m) { m.AI_Read(0); m.AI_GetRange(0); }},
            {"AI_Reads", Space::kHolding, kAI, [](CModule3K& m) { m.AI_Reads(0, 1, d); m.AI_GetRange(0); }},
            {"AI_SetRange", Space::kHolding, kAI, [](CModule3K& m) { m.AI_SetRange(0, 1); }},
            {"AI_GetRanges", Space::kHolding, kAI, [](CModule3K& m) { m.AI_GetRanges(0, 1, w); }},
            {"AI_SetChannelStatus", Space::kHolding, kK3373, [](CModule3K& m) { m.AI_SetChannelStatus(0, 1); }},
            {"AI_GetChannelStatuses", Space::kHolding, kK3373, [](CModule3K& m) { m.AI_GetChannelStatuses(0, 1, w); }},
            {"AI_ResetMin", Space::kCoil, kAI, [](CModule3K& m) { m.AI_ResetMin(0); }},
            {"AI_ResetMaxs", Space::kCoil, kAI, [](CModule3K& m) { m.AI_ResetMaxs(0, 1); }},
            {"AI_ReadMinRaws", Space::kInput, kAI, [](CModule3K& m) { m.AI_ReadMinRaws(0, 1, w); }},
            {"AI_ReadMaxRaw", Space::kInput, kAI, [](CModule3K& m) { m.AI_ReadMaxRaw(0); }},
            {"AI_ReadMin", Space::kHolding, kAI, [this](CModule3K& m) { SlopeScaling(); m.AI_ReadMin(0); }},
            {"AI_ReadMaxs", Space::kHolding, kAI, [this](CModule3K& m) { SlopeScaling(); m.AI_ReadMaxs(0, 1, d); }},
            // Thermocouples (virtual channel 8) and RTDs (virtual channel 6).
            {"TC_ReadRaw", Space::kInput, kTC, [](CModule3K& m) { m.TC_ReadRaw(8); }},
            {"TC_ReadMaxRaws", Space::kInput, kTC, [](CModule3K& m) { u32 v[1]; m.TC_ReadMaxRaws(0, 1, v); }},
            {"TC_Read", Space::kHolding, kTC, [](CModule3K& m) { m.TC_Read(8); }},
            {"TC_ReadMins", Space::kInput, kTC, [](CModule3K& m) { m.TC_ReadMins(0, 1, d); }},
            {"TC_SetSensorTypes", Space::kHolding, kTC, [](CModule3K& m) { m.TC_SetSensorTypes(0, 1, one); }},
            {"TC_GetSensorType", Space::kHolding, kTC, [](CModule3K& m) { m.TC_GetSensorType(8); }},
            {"TC_SetEngUnit", Space::kHolding, kTC, [](CModule3K& m) { m.TC_SetEngUnit(0, 1); }},
            {"TC_GetEngUnits", Space::kHolding, kTC, [](CModule3K& m) { m.TC_GetEngUnits(0, 1, w); }},
            {"TC_SetChannelStatuses", Space::kCoil, kTC, [](CModule3K& m) { m.TC_SetChannelStatuses(0, 1, 1); }},
            {"TC_GetChannelStatus", Space::kCoil, kTC, [](CModule3K& m) { m.TC_GetChannelStatus(0); }},
            {"TC_ResetMins", Space::kCoil, kTC, [](CModule3K& m) { m.TC_ResetMins(0, 1); }},
            {"TC_ResetMax", Space::kCoil, kTC, [](CModule3K& m) { m.TC_ResetMax(8); }},
            {"TC_SetChnDev", Space::kHolding, kTC, [](CModule3K& m) { m.TC_SetChnDev(8, 0, 1); }},
            {"TC_SetChnAvg", Space::kHolding, kTC, [](CModule3K& m) { m.TC_SetChnAvg(8, pair, 2); }},
            {"TC_SetMathPars", Space::kHolding, kTC, [](CModule3K& m) { m.TC_SetMathPars(8, 1, one); }},
            {"TC_GetMathPar", Space::kHolding, kTC, [](CModule3K& m) { m.TC_GetMathPar(8); }},
            {"RTD_ReadRaws", Space::kInput, kRTD, [](CModule3K& m) { m.RTD_ReadRaws(0, 1, w); }},
            {"RTD_ReadMinRaw", Space::kInput, kRTD, [](CModule3K& m) { m.RTD_ReadMinRaw(6); }},
            {"RTD_Reads", Space::kHolding, kRTD, [](CModule3K& m) { m.RTD_Reads(0, 1, d); }},
            {"RTD_ReadMax", Space::kHolding, kRTD, [](CModule3K& m) { m.RTD_ReadMax(6); }},
            {"RTD_SetSensorType", Space::kHolding, kRTD, [](CModule3K& m) { m.RTD_SetSensorType(0, 13); }},
            {"RTD_GetSensorTypes", Space::kHolding, kRTD, [](CModule3K& m) { m.RTD_GetSensorTypes(0, 1, w); }},
            {"RTD_SetEngUnits", Space::kHolding, kRTD, [](CModule3K& m) { m.RTD_SetEngUnits(0, 1, one); }},
            {"RTD_GetEngUnit", Space::kHolding, kRTD, [](CModule3K& m) { m.RTD_GetEngUnit(6); }},
            {"RTD_SetChannelStatus", Space::kCoil, kRTD, [](CModule3K& m) { m.RTD_SetChannelStatus(0, 1); }},
            {"RTD_GetChannelStatuses", Space::kCoil, kRTD, [](CModule3K& m) { m.RTD_GetChannelStatuses(0, 1); }},
            {"RTD_ResetMin", Space::kCoil, kRTD, [](CModule3K& m) { m.RTD_ResetMin(6); }},
            {"RTD_ResetMaxs", Space::kCoil, kRTD, [](CModule3K& m) { m.RTD_ResetMaxs(0, 1); }},
            {"RTD_SetChnDev", Space::kHolding, kRTD, [](CModule3K& m) { m.RTD_SetChnDev(6, 0, 1); }},
            {"RTD_SetChnAvg", Space::kHolding, kRTD, [](CModule3K& m) { m.RTD_SetChnAvg(6, pair, 2); }},
            {"RTD_SetMathPar", Space::kHolding, kRTD, [](CModule3K& m) { m.RTD_SetMathPar(6, 1); }},
            {"RTD_GetMathPars", Space::kHolding, kRTD, [](CModule3K& m) { m.RTD_GetMathPars(6, 1, w); }},
            // Module-wide registers.
            {"SetWorkInternalRegs", Space::kHolding, "...777777", [](CModule3K& m) { m.SetWorkInternalRegs(0, 1, one); }},
            {"GetWorkInternalRegs", Space::kHolding, "...777777", [](CModule3K& m) { m.GetWorkInternalRegs(0, 1, w); }},
            {"Logic_SetStartStatus", Space::kHolding, ".......77", [](CModule3K& m) { m.Logic_SetStartStatus(0); }},
            {"Logic_GetStartStatus", Space::kHolding, ".......77", [](CModule3K& m) { m.Logic_GetStartStatus(); }},
            {"ClearSafeStatus", Space::kHolding, ".........", [](CModule3K& m) { m.ClearSafeStatus(); }},
            {"GetSafeStatus", Space::kHolding, ".........", [](CModule3K& m) { m.GetSafeStatus(); }},
        };
        // Returned by value, and Run walks it once per model.
        return rows;
    }

    // Internal registers read the revision before anything else.
    static std::vector<M3kSweepRow> InternalRows(const char* want) {
        // One word serves both as the value the sets write and as the buffer the gets fill.
        static u16 w[1] = {1};
        // Every row here sets revisionFirst. A refused call may therefore send exactly one frame,
        // and that frame must be a function-4 read at the base of the model's revision block.
        // Index 23 and value 1 are valid under both firmware rules.
        return {
            {"SetInternalRegs", Space::kHolding, want, [](CModule3K& m) { m.SetInternalRegs(0, 1, w); }, true},
            {"GetInternalRegs", Space::kHolding, want, [](CModule3K& m) { m.GetInternalRegs(0, 1, w); }, true},
            {"SetInternalReg", Space::kHolding, want, [](CModule3K& m) { m.SetInternalReg(23, 1); }, true},
            {"GetInternalReg", Space::kHolding, want, [](CModule3K& m) { m.GetInternalReg(23, w); }, true},
        };
    }
};

// At 2.5 internal registers pass only on the K3373. With b0 = 2 and b1 = 5 this is not the b1 < 2
// case that returns 0 without a request, so the K3373 really sends its reads and writes and must
// end in holding space.
TEST_F(M3kSweepAnalog, OlderFirmware) {
    Run(Rows(), "2.5");
    Run(InternalRows(kK3373), "2.5");
}

// At 3.3 every model accepts internal registers at index 23 and at start 0, so the want string is
// all dots.
TEST_F(M3kSweepAnalog, NewerFirmware) {
    Run(Rows(), "3.3");
    Run(InternalRows("........."), "3.3");
}

}  // namespace
