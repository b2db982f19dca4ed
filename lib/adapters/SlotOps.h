// The table of slot operations, in the order of CSlot's virtual table.
//
// ZV_SLOT_OPS(X) calls X(result, name, (parameters), (arguments)) once per
// operation. It generates CSlot's declarations and its 4007 bodies, and is
// meant for every layer that forwards slot operations (the adapters, the
// slot-addressed dispatch): ZV_SLOT_PREPEND(u8 slot, parameters) gives the
// parameter list with a leading slot number, also for operations without
// parameters.
//
// Two names appear twice with different parameters (per-channel u8 and
// slot-wide u16 forms of the RTD and TC sensor type): they are overloads.
#pragma once

// Removes one layer of parentheses. The macro name followed by a parenthesized list, as in
// ZV_SLOT_UNPAREN (u8 start, u8 count), is itself a call of this macro and expands to u8 start, u8
// count. An empty list () expands to no tokens at all. The table can therefore keep each parameter
// and argument list in parentheses, so the commas inside do not split the arguments of X. A
// consumer unwraps a list only where it splices it into a longer one.
#define ZV_SLOT_UNPAREN(...) __VA_ARGS__
// Builds the parenthesized list (first, rest). __VA_OPT__(, ) yields the comma only when the
// variadic part expands to at least one token, so an operation without parameters gets (first) and
// not (first, ) with a dangling comma. Example: first u8 slot with rest u8 channel gives (u8 slot,
// u8 channel), and first u8 slot with nothing gives (u8 slot). __VA_OPT__ needs a preprocessor
// that supports it, as C++20 requires.
#define ZV_SLOT_PREPEND_(first, ...) (first __VA_OPT__(, ) __VA_ARGS__)
// Goes through ZV_SLOT_PREPEND_ so that ZV_SLOT_UNPAREN list is expanded as that macro's variadic
// argument before __VA_OPT__ tests it. (u8 start, u8 count) becomes the two items after first, and
// () becomes nothing. Because the result is parenthesized again, calls nest:
// ZV_SLOT_PREPEND(handle, ZV_SLOT_PREPEND(slot, (start, count))) gives (handle, slot, start,
// count), and with the argument list () it gives (handle, slot).
#define ZV_SLOT_PREPEND(first, list) ZV_SLOT_PREPEND_(first, ZV_SLOT_UNPAREN list)

// Each entry holds the result type, the operation name, the typed parameter list, and the same
// parameters as bare names in the same order. A forwarding layer declares with the third field and
// passes the call on with the fourth, so the two lists must be kept in step by hand. Every result
// is a single token: void, u8, u16, u32 or double. Because of the sensor-type overloads, a class
// overriding one form hides the other unless a using-declaration brings it back, as CTCSlot does.
#define ZV_SLOT_OPS(X)                                                                    \
    /* digital inputs */                                                                  \
    X(u32, DI_Reads, (u8 start, u8 count), (start, count))                                \
    X(u8, DI_Read, (u8 channel), (channel))                                               \
    /* counter */                                                                         \
    X(u32, Cnt_GetInitCounter, (), ())                                                    \
    X(void, Cnt_SetInitCounter, (u32 value), (value))                                     \
    X(void, Cnt_ResetCurrentCounter, (), ())                                              \
    X(void, Cnt_PresetCurrentCounter, (), ())                                             \
    X(u32, Cnt_ReadCurrentCounter, (), ())                                                \
    X(u32, Cnt_ReadStoredCounter, (), ())                                                 \
    X(u32, Cnt_GetCompareCounter, (), ())                                                 \
    X(void, Cnt_SetCompareCounter, (u32 value), (value))                                  \
    X(u16, Cnt_ReadStatus, (), ())                                                        \
    X(void, Cnt_ClearStatus, (), ())                                                      \
    X(void, Cnt_ResetHSC, (), ())                                                         \
    /* digital outputs */                                                                 \
    X(u32, DO_Reads, (u8 start, u8 count), (start, count))                                \
    X(void, DO_Writes, (u8 start, u8 count, u32 mask), (start, count, mask))              \
    X(u8, DO_Read, (u8 channel), (channel))                                               \
    X(void, DO_Write, (u8 channel, u8 value), (channel, value))                           \
    X(u32, DO_GetSafeValues, (u8 start, u8 count), (start, count))                        \
    X(void, DO_SetSafeValues, (u8 start, u8 count, u32 mask), (start, count, mask))       \
    X(u8, DO_GetSafeValue, (u8 channel), (channel))                                       \
    X(void, DO_SetSafeValue, (u8 channel, u8 value), (channel, value))                    \
    /* pulse outputs (no family) */                                                       \
    X(void, Pulse_GetFreqs, (u8 start, u8 count, u32* out), (start, count, out))          \
    X(void, Pulse_SetFreqs, (u8 start, u8 count, u32* values), (start, count, values))    \
    X(void, Pulse_GetDutys, (u8 start, u8 count, u8* out), (start, count, out))           \
    X(void, Pulse_SetDutys, (u8 start, u8 count, u8* values), (start, count, values))     \
    X(u32, Pulse_GetFreq, (u8 channel), (channel))                                        \
    X(void, Pulse_SetFreq, (u8 channel, u32 value), (channel, value))                     \
    X(u8, Pulse_GetDuty, (u8 channel), (channel))                                         \
    X(void, Pulse_SetDuty, (u8 channel, u8 value), (channel, value))                      \
    /* analog inputs */                                                                   \
    X(void, AI_Reads, (u8 start, u8 count, double* out), (start, count, out))             \
    X(double, AI_Read, (u8 channel), (channel))                                           \
    X(void, AI_ReadRaws, (u8 start, u8 count, u16* out), (start, count, out))             \
    X(u16, AI_ReadRaw, (u8 channel), (channel))                                           \
    /* analog outputs */                                                                  \
    X(void, AO_Reads, (u8 start, u8 count, double* out), (start, count, out))             \
    X(void, AO_Writes, (u8 start, u8 count, double* values), (start, count, values))      \
    X(double, AO_Read, (u8 channel), (channel))                                           \
    X(void, AO_Write, (u8 channel, double value), (channel, value))                       \
    X(void, AO_ReadRaws, (u8 start, u8 count, u16* out), (start, count, out))             \
    X(void, AO_WriteRaws, (u8 start, u8 count, u16* raws), (start, count, raws))          \
    X(u16, AO_ReadRaw, (u8 channel), (channel))                                           \
    X(void, AO_WriteRaw, (u8 channel, u16 raw), (channel, raw))                           \
    /* analog-output safe values */                                                       \
    X(void, AO_GetSafeValues, (u8 start, u8 count, double* out), (start, count, out))     \
    X(void, AO_SetSafeValues, (u8 start, u8 count, double* values), (start, count, values)) \
    X(double, AO_GetSafeValue, (u8 channel), (channel))                                   \
    X(void, AO_SetSafeValue, (u8 channel, double value), (channel, value))                \
    X(void, AO_GetSafeRaws, (u8 start, u8 count, u16* out), (start, count, out))          \
    X(void, AO_SetSafeRaws, (u8 start, u8 count, u16* raws), (start, count, raws))        \
    X(u16, AO_GetSafeRaw, (u8 channel), (channel))                                        \
    X(void, AO_SetSafeRaw, (u8 channel, u16 raw), (channel, raw))                         \
    /* RTD inputs */                                                                      \
    X(void, RTD_Reads, (u8 start, u8 count, double* out), (start, count, out))            \
    X(double, RTD_Read, (u8 channel), (channel))                                          \
    X(void, RTD_ReadRaws, (u8 start, u8 count, u16* out), (start, count, out))            \
    X(u16, RTD_ReadRaw, (u8 channel), (channel))                                          \
    /* RTD per-channel settings (no family) */                                            \
    X(void, RTD_GetSensorTypes, (u8 start, u8 count, u8* out), (start, count, out))       \
    X(void, RTD_SetSensorTypes, (u8 start, u8 count, u8* values), (start, count, values)) \
    X(u8, RTD_GetSensorType, (u8 channel), (channel))                                     \
    X(void, RTD_SetSensorType, (u8 channel, u8 value), (channel, value))                  \
    X(void, RTD_GetTemperatureUnits, (u8 start, u8 count, u8* out), (start, count, out))  \
    X(void, RTD_SetTemperatureUnits, (u8 start, u8 count, u8* values), (start, count, values)) \
    X(u8, RTD_GetTemperatureUnit, (u8 channel), (channel))                                \
    X(void, RTD_SetTemperatureUnit, (u8 channel, u8 value), (channel, value))             \
    X(u32, RTD_GetFilterTypes, (u8 start, u8 count), (start, count))                      \
    X(void, RTD_SetFilterTypes, (u8 start, u8 count, u32 mask), (start, count, mask))     \
    X(u8, RTD_GetFilterType, (u8 channel), (channel))                                     \
    X(void, RTD_SetFilterType, (u8 channel, u8 value), (channel, value))                  \
    /* thermocouple inputs */                                                             \
    X(void, TC_Reads, (u8 start, u8 count, double* out), (start, count, out))             \
    X(double, TC_Read, (u8 channel), (channel))                                           \
    X(void, TC_ReadRaws, (u8 start, u8 count, u16* out), (start, count, out))             \
    X(u16, TC_ReadRaw, (u8 channel), (channel))                                           \
    /* thermocouple per-channel settings (no family) */                                   \
    X(void, TC_GetSensorTypes, (u8 start, u8 count, u8* out), (start, count, out))        \
    X(void, TC_SetSensorTypes, (u8 start, u8 count, u8* values), (start, count, values))  \
    X(u8, TC_GetSensorType, (u8 channel), (channel))                                      \
    X(void, TC_SetSensorType, (u8 channel, u8 value), (channel, value))                   \
    X(void, TC_GetTemperatureUnits, (u8 start, u8 count, u8* out), (start, count, out))   \
    X(void, TC_SetTemperatureUnits, (u8 start, u8 count, u8* values), (start, count, values)) \
    X(u8, TC_GetTemperatureUnit, (u8 channel), (channel))                                 \
    X(void, TC_SetTemperatureUnit, (u8 channel, u8 value), (channel, value))              \
    X(u32, TC_GetFilterTypes, (u8 start, u8 count), (start, count))                       \
    X(void, TC_SetFilterTypes, (u8 start, u8 count, u32 mask), (start, count, mask))      \
    X(u8, TC_GetFilterType, (u8 channel), (channel))                                      \
    X(void, TC_SetFilterType, (u8 channel, u8 value), (channel, value))                   \
    X(u32, TC_GetCJCs, (u8 start, u8 count), (start, count))                              \
    X(void, TC_SetCJCs, (u8 start, u8 count, u32 mask), (start, count, mask))             \
    X(u8, TC_GetCJC, (u8 channel), (channel))                                             \
    X(void, TC_SetCJC, (u8 channel, u8 value), (channel, value))                          \
    /* digital-output safe actions (per-slot block) */                                    \
    X(void, DO_GetSafeActions, (u8 start, u8 count, u16* out), (start, count, out))       \
    X(void, DO_SetSafeActions, (u8 start, u8 count, u16* values), (start, count, values)) \
    X(u16, DO_GetSafeAction, (u8 channel), (channel))                                     \
    X(void, DO_SetSafeAction, (u8 channel, u16 value), (channel, value))                  \
    /* analog-output safe actions */                                                      \
    X(void, AO_GetSafeActions, (u8 start, u8 count, u16* out), (start, count, out))       \
    X(void, AO_SetSafeActions, (u8 start, u8 count, u16* values), (start, count, values)) \
    X(u16, AO_GetSafeAction, (u8 channel), (channel))                                     \
    X(void, AO_SetSafeAction, (u8 channel, u16 value), (channel, value))                  \
    /* analog-output power-on values (configuration block) */                             \
    X(void, AO_GetPowerOnValues, (u8 start, u8 count, double* out), (start, count, out))  \
    X(void, AO_SetPowerOnValues, (u8 start, u8 count, double* values), (start, count, values)) \
    X(void, AO_GetPowerOnRaws, (u8 start, u8 count, u16* out), (start, count, out))       \
    X(void, AO_SetPowerOnRaws, (u8 start, u8 count, u16* raws), (start, count, raws))     \
    /* digital-output power-on values and safe actions as bit fields */                   \
    X(u32, DO_GetPowerOnValues, (u8 start, u8 count), (start, count))                     \
    X(void, DO_SetPowerOnValues, (u8 start, u8 count, u32 mask), (start, count, mask))    \
    X(u32, Adp73K_DO_GetSafeActions, (u8 start, u8 count), (start, count))                \
    X(void, Adp73K_DO_SetSafeActions, (u8 start, u8 count, u32 mask), (start, count, mask)) \
    /* slot-wide RTD and TC settings */                                                   \
    X(void, RTD_GetEngUnit, (u16* out), (out))                                            \
    X(void, RTD_SetEngUnit, (u16 value), (value))                                         \
    X(void, RTD_GetSensorType, (u16* out), (out))                                         \
    X(void, RTD_SetSensorType, (u16 value), (value))                                      \
    X(void, TC_GetEngUnit, (u16* out), (out))                                             \
    X(void, TC_SetEngUnit, (u16 value), (value))                                          \
    X(void, TC_GetSensorType, (u16* out), (out))                                          \
    X(void, TC_SetSensorType, (u16 value), (value))                                       \
    /* digital-output settings as words (configuration block) */                          \
    X(void, DO_GetPowerOnValues_W, (u8 start, u8 count, u16* out), (start, count, out))   \
    X(void, DO_SetPowerOnValues_W, (u8 start, u8 count, u16* values), (start, count, values)) \
    X(void, DO_GetSafeValues_W, (u8 start, u8 count, u16* out), (start, count, out))      \
    X(void, DO_SetSafeValues_W, (u8 start, u8 count, u16* values), (start, count, values))
