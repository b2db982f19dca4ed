// Word rules shared by the module and adapter families: firmware revision
// bytes and firmware date words.
#pragma once
#include "core/zv_types.h"

namespace zv {

// Four revision bytes from two revision words, each word high byte first.
inline void RevisionBytes(u16 w0, u16 w1, u8* out) {
    out[0] = u8(w0 >> 8);
    out[1] = u8(w0 & 0xFF);
    out[2] = u8(w1 >> 8);
    out[3] = u8(w1 & 0xFF);
}

// Firmware date as two BCD words: out[0] = month and day (0xmmdd),
// out[1] = year (0x20yy). A device whose second word is above 0x1FFF
// already answers in BCD and its words are kept. Otherwise the words are
// binary: low byte of w0 the year within the century, high byte of w0 the
// month, low byte of w1 the day; each is printed in decimal and the first
// four digits of the text become the BCD word.
void FirmwareDateToBcd(u16 w0, u16 w1, u16* out);

// The same, reading the two words from input registers at a 0-based base
// through the device object's own ReadRegs (its function-code rules apply).
template <class Device>
void ReadRevisionBytes(Device& device, u16 base, u8* out) {
    u16 w[2];
    device.ReadRegs(4, u16(base + 1), 2, w);
    RevisionBytes(w[0], w[1], out);
}

template <class Device>
void ReadFirmwareDateBcd(Device& device, u16 base, u16* out) {
    u16 w[2];
    device.ReadRegs(4, u16(base + 1), 2, w);
    FirmwareDateToBcd(w[0], w[1], out);
}

}  // namespace zv
