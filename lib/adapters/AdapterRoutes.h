// Which slot operations each bus adapter forwards, and under which name.
// Generated from ZV_SLOT_OPS (SlotOps.h): the tables below are the one place
// where an adapter's slot-addressed operations and their renames are listed.
//
// ZV_ROUTE_ONE(table, X, ret, name, params, args), applied to one row of
// ZV_SLOT_OPS, calls X(ret, adapter name, slot name, params, args) when the
// adapter `table` (ZV_ROUTE73K_ or ZV_ROUTE7K_) forwards that operation, and
// expands to nothing otherwise. A table entry is
// `#define <table><slot operation> <route>`, the route one of:
//   ZV_SAME      forwarded under the slot operation's own name
//   ZV_AS(name)  forwarded under another name
//   ZV_WIDE      a name with a per-channel u8 and a slot-wide u16 form:
//                only the u16 form is forwarded
// A slot operation without an entry is not forwarded.
//
// Each forwarding operation takes the slot number first, tests
// 1 <= slot <= slot count (else 4003, nothing sent) and returns the slot's
// result unchanged.
#pragma once
#include <vector>

#include "adapters/Slot.h"
#include "adapters/SlotOps.h"
#include "core/zv_errors.h"

#define ZV_SAME ~, ZV_ROUTE_SAME_, ~
#define ZV_AS(adapterName) ~, ZV_ROUTE_AS_, adapterName
#define ZV_WIDE ~, ZV_ROUTE_WIDE_, ~

// ---- 73K adapter ------------------------------------------------------------
// Same name.
#define ZV_ROUTE73K_DI_Read ZV_SAME
#define ZV_ROUTE73K_DI_Reads ZV_SAME
#define ZV_ROUTE73K_DO_Read ZV_SAME
#define ZV_ROUTE73K_DO_Reads ZV_SAME
#define ZV_ROUTE73K_DO_Write ZV_SAME
#define ZV_ROUTE73K_DO_Writes ZV_SAME
#define ZV_ROUTE73K_DO_GetSafeValue ZV_SAME
#define ZV_ROUTE73K_DO_SetSafeValue ZV_SAME
#define ZV_ROUTE73K_DO_GetSafeValues ZV_SAME
#define ZV_ROUTE73K_DO_SetSafeValues ZV_SAME
#define ZV_ROUTE73K_DO_GetSafeValues_W ZV_SAME
#define ZV_ROUTE73K_DO_SetSafeValues_W ZV_SAME
#define ZV_ROUTE73K_DO_GetSafeAction ZV_SAME
#define ZV_ROUTE73K_DO_SetSafeAction ZV_SAME
#define ZV_ROUTE73K_DO_GetPowerOnValues ZV_SAME
#define ZV_ROUTE73K_DO_SetPowerOnValues ZV_SAME
#define ZV_ROUTE73K_AI_Read ZV_SAME
#define ZV_ROUTE73K_AI_Reads ZV_SAME
#define ZV_ROUTE73K_AI_ReadRaw ZV_SAME
#define ZV_ROUTE73K_AI_ReadRaws ZV_SAME
#define ZV_ROUTE73K_AO_Read ZV_SAME
#define ZV_ROUTE73K_AO_Reads ZV_SAME
#define ZV_ROUTE73K_AO_Write ZV_SAME
#define ZV_ROUTE73K_AO_Writes ZV_SAME
#define ZV_ROUTE73K_AO_ReadRaw ZV_SAME
#define ZV_ROUTE73K_AO_ReadRaws ZV_SAME
#define ZV_ROUTE73K_AO_WriteRaw ZV_SAME
#define ZV_ROUTE73K_AO_WriteRaws ZV_SAME
#define ZV_ROUTE73K_AO_GetSafeValue ZV_SAME
#define ZV_ROUTE73K_AO_SetSafeValue ZV_SAME
#define ZV_ROUTE73K_AO_GetSafeValues ZV_SAME
#define ZV_ROUTE73K_AO_SetSafeValues ZV_SAME
#define ZV_ROUTE73K_AO_GetSafeRaw ZV_SAME
#define ZV_ROUTE73K_AO_SetSafeRaw ZV_SAME
#define ZV_ROUTE73K_AO_GetSafeRaws ZV_SAME
#define ZV_ROUTE73K_AO_SetSafeRaws ZV_SAME
#define ZV_ROUTE73K_AO_GetSafeAction ZV_SAME
#define ZV_ROUTE73K_AO_SetSafeAction ZV_SAME
#define ZV_ROUTE73K_AO_GetSafeActions ZV_SAME
#define ZV_ROUTE73K_AO_SetSafeActions ZV_SAME
#define ZV_ROUTE73K_AO_GetPowerOnValues ZV_SAME
#define ZV_ROUTE73K_AO_SetPowerOnValues ZV_SAME
#define ZV_ROUTE73K_AO_GetPowerOnRaws ZV_SAME
#define ZV_ROUTE73K_AO_SetPowerOnRaws ZV_SAME
#define ZV_ROUTE73K_TC_Read ZV_SAME
#define ZV_ROUTE73K_TC_Reads ZV_SAME
#define ZV_ROUTE73K_TC_ReadRaw ZV_SAME
#define ZV_ROUTE73K_TC_ReadRaws ZV_SAME
#define ZV_ROUTE73K_RTD_Read ZV_SAME
#define ZV_ROUTE73K_RTD_Reads ZV_SAME
#define ZV_ROUTE73K_RTD_ReadRaw ZV_SAME
#define ZV_ROUTE73K_RTD_ReadRaws ZV_SAME
#define ZV_ROUTE73K_Cnt_ReadStatus ZV_SAME
#define ZV_ROUTE73K_Cnt_ClearStatus ZV_SAME
#define ZV_ROUTE73K_Cnt_ResetHSC ZV_SAME
// Slot-wide temperature settings (u16 forms).
#define ZV_ROUTE73K_TC_GetSensorType ZV_WIDE
#define ZV_ROUTE73K_TC_SetSensorType ZV_WIDE
#define ZV_ROUTE73K_TC_GetEngUnit ZV_SAME
#define ZV_ROUTE73K_TC_SetEngUnit ZV_SAME
#define ZV_ROUTE73K_RTD_GetSensorType ZV_WIDE
#define ZV_ROUTE73K_RTD_SetSensorType ZV_WIDE
#define ZV_ROUTE73K_RTD_GetEngUnit ZV_SAME
#define ZV_ROUTE73K_RTD_SetEngUnit ZV_SAME
// Renamed.
#define ZV_ROUTE73K_Cnt_GetInitCounter ZV_AS(Cnt_GetInit)
#define ZV_ROUTE73K_Cnt_SetInitCounter ZV_AS(Cnt_SetInit)
#define ZV_ROUTE73K_Cnt_ResetCurrentCounter ZV_AS(Cnt_ResetCurrent)
#define ZV_ROUTE73K_Cnt_PresetCurrentCounter ZV_AS(Cnt_PresetCurrent)
#define ZV_ROUTE73K_Cnt_ReadCurrentCounter ZV_AS(Cnt_ReadCurrent)
#define ZV_ROUTE73K_Cnt_ReadStoredCounter ZV_AS(Cnt_ReadStored)
#define ZV_ROUTE73K_Cnt_GetCompareCounter ZV_AS(Cnt_GetCompare)
#define ZV_ROUTE73K_Cnt_SetCompareCounter ZV_AS(Cnt_SetCompare)
#define ZV_ROUTE73K_Adp73K_DO_GetSafeActions ZV_AS(DO_GetSafeActions)  // bit field
#define ZV_ROUTE73K_Adp73K_DO_SetSafeActions ZV_AS(DO_SetSafeActions)

// ---- 7K adapter -------------------------------------------------------------
// Same name; the safe actions of digital outputs as word arrays.
#define ZV_ROUTE7K_DI_Read ZV_SAME
#define ZV_ROUTE7K_DI_Reads ZV_SAME
#define ZV_ROUTE7K_DO_Read ZV_SAME
#define ZV_ROUTE7K_DO_Reads ZV_SAME
#define ZV_ROUTE7K_DO_Write ZV_SAME
#define ZV_ROUTE7K_DO_Writes ZV_SAME
#define ZV_ROUTE7K_DO_GetSafeValue ZV_SAME
#define ZV_ROUTE7K_DO_SetSafeValue ZV_SAME
#define ZV_ROUTE7K_DO_GetSafeValues ZV_SAME
#define ZV_ROUTE7K_DO_SetSafeValues ZV_SAME
#define ZV_ROUTE7K_DO_GetSafeAction ZV_SAME
#define ZV_ROUTE7K_DO_SetSafeAction ZV_SAME
#define ZV_ROUTE7K_DO_GetSafeActions ZV_SAME
#define ZV_ROUTE7K_DO_SetSafeActions ZV_SAME
#define ZV_ROUTE7K_AI_Read ZV_SAME
#define ZV_ROUTE7K_AI_Reads ZV_SAME
#define ZV_ROUTE7K_AI_ReadRaw ZV_SAME
#define ZV_ROUTE7K_AI_ReadRaws ZV_SAME
#define ZV_ROUTE7K_AO_Read ZV_SAME
#define ZV_ROUTE7K_AO_Reads ZV_SAME
#define ZV_ROUTE7K_AO_Write ZV_SAME
#define ZV_ROUTE7K_AO_Writes ZV_SAME
#define ZV_ROUTE7K_AO_ReadRaw ZV_SAME
#define ZV_ROUTE7K_AO_ReadRaws ZV_SAME
#define ZV_ROUTE7K_AO_WriteRaw ZV_SAME
#define ZV_ROUTE7K_AO_WriteRaws ZV_SAME
#define ZV_ROUTE7K_AO_GetSafeValue ZV_SAME
#define ZV_ROUTE7K_AO_SetSafeValue ZV_SAME
#define ZV_ROUTE7K_AO_GetSafeValues ZV_SAME
#define ZV_ROUTE7K_AO_SetSafeValues ZV_SAME
#define ZV_ROUTE7K_AO_GetSafeRaw ZV_SAME
#define ZV_ROUTE7K_AO_SetSafeRaw ZV_SAME
#define ZV_ROUTE7K_AO_GetSafeRaws ZV_SAME
#define ZV_ROUTE7K_AO_SetSafeRaws ZV_SAME
#define ZV_ROUTE7K_AO_GetSafeAction ZV_SAME
#define ZV_ROUTE7K_AO_SetSafeAction ZV_SAME
#define ZV_ROUTE7K_AO_GetSafeActions ZV_SAME
#define ZV_ROUTE7K_AO_SetSafeActions ZV_SAME
#define ZV_ROUTE7K_TC_Read ZV_SAME
#define ZV_ROUTE7K_TC_Reads ZV_SAME
#define ZV_ROUTE7K_TC_ReadRaw ZV_SAME
#define ZV_ROUTE7K_TC_ReadRaws ZV_SAME
#define ZV_ROUTE7K_RTD_Read ZV_SAME
#define ZV_ROUTE7K_RTD_Reads ZV_SAME
#define ZV_ROUTE7K_RTD_ReadRaw ZV_SAME
#define ZV_ROUTE7K_RTD_ReadRaws ZV_SAME
#define ZV_ROUTE7K_Cnt_ReadStatus ZV_SAME
#define ZV_ROUTE7K_Cnt_ClearStatus ZV_SAME
#define ZV_ROUTE7K_Cnt_ResetHSC ZV_SAME
// Renamed.
#define ZV_ROUTE7K_Cnt_GetInitCounter ZV_AS(Cnt_GetInit)
#define ZV_ROUTE7K_Cnt_SetInitCounter ZV_AS(Cnt_SetInit)
#define ZV_ROUTE7K_Cnt_ResetCurrentCounter ZV_AS(Cnt_ResetCurrent)
#define ZV_ROUTE7K_Cnt_PresetCurrentCounter ZV_AS(Cnt_PresetCurrent)
#define ZV_ROUTE7K_Cnt_ReadCurrentCounter ZV_AS(Cnt_ReadCurrent)
#define ZV_ROUTE7K_Cnt_ReadStoredCounter ZV_AS(Cnt_ReadStored)
#define ZV_ROUTE7K_Cnt_GetCompareCounter ZV_AS(Cnt_GetCompare)
#define ZV_ROUTE7K_Cnt_SetCompareCounter ZV_AS(Cnt_SetCompare)

// ---- machinery --------------------------------------------------------------
// An entry expands to "~, how, adapter name"; a name without an entry stays
// one token, so the defaults after it are picked.
#define ZV_ROUTE_CAT_(a, b) a##b
#define ZV_ROUTE_CAT(a, b) ZV_ROUTE_CAT_(a, b)
#define ZV_ROUTE_HOW_(tag, how, adapterName, ...) how
#define ZV_ROUTE_HOW(...) ZV_ROUTE_HOW_(__VA_ARGS__)
#define ZV_ROUTE_NAME_(tag, how, adapterName, ...) adapterName
#define ZV_ROUTE_NAME(...) ZV_ROUTE_NAME_(__VA_ARGS__)

#define ZV_ROUTE_ONE(table, X, ret, name, params, args) \
    ZV_ROUTE_ONE_(ZV_ROUTE_CAT(table, name), X, ret, name, params, args)
#define ZV_ROUTE_ONE_(entry, X, ret, name, params, args)                    \
    ZV_ROUTE_HOW(entry, ZV_ROUTE_NONE_, ~, ~)(X, ret, ZV_ROUTE_NAME(entry, ~, ~, ~), name, params, args)

#define ZV_ROUTE_NONE_(X, ret, adapterName, name, params, args)
#define ZV_ROUTE_SAME_(X, ret, adapterName, name, params, args) X(ret, name, name, params, args)
#define ZV_ROUTE_AS_(X, ret, adapterName, name, params, args) X(ret, adapterName, name, params, args)
// The u16 form: its first parameter type is u16 (pasted to a defined name).
#define ZV_ROUTE_U16_u16 ~, ZV_ROUTE_SAME_, ~,
#define ZV_ROUTE_WIDE_CAT_(a, first, ...) a##first
#define ZV_ROUTE_WIDE_CAT(a, ...) ZV_ROUTE_WIDE_CAT_(a, __VA_ARGS__, ~)
#define ZV_ROUTE_WIDE_PICK_(tag, how, ...) how
#define ZV_ROUTE_WIDE_PICK(...) ZV_ROUTE_WIDE_PICK_(__VA_ARGS__)
#define ZV_ROUTE_WIDE_(X, ret, adapterName, name, params, args)                                    \
    ZV_ROUTE_WIDE_PICK(ZV_ROUTE_WIDE_CAT(ZV_ROUTE_U16_, ZV_SLOT_UNPAREN params), ZV_ROUTE_NONE_, ~) \
    (X, ret, adapterName, name, params, args)

// The slot object of a 1-based slot number; 4003 outside 1 .. slot count.
inline CSlot& AdapterSlot(const std::vector<CSlot*>& slots, u8 slot) {
    if (slot == 0 || slot > slots.size()) throw zv::kErrBadSlot;
    return *slots[slot - 1];
}

// One forwarding member function of an adapter class with `m_Slots`.
#define ZV_ADAPTER_FORWARD(ret, adapterName, name, params, args) \
    ret adapterName ZV_SLOT_PREPEND(u8 slot, params) { return AdapterSlot(m_Slots, slot).name args; }
#define ZV_ADAPTER73K_FORWARD(ret, name, params, args) \
    ZV_ROUTE_ONE(ZV_ROUTE73K_, ZV_ADAPTER_FORWARD, ret, name, params, args)
#define ZV_ADAPTER7K_FORWARD(ret, name, params, args) \
    ZV_ROUTE_ONE(ZV_ROUTE7K_, ZV_ADAPTER_FORWARD, ret, name, params, args)
