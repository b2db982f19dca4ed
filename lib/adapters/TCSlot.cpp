#include "adapters/TCSlot.h"

namespace {
// Resolution of the codes 128, 129, 130.
constexpr double kResolution[3] = {0.01, 0.001, 0.002};
constexpr u16 kSensorType = 0;  // config base + 16n + offset
constexpr u16 kEngUnit = 1;
}  // namespace

bool CTCSlot::AcceptsSensorType(u16 t) { return t <= 11 || (t >= 128 && t <= 130); }

void CTCSlot::TC_ReadRaws(u8 start, u8 count, u16* out) {
    CheckRange(start, count);
    ReadImageRaws(kFcInputRegs, kFcInputs, kWordInputStart, m_byKind == kKind7K, start, count, out);
}

u16 CTCSlot::TC_ReadRaw(u8 channel) {
    CheckChannel(channel);
    u16 raw = 0;
    TC_ReadRaws(channel, 1, &raw);
    return raw;
}

void CTCSlot::TC_Reads(u8 start, u8 count, double* out) { TempReads(start, count, out, m_byResolution, kResolution); }

double CTCSlot::TC_Read(u8 channel) {
    CheckChannel(channel);
    double v = 0;
    TempReads(channel, 1, &v, m_byResolution, kResolution);
    return v;
}

void CTCSlot::TC_GetEngUnit(u16* out) { TempGetSetting(kEngUnit, out); }
void CTCSlot::TC_SetEngUnit(u16 value) { TempSetSetting(kEngUnit, value, value <= 1); }
void CTCSlot::TC_GetSensorType(u16* out) { TempGetSetting(kSensorType, out); }
void CTCSlot::TC_SetSensorType(u16 value) { TempSetSetting(kSensorType, value, AcceptsSensorType(value)); }
