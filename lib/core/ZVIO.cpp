// Exported frame and generic functions. Addresses come in 0-based and go
// to the central object 1-based (16-bit arithmetic: 65535 becomes 0, which
// the framing rejects with 1002).
#include "core/QiraIO.h"
#include "core/zv_export.h"
#include "zvio.h"

namespace {

// Returned unchanged by ZVIO_GetDllVersion; no handle or device is involved.
constexpr int kDllVersion = 0x1000;
#if ZVIO_RTU_BUILD
// With ZVIO_RTU_BUILD set, ZVIO_GetDllBuildDate reports this constant; any other build reports the
// one in the #else branch.
constexpr int kDllBuildDate = 0x20181004;
#else
constexpr int kDllBuildDate = 0x20180905;
#endif

// Only the start address is shifted, never the count: start 0 becomes 1 and start 99 becomes 100,
// while a count of 10 still covers ten items. The u16 cast keeps the sum in 16 bits.
u16 OneBased(u16 start) { return u16(start + 1); }

}  // namespace

// The function code fc, the count and the caller's buffer go to the central object unchanged. The
// int that zv_call returns is the function's result, and the ZVIONet exports treat 0 there as
// success.
int ZVIO_ReadRegs(int handle, uint8_t fc, uint16_t start, uint16_t count, uint16_t* values) {
    return zv_call([&] { zvio.ReadRegs(handle, fc, OneBased(start), count, values); });
}
int ZVIO_WriteRegs(int handle, uint16_t start, uint16_t count, uint16_t* values) {
    return zv_call([&] { zvio.WriteRegs(handle, OneBased(start), count, values); });
}
int ZVIO_ReadCoils(int handle, uint8_t fc, uint16_t start, uint16_t count, uint8_t* states) {
    return zv_call([&] { zvio.ReadCoils(handle, fc, OneBased(start), count, states); });
}
int ZVIO_WriteCoils(int handle, uint16_t start, uint16_t count, uint8_t* states) {
    return zv_call([&] { zvio.WriteCoils(handle, OneBased(start), count, states); });
}
// The _Ex entry points call the central object's _Ex methods, with the same start shift as the
// plain ones.
int ZVIO_ReadRegs_Ex(int handle, uint8_t fc, uint16_t start, uint16_t count, uint16_t* values) {
    return zv_call([&] { zvio.ReadRegs_Ex(handle, fc, OneBased(start), count, values); });
}
int ZVIO_WriteRegs_Ex(int handle, uint16_t start, uint16_t count, uint16_t* values) {
    return zv_call([&] { zvio.WriteRegs_Ex(handle, OneBased(start), count, values); });
}
int ZVIO_ReadCoils_Ex(int handle, uint8_t fc, uint16_t start, uint16_t count, uint8_t* states) {
    return zv_call([&] { zvio.ReadCoils_Ex(handle, fc, OneBased(start), count, states); });
}
int ZVIO_WriteCoils_Ex(int handle, uint16_t start, uint16_t count, uint8_t* states) {
    return zv_call([&] { zvio.WriteCoils_Ex(handle, OneBased(start), count, states); });
}

// Reset and Restart take only the handle, so no address is shifted.
int ZVIO_Reset(int handle) { return zv_call([&] { zvio.ZVIO_Reset(handle); }); }
int ZVIO_Restart(int handle) { return zv_call([&] { zvio.ZVIO_Restart(handle); }); }

// The date and revision are read into the caller's buffer by the device
// object, which writes it only once the reads have succeeded.
int ZVIO_ReadFirmwareDate(int handle, uint16_t* date) {
    return zv_call([&] { zvio.ReadFirmwareDate(handle, date); });
}
int ZVIO_ReadFirmwareRevision(int handle, uint8_t* revision) {
    return zv_call([&] { zvio.ReadFirmwareRevision(handle, revision); });
}
int ZVEIO_CheckConnection(int handle, uint32_t timeout_ms, uint8_t* status) {
    // Only the low byte of ECheckConnection's result reaches status; any higher bits are dropped
    // by the mask and the uint8_t cast.
    return zv_get(status, [&] { return uint8_t(zvio.ECheckConnection(handle, timeout_ms) & 0xFF); });
}
// The slot number passes through unchanged and is not shifted.
int ZVIO_GetModuleType(int handle, uint8_t slot, uint16_t* type) {
    return zv_get(type, [&] { return zvio.GetModuleType(handle, slot); });
}
int ZVIO_GetSubType(int handle, uint8_t slot, int* subtype) {
    return zv_get(subtype, [&] { return zvio.GetSubType(handle, slot); });
}

// Both version getters return fixed constants and cannot fail.
int ZVIO_GetDllVersion(void) { return kDllVersion; }
int ZVIO_GetDllBuildDate(void) { return kDllBuildDate; }
// Init always returns 0 and Exit does nothing, so no setup or teardown happens on either call.
int ZVEIO_Init(void) { return 0; }
void ZVEIO_Exit(void) {}

// Entry points with C++ linkage that do nothing.
int ZVIO_SetCmdTimeout_ActiveTag(int, uint32_t) { return 0; }
// The uint32_t out-variable is left unwritten while 0 is returned.
int ZVIO_GetCmdTimeout_ActiveTag(int, uint32_t*) { return 0; }
// The variadic arguments are never read.
int ZVIO_WriteTag_PGM(char*, char*, char*, uint16_t, uint32_t, int, ...) { return 0; }
void APIStatus_DoNothing(uint8_t*, uint16_t) {}
unsigned long long ZV_GetTickCount(void) { return 0; }
int ZV_InitCriticalSection(pthread_mutex_t*) { return 0; }

// Connects and disconnect.
int ZVEIO_Connect(char* ip, uint16_t port, uint32_t timeout_ms, int* handle) {
    // The value that EConnect returns is the new handle, and zv_get stores it in the caller's
    // variable.
    return zv_get(handle, [&] { return zvio.EConnect(ip, port, timeout_ms); });
}
// The password is handed to K8K_EConnect as given; this export does not inspect it.
int ZVEIO_K8K_Connect(char* ip, uint16_t port, uint32_t timeout_ms, int* handle, char* password) {
    return zv_get(handle, [&] { return zvio.K8K_EConnect(ip, port, timeout_ms, password); });
}
// The MAC text is handed to V0K_EConnect as given; this export does not parse it.
int ZVEIO_V0K_Connect(char* ip, uint16_t port, uint32_t timeout_ms, int* handle, char* mac_text) {
    return zv_get(handle, [&] { return zvio.V0K_EConnect(ip, port, timeout_ms, mac_text); });
}
// Disconnect takes only the handle and returns zv_call's code.
int ZVEIO_Disconnect(int handle) { return zv_call([&] { zvio.EDisconnect(handle); }); }
