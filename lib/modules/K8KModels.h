// K8K per-model classes: each fills the register map of its model and
// reports its module-type id.
#pragma once
#include "modules/Module8K.h"

#define ZV_K8K_MODEL(Name, Id)                             \
    class Name : public CModule8K {                        \
    public:                                                \
        explicit Name(CModbus* framing = nullptr);         \
        u16 GetModuleType() override { return Id; }        \
    }

ZV_K8K_MODEL(CK8385, 0x8385);
ZV_K8K_MODEL(CK8388, 0x8388);
ZV_K8K_MODEL(CK8383, 0x8383);
ZV_K8K_MODEL(CK8387, 0x8387);
ZV_K8K_MODEL(CK8375, 0x8375);
ZV_K8K_MODEL(CK8378, 0x8378);
ZV_K8K_MODEL(CK8373, 0x8373);
ZV_K8K_MODEL(CK8345, 0x8345);
ZV_K8K_MODEL(CK8343, 0x8343);
ZV_K8K_MODEL(CK8348, 0x8348);
ZV_K8K_MODEL(CK8349J, 0x8349);
ZV_K8K_MODEL(CK8085, 0x8085);
ZV_K8K_MODEL(CK8083, 0x8083);

#undef ZV_K8K_MODEL

// The J variant of the K8348 has the same map and module-type id; the
// active-tag connect creates it for its own hardware ids.
class CK8348J : public CK8348 {
public:
    explicit CK8348J(CModbus* framing = nullptr) : CK8348(framing) {}
};
