/*
 * Forwards thermocouple operations to CSlot's shared temperature helpers, giving the read paths
 * m_byResolution and the table below. Each slot-wide value goes to TempSetSetting together with
 * the result of its check.
 */
#include "adapters/TCSlot.h"

namespace {
// Resolution of the codes 128, 129, 130.
constexpr double kResolution[3] = {0.01, 0.001, 0.002};
}  // namespace

// Passes 0 to 11 and 128 to 130: 11 and 128 pass, 12 and 127 fail.
bool CTCSlot::AcceptsSensorType(u16 t) { return t <= 11 || (t >= 128 && t <= 130); }

void CTCSlot::TC_ReadRaws(u8 start, u8 count, u16* out) { TempReadRaws(start, count, out); }
u16 CTCSlot::TC_ReadRaw(u8 channel) { return TempReadRaw(channel); }
void CTCSlot::TC_Reads(u8 start, u8 count, double* out) { TempReads(start, count, out, m_byResolution, kResolution); }
double CTCSlot::TC_Read(u8 channel) { return TempRead(channel, m_byResolution, kResolution); }
void CTCSlot::TC_GetEngUnit(u16* out) { TempGetSetting(kTempEngUnit, out); }
void CTCSlot::TC_SetEngUnit(u16 value) { TempSetSetting(kTempEngUnit, value, value <= 1); }
void CTCSlot::TC_GetSensorType(u16* out) { TempGetSetting(kTempSensorType, out); }
void CTCSlot::TC_SetSensorType(u16 value) { TempSetSetting(kTempSensorType, value, AcceptsSensorType(value)); }
