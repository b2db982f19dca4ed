/*
 * Exposes the Modbus RTU CRC-16 as a free function by forwarding to CModbusRTU::CRC16.
 */
#include "core/RtuCrc.h"

#include "core/ModbusRTU.h"

void modbus_rtu_crc16(const unsigned char* data, unsigned int length, unsigned char* first,
                      unsigned char* second) {
    CModbusRTU::CRC16(data, length, first, second);
}
