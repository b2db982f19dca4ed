#include "adapters/RTDSlot.h"

namespace {
// Resolution of the codes 128, 129, 130.
constexpr double kResolution[3] = {0.1, 0.01, 0.02};
constexpr u16 kSensorType = 0;  // config base + 16n + offset
constexpr u16 kEngUnit = 1;
}  // namespace

bool CRTDSlot::AcceptsSensorType(u16 t) { return t <= 4 || (t >= 16 && t <= 19) || (t >= 32 && t <= 35) || t == 48 || t == 64 || (t >= 128 && t <= 130); }

void CRTDSlot::RTD_ReadRaws(u8 start, u8 count, u16* out) {
    CheckRange(start, count);
    ReadImageRaws(kFcInputRegs, kFcInputs, kWordInputStart, m_byKind == kKind7K, start, count, out);
}

u16 CRTDSlot::RTD_ReadRaw(u8 channel) {
    CheckChannel(channel);
    u16 raw = 0;
    RTD_ReadRaws(channel, 1, &raw);
    return raw;
}

void CRTDSlot::RTD_Reads(u8 start, u8 count, double* out) { TempReads(start, count, out, m_byResolution, kResolution); }

double CRTDSlot::RTD_Read(u8 channel) {
    CheckChannel(channel);
    double v = 0;
    TempReads(channel, 1, &v, m_byResolution, kResolution);
    return v;
}

void CRTDSlot::RTD_GetEngUnit(u16* out) { TempGetSetting(kEngUnit, out); }
void CRTDSlot::RTD_SetEngUnit(u16 value) { TempSetSetting(kEngUnit, value, value <= 1); }
void CRTDSlot::RTD_GetSensorType(u16* out) { TempGetSetting(kSensorType, out); }
void CRTDSlot::RTD_SetSensorType(u16 value) { TempSetSetting(kSensorType, value, AcceptsSensorType(value)); }
