// The ZVRTU_ exports, in the order of their table: each checks the handle
// (4002) where it takes one, runs one call on zvrtuio and turns a thrown
// int into its return value.
#include <cstring>

#include "core/zv_errors.h"
#include "core/zv_export.h"
#include "rtu/RtuMd5.h"
#include "rtu/ZvrtuIO.h"
#include "zvio_rtu.h"

using namespace zvrtu;

namespace {

// The handle check, then the call with the connection of the handle.
template <class F>
int OnHandle(int handle, F&& f) noexcept {
    // Handles outside kFirstHandle to kLastHandle are refused before At is called, so At only sees
    // numbers in that range.
    if (handle < kFirstHandle || handle > kLastHandle) return zv::kErrBadHandle;
    // The call runs inside zv_call, so an int thrown by the module layer becomes this function's
    // return value.
    return zv_call([&] { f(zvrtuio.At(handle)); });
}

const u8* Bytes(const char* text) { return reinterpret_cast<const u8*>(text); }
// A null name counts as length 0; the length excludes the terminator, so "abc" is sent as 3 bytes.
int Length(const char* text) { return text == nullptr ? 0 : int(std::strlen(text)); }

int Account(int h, u16 function, u8 format, u8 nameLength, u8 passwordLength, char* name, char* password,
            u16* result) {
    return OnHandle(h, [&](CModuleRTU& m) {
        // Fields go in record order; the two lengths are taken as the caller gives them and are
        // not measured from the strings.
        const _PGM_VERIFY_WRITE_ACCOUNT_REQ q = {format, nameLength, passwordLength, Bytes(name), Bytes(password)};
        m.VerifyWriteAccountInfo(function, q, result);
    });
}

}  // namespace

extern "C" {

ZV_EXPORT int ZVRTU_Init(void) {
    // Always returns 0.
    CZvrtuSockEIO::InitSockets();
    return 0;
}

ZV_EXPORT void ZVRTU_Exit(void) { CZvrtuSockEIO::TerminateSocket(); }

ZV_EXPORT int ZVRTU_Connect(char* ip, int port, int timeout_ms, int* handle) {
    // The port is narrowed to 16 bits, so 70000 becomes 4464; unlike ConnectEx, no gateway MAC is
    // passed.
    return zv_get(handle, [&] { return zvrtuio.EConnect(ip, u16(port), u32(timeout_ms), nullptr); });
}

ZV_EXPORT int ZVRTU_ConnectEx(char* ip, uint16_t port, int timeout_ms, int* handle, char* gateway_mac) {
    return zv_get(handle, [&] { return zvrtuio.EConnect(ip, port, u32(timeout_ms), gateway_mac); });
}

ZV_EXPORT int ZVRTU_Disconnect(int handle) {
    // The same range check as OnHandle, but EDisconnect takes the handle number itself rather than
    // a module.
    if (handle < kFirstHandle || handle > kLastHandle) return zv::kErrBadHandle;
    return zv_call([&] { zvrtuio.EDisconnect(handle); });
}

ZV_EXPORT int ZVRTU_SelectIFEx(uint16_t count, _STRU_IF_INFO_EX* list, uint32_t index) {
    // The interface calls take no handle, so there is no range check, only the conversion of a
    // thrown int.
    return zv_call([&] { zvrtuio.ZVRTU_SelectIFEx(count, list, index); });
}

ZV_EXPORT int ZVRTU_GetIFInfoEx(uint16_t count, _STRU_IF_INFO_EX* list) {
    return zv_call([&] { zvrtuio.ZVRTU_GetIFInfoEx(count, list); });
}

ZV_EXPORT int ZVRTU_ListIF(uint16_t* count) {
    return zv_call([&] { zvrtuio.ZVRTU_ListIF(count); });
}

ZV_EXPORT int ZVRTU_SetByGatewayMacAddress(int h, uint8_t* mac) {
    return OnHandle(h, [&](CModuleRTU& m) { m.SetByGatewayMacAddress(mac); });
}

ZV_EXPORT int ZVRTU_SetByGatewayEnable(int h, bool enable) {
    return OnHandle(h, [&](CModuleRTU& m) { m.SetByGatewayEnable(enable); });
}

ZV_EXPORT int ZVRTU_SendCmdByGateway(int h, uint8_t* mac, uint8_t* inner_frame, int length, uint8_t* reply,
                                     int* reply_length) {
    return OnHandle(h, [&](CModuleRTU& m) {
        // The reply capacity passed is kFrameSize, so the caller's reply buffer must hold that
        // many bytes.
        m.SendCmdByGateway(mac, inner_frame, length, reply, int(kFrameSize), *reply_length);
    });
}

ZV_EXPORT int ZVRTU_SendCmdDirectly(int h, uint16_t function, uint8_t* data, int length, uint8_t* reply,
                                    int* reply_length) {
    // Unlike the gateway call, the reply length goes on as a pointer.
    return OnHandle(h, [&](CModuleRTU& m) { m.SendCmdDirectly(function, data, length, reply, reply_length); });
}

ZV_EXPORT int ZVRTU_TimeSync(int h, _SYSTEMTIME time) {
    return OnHandle(h, [&](CModuleRTU& m) { m.TimeSync(time); });
}

ZV_EXPORT int ZVRTU_Restart(int h) {
    return OnHandle(h, [&](CModuleRTU& m) { m.Restart(); });
}

ZV_EXPORT int ZVRTU_Reset(int h) {
    return OnHandle(h, [&](CModuleRTU& m) { m.Reset(); });
}

ZV_EXPORT int ZVRTU_CheckDeviceStatus(int h, uint8_t kind, uint8_t* status) {
    return OnHandle(h, [&](CModuleRTU& m) { m.CheckDeviceStatus(kind, status); });
}

ZV_EXPORT int ZVRTU_GetFileAttribute(int h, char* name, uint8_t* attributes) {
    return OnHandle(h, [&](CModuleRTU& m) { m.GetFileAttribute(Bytes(name), Length(name), attributes); });
}

ZV_EXPORT int ZVRTU_SetFileAttribute(int h, char* name, uint8_t* attributes) {
    return OnHandle(h, [&](CModuleRTU& m) { m.SetFileAttribute(Bytes(name), Length(name), attributes); });
}

ZV_EXPORT int ZVRTU_WarmReset(int h) {
    return OnHandle(h, [&](CModuleRTU& m) { m.WarmReset(); });
}

ZV_EXPORT int ZVRTU_IECReset(int h) {
    return OnHandle(h, [&](CModuleRTU& m) { m.IECReset(); });
}

ZV_EXPORT int ZVRTU_IECGetInfo(int h, _IEC_GET_RESOURCE* info) {
    return OnHandle(h, [&](CModuleRTU& m) { m.IECGetResourceStatus(info); });
}

ZV_EXPORT int ZVRTU_SystemLogGetEnable(int h, _SYSTEM_LOG_GET* log) {
    return OnHandle(h, [&](CModuleRTU& m) { m.SystemLogGetEnable(log); });
}

ZV_EXPORT int ZVRTU_SystemLogSetEnable(int h, _SYSTEM_LOG_SET log, _SYSTEM_LOG_SET_RES* result) {
    return OnHandle(h, [&](CModuleRTU& m) { m.SystemLogSetEnable(log, result); });
}

ZV_EXPORT int ZVRTU_GetConfigErrors(int h, _CONFIG_ERRORS_DATA* errors) {
    return OnHandle(h, [&](CModuleRTU& m) { m.GetConfigErrors(errors); });
}

ZV_EXPORT int ZVRTU_IECGetInfoByIXL(int h, _IEC_GET_RESOURCE_BY_IXL* info) {
    return OnHandle(h, [&](CModuleRTU& m) { m.IECGetResourceStatusByIXL(info); });
}

ZV_EXPORT int ZVRTU_GetAKVSLogRetrieveFileIndex(int h, _LOG_RETRIEVE_FILE_INDEX_GET request,
                                                _LOG_RETRIEVE_FILE_INDEX_GET_RES* result) {
    return OnHandle(h, [&](CModuleRTU& m) { m.LogRetrieveGetFileIndex(request, result); });
}

ZV_EXPORT int ZVRTU_GetConfigReleaseDate(int h, _CONFIG_RELEASE_DATE_RES* date) {
    return OnHandle(h, [&](CModuleRTU& m) { m.GetConfigReleaseDate(date); });
}

ZV_EXPORT int ZVRTU_RegisterToBootLoader(int h) {
    return OnHandle(h, [&](CModuleRTU& m) { m.RegisterToBootLoader(); });
}

ZV_EXPORT int ZVRTU_GetFwUpgradePpercentage(int h, uint16_t* value) {
    return OnHandle(h, [&](CModuleRTU& m) { m.GetFwUpgradePercentage(value); });
}

ZV_EXPORT int ZVRTU_ReadChannelStatus(int h, uint8_t selector1, uint8_t selector2, uint16_t* value,
                                      _READ_CHANNEL_STATUS* status) {
    return OnHandle(h, [&](CModuleRTU& m) { m.ReadChannelInfo(selector1, selector2, value, status); });
}

ZV_EXPORT int ZVRTU_WriteChannelStatus(int h, int count, _WRITE_CHANNEL_STATUS* items, uint16_t* results) {
    // The mode comes from the zvrtuio object, not from the caller.
    return OnHandle(h, [&](CModuleRTU& m) { m.WriteChannelInfo(zvrtuio.Mode(), count, items, results); });
}

ZV_EXPORT int ZVRTU_DeleteFileAndFolder(int h, char* name) {
    return OnHandle(h, [&](CModuleRTU& m) { m.DeleteFileAndFolder(Bytes(name), Length(name)); });
}

ZV_EXPORT int ZVRTU_VerifyUserNamePwd(int h, uint8_t format, uint8_t name_length, uint8_t password_length,
                                      char* name, char* password, uint16_t* result) {
    // Verify, Set and Add differ only in function code: 30400, 30402 and 30403.
    return Account(h, 30400, format, name_length, password_length, name, password, result);
}

ZV_EXPORT int ZVRTU_GetUserNamePwd(int h, uint8_t request, uint16_t* count, _GET_USER_NAME_PWD* accounts) {
    return OnHandle(h, [&](CModuleRTU& m) { m.ReadAccountInfo(request, count, accounts); });
}

ZV_EXPORT int ZVRTU_SetUserNamePwd(int h, uint8_t format, uint8_t name_length, uint8_t password_length,
                                   char* name, char* password, uint16_t* result) {
    return Account(h, 30402, format, name_length, password_length, name, password, result);
}

ZV_EXPORT int ZVRTU_AddUserNamePwd(int h, uint8_t format, uint8_t name_length, uint8_t password_length,
                                   char* name, char* password, uint16_t* result) {
    return Account(h, 30403, format, name_length, password_length, name, password, result);
}

ZV_EXPORT int ZVRTU_LocateDevice(int h, uint8_t value) {
    return OnHandle(h, [&](CModuleRTU& m) { m.LocateDevice(value); });
}

ZV_EXPORT int ZVRTU_SetNetworkSetting(int h, uint8_t mode, int count, _SET_NETWORK_SETTING* items,
                                      uint16_t* result) {
    return OnHandle(h, [&](CModuleRTU& m) { m.SetNetworkSetting(mode, count, items, result); });
}

ZV_EXPORT int ZVRTU_SetString(int h, int count, _SET_STRING_SETTING* items, uint16_t* results) {
    return OnHandle(h, [&](CModuleRTU& m) { m.SetStringSetting(count, items, results); });
}

ZV_EXPORT int ZVRTU_SendClientTypeToDevice(int h, uint8_t type) {
    return OnHandle(h, [&](CModuleRTU& m) { m.SendClientTypeToDevice(type); });
}

ZV_EXPORT int ZVRTU_ClearMemory(int h, uint8_t value) {
    return OnHandle(h, [&](CModuleRTU& m) { m.ClearMemory(value); });
}

ZV_EXPORT int ZVRTU_CheckDeviceMACExist(int h, _GATEWAY_CHECK_DEVICE_MAC_EXIST mac,
                                        _GATEWAY_CHECK_DEVICE_MAC_EXIST_RES* result) {
    return OnHandle(h, [&](CModuleRTU& m) { m.CheckDeviceMACExist(mac, result); });
}

ZV_EXPORT int ZVRTU_GetFileInfo(int h, char* local_path, char* remote_name, uint8_t flag, uint16_t* resume_code) {
    // The module is unused; the lambda only keeps the handle check and the conversion of thrown
    // ints, and zvrtuio does the work with h.
    return OnHandle(h, [&](CModuleRTU&) { zvrtuio.ZVRTU_GetFileInfo(h, local_path, remote_name, flag, resume_code); });
}

ZV_EXPORT int ZVRTU_UploadFile(int h, char* local_path, char* remote_name, uint8_t flag,
                               ZVRTU_PROGRESS_CALLBACK progress) {
    // code receives the resume code and is then dropped; the caller sees only 0 or the thrown int.
    u16 code = 0;
    return OnHandle(h, [&](CModuleRTU&) { zvrtuio.ZVRTU_UploadFile(h, local_path, remote_name, flag, &code, progress); });
}

ZV_EXPORT int ZVRTU_DownloadFile(int h, char* local_path, char* remote_name, uint8_t flag,
                                 ZVRTU_PROGRESS_CALLBACK progress) {
    u16 code = 0;
    return OnHandle(h, [&](CModuleRTU&) {
        zvrtuio.ZVRTU_DownloadFile(h, local_path, remote_name, flag, &code, progress);
    });
}

ZV_EXPORT int ZVRTU_MD5Gen(uint8_t* data, int length, uint8_t* digest) {
    // A negative length is refused before the context or digest is touched.
    if (length < 0) return zv::kErrBadCount;
    zv::md5::MD5_CTX ctx;
    zv::md5::MD5_Init(&ctx);
    zv::md5::MD5_Update(&ctx, data, unsigned(length));
    zv::md5::MD5_Final(digest, &ctx);
    return 0;
}

ZV_EXPORT int ZVRTU_MD5Gen_4_Tolva_Init(ZVIO_MD5_CTX* ctx) {
    // The context is cleared and then initialised; the split sequence is Init, Set_Len once with
    // the full length, Update in pieces with the same position variable, then Final.
    std::memset(ctx, 0, sizeof *ctx);
    zv::md5::MD5_Init(ctx);
    return 0;
}

ZV_EXPORT int ZVRTU_MD5Gen_4_Tolva_Set_Len(ZVIO_MD5_CTX* ctx, int* position, int length) {
    if (length < 0) return zv::kErrBadCount;
    // Because Update never adds to the length, the length declared here is the one Final pads
    // with, so it must equal the total later fed in; right after Init this gives position 0.
    MD5_Set_Total_Len(ctx, position, unsigned(length));
    return 0;
}

ZV_EXPORT int ZVRTU_MD5Gen_4_Tolva_Update(ZVIO_MD5_CTX* ctx, int* position, uint8_t* data, int length) {
    // The position indexes the 64-byte block buffer, so anything outside 0 to 63 is refused before
    // the context changes.
    if (length < 0 || *position < 0 || *position > 63) return zv::kErrBadCount;
    MD5_Update_Data(ctx, position, data, unsigned(length));
    return 0;
}

ZV_EXPORT int ZVRTU_MD5Gen_4_Tolva_Final(ZVIO_MD5_CTX* ctx, uint8_t* digest) {
    // Finishes with the length declared through Set_Len, not with the count of bytes passed to
    // Update.
    zv::md5::MD5_Final(digest, ctx);
    return 0;
}

}  // extern "C"

// Outside the extern "C" block, so this export and the next keep C++ linkage; the mode again comes
// from zvrtuio.
ZV_EXPORT int ZVRTU_UpgradeModelInfo(int h, int count, uint32_t* values, uint16_t* result) {
    return OnHandle(h, [&](CModuleRTU& m) { m.UpgradeModelInfo(zvrtuio.Mode(), count, values, result); });
}

ZV_EXPORT int ZVRTU_Calibration(int h, uint8_t value1, uint8_t value2) {
    return OnHandle(h, [&](CModuleRTU& m) { m.Calibration(value1, value2); });
}
