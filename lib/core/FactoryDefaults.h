// The factory-default sequences that a framing's InitData writes: register
// areas written with the framing's own WriteRegs (function code 16, also
// for one register) and, on a serial line, the adapter's id read first.
// The first failing request ends a sequence; its code propagates.
#pragma once
#include "core/zv_types.h"

class CModbus;

namespace zv {

// Identification strings, the start-up markers and the network settings
// (192.168.127.254/255.255.0.0, gateway 0.0.0.0), the non-volatile settings
// and the flash area: 40 requests.
void InitDataTcp(CModbus& framing);
// The adapter's module-type id (input register 0x1003), its identification
// strings and the non-volatile settings: 19 requests.
void InitDataSerial(CModbus& framing);

// Two characters per register, the first in the high byte; an odd length
// ends with a zero low byte. Returns the register count, (length + 1) / 2.
u16 PackString(const char* text, u16* out);
// a.b.c.d as (b << 8 | a), (d << 8 | c).
void PackIPv4(const char* text, u16* out);

}  // namespace zv
