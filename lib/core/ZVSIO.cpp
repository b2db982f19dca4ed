// Exported serial-port functions, the serial and gateway connect, and the
// connect over a device-initiated connection.
#include "core/QiraIO.h"
#include "core/zv_export.h"
#include "zvio.h"

// Through zv_get, *handle is written only when OpenCommport returns. A thrown int becomes the
// return value and leaves *handle as it was.
int ZVSIO_OpenCommport(char* name, uint32_t baud, uint8_t mode, uint32_t timeout_ms, int* handle) {
    return zv_get(handle, [&] { return zvio.OpenCommport(name, baud, mode, timeout_ms); });
}
int ZVSIO_CloseCommport(int port) { return zv_call([&] { zvio.CloseCommport(port); }); }
// new_handle is set only when SConnect returns, so on failure the caller's value is untouched.
int ZVSIO_Connect(int handle, uint8_t unit, uint8_t protocol, int* new_handle) {
    return zv_get(new_handle, [&] { return zvio.SConnect(handle, unit, protocol); });
}
int ZVSIO_Disconnect(int handle) { return zv_call([&] { zvio.SDisconnect(handle); }); }
// The time-out, MAC pointer, reserved word and password go to ACTTAG_EConnect as given. handle is
// written only on success.
int ZVIO_Connect_ActiveTag(uint32_t timeout_ms, int* handle, uint8_t* mac, uint16_t reserved, char* password) {
    return zv_get(handle, [&] { return zvio.ACTTAG_EConnect(timeout_ms, mac, reserved, password); });
}
