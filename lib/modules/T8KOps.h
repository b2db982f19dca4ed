// The T8K channel operations, as one list: the module class declares them,
// and the central object's forwarding methods and the exported T8K_
// functions are generated from it. Each entry names its kind:
//   WORDS(op)      start, count, u16 array
//   VALUES(op)     start, count, double array (engineering values)
//   LONGS(op)      start, count, u32 array
//   MASK_SET(op)   start, count, u32 mask
//   MASK_GET(op)   start, count; returns the u32 mask
//   ACTION(op)     start, count
//   WIDTHS(op)     start, count, first and second u16 arrays
//   MODULE_ACTION(op)  no parameters
//   MODULE_STATUS(op)  no parameters; returns a u16 status
#pragma once

// Each entry is written with no separator between it and the next, so each of the nine macros a
// user passes must end its own expansion with whatever the declaration or definition needs, such
// as a semicolon or a closing brace. All nine macros must be supplied at every expansion, even
// where a kind is not wanted; an empty macro drops that kind. Adding an operation here adds it to
// every generated place at once, and the list order is the order of the expansions.
#define ZV_T8K_OPERATIONS(WORDS, VALUES, LONGS, MASK_SET, MASK_GET, ACTION, WIDTHS, MODULE_ACTION, \
                          MODULE_STATUS)                                                          \
    WORDS(AO_SetSafeRaws)                                                                         \
    WORDS(AO_GetSafeRaws)                                                                         \
    WORDS(AO_WriteRaws)                                                                           \
    WORDS(AO_ReadRaws)                                                                            \
    WORDS(AO_SetPowerOnRaws)                                                                      \
    WORDS(AO_GetPowerOnRaws)                                                                      \
    WORDS(AO_SetRanges)                                                                           \
    WORDS(AO_GetRanges)                                                                           \
    WORDS(AI_GetRanges)                                                                           \
    WORDS(AI_ReadMaxRaws)                                                                         \
    WORDS(AI_ReadMinRaws)                                                                         \
    WORDS(AI_ReadRaws)                                                                            \
    WORDS(DO_SetPowerOnSeqDelaytimes)                                                             \
    WORDS(DO_GetPowerOnSeqDelaytimes)                                                             \
    WORDS(DO_SetModes)                                                                            \
    WORDS(DO_GetModes)                                                                            \
    WORDS(DO_SetSafeValues_W)                                                                     \
    WORDS(DO_GetSafeValues_W)                                                                     \
    WORDS(Cnt_SetTriggerTypeWords)                                                                \
    WORDS(Cnt_GetTriggerTypeWords)                                                                \
    WORDS(Cnt_SetFilters)                                                                         \
    WORDS(Cnt_GetFilters)                                                                         \
    WORDS(DI_SetFilters)                                                                          \
    WORDS(DI_GetFilters)                                                                          \
    WORDS(DI_SetModes)                                                                            \
    WORDS(DI_GetModes)                                                                            \
    VALUES(AO_SetSafeValues)                                                                      \
    VALUES(AO_GetSafeValues)                                                                      \
    VALUES(AO_Writes)                                                                             \
    VALUES(AO_Reads)                                                                              \
    VALUES(AO_SetPowerOnValues)                                                                   \
    VALUES(AO_GetPowerOnValues)                                                                   \
    VALUES(AI_ReadMaxs)                                                                           \
    VALUES(AI_ReadMins)                                                                           \
    VALUES(AI_Reads)                                                                              \
    LONGS(Pulse_SetOutputCounts)                                                                  \
    LONGS(Pulse_GetOutputCounts)                                                                  \
    LONGS(RLY_CurrentCntReads)                                                                    \
    LONGS(RLY_TotalCntReads)                                                                      \
    LONGS(Cnt_Reads)                                                                              \
    MASK_SET(Pulse_SetSafeValues)                                                                 \
    MASK_SET(Pulse_SetPowerOnValues)                                                              \
    MASK_SET(Pulse_SetStartStatuses)                                                              \
    MASK_SET(DO_SetPowerOnValues)                                                                 \
    MASK_SET(DO_Writes)                                                                           \
    MASK_SET(Cnt_SetSaveStatusesOnPowerFail)                                                      \
    MASK_SET(Cnt_SetSafeValues)                                                                   \
    MASK_SET(Cnt_SetPowerOnValues)                                                                \
    MASK_SET(Cnt_SetStartStatuses)                                                                \
    MASK_GET(Pulse_GetSafeValues)                                                                 \
    MASK_GET(Pulse_GetPowerOnValues)                                                              \
    MASK_GET(Pulse_GetStartStatuses)                                                              \
    MASK_GET(DO_GetPowerOnValues)                                                                 \
    MASK_GET(DO_Reads)                                                                            \
    MASK_GET(Cnt_GetSaveStatusesOnPowerFail)                                                      \
    MASK_GET(Cnt_GetSafeValues)                                                                   \
    MASK_GET(Cnt_GetPowerOnValues)                                                                \
    MASK_GET(Cnt_GetStartStatuses)                                                                \
    MASK_GET(Cnt_GetOverflows)                                                                    \
    MASK_GET(DI_Reads)                                                                            \
    MASK_GET(DIO_GetIOModes)                                                                      \
    ACTION(AI_ResetMaxs)                                                                          \
    ACTION(AI_ResetMins)                                                                          \
    ACTION(RLY_ResetCnts)                                                                         \
    ACTION(Cnt_ClearOverflows)                                                                    \
    ACTION(Cnt_Clears)                                                                            \
    WIDTHS(Pulse_SetSignalWidths)                                                                 \
    WIDTHS(Pulse_GetSignalWidths)                                                                 \
    MODULE_ACTION(ClearSafeStatus)                                                                \
    MODULE_STATUS(GetSafeStatus)
