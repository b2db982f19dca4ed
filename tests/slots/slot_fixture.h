// Slot objects from the slot factory on a framing connected to a simulated
// adapter (plain banks, quantity-0 reads answered).
#pragma once
#include <memory>

#include "adapters/SlotModels.h"
#include "modules/sim_link.h"

class SlotWire : public SimLink {
protected:
    explicit SlotWire(const char* addr) : SimLink(addr) {}

    void SetUp() override {
        SimLink::SetUp();
        dev.set_zero_quantity_ok(true);
        link.reset(Connect());
        ASSERT_TRUE(link);
    }

    // A 7K slot (kind 0); the log starts empty.
    std::unique_ptr<CSlot> Make7K(u16 id, u8 slot) {
        std::unique_ptr<CSlot> s(CreateSlotByID(id, link.get(), slot, 0));
        dev.ClearLog();
        return s;
    }

    // A 73K slot (kind 1) with the values its adapter would set.
    std::unique_ptr<CSlot> Make73K(u16 id, u8 slot, u16 io, u16 configBase) {
        std::unique_ptr<CSlot> s(CreateSlotByID(id, link.get(), slot, 1));
        s->SetIOStart(io);
        s->SetConfigBase(configBase);
        s->SetModbusType(GetModbusTypeByID(id));
        dev.ClearLog();
        return s;
    }

    std::unique_ptr<CModbusTCP> link;
};
