// Sweep rows of the counter and pulse-output operations.
#include "m3k_sweep.h"

namespace {

using zvsim::Space;
// Short names for the three spaces the counter and pulse rows end in; no row here ends in the
// discrete space.
constexpr Space kCoil = Space::kCoil, kHolding = Space::kHolding, kInput = Space::kInput;

// Models: K3385 K3383 K3387 K3375 K3373 K3345 K3343 T3885 T3875.
constexpr const char* kCnt = "...7.77.7";
// Narrower than kCnt, which also admits the K3385 and T3885: those two count but refuse power-fail
// saving with 4007.
constexpr const char* kPowerFail = "7..7.7777";  // K3383, K3387, K3373
// Pulse outputs answer on every model except the K3375 and T3875, the same columns as the digital
// outputs.
constexpr const char* kPulse = "...7....7";
// 16-bit signal widths answer on the K3385, K3383, K3387 and T3885.
constexpr const char* kWidth16 = "...7777.7";
// 32-bit widths answer on the K3373, K3345 and K3343. Together with kWidth16 this splits the
// kPulse models exactly: each pulse model answers one width form and refuses the other with 4007.
constexpr const char* kWidth32 = "7777...77";

// Runs on the base sweep fixture at the default revision 3.3. No row here sets revisionFirst, so
// each 4007 must leave the device log empty, and each success must send at least one request.
TEST_F(M3kSweep, CountersAndPulses) {
    // Each lambda keeps its buffers as locals, since the call has returned before Run reads the
    // log. Statuses, trigger types, power-on and safe values travel as coils. Filters, trigger
    // words, output counts and signal widths use holding registers, and the count reads use input
    // registers, so each row names the space of its last request.
    Run({
        {"Cnt_Read", kInput, kCnt, [](CModule3K& m) { m.Cnt_Read(0); }},
        {"Cnt_Reads", kInput, kCnt, [](CModule3K& m) { u32 v[1]; m.Cnt_Reads(0, 1, v); }},
        {"Cnt_Clear", kCoil, kCnt, [](CModule3K& m) { m.Cnt_Clear(0); }},
        {"Cnt_Clears", kCoil, kCnt, [](CModule3K& m) { m.Cnt_Clears(0, 1); }},
        {"Cnt_ClearOverflow", kCoil, kCnt, [](CModule3K& m) { m.Cnt_ClearOverflow(0); }},
        {"Cnt_ClearOverflows", kCoil, kCnt, [](CModule3K& m) { m.Cnt_ClearOverflows(0, 1); }},
        {"Cnt_GetOverflow", kCoil, kCnt, [](CModule3K& m) { m.Cnt_GetOverflow(0); }},
        {"Cnt_GetOverflows", kCoil, kCnt, [](CModule3K& m) { m.Cnt_GetOverflows(0, 1); }},
        {"Cnt_SetFilter", kHolding, kCnt, [](CModule3K& m) { m.Cnt_SetFilter(0, 1); }},
        {"Cnt_GetFilter", kHolding, kCnt, [](CModule3K& m) { m.Cnt_GetFilter(0); }},
        {"Cnt_SetFilters", kHolding, kCnt, [](CModule3K& m) { u16 v[1] = {1}; m.Cnt_SetFilters(0, 1, v); }},
        {"Cnt_GetFilters", kHolding, kCnt, [](CModule3K& m) { u16 v[1]; m.Cnt_GetFilters(0, 1, v); }},
        {"Cnt_SetStartStatus", kCoil, kCnt, [](CModule3K& m) { m.Cnt_SetStartStatus(0, 1); }},
        {"Cnt_GetStartStatus", kCoil, kCnt, [](CModule3K& m) { m.Cnt_GetStartStatus(0); }},
        {"Cnt_SetStartStatuses", kCoil, kCnt, [](CModule3K& m) { m.Cnt_SetStartStatuses(0, 1, 1); }},
        {"Cnt_GetStartStatuses", kCoil, kCnt, [](CModule3K& m) { m.Cnt_GetStartStatuses(0, 1); }},
        {"Cnt_SetTriggerType", kCoil, kCnt, [](CModule3K& m) { m.Cnt_SetTriggerType(0, 1); }},
        {"Cnt_GetTriggerType", kCoil, kCnt, [](CModule3K& m) { m.Cnt_GetTriggerType(0); }},
        {"Cnt_SetTriggerTypes", kCoil, kCnt, [](CModule3K& m) { m.Cnt_SetTriggerTypes(0, 1, 1); }},
        {"Cnt_GetTriggerTypes", kCoil, kCnt, [](CModule3K& m) { m.Cnt_GetTriggerTypes(0, 1); }},
        {"Cnt_SetPowerOnValue", kCoil, kCnt, [](CModule3K& m) { m.Cnt_SetPowerOnValue(0, 1); }},
        {"Cnt_GetPowerOnValue", kCoil, kCnt, [](CModule3K& m) { m.Cnt_GetPowerOnValue(0); }},
        {"Cnt_SetPowerOnValues", kCoil, kCnt, [](CModule3K& m) { m.Cnt_SetPowerOnValues(0, 1, 1); }},
        {"Cnt_GetPowerOnValues", kCoil, kCnt, [](CModule3K& m) { m.Cnt_GetPowerOnValues(0, 1); }},
        {"Cnt_SetSafeValue", kCoil, kCnt, [](CModule3K& m) { m.Cnt_SetSafeValue(0, 1); }},
        {"Cnt_GetSafeValue", kCoil, kCnt, [](CModule3K& m) { m.Cnt_GetSafeValue(0); }},
        {"Cnt_SetSafeValues", kCoil, kCnt, [](CModule3K& m) { m.Cnt_SetSafeValues(0, 1, 1); }},
        {"Cnt_GetSafeValues", kCoil, kCnt, [](CModule3K& m) { m.Cnt_GetSafeValues(0, 1); }},
        {"Cnt_SetTriggerTypeWord", kHolding, kCnt, [](CModule3K& m) { m.Cnt_SetTriggerTypeWord(0, 2); }},
        {"Cnt_GetTriggerTypeWord", kHolding, kCnt, [](CModule3K& m) { m.Cnt_GetTriggerTypeWord(0); }},
        {"Cnt_SetTriggerTypeWords", kHolding, kCnt,
         [](CModule3K& m) { u16 v[1] = {2}; m.Cnt_SetTriggerTypeWords(0, 1, v); }},
        {"Cnt_GetTriggerTypeWords", kHolding, kCnt, [](CModule3K& m) { u16 v[1]; m.Cnt_GetTriggerTypeWords(0, 1, v); }},
        {"Cnt_SetSaveStatusesOnPowerFail", kCoil, kPowerFail,
         [](CModule3K& m) { m.Cnt_SetSaveStatusesOnPowerFail(0, 1, 1); }},
        {"Cnt_GetSaveStatusesOnPowerFail", kCoil, kPowerFail,
         [](CModule3K& m) { m.Cnt_GetSaveStatusesOnPowerFail(0, 1); }},

        {"Pulse_SetSafeValue", kCoil, kPulse, [](CModule3K& m) { m.Pulse_SetSafeValue(0, 1); }},
        {"Pulse_GetSafeValue", kCoil, kPulse, [](CModule3K& m) { m.Pulse_GetSafeValue(0); }},
        {"Pulse_SetSafeValues", kCoil, kPulse, [](CModule3K& m) { m.Pulse_SetSafeValues(0, 1, 1); }},
        {"Pulse_GetSafeValues", kCoil, kPulse, [](CModule3K& m) { m.Pulse_GetSafeValues(0, 1); }},
        {"Pulse_SetPowerOnValue", kCoil, kPulse, [](CModule3K& m) { m.Pulse_SetPowerOnValue(0, 1); }},
        {"Pulse_GetPowerOnValue", kCoil, kPulse, [](CModule3K& m) { m.Pulse_GetPowerOnValue(0); }},
        {"Pulse_SetPowerOnValues", kCoil, kPulse, [](CModule3K& m) { m.Pulse_SetPowerOnValues(0, 1, 1); }},
        {"Pulse_GetPowerOnValues", kCoil, kPulse, [](CModule3K& m) { m.Pulse_GetPowerOnValues(0, 1); }},
        {"Pulse_SetStartStatus", kCoil, kPulse, [](CModule3K& m) { m.Pulse_SetStartStatus(0, 1); }},
        {"Pulse_GetStartStatus", kCoil, kPulse, [](CModule3K& m) { m.Pulse_GetStartStatus(0); }},
        {"Pulse_SetStartStatuses", kCoil, kPulse, [](CModule3K& m) { m.Pulse_SetStartStatuses(0, 1, 1); }},
        {"Pulse_GetStartStatuses", kCoil, kPulse, [](CModule3K& m) { m.Pulse_GetStartStatuses(0, 1); }},
        {"Pulse_SetOutputCount", kHolding, kPulse, [](CModule3K& m) { m.Pulse_SetOutputCount(0, 7); }},
        {"Pulse_GetOutputCount", kHolding, kPulse, [](CModule3K& m) { m.Pulse_GetOutputCount(0); }},
        {"Pulse_SetOutputCounts", kHolding, kPulse, [](CModule3K& m) { u32 v[1] = {7}; m.Pulse_SetOutputCounts(0, 1, v); }},
        {"Pulse_GetOutputCounts", kHolding, kPulse, [](CModule3K& m) { u32 v[1]; m.Pulse_GetOutputCounts(0, 1, v); }},
        {"Pulse_SetSignalWidth", kHolding, kWidth16, [](CModule3K& m) { m.Pulse_SetSignalWidth(0, 1, 1); }},
        {"Pulse_GetSignalWidth", kHolding, kWidth16, [](CModule3K& m) { u16 a, b; m.Pulse_GetSignalWidth(0, &a, &b); }},
        {"Pulse_SetSignalWidths", kHolding, kWidth16,
         [](CModule3K& m) { u16 a[1] = {1}, b[1] = {1}; m.Pulse_SetSignalWidths(0, 1, a, b); }},
        {"Pulse_GetSignalWidths", kHolding, kWidth16,
         [](CModule3K& m) { u16 a[1], b[1]; m.Pulse_GetSignalWidths(0, 1, a, b); }},
        {"Pulse_SetSignalWidth32", kHolding, kWidth32, [](CModule3K& m) { m.Pulse_SetSignalWidth32(0, 1, 1); }},
        {"Pulse_GetSignalWidth32", kHolding, kWidth32, [](CModule3K& m) { u32 a, b; m.Pulse_GetSignalWidth32(0, &a, &b); }},
        {"Pulse_SetSignalWidths32", kHolding, kWidth32,
         [](CModule3K& m) { u32 a[1] = {1}, b[1] = {1}; m.Pulse_SetSignalWidths32(0, 1, a, b); }},
        {"Pulse_GetSignalWidths32", kHolding, kWidth32,
         [](CModule3K& m) { u32 a[1], b[1]; m.Pulse_GetSignalWidths32(0, 1, a, b); }},
    });
}

}  // namespace
