// Thermocouple slot, two channels. Raws: kind 1 input registers IO start + c
// (fc 4; IO start from the adapter, never read here); kind 0 16 discrete
// inputs from IO start + 16c (fc 2), IO start from word 6 of the block.
// Engineering value = raw (signed) x the resolution of the module's code
// (128: 0.01, 129: 0.001, 130: 0.002, others 0.1), read once at the
// first read of a raw other than 0x8000 (kind 1: the sensor-type register
// config base + 16n; kind 0: word 17) and kept, also after a sensor-type
// change. Slot-wide sensor type (0-11, 128-130) and unit (0, 1) at config base
// + 16n and + 16n + 1 on kind 1; kind 0 tests the value and sends nothing.
#pragma once
#include "adapters/Slot.h"

class CTCSlot : public CSlot {
public:
    CTCSlot() { m_wIOStart = kUnknownIOStart; }

    void TC_Reads(u8 start, u8 count, double* out) override;
    double TC_Read(u8 channel) override;
    void TC_ReadRaws(u8 start, u8 count, u16* out) override;
    u16 TC_ReadRaw(u8 channel) override;
    using CSlot::TC_GetSensorType;
    using CSlot::TC_SetSensorType;
    void TC_GetEngUnit(u16* out) override;
    void TC_SetEngUnit(u16 value) override;
    void TC_GetSensorType(u16* out) override;
    void TC_SetSensorType(u16 value) override;

    static bool AcceptsSensorType(u16 t);
    u8 GetResolutionCode() const { return m_byResolution; }

private:
    u8 m_byResolution = 0xFF;  // 0xFF: not read yet
};
