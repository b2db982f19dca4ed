// RTD (resistance thermometer) slot, two channels. Raws: kind 1 input registers IO start + c
// (fc 4; IO start from the adapter, never read here); kind 0 16 discrete
// inputs from IO start + 16c (fc 2), IO start from word 6 of the block.
// Engineering value = raw (signed) x the resolution of the module's code
// (128: 0.1, 129: 0.01, 130: 0.02, others 0.1), read once at the
// first read of a raw other than 0x8000 (kind 1: the sensor-type register
// config base + 16n; kind 0: word 17) and kept, also after a sensor-type
// change. Slot-wide sensor type (0-4, 16-19, 32-35, 48, 64, 128-130) and unit (0, 1) at config base
// + 16n and + 16n + 1 on kind 1; kind 0 tests the value and sends nothing.
#pragma once
#include "adapters/Slot.h"

class CRTDSlot : public CSlot {
public:
    CRTDSlot() { m_wIOStart = kUnknownIOStart; }

    void RTD_Reads(u8 start, u8 count, double* out) override;
    double RTD_Read(u8 channel) override;
    void RTD_ReadRaws(u8 start, u8 count, u16* out) override;
    u16 RTD_ReadRaw(u8 channel) override;
    using CSlot::RTD_GetSensorType;
    using CSlot::RTD_SetSensorType;
    void RTD_GetEngUnit(u16* out) override;
    void RTD_SetEngUnit(u16 value) override;
    void RTD_GetSensorType(u16* out) override;
    void RTD_SetSensorType(u16 value) override;

    static bool AcceptsSensorType(u16 t);
    u8 GetResolutionCode() const { return m_byResolution; }

private:
    u8 m_byResolution = 0xFF;  // 0xFF: not read yet
};
