// Word rules shared by the module and adapter families: firmware revision
// bytes, firmware date words, and the single/multiple write choice of the
// plain register and coil pass-throughs.
#pragma once
#include "core/Modbus.h"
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

// Plain write pass-throughs of the 3K modules and the bus adapters: a
// count of 0 sends nothing, 1 goes out as one single write of the first
// element, more as one multiple write.
inline void WriteCoilsSingleOrBlock(CModbus* link, u16 start, u16 count, u8* bits) {
    if (count == 0) return;
    if (count == 1)
        link->WriteCoil(start, bits[0]);
    else
        link->WriteCoils(start, count, bits);
}

inline void WriteRegsSingleOrBlock(CModbus* link, u16 start, u16 count, u16* words) {
    if (count == 0) return;
    if (count == 1)
        link->WriteReg(start, words[0]);
    else
        link->WriteRegs(start, count, words);
}

}  // namespace zv
