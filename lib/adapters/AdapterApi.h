// The lists behind the central object's adapter and slot-addressed methods
// and their exports. Each list generates the CQiraIO declarations
// (QiraIO_Adapters.inc), the method bodies (QiraIOAdapters.cpp) and the
// exported functions (ZVIOAdapters.cpp).
#pragma once
#include "adapters/SlotOps.h"

// ZV_DISPATCH_OPS(X): the slot-addressed channel methods, which find a 3K
// module, a 7K or a 73K adapter by handle range. X(ret, name, (parameters
// after the slot), (arguments), branch3K, k73) with
//   branch3K  ZV_3K: a 3K module ignores the slot and runs its own name;
//             ZV_NO3K: a 3K handle gets 4002
//   k73       the suffix of the K73_ export that calls the method (and
//             passes every handle on), or NONE.
// Each method also has the generic export of its own name, which refuses
// 73K handles. A method with a result gets it through an out-pointer in
// the export, written only on success.
#define ZV_DISPATCH_OPS(X)                                                                             \
    X(u8, DI_Read, (u8 channel), (channel), ZV_3K, NONE)                                               \
    X(u32, DI_Reads, (u8 start, u8 count), (start, count), ZV_3K, DI_Reads)                            \
    X(u8, DO_Read, (u8 channel), (channel), ZV_3K, NONE)                                               \
    X(void, DO_Write, (u8 channel, u8 value), (channel, value), ZV_3K, NONE)                           \
    X(u32, DO_Reads, (u8 start, u8 count), (start, count), ZV_3K, DO_Reads)                            \
    X(void, DO_Writes, (u8 start, u8 count, u32 bits), (start, count, bits), ZV_3K, DO_Writes)         \
    X(u8, DO_GetSafeValue, (u8 channel), (channel), ZV_3K, NONE)                                       \
    X(void, DO_SetSafeValue, (u8 channel, u8 value), (channel, value), ZV_3K, NONE)                    \
    X(u32, DO_GetSafeValues, (u8 start, u8 count), (start, count), ZV_3K, DO_GetFaultValues)           \
    X(void, DO_SetSafeValues, (u8 start, u8 count, u32 bits), (start, count, bits), ZV_3K,             \
      DO_SetFaultValues)                                                                               \
    X(double, AI_Read, (u8 channel), (channel), ZV_3K, NONE)                                           \
    X(void, AI_Reads, (u8 start, u8 count, double* values), (start, count, values), ZV_3K, AI_Reads)   \
    X(u16, AI_ReadRaw, (u8 channel), (channel), ZV_3K, NONE)                                           \
    X(void, AI_ReadRaws, (u8 start, u8 count, u16* raws), (start, count, raws), ZV_3K, AI_ReadRaws)    \
    X(double, AO_Read, (u8 channel), (channel), ZV_3K, NONE)                                           \
    X(void, AO_Write, (u8 channel, double value), (channel, value), ZV_3K, NONE)                       \
    X(void, AO_Reads, (u8 start, u8 count, double* values), (start, count, values), ZV_3K, AO_Reads)   \
    X(void, AO_Writes, (u8 start, u8 count, double* values), (start, count, values), ZV_3K, AO_Writes) \
    X(u16, AO_ReadRaw, (u8 channel), (channel), ZV_3K, NONE)                                           \
    X(void, AO_WriteRaw, (u8 channel, u16 raw), (channel, raw), ZV_3K, NONE)                           \
    X(void, AO_ReadRaws, (u8 start, u8 count, u16* raws), (start, count, raws), ZV_3K, AO_ReadRaws)    \
    X(void, AO_WriteRaws, (u8 start, u8 count, u16* raws), (start, count, raws), ZV_3K, AO_WriteRaws)  \
    X(double, AO_GetSafeValue, (u8 channel), (channel), ZV_3K, NONE)                                   \
    X(void, AO_SetSafeValue, (u8 channel, double value), (channel, value), ZV_3K, NONE)                \
    X(void, AO_GetSafeValues, (u8 start, u8 count, double* values), (start, count, values), ZV_3K,     \
      NONE)                                                                                            \
    X(void, AO_SetSafeValues, (u8 start, u8 count, double* values), (start, count, values), ZV_3K,     \
      NONE)                                                                                            \
    X(u16, AO_GetSafeRaw, (u8 channel), (channel), ZV_3K, NONE)                                        \
    X(void, AO_SetSafeRaw, (u8 channel, u16 raw), (channel, raw), ZV_3K, NONE)                         \
    X(void, AO_GetSafeRaws, (u8 start, u8 count, u16* raws), (start, count, raws), ZV_3K,              \
      AO_GetFaultValues)                                                                               \
    X(void, AO_SetSafeRaws, (u8 start, u8 count, u16* raws), (start, count, raws), ZV_3K,              \
      AO_SetFaultValues)                                                                               \
    X(double, RTD_Read, (u8 channel), (channel), ZV_3K, NONE)                                          \
    X(void, RTD_Reads, (u8 start, u8 count, double* values), (start, count, values), ZV_3K, RTD_Reads) \
    X(u16, RTD_ReadRaw, (u8 channel), (channel), ZV_3K, NONE)                                          \
    X(void, RTD_ReadRaws, (u8 start, u8 count, u16* raws), (start, count, raws), ZV_3K, RTD_ReadRaws)  \
    X(double, TC_Read, (u8 channel), (channel), ZV_3K, NONE)                                           \
    X(void, TC_Reads, (u8 start, u8 count, double* values), (start, count, values), ZV_3K, TC_Reads)   \
    X(u16, TC_ReadRaw, (u8 channel), (channel), ZV_NO3K, NONE)                                         \
    X(void, TC_ReadRaws, (u8 start, u8 count, u16* raws), (start, count, raws), ZV_NO3K, TC_ReadRaws)

// ZV_K73_FORWARD_OPS(X), ZV_7K_FORWARD_OPS(X): the central methods that
// find an adapter of one family by handle (else 4002) and call one of its
// operations. X(ret, method, adapter operation, (parameters after the
// handle), (arguments), export, (export's arguments)); export is the name
// of the exported function that calls the method, or NONE. In the export's
// arguments Keep(p) stands for a single out-value, written only on success.
#define ZV_K73_FORWARD_OPS(X)                                                                            \
    X(void, K73_ClearWatchdogStatus, ClearWatchdogStatus, (), (), K73_ClearSafeStatus, ())               \
    X(void, K73_ClearSliceDetectErr, ClearSliceDetectErr, (), (), NONE, ())                              \
    X(void, K73_GetBusStateErrCode, GetBusStateErrCode, (u16 * code1, u16 * code2), (code1, code2), NONE, \
      ())                                                                                                \
    X(void, K73_SetNetConfig, SetNetConfig, (u8 index, u8 item, char* text), (index, item, text), NONE,  \
      ())                                                                                                \
    X(int, K73_GetNetConfig, GetNetConfig, (u8 index, u8 item, char* text), (index, item, text), NONE,   \
      ())                                                                                                \
    X(void, K73_SetWorkInternalRegs, SetWorkInternalRegs, (u8 start, u8 count, u16 * words),            \
      (start, count, words), K73_SetWorkInternalRegs, (start, count, words))                             \
    X(void, K73_GetWorkInternalRegs, GetWorkInternalRegs, (u8 start, u8 count, u16 * words),            \
      (start, count, words), K73_GetWorkInternalRegs, (start, count, words))                             \
    X(void, K73_TC_SetSensorType, TC_SetSensorType, (u8 slot, u16 type), (slot, type),                  \
      K73_TC_SetSensorType, (slot, type))                                                                \
    X(void, K73_TC_GetSensorType, TC_GetSensorType, (u8 slot, u16 * type), (slot, type),                \
      K73_TC_GetSensorType, (slot, Keep(type)))                                                          \
    X(void, K73_TC_SetEngUnit, TC_SetEngUnit, (u8 slot, u16 unit), (slot, unit), K73_TC_SetEngUnit,     \
      (slot, unit))                                                                                      \
    X(void, K73_TC_GetEngUnit, TC_GetEngUnit, (u8 slot, u16 * unit), (slot, unit), K73_TC_GetEngUnit,   \
      (slot, Keep(unit)))                                                                                \
    X(void, K73_RTD_SetSensorType, RTD_SetSensorType, (u8 slot, u16 type), (slot, type),                \
      K73_RTD_SetSensorType, (slot, type))                                                               \
    X(void, K73_RTD_GetSensorType, RTD_GetSensorType, (u8 slot, u16 * type), (slot, type),              \
      K73_RTD_GetSensorType, (slot, Keep(type)))                                                         \
    X(void, K73_RTD_SetEngUnit, RTD_SetEngUnit, (u8 slot, u16 unit), (slot, unit), K73_RTD_SetEngUnit,  \
      (slot, unit))                                                                                      \
    X(void, K73_RTD_GetEngUnit, RTD_GetEngUnit, (u8 slot, u16 * unit), (slot, unit),                    \
      K73_RTD_GetEngUnit, (slot, Keep(unit)))                                                            \
    X(void, K73_Modbus_List, Modbus_List, (char* path), (path), K73_Modbus_List, (path))                 \
    X(void, K73_Logic_SetStartStatus, Logic_SetStartStatus, (u16 status), (status),                     \
      K73_Logic_SetStartStatus, (status))                                                                \
    X(u16, K73_Logic_GetStartStatus, Logic_GetStartStatus, (), (), K73_Logic_GetStartStatus, ())         \
    X(void, K73_AO_SetPowerOnRaws, AO_SetPowerOnRaws, (u8 slot, u8 start, u8 count, u16 * raws),        \
      (slot, start, count, raws), K73_AO_SetPowerOnValues, (slot, start, count, raws))                   \
    X(void, K73_AO_GetPowerOnRaws, AO_GetPowerOnRaws, (u8 slot, u8 start, u8 count, u16 * raws),        \
      (slot, start, count, raws), K73_AO_GetPowerOnValues, (slot, start, count, raws))                   \
    X(void, K73_AO_SetPowerOnValues, AO_SetPowerOnValues, (u8 slot, u8 start, u8 count, double* values), \
      (slot, start, count, values), NONE, ())                                                            \
    X(void, K73_AO_GetPowerOnValues, AO_GetPowerOnValues, (u8 slot, u8 start, u8 count, double* values), \
      (slot, start, count, values), NONE, ())                                                            \
    X(void, K73_DO_SetPowerOnValues, DO_SetPowerOnValues, (u8 slot, u8 start, u8 count, u32 bits),      \
      (slot, start, count, bits), K73_DO_SetPowerOnValues, (slot, start, count, bits))                   \
    X(u32, K73_DO_GetPowerOnValues, DO_GetPowerOnValues, (u8 slot, u8 start, u8 count),                 \
      (slot, start, count), K73_DO_GetPowerOnValues, (slot, start, count))                               \
    X(void, K73_AO_SetSafeActions, AO_SetSafeActions, (u8 slot, u8 start, u8 count, u16 * actions),     \
      (slot, start, count, actions), K73_AO_SetSafeActions, (slot, start, count, actions))               \
    X(void, K73_AO_GetSafeActions, AO_GetSafeActions, (u8 slot, u8 start, u8 count, u16 * actions),     \
      (slot, start, count, actions), K73_AO_GetSafeActions, (slot, start, count, actions))               \
    X(void, K73_DO_SetSafeActions, DO_SetSafeActions, (u8 slot, u8 start, u8 count, u32 bits),          \
      (slot, start, count, bits), K73_DO_SetSafeActions, (slot, start, count, bits))                     \
    X(u32, K73_DO_GetSafeActions, DO_GetSafeActions, (u8 slot, u8 start, u8 count), (slot, start, count), \
      K73_DO_GetSafeActions, (slot, start, count))                                                       \
    X(u16, K73_ReadSlotAmount, ReadSlotAmount, (), (), K73_ReadSlotAmount, ())                           \
    X(void, K73_ClearStatus, ClearStatus, (), (), K73_ClearStatus, ())                                   \
    X(void, K73_ReadStatus, ReadStatus, (u16 * word1, u16 * word2), (word1, word2), K73_ReadStatus,     \
      (Keep(word1), Keep(word2)))                                                                        \
    X(void, K73_SetIOMapMode, SetIOMapMode, (u16 mode), (mode), K73_SetIOMapMode, (mode))               \
    X(void, K73_GetIOMapMode, GetIOMapMode, (u16 * mode), (mode), K73_GetIOMapMode, (Keep(mode)))       \
    X(void, K73_SetInternalRegs, SetInternalRegs, (u8 start, u8 count, u16 * words),                    \
      (start, count, words), K73_SetInternalRegs, (start, count, words))                                 \
    X(void, K73_GetInternalRegs, GetInternalRegs, (u8 start, u8 count, u16 * words),                    \
      (start, count, words), K73_GetInternalRegs, (start, count, words))                                 \
    X(void, K73_SetInternalReg, SetInternalReg, (u8 index, u16 value), (index, value), NONE, ())         \
    X(void, K73_GetInternalReg, GetInternalReg, (u8 index, u16 * value), (index, value), NONE, ())

// Rows for 7K adapters only. Adp7K_ReadFirmwareRevision maps to oldReadFirmwareRevision and
// Adp7K_ReadSlotAmount to ReadSlotAmount, and both return values cached by Init without sending
// anything. Adp7K_ReadAlarmedSlot returns 0x1118 in the low half and 0x1119 in the high half. The
// DO7K safe actions pass u16 word arrays, unlike the u32 bit field of the 73K DO safe actions.
// Adp7K_ReadStatus keeps its five out-values so that they are written only on success.
// Adp7K_ReadFirmwareDate passes its date pointer straight through.
#define ZV_7K_FORWARD_OPS(X)                                                                               \
    X(void, AO7K_SetSafeAction, AO_SetSafeAction, (u8 slot, u8 channel, u16 action), (slot, channel, action), \
      AO7K_SetSafeAction, (slot, channel, action))                                                         \
    X(u16, AO7K_GetSafeAction, AO_GetSafeAction, (u8 slot, u8 channel), (slot, channel), AO7K_GetSafeAction, \
      (slot, channel))                                                                                     \
    X(void, AO7K_SetSafeActions, AO_SetSafeActions, (u8 slot, u8 start, u8 count, u16 * actions),         \
      (slot, start, count, actions), AO7K_SetSafeActions, (slot, start, count, actions))                   \
    X(void, AO7K_GetSafeActions, AO_GetSafeActions, (u8 slot, u8 start, u8 count, u16 * actions),         \
      (slot, start, count, actions), AO7K_GetSafeActions, (slot, start, count, actions))                   \
    X(void, DO7K_SetSafeAction, DO_SetSafeAction, (u8 slot, u8 channel, u16 action), (slot, channel, action), \
      DO7K_SetSafeAction, (slot, channel, action))                                                         \
    X(u16, DO7K_GetSafeAction, DO_GetSafeAction, (u8 slot, u8 channel), (slot, channel), DO7K_GetSafeAction, \
      (slot, channel))                                                                                     \
    X(void, DO7K_SetSafeActions, DO_SetSafeActions, (u8 slot, u8 start, u8 count, u16 * actions),         \
      (slot, start, count, actions), DO7K_SetSafeActions, (slot, start, count, actions))                   \
    X(void, DO7K_GetSafeActions, DO_GetSafeActions, (u8 slot, u8 start, u8 count, u16 * actions),         \
      (slot, start, count, actions), DO7K_GetSafeActions, (slot, start, count, actions))                   \
    X(u32, Adp7K_ReadAlarmedSlot, ReadAlarmedSlot, (), (), Adp7K_ReadAlarmedSlot, ())                      \
    X(u16, Adp7K_ReadSlotAmount, ReadSlotAmount, (), (), Adp7K_ReadSlotAmount, ())                         \
    X(void, Adp7K_ReadFirmwareDate, ReadFirmwareDate, (u16 * date), (date), Adp7K_ReadFirmwareDate, (date)) \
    X(u16, Adp7K_ReadFirmwareRevision, oldReadFirmwareRevision, (), (), Adp7K_ReadFirmwareRevision, ())    \
    X(void, Adp7K_ClearStatus, ClearStatus, (), (), Adp7K_ClearStatus, ())                                 \
    X(void, Adp7K_ReadStatus, ReadStatus, (u16 * a, u16 * b, u16 * c, u16 * d, u16 * e), (a, b, c, d, e),  \
      Adp7K_ReadStatus, (Keep(a), Keep(b), Keep(c), Keep(d), Keep(e)))
