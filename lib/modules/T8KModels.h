// T8K per-model classes: each takes the link, fills its flags and counts
// from its row of the model table, and reports its module-type id (the id
// of the 0x230 group; the sub-type tells the 0x330 group apart).
#pragma once
#include "modules/ModuleT8K.h"

#define ZV_T8K_MODEL(Name, Id)                      \
    class Name : public CModuleT8K {                \
    public:                                         \
        explicit Name(CModbus* link);               \
        u16 GetModuleType() override { return Id; } \
    }

ZV_T8K_MODEL(CT8385, 0x230);
ZV_T8K_MODEL(CT8383, 0x232);
ZV_T8K_MODEL(CT8387, 0x234);
ZV_T8K_MODEL(CT8375, 0x235);
ZV_T8K_MODEL(CT8378, 0x236);

#undef ZV_T8K_MODEL

namespace zv {
// The T8K object for a probed module-type id (0x23x or 0x33x), owning the
// link, with its sub-type set (0x10000 for the 0x33x id); none for any other
// id, the link then stays with the caller.
CModuleT8K* CreateT8K(u16 id, CModbus* link);
}  // namespace zv
