// One entry of the model list's id table, as the plug-in fills it and the
// central object reads it (search reply size, T flag, model-class choice).
#pragma once
#include "core/zv_types.h"

#pragma pack(push, 1)
struct _ML_ID_STRUCT {
    char model[24];  // model name, NUL-terminated, at most 23 characters
    u16 id;          // module-type id
    u8 flag;         // 1 when the id line's third field begins with 'T'
    i32 kind;        // size of the port-4800 search reply: 121, 116, 24, or 0
};
#pragma pack(pop)
static_assert(sizeof(_ML_ID_STRUCT) == 31, "an id entry is 31 packed bytes");

// Room in the plug-in's id table.
constexpr int kMLTableSize = 100;
