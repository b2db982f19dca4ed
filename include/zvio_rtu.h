/*
 * zvio_rtu.h - RTU-controller client of the RTU build (libzvio_rtu_hqc.so).
 *
 * Connections are addressed by handles 10001-19999. Every function returns
 * 0 on success or an error code:
 *   1003         a request that does not fit one frame, a bad count or length
 *   2001-2005    transport (2001 time-out, 2003 socket or address, 2004 bad
 *                reply, 2005 peer closed)
 *   4002         handle not open
 *   4007         reply too short (30014, 30015)
 *   4013         a reply announces more items than the record holds
 *   0x8050       the interface list cannot be read
 *   0x8051       no interface with the index asked for
 *   0x8100       function not supported (ZVRTU_SendCmdDirectly)
 *   0x8101       device in deploy mode (ZVRTU_SendCmdDirectly)
 * Some commands return the device's own error word. A failed call may leave
 * its result record partly written.
 */
#ifndef ZVIO_RTU_H
#define ZVIO_RTU_H

#include <stdbool.h>

#include "zvio.h"

#pragma pack(push, 1)

typedef struct _SYSTEMTIME {
    uint16_t wYear;
    uint16_t wMonth;
    uint16_t wDayOfWeek; /* not sent */
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
} _SYSTEMTIME;

typedef struct _PGM_GET_FILE_INFO_ACK {
    uint16_t wStatus;
    uint8_t byMode;
    uint32_t dwFileSize;
    uint8_t byMD5[16];
} _PGM_GET_FILE_INFO_ACK;

typedef struct _IEC_RESOURCE_ITEM {
    uint32_t dwValue1;
    uint32_t dwValue2;
} _IEC_RESOURCE_ITEM;

typedef struct _IEC_GET_RESOURCE {
    uint16_t wError;
    uint16_t wCount;
    _IEC_RESOURCE_ITEM items[50];
} _IEC_GET_RESOURCE;

typedef struct _IEC_GET_RESOURCE_BY_IXL {
    uint16_t wError;
    uint16_t wCount;
    uint8_t items[50][265];
} _IEC_GET_RESOURCE_BY_IXL;

typedef struct _SYSTEM_LOG_SET_ITEM {
    uint32_t dwValue1;
    uint32_t dwValue2;
    uint32_t dwValue3;
    uint16_t wValue4;
    uint8_t byValue5;
} _SYSTEM_LOG_SET_ITEM;

typedef struct _SYSTEM_LOG_SET {
    uint16_t wCount; /* at most 50 */
    _SYSTEM_LOG_SET_ITEM items[50];
} _SYSTEM_LOG_SET;

typedef struct _SYSTEM_LOG_SET_RES {
    uint16_t wError;
    uint16_t wReserved;
    uint16_t wCount;
    uint32_t dwResult[50];
} _SYSTEM_LOG_SET_RES;

typedef struct _SYSTEM_LOG_GET_ITEM {
    uint32_t dwValue1;
    uint32_t dwValue2;
    uint32_t dwValue3;
    uint16_t wValue4;
} _SYSTEM_LOG_GET_ITEM;

typedef struct _SYSTEM_LOG_GET {
    uint16_t wError;
    uint16_t wReserved;
    uint16_t wCount;
    _SYSTEM_LOG_GET_ITEM items[50];
} _SYSTEM_LOG_GET;

typedef struct _CONFIG_ERROR_ITEM {
    uint32_t dwValue;
    uint16_t wCode;
} _CONFIG_ERROR_ITEM;

typedef struct _CONFIG_ERRORS_DATA {
    uint16_t wCount;
    _CONFIG_ERROR_ITEM items[50];
} _CONFIG_ERRORS_DATA;

typedef struct _LOG_RETRIEVE_FILE_INDEX_ITEM {
    uint32_t dwValue1;
    uint32_t dwValue2;
} _LOG_RETRIEVE_FILE_INDEX_ITEM;

typedef struct _LOG_RETRIEVE_FILE_INDEX_GET {
    uint16_t wCount; /* at most 10 */
    _LOG_RETRIEVE_FILE_INDEX_ITEM items[10];
} _LOG_RETRIEVE_FILE_INDEX_GET;

typedef struct _LOG_RETRIEVE_FILE_INDEX_GET_RES {
    uint16_t wError;
    uint16_t wCount;
    uint32_t dwIndex[10];
} _LOG_RETRIEVE_FILE_INDEX_GET_RES;

/* Reply bytes 2-51 as the device sends them. */
typedef struct _CONFIG_RELEASE_DATE_RES {
    uint32_t dwValue[12];
    uint16_t wValue;
} _CONFIG_RELEASE_DATE_RES;

/* The bytes after the first 13 of a channel-status reply. */
typedef struct _READ_CHANNEL_STATUS {
    uint8_t data[4373];
} _READ_CHANNEL_STATUS;

typedef struct _WRITE_CHANNEL_STATUS {
    uint8_t data[8];
} _WRITE_CHANNEL_STATUS;

/* One setting: identifier, length, then length bytes at pValue. */
typedef struct _SET_STRING_SETTING {
    uint8_t byId;
    uint8_t byLength;
    uint8_t *pValue;
} _SET_STRING_SETTING;
typedef _SET_STRING_SETTING _SET_NETWORK_SETTING;

typedef struct _USER_NAME_PWD {
    uint8_t byNameLength;
    uint8_t byPasswordLength;
    char szName[65];
    char szPassword[65];
} _USER_NAME_PWD;

typedef struct _GET_USER_NAME_PWD {
    _USER_NAME_PWD entries[32];
} _GET_USER_NAME_PWD;

typedef struct _GATEWAY_CHECK_DEVICE_MAC_EXIST {
    uint8_t byMAC[6];
} _GATEWAY_CHECK_DEVICE_MAC_EXIST;

typedef struct _GATEWAY_CHECK_DEVICE_MAC_EXIST_RES {
    uint8_t byResult[2]; /* reply bytes 0-1 */
} _GATEWAY_CHECK_DEVICE_MAC_EXIST_RES;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(_SYSTEMTIME) == 16, "_SYSTEMTIME is 16 bytes");
static_assert(sizeof(_PGM_GET_FILE_INFO_ACK) == 23, "_PGM_GET_FILE_INFO_ACK is 23 bytes");
static_assert(sizeof(_GET_USER_NAME_PWD) == 4224, "_GET_USER_NAME_PWD is 4224 bytes");
static_assert(sizeof(_IEC_GET_RESOURCE_BY_IXL) == 13254, "_IEC_GET_RESOURCE_BY_IXL is 13254 bytes");
static_assert(sizeof(_IEC_GET_RESOURCE) == 404, "_IEC_GET_RESOURCE is 404 bytes");
static_assert(sizeof(_SYSTEM_LOG_SET) == 752, "_SYSTEM_LOG_SET is 752 bytes");
static_assert(sizeof(_SYSTEM_LOG_SET_RES) == 206, "_SYSTEM_LOG_SET_RES is 206 bytes");
static_assert(sizeof(_SYSTEM_LOG_GET) == 706, "_SYSTEM_LOG_GET is 706 bytes");
static_assert(sizeof(_CONFIG_ERRORS_DATA) == 302, "_CONFIG_ERRORS_DATA is 302 bytes");
static_assert(sizeof(_LOG_RETRIEVE_FILE_INDEX_GET) == 82, "_LOG_RETRIEVE_FILE_INDEX_GET is 82 bytes");
static_assert(sizeof(_LOG_RETRIEVE_FILE_INDEX_GET_RES) == 44, "_LOG_RETRIEVE_FILE_INDEX_GET_RES is 44 bytes");
static_assert(sizeof(_CONFIG_RELEASE_DATE_RES) == 50, "_CONFIG_RELEASE_DATE_RES is 50 bytes");
static_assert(sizeof(_READ_CHANNEL_STATUS) == 4373, "_READ_CHANNEL_STATUS is 4373 bytes");
#else
typedef char zvio_rtu_check_systemtime[sizeof(_SYSTEMTIME) == 16 ? 1 : -1];
typedef char zvio_rtu_check_file_info_ack[sizeof(_PGM_GET_FILE_INFO_ACK) == 23 ? 1 : -1];
typedef char zvio_rtu_check_user_name_pwd[sizeof(_GET_USER_NAME_PWD) == 4224 ? 1 : -1];
typedef char zvio_rtu_check_resource_by_ixl[sizeof(_IEC_GET_RESOURCE_BY_IXL) == 13254 ? 1 : -1];
#endif

/* Progress callback of the file transfers: two bytes. */
typedef void (*ZVRTU_PROGRESS_CALLBACK)(uint8_t *data, uint16_t length);

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Start-up, connections, interfaces ---------------------------------
 * ZVRTU_ConnectEx with a 17-character address text ("00:11:22:33:44:55",
 * any separators) reaches the controller through the gateway at ip; any
 * other text connects directly. A connection binds to the interface that
 * ZVRTU_SelectIFEx selected before it was opened. */
ZV_EXPORT int ZVRTU_Init(void);
ZV_EXPORT void ZVRTU_Exit(void);
ZV_EXPORT int ZVRTU_Connect(char *ip, int port, int timeout_ms, int *handle);
ZV_EXPORT int ZVRTU_ConnectEx(char *ip, uint16_t port, int timeout_ms, int *handle, char *gateway_mac);
ZV_EXPORT int ZVRTU_Disconnect(int handle);
ZV_EXPORT int ZVRTU_SelectIFEx(uint16_t count, _STRU_IF_INFO_EX *list, uint32_t index);
ZV_EXPORT int ZVRTU_GetIFInfoEx(uint16_t count, _STRU_IF_INFO_EX *list);
ZV_EXPORT int ZVRTU_ListIF(uint16_t *count);
ZV_EXPORT int ZVRTU_SetByGatewayMacAddress(int handle, uint8_t *mac);
ZV_EXPORT int ZVRTU_SetByGatewayEnable(int handle, bool enable);
/* reply: 4400 bytes; *reply_length the reply data after the inner header. */
ZV_EXPORT int ZVRTU_SendCmdByGateway(int handle, uint8_t *mac, uint8_t *inner_frame, int length, uint8_t *reply,
                                     int *reply_length);
/* reply: 4400 bytes, error word first. data: at most 4386 bytes. */
ZV_EXPORT int ZVRTU_SendCmdDirectly(int handle, uint16_t function, uint8_t *data, int length, uint8_t *reply,
                                    int *reply_length);

/* ---- Commands ------------------------------------------------------------ */
ZV_EXPORT int ZVRTU_TimeSync(int handle, _SYSTEMTIME time);
ZV_EXPORT int ZVRTU_Restart(int handle);
ZV_EXPORT int ZVRTU_Reset(int handle);
ZV_EXPORT int ZVRTU_CheckDeviceStatus(int handle, uint8_t kind, uint8_t *status);
ZV_EXPORT int ZVRTU_GetFileAttribute(int handle, char *name, uint8_t *attributes);
ZV_EXPORT int ZVRTU_SetFileAttribute(int handle, char *name, uint8_t *attributes);
ZV_EXPORT int ZVRTU_WarmReset(int handle);
ZV_EXPORT int ZVRTU_IECReset(int handle);
ZV_EXPORT int ZVRTU_IECGetInfo(int handle, _IEC_GET_RESOURCE *info);
ZV_EXPORT int ZVRTU_SystemLogGetEnable(int handle, _SYSTEM_LOG_GET *log);
ZV_EXPORT int ZVRTU_SystemLogSetEnable(int handle, _SYSTEM_LOG_SET log, _SYSTEM_LOG_SET_RES *result);
ZV_EXPORT int ZVRTU_GetConfigErrors(int handle, _CONFIG_ERRORS_DATA *errors);
ZV_EXPORT int ZVRTU_IECGetInfoByIXL(int handle, _IEC_GET_RESOURCE_BY_IXL *info);
ZV_EXPORT int ZVRTU_GetAKVSLogRetrieveFileIndex(int handle, _LOG_RETRIEVE_FILE_INDEX_GET request,
                                                _LOG_RETRIEVE_FILE_INDEX_GET_RES *result);
ZV_EXPORT int ZVRTU_GetConfigReleaseDate(int handle, _CONFIG_RELEASE_DATE_RES *date);
ZV_EXPORT int ZVRTU_RegisterToBootLoader(int handle);
ZV_EXPORT int ZVRTU_GetFwUpgradePpercentage(int handle, uint16_t *value);
ZV_EXPORT int ZVRTU_ReadChannelStatus(int handle, uint8_t selector1, uint8_t selector2, uint16_t *value,
                                      _READ_CHANNEL_STATUS *status);
ZV_EXPORT int ZVRTU_WriteChannelStatus(int handle, int count, _WRITE_CHANNEL_STATUS *items, uint16_t *results);
ZV_EXPORT int ZVRTU_DeleteFileAndFolder(int handle, char *name);
ZV_EXPORT int ZVRTU_VerifyUserNamePwd(int handle, uint8_t format, uint8_t name_length, uint8_t password_length,
                                      char *name, char *password, uint16_t *result);
ZV_EXPORT int ZVRTU_GetUserNamePwd(int handle, uint8_t request, uint16_t *count, _GET_USER_NAME_PWD *accounts);
ZV_EXPORT int ZVRTU_SetUserNamePwd(int handle, uint8_t format, uint8_t name_length, uint8_t password_length,
                                   char *name, char *password, uint16_t *result);
ZV_EXPORT int ZVRTU_AddUserNamePwd(int handle, uint8_t format, uint8_t name_length, uint8_t password_length,
                                   char *name, char *password, uint16_t *result);
ZV_EXPORT int ZVRTU_LocateDevice(int handle, uint8_t value);
ZV_EXPORT int ZVRTU_SetNetworkSetting(int handle, uint8_t mode, int count, _SET_NETWORK_SETTING *items,
                                      uint16_t *result);
ZV_EXPORT int ZVRTU_SetString(int handle, int count, _SET_STRING_SETTING *items, uint16_t *results);
ZV_EXPORT int ZVRTU_SendClientTypeToDevice(int handle, uint8_t type);
ZV_EXPORT int ZVRTU_ClearMemory(int handle, uint8_t value);
ZV_EXPORT int ZVRTU_CheckDeviceMACExist(int handle, _GATEWAY_CHECK_DEVICE_MAC_EXIST mac,
                                        _GATEWAY_CHECK_DEVICE_MAC_EXIST_RES *result);

/* ---- Whole-file transfers --------------------------------------------------
 * Files move in 1024-byte chunks. Before any data a transfer asks the
 * device for the size and MD5 of its copy and resumes where that copy
 * still matches the local file. When both copies are already complete and
 * equal, progress is called with {2, 0}: writing 0xF1 to byte 0 sends the
 * whole file again; otherwise {0, 100} follows and nothing is sent.
 * progress (may be NULL) receives two bytes: 1 while more data follows,
 * else 0; the percentage. flag goes into every request unchanged.
 * -4: the local file cannot be read (upload, nothing sent) or written
 * (download; the file stays as it was). A device status is returned as it
 * is; 2004 also for a download reply that does not fit the announced size.
 * ZVRTU_GetFileInfo writes the resume code (0 continue from the device's
 * prefix, 1 complete and equal, 2 from the start) when the reply's mode
 * byte is 0, and fails only when the exchange does. */
ZV_EXPORT int ZVRTU_GetFileInfo(int handle, char *local_path, char *remote_name, uint8_t flag,
                                uint16_t *resume_code);
ZV_EXPORT int ZVRTU_UploadFile(int handle, char *local_path, char *remote_name, uint8_t flag,
                               ZVRTU_PROGRESS_CALLBACK progress);
ZV_EXPORT int ZVRTU_DownloadFile(int handle, char *local_path, char *remote_name, uint8_t flag,
                                 ZVRTU_PROGRESS_CALLBACK progress);

/* ---- MD5 (RFC 1321) with a split update ------------------------------------
 * Init; Set_Len with the total byte count (it may come before the data);
 * Update with the data in pieces of any size, carrying *position (0-63);
 * Final. The digest equals ZVRTU_MD5Gen over the same bytes when the
 * declared total equals the bytes fed. Negative lengths and positions
 * outside 0-63 give 1003. */
ZV_EXPORT int ZVRTU_MD5Gen(uint8_t *data, int length, uint8_t *digest);
ZV_EXPORT int ZVRTU_MD5Gen_4_Tolva_Init(ZVIO_MD5_CTX *ctx);
ZV_EXPORT int ZVRTU_MD5Gen_4_Tolva_Set_Len(ZVIO_MD5_CTX *ctx, int *position, int length);
ZV_EXPORT int ZVRTU_MD5Gen_4_Tolva_Update(ZVIO_MD5_CTX *ctx, int *position, uint8_t *data, int length);
ZV_EXPORT int ZVRTU_MD5Gen_4_Tolva_Final(ZVIO_MD5_CTX *ctx, uint8_t *digest);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/* Exported with C++ linkage. */
ZV_EXPORT int ZVRTU_UpgradeModelInfo(int handle, int count, uint32_t *values, uint16_t *result);
ZV_EXPORT int ZVRTU_Calibration(int handle, uint8_t value1, uint8_t value2);
#endif

#endif /* ZVIO_RTU_H */
