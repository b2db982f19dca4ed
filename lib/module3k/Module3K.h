// 3K module family: one table-driven class for the seven Ethernet models
// and the two T38xx serial variants. A per-model class reports its
// module-type id and fills the model's column of the capability table.
//
// Register access (CRegisterLink) takes 1-based addresses (the wire
// address plus 1).
#pragma once
#include "core/Modbus.h"
#include "core/zv_types.h"
#include "modules/RegisterLink.h"

// Drives one 3K I/O module over Modbus framing through CRegisterLink, with each per-model subclass
// supplying the module-type id and, through FillModel, the capability flags, channel counts and
// 0-based register bases. Each public operation first checks the matching capability flag and that
// the channel block fits the model's count, then reads or writes the registers at Address(base,
// start). Engineering values are worked out from raw words and the range codes read back from the
// device in the same call. On newer firmware the analog inputs read the device's own float block
// instead. The destructor deletes m_pModbus and copying is deleted, so each object is the only
// owner of its framing.
class CModule3K : public CRegisterLink {
public:
    explicit CModule3K(CModbus* framing = nullptr) : CRegisterLink(framing) {}
    // Deleting m_pModbus here means the framing given to the constructor must not be deleted by
    // anyone else once the object exists.
    virtual ~CModule3K() { delete m_pModbus; }
    // With copying deleted, two objects can never delete the same framing.
    CModule3K(const CModule3K&) = delete;
    CModule3K& operator=(const CModule3K&) = delete;

    // The per-model object for a module-type id (current, alias or legacy
    // short id), owning the framing; none for an unknown id, the framing
    // then stays with the caller. A legacy short id gives sub-type 0x10000.
    static CModule3K* Create(u16 moduleTypeId, CModbus* framing);

    // The analog-input code compares this id with 0x3375, 0x3373 and 0x3875 to choose the accepted
    // range codes, the read kind of the float block, and whether the float path is used at all.
    virtual u16 GetModuleType() = 0;
    u32 GetSubType() const { return m_dwSubType; }
    void SetSubType(u32 v) { m_dwSubType = v; }

    // Device-level methods.
    int ECheckConnection(u32 timeout_ms);
    // Fills four bytes. Every AI_Read, AI_ReadMin, AI_ReadMax and recorded-raw read calls this
    // first, so each of them costs one extra transaction.
    void ReadFirmwareRevision(u8* out);
    void ReadFirmwareDate(u16* out);
    void Restart();
    void Reset();

    // Firmware conditions on the four revision bytes of one call.
    static bool IsFirmware3(const u8* rev) { return rev[0] >= 3; }
    // Both of the first two bytes must exceed 2. For example, {3,3,..} is newer, {3,2,..} is not,
    // and {2,9,..} is not, even though IsFirmware3 only looks at the first byte.
    static bool IsNewerFirmware(const u8* rev) { return rev[0] > 2 && rev[1] > 2; }

    // ---- Digital, relay, DIO, counter and pulse channels ----------------------
    // Plural operations take (start, count); bit i of a mask is channel
    // start + i. Setters return nothing, getters the value; errors are thrown.
    u8 DI_Read(u8 ch);
    u32 DI_Reads(u8 start, u8 count);
    void DI_SetFilter(u8 ch, u16 value);
    u16 DI_GetFilter(u8 ch);
    void DI_SetFilters(u8 start, u8 count, u16* values);
    void DI_GetFilters(u8 start, u8 count, u16* values);
    void DI_SetMode(u8 ch, u16 mode);
    u16 DI_GetMode(u8 ch);
    void DI_SetModes(u8 start, u8 count, u16* modes);
    void DI_GetModes(u8 start, u8 count, u16* modes);

    void DO_Write(u8 ch, u8 value);
    u8 DO_Read(u8 ch);
    void DO_Writes(u8 start, u8 count, u32 mask);
    u32 DO_Reads(u8 start, u8 count);
    void DO_SetSafeValue(u8 ch, u8 value);
    u8 DO_GetSafeValue(u8 ch);
    void DO_SetSafeValues(u8 start, u8 count, u32 mask);
    u32 DO_GetSafeValues(u8 start, u8 count);
    void DO_SetSafeValues_W(u8 start, u8 count, u16* values);
    void DO_GetSafeValues_W(u8 start, u8 count, u16* values);
    void DO_SetPowerOnValue(u8 ch, u8 value);
    u8 DO_GetPowerOnValue(u8 ch);
    void DO_SetPowerOnValues(u8 start, u8 count, u32 mask);
    u32 DO_GetPowerOnValues(u8 start, u8 count);
    void DO_SetMode(u8 ch, u16 mode);
    u16 DO_GetMode(u8 ch);
    void DO_SetModes(u8 start, u8 count, u16* modes);
    void DO_GetModes(u8 start, u8 count, u16* modes);
    void DO_SetPowerOnSeqDelaytimes(u8 start, u8 count, u16* delays);
    void DO_GetPowerOnSeqDelaytimes(u8 start, u8 count, u16* delays);

    void RLY_ResetCnt(u8 ch);
    void RLY_ResetCnts(u8 start, u8 count);
    u32 RLY_CurrentCntRead(u8 ch);
    void RLY_CurrentCntReads(u8 start, u8 count, u32* values);
    u32 RLY_TotalCntRead(u8 ch);
    void RLY_TotalCntReads(u8 start, u8 count, u32* values);
    void RLY_GetResetTime(u8 ch, u16* words);  // six words

    void DIO_SetIOMode(u8 ch, u8 mode);
    u8 DIO_GetIOMode(u8 ch);
    void DIO_SetIOModes(u8 start, u8 count, u32 mask);
    u32 DIO_GetIOModes(u8 start, u8 count);

    u32 Cnt_Read(u8 ch);
    void Cnt_Reads(u8 start, u8 count, u32* values);
    void Cnt_Clear(u8 ch);
    void Cnt_Clears(u8 start, u8 count);
    void Cnt_ClearOverflow(u8 ch);
    void Cnt_ClearOverflows(u8 start, u8 count);
    u8 Cnt_GetOverflow(u8 ch);
    u32 Cnt_GetOverflows(u8 start, u8 count);
    void Cnt_SetFilter(u8 ch, u16 value);
    u16 Cnt_GetFilter(u8 ch);
    void Cnt_SetFilters(u8 start, u8 count, u16* values);
    void Cnt_GetFilters(u8 start, u8 count, u16* values);
    void Cnt_SetStartStatus(u8 ch, u8 value);
    u8 Cnt_GetStartStatus(u8 ch);
    void Cnt_SetStartStatuses(u8 start, u8 count, u32 mask);
    u32 Cnt_GetStartStatuses(u8 start, u8 count);
    void Cnt_SetTriggerType(u8 ch, u8 value);
    u8 Cnt_GetTriggerType(u8 ch);
    void Cnt_SetTriggerTypes(u8 start, u8 count, u32 mask);
    u32 Cnt_GetTriggerTypes(u8 start, u8 count);
    void Cnt_SetPowerOnValue(u8 ch, u8 value);
    u8 Cnt_GetPowerOnValue(u8 ch);
    void Cnt_SetPowerOnValues(u8 start, u8 count, u32 mask);
    u32 Cnt_GetPowerOnValues(u8 start, u8 count);
    void Cnt_SetSafeValue(u8 ch, u8 value);
    u8 Cnt_GetSafeValue(u8 ch);
    void Cnt_SetSafeValues(u8 start, u8 count, u32 mask);
    u32 Cnt_GetSafeValues(u8 start, u8 count);
    void Cnt_SetTriggerTypeWord(u8 ch, u16 value);
    u16 Cnt_GetTriggerTypeWord(u8 ch);
    void Cnt_SetTriggerTypeWords(u8 start, u8 count, u16* values);
    void Cnt_GetTriggerTypeWords(u8 start, u8 count, u16* values);
    void Cnt_SetSaveStatusesOnPowerFail(u8 start, u8 count, u32 mask);
    u32 Cnt_GetSaveStatusesOnPowerFail(u8 start, u8 count);

    void Pulse_SetSafeValue(u8 ch, u8 value);
    u8 Pulse_GetSafeValue(u8 ch);
    void Pulse_SetSafeValues(u8 start, u8 count, u32 mask);
    u32 Pulse_GetSafeValues(u8 start, u8 count);
    void Pulse_SetPowerOnValue(u8 ch, u8 value);
    u8 Pulse_GetPowerOnValue(u8 ch);
    void Pulse_SetPowerOnValues(u8 start, u8 count, u32 mask);
    u32 Pulse_GetPowerOnValues(u8 start, u8 count);
    void Pulse_SetStartStatus(u8 ch, u8 value);
    u8 Pulse_GetStartStatus(u8 ch);
    void Pulse_SetStartStatuses(u8 start, u8 count, u32 mask);
    u32 Pulse_GetStartStatuses(u8 start, u8 count);
    void Pulse_SetOutputCount(u8 ch, u32 value);
    u32 Pulse_GetOutputCount(u8 ch);
    void Pulse_SetOutputCounts(u8 start, u8 count, u32* values);
    void Pulse_GetOutputCounts(u8 start, u8 count, u32* values);
    void Pulse_SetSignalWidth(u8 ch, u16 width1, u16 width2);
    void Pulse_GetSignalWidth(u8 ch, u16* width1, u16* width2);
    void Pulse_SetSignalWidths(u8 start, u8 count, u16* width1, u16* width2);
    void Pulse_GetSignalWidths(u8 start, u8 count, u16* width1, u16* width2);
    void Pulse_SetSignalWidth32(u8 ch, u32 width1, u32 width2);
    void Pulse_GetSignalWidth32(u8 ch, u32* width1, u32* width2);
    void Pulse_SetSignalWidths32(u8 start, u8 count, u32* width1, u32* width2);
    void Pulse_GetSignalWidths32(u8 start, u8 count, u32* width1, u32* width2);

private:
    // The firmware rules of the input reads and of the counter trigger-type
    // words, and where a DIO channel's mode coil lies (the model's rule).
    void FollowDIFirmware();
    int DIOIndex(u8 ch);
    int DIOBlockIndex(u8 start, u8 count);
    void NeedTriggerWordFirmware();
    // ---- end of digital, relay, DIO, counter and pulse channels -----------------

protected:
    // Model columns of the capability table, in the table's order.
    enum Model { kK3385, kK3383, kK3387, kK3375, kK3373, kK3345, kK3343, kT3885, kT3875, kModelCount };
    // Until this runs, every flag and count is 0 and every base is 0xFFFF, so the AI and AO
    // operations fail their capability Need check.
    void FillModel(Model model);

    u32 m_dwSubType = 0;

    // Capability flags (0 or 1).
    u8 m_bAI = 0, m_bAO = 0, m_bDI = 0, m_bDO = 0, m_bDIO = 0, m_bRTD = 0, m_bTC = 0;
    u8 m_bCnt = 0, m_bPulse = 0, m_bPulseWidth32 = 0, m_bLogic = 0, m_bSafeStatus = 0;
    u8 m_bRTDVirtual = 0, m_bTCVirtual = 0;

    // Channel counts.
    u8 m_byDICount = 0, m_byDIOCount = 0, m_byCntCount = 0, m_byDOCount = 0, m_byPulseCount = 0;
    u8 m_byAICount = 0, m_byAOCount = 0, m_byRTDCount = 0, m_byRTDVirtualCount = 0;
    u8 m_byTCCount = 0, m_byTCVirtualCount = 0;
    u8 m_byInternalRegCount = 0;

    // Register bases: 0-based wire addresses, 0xFFFF = no such block.
    u16 m_wInternalRegBase = 0xFFFF;
    u16 m_wCntTriggerWordBase = 0xFFFF;
    u16 m_wCntPowerFailBase = 0xFFFF;
    u16 m_wDOSeqDelayBase = 0xFFFF;
    u16 m_wDOSafeWordBase = 0xFFFF;
    u16 m_wFwRevBase = 0xFFFF;
    u16 m_wFwDateBase = 0xFFFF;
    u16 m_wDIBase = 0xFFFF;
    u16 m_wDOBase = 0xFFFF;
    u16 m_wDOSafeBase = 0xFFFF;
    u16 m_wAIRawBase = 0xFFFF;
    u16 m_wAOBase = 0xFFFF;
    u16 m_wAOSafeBase = 0xFFFF;
    u16 m_wDIModeBase = 0xFFFF;
    u16 m_wDIFilterBase = 0xFFFF;
    u16 m_wDOModeBase = 0xFFFF;
    u16 m_wDOPowerOnBase = 0xFFFF;
    u16 m_wCntValueBase = 0xFFFF;
    u16 m_wCntClearBase = 0xFFFF;
    u16 m_wCntOverflowBase = 0xFFFF;
    u16 m_wCntFilterBase = 0xFFFF;
    u16 m_wCntStartBase = 0xFFFF;
    u16 m_wCntTriggerBase = 0xFFFF;
    u16 m_wCntPowerOnBase = 0xFFFF;
    u16 m_wCntSafeBase = 0xFFFF;
    u16 m_wPulseWidth1Base = 0xFFFF;
    u16 m_wPulseWidth2Base = 0xFFFF;
    u16 m_wPulseCountBase = 0xFFFF;
    u16 m_wPulseStartBase = 0xFFFF;
    u16 m_wPulsePowerOnBase = 0xFFFF;
    u16 m_wPulseSafeBase = 0xFFFF;
    u16 m_wAIMinBase = 0xFFFF;
    u16 m_wAIResetMinBase = 0xFFFF;
    u16 m_wAIMaxBase = 0xFFFF;
    u16 m_wAIResetMaxBase = 0xFFFF;
    u16 m_wAIRangeBase = 0xFFFF;
    u16 m_wAIStatusBase = 0xFFFF;
    u16 m_wAORangeBase = 0xFFFF;
    u16 m_wAOPowerOnBase = 0xFFFF;
    u16 m_wSafeStatusBase = 0xFFFF;
    u16 m_wLogicBase = 0xFFFF;
    u16 m_wDIOModeBase = 0xFFFF;
    u16 m_wRTDResetMinBase = 0xFFFF;
    u16 m_wRTDResetMaxBase = 0xFFFF;
    u16 m_wRTDStatusBase = 0xFFFF;
    u16 m_wRTDValueBase = 0xFFFF;
    u16 m_wRTDMinBase = 0xFFFF;
    u16 m_wRTDMaxBase = 0xFFFF;
    u16 m_wRTDUnitBase = 0xFFFF;
    u16 m_wRTDSensorBase = 0xFFFF;
    u16 m_wRTDMathBase = 0xFFFF;
    u16 m_wTCResetMinBase = 0xFFFF;
    u16 m_wTCResetMaxBase = 0xFFFF;
    u16 m_wTCStatusBase = 0xFFFF;
    u16 m_wTCValueBase = 0xFFFF;
    u16 m_wTCMinBase = 0xFFFF;
    u16 m_wTCMaxBase = 0xFFFF;
    u16 m_wTCUnitBase = 0xFFFF;
    u16 m_wTCSensorBase = 0xFFFF;
    u16 m_wTCMathBase = 0xFFFF;
    u16 m_wRLYResetTimeBase = 0xFFFF;
    u16 m_wRLYTotalBase = 0xFFFF;
    u16 m_wRLYCurrentBase = 0xFFFF;
    u16 m_wRLYResetBase = 0xFFFF;
    u16 m_wAIFloatBase = 0xFFFF;
    u16 m_wScaleX1Base = 0xFFFF;
    u16 m_wScaleX2Base = 0xFFFF;
    u16 m_wScaleY1Base = 0xFFFF;
    u16 m_wScaleY2Base = 0xFFFF;
    u16 m_wScaleSlopeBase = 0xFFFF;
    u16 m_wScaleOffsetBase = 0xFFFF;
    u16 m_wScaleModeBase = 0xFFFF;

    // AIScaling divides each stored i32 scaling parameter by this value. With 1000, a stored 2500
    // becomes 2.5 and a stored -1500 becomes -1.5.
    float m_fScaleDivisor = 1000.0f;
    u16 m_wWorkRegBase = 0xFFFF;

    // ---- analog output, analog input, TC and RTD channels, internal and
    // work registers, logic start and safe status -------------------------------
    // Channels, starts and counts are 0-based; setters read the caller's
    // array, getters fill it (what was stored stays when a later check fails).
public:
    // Analog outputs: raw 0-4095, range 0 (0-10 V) or 1 (4-20 mA).
    void AO_WriteRaw(u8 ch, u16 value);
    // This family is built with the limits 0-4095. A given value outside them raises kErrBadValue
    // before any write, and a read-back value outside them raises kErrBadReadBack.
    u16 AO_ReadRaw(u8 ch);
    void AO_WriteRaws(u8 start, u8 count, u16* values);
    void AO_ReadRaws(u8 start, u8 count, u16* values);
    void AO_SetSafeRaw(u8 ch, u16 value);
    u16 AO_GetSafeRaw(u8 ch);
    void AO_SetSafeRaws(u8 start, u8 count, u16* values);
    void AO_GetSafeRaws(u8 start, u8 count, u16* values);
    void AO_SetPowerOnRaw(u8 ch, u16 value);
    u16 AO_GetPowerOnRaw(u8 ch);
    void AO_SetPowerOnRaws(u8 start, u8 count, u16* values);
    void AO_GetPowerOnRaws(u8 start, u8 count, u16* values);
    // The range family allows only codes 0 and 1, with the same split between kErrBadValue on a
    // set and kErrBadReadBack on a read.
    void AO_SetRange(u8 ch, u16 code);
    u16 AO_GetRange(u8 ch);
    void AO_SetRanges(u8 start, u8 count, u16* codes);
    void AO_GetRanges(u8 start, u8 count, u16* codes);
    // The channel's range is read from the device first and the value is converted to raw by
    // truncation. On range 0, raw = u16(v*409.5), so 5.0 V gives 2047. On range 1, raw =
    // (v-4)*4095/16, so 12 mA gives 2047. A value outside 0-10 or 4-20, or NaN, raises
    // kErrBadValue and nothing is written.
    void AO_Write(u8 ch, double value);
    // The range is read first, then the raw word with read kind 3, and a raw value above 4095
    // raises kErrBadReadBack. Range 0 gives raw*10/4095, so 4095 reads as 10.0. Range 1 gives
    // raw*16/4095+4, so 0 reads as 4.0.
    double AO_Read(u8 ch);
    // A count of 0 passes the checks and then returns before the range read, so no transaction is
    // sent.
    void AO_Writes(u8 start, u8 count, const double* values);
    void AO_Reads(u8 start, u8 count, double* values);
    // Safe and power-on values use the same conversions, with the raw words at their own base but
    // the range always taken from the range block.
    void AO_SetSafeValue(u8 ch, double value);
    double AO_GetSafeValue(u8 ch);
    void AO_SetSafeValues(u8 start, u8 count, const double* values);
    void AO_GetSafeValues(u8 start, u8 count, double* values);
    void AO_SetPowerOnValue(u8 ch, double value);
    double AO_GetPowerOnValue(u8 ch);
    void AO_SetPowerOnValues(u8 start, u8 count, const double* values);
    void AO_GetPowerOnValues(u8 start, u8 count, double* values);

    // Analog inputs.
    u16 AI_ReadRaw(u8 ch);
    // After AICheck, the whole block is fetched in a single read of kind 4 starting at the raw
    // base.
    void AI_ReadRaws(u8 start, u8 count, u16* values);
    // Newer firmware on any model but the T3875 takes two words per channel from the float block
    // at offset 2*start, low word first, read with kind 3 on the K3373 and kind 4 otherwise.
    // Otherwise the raw word is converted by its range code. Codes 0-3 treat the raw word as
    // signed, dividing negatives by 32768 and positives by 32767, so with code 3, 0x8000 gives
    // -10.0 and 0x7FFF gives 10.0. Codes 4 and 5 span 0-20 and 4-20 over 0-65535. A code above 9
    // raises kErrBadReadBack.
    double AI_Read(u8 ch);
    void AI_Reads(u8 start, u8 count, double* values);
    void AI_SetRange(u8 ch, u16 code);
    u16 AI_GetRange(u8 ch);
    // All codes are checked before anything is sent, so one rejected code leaves every channel's
    // range unchanged. The K3375 accepts 0-5, the K3373 accepts 0-9, and other models accept any
    // code.
    void AI_SetRanges(u8 start, u8 count, const u16* codes);
    // A read-back code the model does not accept raises kErrBadValue, not kErrBadReadBack.
    void AI_GetRanges(u8 start, u8 count, u16* codes);
    // This works only on the K3373 with analog inputs, and the channel is bounded by the AI count.
    void AI_SetChannelStatus(u8 ch, u16 status);
    u16 AI_GetChannelStatus(u8 ch);
    // The plural forms are bounded by the DIO count instead, with start + 1 below it. With 8 DIO
    // channels, start 6 passes and start 7 is rejected even for a count of 1.
    void AI_SetChannelStatuses(u8 start, u8 count, const u16* statuses);
    void AI_GetChannelStatuses(u8 start, u8 count, u16* statuses);
    // Minima and maxima are cleared through separate coil bases, the min and max reset bases.
    void AI_ResetMin(u8 ch);
    void AI_ResetMins(u8 start, u8 count);
    void AI_ResetMax(u8 ch);
    void AI_ResetMaxs(u8 start, u8 count);
    u16 AI_ReadMinRaw(u8 ch);
    void AI_ReadMinRaws(u8 start, u8 count, u16* values);
    u16 AI_ReadMaxRaw(u8 ch);
    void AI_ReadMaxRaws(u8 start, u8 count, u16* values);
    // Old firmware and the T3875 convert the recorded raw value by its range code, as AI_Read
    // does. Otherwise a per-channel scale mode is also read, and the six scaling parameters are
    // fetched once for the whole block, only when some channel's mode is non-zero. Mode 1 maps v
    // onto the line through (x1,y1) and (x2,y2), so x1=0, x2=10, y1=0, y2=100 turns 2.5 into 25.
    // Mode 2 gives v*slope+offset. Any other mode keeps the converted value. x1 == x2, or a result
    // that is not finite, raises kErrBadReadBack.
    double AI_ReadMin(u8 ch);
    void AI_ReadMins(u8 start, u8 count, double* values);
    // Same path as AI_ReadMin, reading from the max base.
    double AI_ReadMax(u8 ch);
    void AI_ReadMaxs(u8 start, u8 count, double* values);

    // Thermocouple channels (virtual AVG/DEV channels after the physical ones).
    u32 TC_ReadRaw(u8 ch);
    void TC_ReadRaws(u8 start, u8 count, u32* values);
    u32 TC_ReadMinRaw(u8 ch);
    void TC_ReadMinRaws(u8 start, u8 count, u32* values);
    u32 TC_ReadMaxRaw(u8 ch);
    void TC_ReadMaxRaws(u8 start, u8 count, u32* values);
    double TC_Read(u8 ch);
    void TC_Reads(u8 start, u8 count, double* values);
    double TC_ReadMin(u8 ch);
    void TC_ReadMins(u8 start, u8 count, double* values);
    double TC_ReadMax(u8 ch);
    void TC_ReadMaxs(u8 start, u8 count, double* values);
    void TC_SetSensorType(u8 ch, u16 type);
    void TC_SetSensorTypes(u8 start, u8 count, const u16* types);
    u16 TC_GetSensorType(u8 ch);
    void TC_GetSensorTypes(u8 start, u8 count, u16* types);
    void TC_SetEngUnit(u8 ch, u16 unit);
    void TC_SetEngUnits(u8 start, u8 count, const u16* units);
    u16 TC_GetEngUnit(u8 ch);
    void TC_GetEngUnits(u8 start, u8 count, u16* units);
    void TC_SetChannelStatus(u8 ch, u8 status);
    u8 TC_GetChannelStatus(u8 ch);
    void TC_SetChannelStatuses(u8 start, u8 count, u32 mask);
    u32 TC_GetChannelStatuses(u8 start, u8 count);
    void TC_ResetMin(u8 ch);
    void TC_ResetMax(u8 ch);
    void TC_ResetMins(u8 start, u8 count);
    void TC_ResetMaxs(u8 start, u8 count);
    void TC_SetChnDev(u8 ch, u8 a, u8 b);
    void TC_SetChnAvg(u8 ch, const u8* list, u8 n);
    void TC_SetMathPar(u8 ch, u16 value);
    u16 TC_GetMathPar(u8 ch);
    void TC_SetMathPars(u8 start, u8 count, const u16* values);
    void TC_GetMathPars(u8 start, u8 count, u16* values);

    // RTD channels: the TC operations with 16-bit raw values.
    u16 RTD_ReadRaw(u8 ch);
    void RTD_ReadRaws(u8 start, u8 count, u16* values);
    u16 RTD_ReadMinRaw(u8 ch);
    void RTD_ReadMinRaws(u8 start, u8 count, u16* values);
    u16 RTD_ReadMaxRaw(u8 ch);
    void RTD_ReadMaxRaws(u8 start, u8 count, u16* values);
    double RTD_Read(u8 ch);
    void RTD_Reads(u8 start, u8 count, double* values);
    double RTD_ReadMin(u8 ch);
    void RTD_ReadMins(u8 start, u8 count, double* values);
    double RTD_ReadMax(u8 ch);
    void RTD_ReadMaxs(u8 start, u8 count, double* values);
    void RTD_SetSensorType(u8 ch, u16 type);
    void RTD_SetSensorTypes(u8 start, u8 count, const u16* types);
    u16 RTD_GetSensorType(u8 ch);
    void RTD_GetSensorTypes(u8 start, u8 count, u16* types);
    void RTD_SetEngUnit(u8 ch, u16 unit);
    void RTD_SetEngUnits(u8 start, u8 count, const u16* units);
    u16 RTD_GetEngUnit(u8 ch);
    void RTD_GetEngUnits(u8 start, u8 count, u16* units);
    void RTD_SetChannelStatus(u8 ch, u8 status);
    u8 RTD_GetChannelStatus(u8 ch);
    void RTD_SetChannelStatuses(u8 start, u8 count, u32 mask);
    u32 RTD_GetChannelStatuses(u8 start, u8 count);
    void RTD_ResetMin(u8 ch);
    void RTD_ResetMax(u8 ch);
    void RTD_ResetMins(u8 start, u8 count);
    void RTD_ResetMaxs(u8 start, u8 count);
    void RTD_SetChnDev(u8 ch, u8 a, u8 b);
    void RTD_SetChnAvg(u8 ch, const u8* list, u8 n);
    void RTD_SetMathPar(u8 ch, u16 value);
    u16 RTD_GetMathPar(u8 ch);
    void RTD_SetMathPars(u8 start, u8 count, const u16* values);
    void RTD_GetMathPars(u8 start, u8 count, u16* values);

    // Internal and work registers, logic start status, safe status.
    void SetInternalRegs(u8 start, u8 count, const u16* values);
    void GetInternalRegs(u8 start, u8 count, u16* values);
    void SetInternalReg(u8 index, u16 value);
    void GetInternalReg(u8 index, u16* value);
    void SetWorkInternalRegs(u8 start, u8 count, const u16* values);
    void GetWorkInternalRegs(u8 start, u8 count, u16* values);
    void Logic_SetStartStatus(u16 status);
    u16 Logic_GetStartStatus();
    void ClearSafeStatus();
    u16 GetSafeStatus();

    struct TempFamily;  // the TC or RTD columns of the table

private:
    // Every AO value operation runs this first, requiring the AO flag and a block within the AO
    // count.
    void AOCheck(int start, int count) const;
    // The range read comes before the conversion because ValueToRaw needs each channel's span to
    // choose its formula and limits.
    void AOWriteValues(u16 base, u8 start, u8 count, const double* values);
    void AOReadValues(u16 base, u8 start, u8 count, double* values);
    void AICheck(int start, int count) const;
    // This runs no capability or block check of its own, so every caller must run AICheck before
    // it.
    void AIRanges(u8 start, u8 count, u16* codes);
    // AI_Reads performs the checks before calling this. Here the firmware revision decides between
    // the float block and the raw-plus-range path.
    void AIReadValues(u8 start, u8 count, double* values);
    // This runs its own AICheck, so AI_ReadMin, AI_ReadMins, AI_ReadMax and AI_ReadMaxs call it
    // directly.
    void AIReadRecorded(bool max, u8 start, u8 count, double* values);
    // This also runs AICheck itself and reads the revision, though the address does not depend on
    // it.
    void AIRecordedRaws(u16 base, u8 start, u8 count, u16* values);
    // This makes six reads of 2*count words each, one per parameter base at offset 2*start, and
    // stores the results in pars[p][i].
    void AIScaling(u8 start, u8 count, float (*pars)[8]);
    // Both the singular and plural forms require the AI flag and the K3373 module type before
    // their bounds are checked.
    void AIStatusCheck(int start, int count, bool plural);
    TempFamily TempOf(bool rtd) const;
    void InternalRegs(u8 start, u8 count, const u16* in, u16* out);  // in: write, out: read
};
