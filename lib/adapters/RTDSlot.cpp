/*
 * Maps the RTD operations onto the shared CSlot temperature helpers, supplying this family's
 * accepted sensor types and resolution table.
 */
#include "adapters/RTDSlot.h"

namespace {
// Resolution of the codes 128, 129, 130.
constexpr double kResolution[3] = {0.1, 0.01, 0.02};
}  // namespace

// Any value outside these sets makes TempSetSetting throw before anything is sent.
bool CRTDSlot::AcceptsSensorType(u16 t) { return t <= 4 || (t >= 16 && t <= 19) || (t >= 32 && t <= 35) || t == 48 || t == 64 || (t >= 128 && t <= 130); }

void CRTDSlot::RTD_ReadRaws(u8 start, u8 count, u16* out) { TempReadRaws(start, count, out); }
u16 CRTDSlot::RTD_ReadRaw(u8 channel) { return TempReadRaw(channel); }
// m_byResolution is the cache that TempValue fills from the first measured raw and reuses for
// later reads.
void CRTDSlot::RTD_Reads(u8 start, u8 count, double* out) { TempReads(start, count, out, m_byResolution, kResolution); }
double CRTDSlot::RTD_Read(u8 channel) { return TempRead(channel, m_byResolution, kResolution); }
void CRTDSlot::RTD_GetEngUnit(u16* out) { TempGetSetting(kTempEngUnit, out); }
void CRTDSlot::RTD_SetEngUnit(u16 value) { TempSetSetting(kTempEngUnit, value, value <= 1); }
void CRTDSlot::RTD_GetSensorType(u16* out) { TempGetSetting(kTempSensorType, out); }
void CRTDSlot::RTD_SetSensorType(u16 value) { TempSetSetting(kTempSensorType, value, AcceptsSensorType(value)); }
