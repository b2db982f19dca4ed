/*
 * Reads discrete inputs (fc 2) at IO start plus the channel, after a channel-range check.
 */
#include "adapters/DISlot.h"

u32 CDISlot::DI_Reads(u8 start, u8 count) {
    CheckRange(start, count);
    return ReadMask(kFcInputs, IOStart(kWordInputStart) + start, count);
}

u8 CDISlot::DI_Read(u8 channel) {
    CheckChannel(channel);
    return u8(ReadMask(kFcInputs, IOStart(kWordInputStart) + channel, 1));
}
