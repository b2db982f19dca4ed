// Every handle-taking 3K export against the module operation it stands
// for: the export runs on device A through its handle, the operation on a
// module object of twin device B with the same model and presets. Both give
// the same code, the same results (guard bytes included) and the same
// requests, transaction ids aside.
#include <cstring>
#include <functional>
#include <map>

#include "k3_link.h"

namespace {

using namespace k3;

// Results and arrays of a call; what a call does not write keeps the fill.
union Buf {
    // The same 64 bytes seen as bytes, words, double words or doubles; the macros pick a view by
    // field name, so one fill and one memcmp cover every result width.
    u8 b[64];
    u16 w[32];
    u32 d[16];
    double v[8];
};

// One export paired with the module operation it stands for, on the model whose configuration both
// twins get.
struct Row {
    // Also the SCOPED_TRACE text, so a failing expectation names its row.
    const char* name;
    u16 model;
    // Calls the export through the handle on A and returns its code.
    std::function<int(int, Buf&)> exported;
    // Runs the operation on B's module object; any failure is reported through CodeOf, not through
    // a return value.
    std::function<void(CModule3K&, Buf&)> direct;
    // Empty in most rows; when set, it is applied to both twins' maps before the call.
    std::function<void(zvsim::M3kMap&)> preset;
};

// Takes the row by value and returns the copy with the preset filled in, so the form macros stay
// free of presets.
Row With(Row row, std::function<void(zvsim::M3kMap&)> preset) {
    row.preset = std::move(preset);
    return row;
}

// Two-point scaling is undefined at its defaults; slope and offset serve.
void Slope(zvsim::M3kMap& map) { map.Set("scaling mode", 0, 2), map.Set("scaling mode", 1, 2); }

// Rows by form: the export, the module operation, the model, arguments.
#define R1(E, M, id, ch) \
    Row{#E, id, [](int h, Buf&) { return E(h, ch); }, [](CModule3K& m, Buf&) { m.M(ch); }, {}}
// Each macro stringizes E as the row name and expands to two lambdas with the same arguments, one
// calling the export with the handle, the other calling method M on the module; RN takes a start
// and a count, and S passes a single value after the channel.
#define RN(E, M, id, s, c) \
    Row{#E, id, [](int h, Buf&) { return E(h, s, c); }, [](CModule3K& m, Buf&) { m.M(s, c); }, {}}
#define S(E, M, id, ch, v) \
    Row{#E, id, [](int h, Buf&) { return E(h, ch, v); }, [](CModule3K& m, Buf&) { m.M(ch, v); }, {}}
// F names the Buf view: the export writes through &b.F[0] while the module's return value is
// stored into b.F[0], so both results land in the first element of one width and the rest keeps
// the fill.
#define G(F, E, M, id, ch) \
    Row{#E, id, [](int h, Buf& b) { return E(h, ch, &b.F[0]); }, [](CModule3K& m, Buf& b) { b.F[0] = m.M(ch); }, {}}
// Mask forms: s is the first channel, c the count and mask a bit per channel, passed unchanged to
// both sides.
#define MS(E, M, id, s, c, mask)                                     \
    Row{#E, id, [](int h, Buf&) { return E(h, s, c, mask); },        \
        [](CModule3K& m, Buf&) { m.M(s, c, mask); }, {}}
// The mask result is compared as a u32 in b.d[0] on both sides.
#define MG(E, M, id, s, c)                                           \
    Row{#E, id, [](int h, Buf& b) { return E(h, s, c, &b.d[0]); },   \
        [](CModule3K& m, Buf& b) { b.d[0] = m.M(s, c); }, {}}
// The variadic values build a local T array on each side, so both send the same contents; c is
// given on its own and has to agree with the number of values.
#define WS(T, E, M, id, s, c, ...)                                   \
    Row{#E, id, [](int h, Buf&) { T in[] = {__VA_ARGS__}; return E(h, s, c, in); }, \
        [](CModule3K& m, Buf&) { T in[] = {__VA_ARGS__}; m.M(s, c, in); }, {}}
// Array getters write c elements from b.F[0] on both sides; a view holds 8 doubles, 16 double
// words or 32 words, and every count in the table fits within that.
#define WG(F, E, M, id, s, c) \
    Row{#E, id, [](int h, Buf& b) { return E(h, s, c, b.F); }, [](CModule3K& m, Buf& b) { m.M(s, c, b.F); }, {}}

const u8 kPair[2] = {0, 1};

std::vector<Row> Rows() {
    // Rows are grouped by family, each on a model that has the operation. Some reads get a preset
    // so they return a value set on both twins; for example, Cnt3K_Reads from 4 with count 3 ends
    // at channel 6, which holds 0xCAFE0001. Signal width getters put their second results a few
    // elements after the first, leaving fill between them that the compare also covers. TC and RTD
    // rows use virtual channels (8 and up, 6 and up) for the channel math setters. The DO_*_W
    // exports take a slot, 7, that the module call does not.
    return {
        // Logic3K_
        Row{"Logic3K_SetStartStatus", kK3385, [](int h, Buf&) { return Logic3K_SetStartStatus(h, 0); },
            [](CModule3K& m, Buf&) { m.Logic_SetStartStatus(0); }, {}},
        Row{"Logic3K_GetStartStatus", kK3385, [](int h, Buf& b) { return Logic3K_GetStartStatus(h, &b.w[0]); },
            [](CModule3K& m, Buf& b) { b.w[0] = m.Logic_GetStartStatus(); }, {}},

        // AO3K_ (K3375: two channels)
        S(AO3K_SetPowerOnRaw, AO_SetPowerOnRaw, kK3375, 1, 1234),
        G(w, AO3K_GetPowerOnRaw, AO_GetPowerOnRaw, kK3375, 1),
        WS(u16, AO3K_SetPowerOnRaws, AO_SetPowerOnRaws, kK3375, 0, 2, 100, 4000),
        WG(w, AO3K_GetPowerOnRaws, AO_GetPowerOnRaws, kK3375, 0, 2),
        S(AO3K_SetPowerOnValue, AO_SetPowerOnValue, kK3375, 1, 7.5),
        G(v, AO3K_GetPowerOnValue, AO_GetPowerOnValue, kK3375, 1),
        WS(double, AO3K_SetPowerOnValues, AO_SetPowerOnValues, kK3375, 0, 2, 2.5, 5.0),
        WG(v, AO3K_GetPowerOnValues, AO_GetPowerOnValues, kK3375, 0, 2),
        S(AO3K_SetRange, AO_SetRange, kK3375, 1, 1),
        G(w, AO3K_GetRange, AO_GetRange, kK3375, 1),
        WS(u16, AO3K_SetRanges, AO_SetRanges, kK3375, 0, 2, 1, 0),
        WG(w, AO3K_GetRanges, AO_GetRanges, kK3375, 0, 2),

        // AI3K_ (K3375; channel statuses on the K3373)
        WS(u16, AI3K_SetChannelStatuses, AI_SetChannelStatuses, kK3373, 1, 2, 1, 0),
        WG(w, AI3K_GetChannelStatuses, AI_GetChannelStatuses, kK3373, 0, 3),
        S(AI3K_SetChannelStatus, AI_SetChannelStatus, kK3373, 2, 1),
        G(w, AI3K_GetChannelStatus, AI_GetChannelStatus, kK3373, 2),
        S(AI3K_SetRange, AI_SetRange, kK3375, 3, 1),
        G(w, AI3K_GetRange, AI_GetRange, kK3375, 3),
        WS(u16, AI3K_SetRanges, AI_SetRanges, kK3375, 1, 2, 1, 1),
        WG(w, AI3K_GetRanges, AI_GetRanges, kK3375, 0, 4),
        R1(AI3K_ResetMax, AI_ResetMax, kK3375, 2),
        With(G(w, AI3K_ReadMaxRaw, AI_ReadMaxRaw, kK3375, 1),
             [](zvsim::M3kMap& map) { map.Set("AI maximum", 1, 0x0ABC); }),
        With(G(v, AI3K_ReadMax, AI_ReadMax, kK3375, 1), Slope),
        RN(AI3K_ResetMaxs, AI_ResetMaxs, kK3375, 1, 3),
        WG(w, AI3K_ReadMaxRaws, AI_ReadMaxRaws, kK3375, 0, 3),
        With(WG(v, AI3K_ReadMaxs, AI_ReadMaxs, kK3375, 0, 2), Slope),
        R1(AI3K_ResetMin, AI_ResetMin, kK3375, 2),
        With(G(w, AI3K_ReadMinRaw, AI_ReadMinRaw, kK3375, 1),
             [](zvsim::M3kMap& map) { map.Set("AI minimum", 1, 0x0123); }),
        With(G(v, AI3K_ReadMin, AI_ReadMin, kK3375, 1), Slope),
        RN(AI3K_ResetMins, AI_ResetMins, kK3375, 1, 3),
        WG(w, AI3K_ReadMinRaws, AI_ReadMinRaws, kK3375, 0, 3),
        With(WG(v, AI3K_ReadMins, AI_ReadMins, kK3375, 0, 2), Slope),

        // Pulse3K_ (K3385; 32-bit widths on the K3373)
        S(Pulse3K_SetSafeValue, Pulse_SetSafeValue, kK3385, 2, 1),
        G(b, Pulse3K_GetSafeValue, Pulse_GetSafeValue, kK3385, 2),
        MS(Pulse3K_SetSafeValues, Pulse_SetSafeValues, kK3385, 1, 5, 0x15u),
        MG(Pulse3K_GetSafeValues, Pulse_GetSafeValues, kK3385, 0, 8),
        S(Pulse3K_SetPowerOnValue, Pulse_SetPowerOnValue, kK3385, 3, 1),
        G(b, Pulse3K_GetPowerOnValue, Pulse_GetPowerOnValue, kK3385, 3),
        MS(Pulse3K_SetPowerOnValues, Pulse_SetPowerOnValues, kK3385, 2, 4, 0x9u),
        MG(Pulse3K_GetPowerOnValues, Pulse_GetPowerOnValues, kK3385, 0, 8),
        S(Pulse3K_SetStartStatus, Pulse_SetStartStatus, kK3385, 4, 1),
        G(b, Pulse3K_GetStartStatus, Pulse_GetStartStatus, kK3385, 4),
        MS(Pulse3K_SetStartStatuses, Pulse_SetStartStatuses, kK3385, 1, 3, 0x5u),
        MG(Pulse3K_GetStartStatuses, Pulse_GetStartStatuses, kK3385, 0, 8),
        S(Pulse3K_SetOutputCount, Pulse_SetOutputCount, kK3385, 1, 70000u),
        G(d, Pulse3K_GetOutputCount, Pulse_GetOutputCount, kK3385, 1),
        WS(u32, Pulse3K_SetOutputCounts, Pulse_SetOutputCounts, kK3385, 2, 2, 0x12345u, 9u),
        WG(d, Pulse3K_GetOutputCounts, Pulse_GetOutputCounts, kK3385, 0, 4),
        Row{"Pulse3K_SetSignalWidth32", kK3373, [](int h, Buf&) { return Pulse3K_SetSignalWidth32(h, 1, 70000u, 80000u); },
            [](CModule3K& m, Buf&) { m.Pulse_SetSignalWidth32(1, 70000u, 80000u); }, {}},
        Row{"Pulse3K_GetSignalWidth32", kK3373, [](int h, Buf& b) { return Pulse3K_GetSignalWidth32(h, 1, &b.d[0], &b.d[2]); },
            [](CModule3K& m, Buf& b) { m.Pulse_GetSignalWidth32(1, &b.d[0], &b.d[2]); }, {}},
        Row{"Pulse3K_SetSignalWidths32", kK3373,
            [](int h, Buf&) { u32 a[] = {5, 6}, c[] = {7, 8}; return Pulse3K_SetSignalWidths32(h, 2, 2, a, c); },
            [](CModule3K& m, Buf&) { u32 a[] = {5, 6}, c[] = {7, 8}; m.Pulse_SetSignalWidths32(2, 2, a, c); }, {}},
        Row{"Pulse3K_GetSignalWidths32", kK3373, [](int h, Buf& b) { return Pulse3K_GetSignalWidths32(h, 1, 3, &b.d[0], &b.d[4]); },
            [](CModule3K& m, Buf& b) { m.Pulse_GetSignalWidths32(1, 3, &b.d[0], &b.d[4]); }, {}},
        Row{"Pulse3K_SetSignalWidth", kK3385, [](int h, Buf&) { return Pulse3K_SetSignalWidth(h, 1, 300, 400); },
            [](CModule3K& m, Buf&) { m.Pulse_SetSignalWidth(1, 300, 400); }, {}},
        Row{"Pulse3K_GetSignalWidth", kK3385, [](int h, Buf& b) { return Pulse3K_GetSignalWidth(h, 1, &b.w[0], &b.w[2]); },
            [](CModule3K& m, Buf& b) { m.Pulse_GetSignalWidth(1, &b.w[0], &b.w[2]); }, {}},
        Row{"Pulse3K_SetSignalWidths", kK3385,
            [](int h, Buf&) { u16 a[] = {5, 6}, c[] = {7, 8}; return Pulse3K_SetSignalWidths(h, 2, 2, a, c); },
            [](CModule3K& m, Buf&) { u16 a[] = {5, 6}, c[] = {7, 8}; m.Pulse_SetSignalWidths(2, 2, a, c); }, {}},
        Row{"Pulse3K_GetSignalWidths", kK3385, [](int h, Buf& b) { return Pulse3K_GetSignalWidths(h, 1, 3, &b.w[0], &b.w[8]); },
            [](CModule3K& m, Buf& b) { m.Pulse_GetSignalWidths(1, 3, &b.w[0], &b.w[8]); }, {}},

        // Cnt3K_ (K3385; power-fail statuses on the K3383)
        S(Cnt3K_SetTriggerTypeWord, Cnt_SetTriggerTypeWord, kK3385, 1, 2),
        G(w, Cnt3K_GetTriggerTypeWord, Cnt_GetTriggerTypeWord, kK3385, 1),
        WS(u16, Cnt3K_SetTriggerTypeWords, Cnt_SetTriggerTypeWords, kK3385, 2, 2, 1, 2),
        WG(w, Cnt3K_GetTriggerTypeWords, Cnt_GetTriggerTypeWords, kK3385, 0, 4),
        S(Cnt3K_SetSafeValue, Cnt_SetSafeValue, kK3385, 5, 1),
        G(b, Cnt3K_GetSafeValue, Cnt_GetSafeValue, kK3385, 5),
        MS(Cnt3K_SetSafeValues, Cnt_SetSafeValues, kK3385, 2, 6, 0x2Bu),
        MG(Cnt3K_GetSafeValues, Cnt_GetSafeValues, kK3385, 0, 12),
        S(Cnt3K_SetPowerOnValue, Cnt_SetPowerOnValue, kK3385, 6, 1),
        G(b, Cnt3K_GetPowerOnValue, Cnt_GetPowerOnValue, kK3385, 6),
        MS(Cnt3K_SetPowerOnValues, Cnt_SetPowerOnValues, kK3385, 3, 5, 0x11u),
        MG(Cnt3K_GetPowerOnValues, Cnt_GetPowerOnValues, kK3385, 0, 12),
        S(Cnt3K_SetTriggerType, Cnt_SetTriggerType, kK3385, 7, 1),
        G(b, Cnt3K_GetTriggerType, Cnt_GetTriggerType, kK3385, 7),
        MS(Cnt3K_SetTriggerTypes, Cnt_SetTriggerTypes, kK3385, 1, 4, 0xAu),
        MG(Cnt3K_GetTriggerTypes, Cnt_GetTriggerTypes, kK3385, 0, 12),
        S(Cnt3K_SetStartStatus, Cnt_SetStartStatus, kK3385, 8, 1),
        G(b, Cnt3K_GetStartStatus, Cnt_GetStartStatus, kK3385, 8),
        MS(Cnt3K_SetStartStatuses, Cnt_SetStartStatuses, kK3385, 4, 3, 0x6u),
        MG(Cnt3K_GetStartStatuses, Cnt_GetStartStatuses, kK3385, 0, 12),
        S(Cnt3K_SetFilter, Cnt_SetFilter, kK3385, 2, 20),
        G(w, Cnt3K_GetFilter, Cnt_GetFilter, kK3385, 2),
        WS(u16, Cnt3K_SetFilters, Cnt_SetFilters, kK3385, 3, 2, 30, 40),
        WG(w, Cnt3K_GetFilters, Cnt_GetFilters, kK3385, 1, 5),
        R1(Cnt3K_ClearOverflow, Cnt_ClearOverflow, kK3385, 3),
        With(G(b, Cnt3K_GetOverflow, Cnt_GetOverflow, kK3385, 4),
             [](zvsim::M3kMap& map) { map.Set("counter overflow", 4, 1); }),
        RN(Cnt3K_ClearOverflows, Cnt_ClearOverflows, kK3385, 2, 3),
        With(MG(Cnt3K_GetOverflows, Cnt_GetOverflows, kK3385, 1, 10),
             [](zvsim::M3kMap& map) { map.SetMask("counter overflow", 0, 12, 0xA42); }),
        R1(Cnt3K_Clear, Cnt_Clear, kK3385, 4),
        With(G(d, Cnt3K_Read, Cnt_Read, kK3385, 5),
             [](zvsim::M3kMap& map) { map.Set("counter value", 5, 0x12345678); }),
        RN(Cnt3K_Clears, Cnt_Clears, kK3385, 1, 4),
        With(WG(d, Cnt3K_Reads, Cnt_Reads, kK3385, 4, 3),
             [](zvsim::M3kMap& map) { map.Set("counter value", 6, 0xCAFE0001); }),
        MS(Cnt3K_SetSaveStatusesOnPowerFail, Cnt_SetSaveStatusesOnPowerFail, kK3383, 2, 5, 0x13u),
        MG(Cnt3K_GetSaveStatusesOnPowerFail, Cnt_GetSaveStatusesOnPowerFail, kK3383, 0, 12),

        // RLY3K_ (K3387)
        RN(RLY3K_ResetCnts, RLY_ResetCnts, kK3387, 1, 3),
        R1(RLY3K_ResetCnt, RLY_ResetCnt, kK3387, 4),
        With(WG(d, RLY3K_CurrentCntReads, RLY_CurrentCntReads, kK3387, 1, 3),
             [](zvsim::M3kMap& map) { map.Set("relay current", 2, 0x00010002); }),
        With(G(d, RLY3K_CurrentCntRead, RLY_CurrentCntRead, kK3387, 2),
             [](zvsim::M3kMap& map) { map.Set("relay current", 2, 0x00030004); }),
        With(WG(d, RLY3K_TotalCntReads, RLY_TotalCntReads, kK3387, 0, 4),
             [](zvsim::M3kMap& map) { map.Set("relay total", 3, 0x01020304); }),
        With(G(d, RLY3K_TotalCntRead, RLY_TotalCntRead, kK3387, 3),
             [](zvsim::M3kMap& map) { map.Set("relay total", 3, 0x05060708); }),
        With(Row{"RLY3K_GetResetTime", kK3387, [](int h, Buf& b) { return RLY3K_GetResetTime(h, 2, b.w); },
                 [](CModule3K& m, Buf& b) { m.RLY_GetResetTime(2, b.w); }, {}},
             [](zvsim::M3kMap& map) { map.SetWords("relay reset-time", 2, {1, 2, 3, 4, 5, 6}); }),

        // DO3K_ (K3383; sequence delays on the K3387)
        WS(u16, DO3K_SetPowerOnSeqDelaytimes, DO_SetPowerOnSeqDelaytimes, kK3387, 1, 2, 100, 250),
        WG(w, DO3K_GetPowerOnSeqDelaytimes, DO_GetPowerOnSeqDelaytimes, kK3387, 0, 4),
        S(DO3K_SetPowerOnValue, DO_SetPowerOnValue, kK3383, 5, 1),
        G(b, DO3K_GetPowerOnValue, DO_GetPowerOnValue, kK3383, 5),
        MS(DO3K_SetPowerOnValues, DO_SetPowerOnValues, kK3383, 3, 6, 0x25u),
        MG(DO3K_GetPowerOnValues, DO_GetPowerOnValues, kK3383, 0, 12),
        S(DO3K_SetMode, DO_SetMode, kK3383, 2, 1),
        G(w, DO3K_GetMode, DO_GetMode, kK3383, 2),
        WS(u16, DO3K_SetModes, DO_SetModes, kK3383, 3, 3, 1, 0, 1),
        WG(w, DO3K_GetModes, DO_GetModes, kK3383, 0, 6),

        // DI3K_ (K3385)
        S(DI3K_SetFilter, DI_SetFilter, kK3385, 6, 25),
        G(w, DI3K_GetFilter, DI_GetFilter, kK3385, 6),
        WS(u16, DI3K_SetFilters, DI_SetFilters, kK3385, 7, 2, 11, 12),
        WG(w, DI3K_GetFilters, DI_GetFilters, kK3385, 5, 5),
        S(DI3K_SetMode, DI_SetMode, kK3385, 3, 1),
        G(w, DI3K_GetMode, DI_GetMode, kK3385, 3),
        WS(u16, DI3K_SetModes, DI_SetModes, kK3385, 4, 2, 1, 0),
        WG(w, DI3K_GetModes, DI_GetModes, kK3385, 2, 4),

        // DIO3K_ (K3383: four channels)
        MS(DIO3K_SetIOModes, DIO_SetIOModes, kK3383, 1, 3, 0x5u),
        MG(DIO3K_GetIOModes, DIO_GetIOModes, kK3383, 0, 4),
        S(DIO3K_SetIOMode, DIO_SetIOMode, kK3383, 2, 1),
        G(b, DIO3K_GetIOMode, DIO_GetIOMode, kK3383, 2),

        // Module3K_ (K3385 at 3.3)
        WS(u16, Module3K_SetWorkInternalRegs, SetWorkInternalRegs, kK3385, 20, 4, 1, 2, 3, 4),
        WG(w, Module3K_GetWorkInternalRegs, GetWorkInternalRegs, kK3385, 18, 6),
        WS(u16, Module3K_SetInternalRegs, SetInternalRegs, kK3385, 2, 3, 7, 8, 9),
        WG(w, Module3K_GetInternalRegs, GetInternalRegs, kK3385, 1, 5),
        S(Module3K_SetInternalReg, SetInternalReg, kK3385, 23, 0x55),
        Row{"Module3K_GetInternalReg", kK3385, [](int h, Buf& b) { return Module3K_GetInternalReg(h, 23, &b.w[0]); },
            [](CModule3K& m, Buf& b) { m.GetInternalReg(23, &b.w[0]); }, {}},
        Row{"Module3K_ClearSafeStatus", kK3385, [](int h, Buf&) { return Module3K_ClearSafeStatus(h); },
            [](CModule3K& m, Buf&) { m.ClearSafeStatus(); }, {}},
        With(Row{"Module3K_GetSafeStatus", kK3385, [](int h, Buf& b) { return Module3K_GetSafeStatus(h, &b.w[0]); },
                 [](CModule3K& m, Buf& b) { b.w[0] = m.GetSafeStatus(); }, {}},
             [](zvsim::M3kMap& map) { map.Set("safe-status", 0, 1); }),

        // TC3K_ (K3343: eight channels, virtual ones from 8)
        With(WG(v, TC3K_ReadMaxs, TC_ReadMaxs, kK3343, 0, 3), [](zvsim::M3kMap& map) { map.SetTc("TC maximum", 1, 1234); }),
        With(G(v, TC3K_ReadMax, TC_ReadMax, kK3343, 2), [](zvsim::M3kMap& map) { map.SetTc("TC maximum", 2, -100); }),
        With(WG(v, TC3K_ReadMins, TC_ReadMins, kK3343, 1, 3), [](zvsim::M3kMap& map) { map.SetTc("TC minimum", 2, 777); }),
        With(G(v, TC3K_ReadMin, TC_ReadMin, kK3343, 2), [](zvsim::M3kMap& map) { map.SetTc("TC minimum", 2, -5); }),
        With(WG(d, TC3K_ReadMaxRaws, TC_ReadMaxRaws, kK3343, 0, 3), [](zvsim::M3kMap& map) { map.SetTc("TC maximum", 1, 99); }),
        With(G(d, TC3K_ReadMaxRaw, TC_ReadMaxRaw, kK3343, 1), [](zvsim::M3kMap& map) { map.SetTc("TC maximum", 1, -2); }),
        With(WG(d, TC3K_ReadMinRaws, TC_ReadMinRaws, kK3343, 0, 3), [](zvsim::M3kMap& map) { map.SetTc("TC minimum", 1, 98); }),
        With(G(d, TC3K_ReadMinRaw, TC_ReadMinRaw, kK3343, 1), [](zvsim::M3kMap& map) { map.SetTc("TC minimum", 1, 97); }),
        Row{"TC3K_SetChnDev", kK3343, [](int h, Buf&) { return TC3K_SetChnDev(h, 9, 2, 5); },
            [](CModule3K& m, Buf&) { m.TC_SetChnDev(9, 2, 5); }, {}},
        Row{"TC3K_SetChnAvg", kK3343,
            [](int h, Buf&) { u8 list[] = {1, 3, 4}; return TC3K_SetChnAvg(h, 10, list, 3); },
            [](CModule3K& m, Buf&) { const u8 list[] = {1, 3, 4}; m.TC_SetChnAvg(10, list, 3); }, {}},
        WS(u16, TC3K_SetMathPars, TC_SetMathPars, kK3343, 8, 2, 1, 2),
        WG(w, TC3K_GetMathPars, TC_GetMathPars, kK3343, 8, 3),
        S(TC3K_SetMathPar, TC_SetMathPar, kK3343, 11, 3),
        G(w, TC3K_GetMathPar, TC_GetMathPar, kK3343, 11),
        WS(u16, TC3K_SetSensorTypes, TC_SetSensorTypes, kK3343, 1, 2, 1, 2),
        WG(w, TC3K_GetSensorTypes, TC_GetSensorTypes, kK3343, 0, 4),
        S(TC3K_SetSensorType, TC_SetSensorType, kK3343, 3, 4),
        G(w, TC3K_GetSensorType, TC_GetSensorType, kK3343, 3),
        WS(u16, TC3K_SetEngUnits, TC_SetEngUnits, kK3343, 2, 2, 1, 0),
        WG(w, TC3K_GetEngUnits, TC_GetEngUnits, kK3343, 0, 4),
        S(TC3K_SetEngUnit, TC_SetEngUnit, kK3343, 5, 1),
        G(w, TC3K_GetEngUnit, TC_GetEngUnit, kK3343, 5),
        MS(TC3K_SetChannelStatuses, TC_SetChannelStatuses, kK3343, 1, 5, 0x15u),
        MG(TC3K_GetChannelStatuses, TC_GetChannelStatuses, kK3343, 0, 8),
        S(TC3K_SetChannelStatus, TC_SetChannelStatus, kK3343, 6, 1),
        G(b, TC3K_GetChannelStatus, TC_GetChannelStatus, kK3343, 6),
        RN(TC3K_ResetMaxs, TC_ResetMaxs, kK3343, 2, 3),
        R1(TC3K_ResetMax, TC_ResetMax, kK3343, 6),
        RN(TC3K_ResetMins, TC_ResetMins, kK3343, 1, 4),
        R1(TC3K_ResetMin, TC_ResetMin, kK3343, 5),
        With(WG(d, TC3K_ReadRaws, TC_ReadRaws, kK3343, 0, 3), [](zvsim::M3kMap& map) { map.SetTc("TC value", 1, 4321); }),
        With(G(d, TC3K_ReadRaw, TC_ReadRaw, kK3343, 2), [](zvsim::M3kMap& map) { map.SetTc("TC value", 2, -7); }),

        // RTD3K_ (K3345: six channels, virtual ones from 6)
        With(WG(v, RTD3K_ReadMaxs, RTD_ReadMaxs, kK3345, 0, 3), [](zvsim::M3kMap& map) { map.Set("RTD maximum", 1, 0x1234); }),
        With(G(v, RTD3K_ReadMax, RTD_ReadMax, kK3345, 2), [](zvsim::M3kMap& map) { map.Set("RTD maximum", 2, 0x2345); }),
        With(WG(v, RTD3K_ReadMins, RTD_ReadMins, kK3345, 1, 3), [](zvsim::M3kMap& map) { map.Set("RTD minimum", 2, 0x0345); }),
        With(G(v, RTD3K_ReadMin, RTD_ReadMin, kK3345, 2), [](zvsim::M3kMap& map) { map.Set("RTD minimum", 2, 0x0456); }),
        Row{"RTD3K_SetChnDev", kK3345, [](int h, Buf&) { return RTD3K_SetChnDev(h, 7, 1, 4); },
            [](CModule3K& m, Buf&) { m.RTD_SetChnDev(7, 1, 4); }, {}},
        Row{"RTD3K_SetChnAvg", kK3345,
            [](int h, Buf&) { u8 list[] = {0, 2}; return RTD3K_SetChnAvg(h, 8, list, 2); },
            [](CModule3K& m, Buf&) { const u8 list[] = {0, 2}; m.RTD_SetChnAvg(8, list, 2); }, {}},
        WS(u16, RTD3K_SetMathPars, RTD_SetMathPars, kK3345, 6, 2, 1, 2),
        WG(w, RTD3K_GetMathPars, RTD_GetMathPars, kK3345, 6, 3),
        S(RTD3K_SetMathPar, RTD_SetMathPar, kK3345, 9, 3),
        G(w, RTD3K_GetMathPar, RTD_GetMathPar, kK3345, 9),
        With(WG(w, RTD3K_ReadMaxRaws, RTD_ReadMaxRaws, kK3345, 0, 3), [](zvsim::M3kMap& map) { map.Set("RTD maximum", 1, 0x1111); }),
        With(G(w, RTD3K_ReadMaxRaw, RTD_ReadMaxRaw, kK3345, 1), [](zvsim::M3kMap& map) { map.Set("RTD maximum", 1, 0x2222); }),
        With(WG(w, RTD3K_ReadMinRaws, RTD_ReadMinRaws, kK3345, 0, 3), [](zvsim::M3kMap& map) { map.Set("RTD minimum", 1, 0x3333); }),
        With(G(w, RTD3K_ReadMinRaw, RTD_ReadMinRaw, kK3345, 1), [](zvsim::M3kMap& map) { map.Set("RTD minimum", 1, 0x4444); }),
        WS(u16, RTD3K_SetSensorTypes, RTD_SetSensorTypes, kK3345, 1, 2, 13, 13),
        WG(w, RTD3K_GetSensorTypes, RTD_GetSensorTypes, kK3345, 0, 4),
        S(RTD3K_SetSensorType, RTD_SetSensorType, kK3345, 3, 13),
        G(w, RTD3K_GetSensorType, RTD_GetSensorType, kK3345, 3),
        WS(u16, RTD3K_SetEngUnits, RTD_SetEngUnits, kK3345, 2, 2, 1, 0),
        WG(w, RTD3K_GetEngUnits, RTD_GetEngUnits, kK3345, 0, 4),
        S(RTD3K_SetEngUnit, RTD_SetEngUnit, kK3345, 4, 1),
        G(w, RTD3K_GetEngUnit, RTD_GetEngUnit, kK3345, 4),
        MS(RTD3K_SetChannelStatuses, RTD_SetChannelStatuses, kK3345, 1, 4, 0x9u),
        MG(RTD3K_GetChannelStatuses, RTD_GetChannelStatuses, kK3345, 0, 6),
        S(RTD3K_SetChannelStatus, RTD_SetChannelStatus, kK3345, 5, 1),
        G(b, RTD3K_GetChannelStatus, RTD_GetChannelStatus, kK3345, 5),
        RN(RTD3K_ResetMaxs, RTD_ResetMaxs, kK3345, 2, 3),
        R1(RTD3K_ResetMax, RTD_ResetMax, kK3345, 4),
        RN(RTD3K_ResetMins, RTD_ResetMins, kK3345, 1, 4),
        R1(RTD3K_ResetMin, RTD_ResetMin, kK3345, 3),

        // DO_*_W (K3383; the slot is ignored)
        Row{"DO_SetSafeValues_W", kK3383,
            [](int h, Buf&) { u16 v[] = {1, 0, 1}; return DO_SetSafeValues_W(h, 7, 2, 3, v); },
            [](CModule3K& m, Buf&) { u16 v[] = {1, 0, 1}; m.DO_SetSafeValues_W(2, 3, v); }, {}},
        Row{"DO_GetSafeValues_W", kK3383, [](int h, Buf& b) { return DO_GetSafeValues_W(h, 7, 1, 5, b.w); },
            [](CModule3K& m, Buf& b) { m.DO_GetSafeValues_W(1, 5, b.w); }, {}},
    };
}

// Twin devices on their own loopback addresses: a is driven through exported handles, b through
// module objects.
class K3Twin : public ::testing::Test {
protected:
    K3Twin() : a("127.0.0.231"), b("127.0.0.232") {}
    // Both twins must start; a failed ASSERT_TRUE in SetUp ends the test before the body runs.
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(a.Start(&err)) << err;
        ASSERT_TRUE(b.Start(&err)) << err;
    }
    zvsim::TcpDevice a, b;
};

TEST_F(K3Twin, EveryExportMatchesItsModuleOperation) {
    // The table is built once; byModel below holds pointers into it, so it must outlive the loop.
    const std::vector<Row> rows = Rows();
    // Model by model, rows in table order: both twins see the same sequence.
    std::map<u16, std::vector<const Row*>> byModel;
    // std::map orders by model id and push_back keeps table order within a model, so a setter
    // earlier in a model's rows affects a later getter in the same way on both twins.
    for (const Row& row : rows) byModel[row.model].push_back(&row);
    for (const auto& [id, modelRows] : byModel) {
        // Each model reconfigures both twins at their defaults and clears their logs, so the rows
        // of an earlier model leave nothing behind.
        Model(a, id);
        Model(b, id);
        // a gets an exported handle and b a module object from Direct on its own connection; both
        // must succeed before any row runs.
        const int h = Handle(a);
        ASSERT_NE(h, 0);
        std::unique_ptr<CModule3K> m = Direct(b, id);
        ASSERT_NE(m, nullptr);
        // Maps over each twin's unit 1 banks, used only for the presets.
        zvsim::M3kMap mapA(a.banks(1), id), mapB(b.banks(1), id);
        for (const Row* row : modelRows) {
            SCOPED_TRACE(row->name);
            // The same preset on both maps keeps the twins' registers equal before the call.
            if (row->preset) {
                row->preset(mapA);
                row->preset(mapB);
            }
            // Clearing here limits the request comparison to this row's calls.
            a.ClearLog();
            b.ClearLog();
            Buf viaExport, direct;
            // Both buffers start as 0xA5, so bytes that neither call writes compare equal and a
            // byte written by only one side shows up.
            std::memset(&viaExport, 0xA5, sizeof viaExport);
            std::memset(&direct, 0xA5, sizeof direct);
            const int rc = row->exported(h, viaExport);
            // CodeOf runs the direct operation and gives its code, so it can be compared with the
            // export's return.
            const int code = CodeOf([&] { row->direct(*m, direct); });
            // Every row is a valid call on its model, so the export must succeed, and the module
            // operation must give the same code.
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(rc, code);
            // All 64 bytes are compared, results and untouched fill alike.
            EXPECT_EQ(std::memcmp(viaExport.b, direct.b, sizeof viaExport.b), 0);
            // At least one request is required, so a row whose export does nothing cannot pass by
            // matching an idle twin.
            EXPECT_FALSE(Requests(a).empty());
            // Requests drops the transaction id, the only part of the frames allowed to differ.
            EXPECT_EQ(Requests(a), Requests(b));
        }
        // The handle is closed before the next model connects to a again.
        EXPECT_EQ(ZVEIO_Disconnect(h), 0);
    }
}

}  // namespace
