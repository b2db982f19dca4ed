// One entry of the model list's id table. The management plug-in fills a
// table of these from the model-list file; the central object reads it
// through a pointer when it classifies a module-type id.
#pragma once
#include "core/zv_types.h"

#pragma pack(push, 1)
struct _ML_ID_STRUCT {
    char szModel[24];   // model name, NUL-terminated
    u16 wModuleType;    // module-type id
    u8 byFlag;          // 1 when the model is listed with the T flag
    i32 nKind;          // size of the model's search reply: 121, 116, 24 or 0
};
#pragma pack(pop)
static_assert(sizeof(_ML_ID_STRUCT) == 31, "_ML_ID_STRUCT is 31 bytes");
