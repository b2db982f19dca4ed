// A Modbus/TCP connection that a device opened towards the host. The
// active-Modbus listener creates one per accepted connection and files it in
// a slot of the central object's device-connection table; a transport view
// (CSockEIO) sends Modbus requests over its socket.
#pragma once
#include <atomic>

#include "core/zv_types.h"

class CSockEIOModbus {
public:
    explicit CSockEIOModbus(int sock = -2)
        : m_nSocket(sock), m_qwSerial(s_qwNextSerial.fetch_add(1) + 1) {}
    virtual ~CSockEIOModbus() {}
    CSockEIOModbus(const CSockEIOModbus&) = delete;
    CSockEIOModbus& operator=(const CSockEIOModbus&) = delete;

    int m_nSocket;              // the accepted socket
    u8 m_bAlive = 1;            // cleared when an exchange on the socket fails
    u32 m_dwTimeout = 3000;     // Modbus request time-out, ms
    u8 m_byMAC[6] = {};         // from the device's hello frame
    u16 m_wModuleType = 0;      // from the device's hello frame
    // Unique per connection object: a view recognises a replaced connection
    // even when the new object happens to reuse the old one's address.
    const u64 m_qwSerial;

private:
    static inline std::atomic<u64> s_qwNextSerial{0};
};
