// CRC-16 of the Modbus RTU framing (reflected polynomial 0xA001, initial
// value 0xFFFF) for the frames that carry it at their end, low byte first.
// Internal to the library; one table serves every caller.
#pragma once

// first receives the byte sent first (the low byte of the CRC value),
// second the byte sent after it. An empty input gives FF FF.
void modbus_rtu_crc16(const unsigned char* data, unsigned int length, unsigned char* first,
                      unsigned char* second);
