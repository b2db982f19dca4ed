// Slot object base: one plug-in module of a bus adapter. The adapter owns
// its slot objects and lends them its framing.
#pragma once

class CSlot {
public:
    CSlot() {}
    virtual ~CSlot() {}
    CSlot(const CSlot&) = delete;
    CSlot& operator=(const CSlot&) = delete;
};
