// 3K per-model classes: each fills its model's column of the capability
// table and reports the model's module-type id.
#pragma once
#include "module3k/Module3K.h"

#define ZV_3K_MODEL(Name, Id, Column)                                            \
    class Name : public CModule3K {                                              \
    public:                                                                      \
        explicit Name(CModbus* framing) : CModule3K(framing) { FillModel(Column); } \
        u16 GetModuleType() override { return Id; }                              \
    }

ZV_3K_MODEL(CK3385, 0x3385, kK3385);
ZV_3K_MODEL(CK3383, 0x3383, kK3383);
ZV_3K_MODEL(CK3387, 0x3387, kK3387);
ZV_3K_MODEL(CK3375, 0x3375, kK3375);
ZV_3K_MODEL(CK3373, 0x3373, kK3373);
ZV_3K_MODEL(CK3345, 0x3345, kK3345);
ZV_3K_MODEL(CK3343, 0x3343, kK3343);
ZV_3K_MODEL(CT3885, 0x3885, kT3885);
ZV_3K_MODEL(CT3875, 0x3875, kT3875);

#undef ZV_3K_MODEL
