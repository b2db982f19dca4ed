// Command layer of one RTU-controller connection: one method per function
// code. Each builds the request data field by field (fixed fields in order,
// no padding, then the bytes the record points to), exchanges it through
// its frame layer, checks the reply and fills the caller's result. Failures
// are thrown as int.
#pragma once
#include <vector>

#include "core/zv_types.h"
#include "rtu/RTUTCP.h"
#include "zvio_rtu.h"

// Request records that carry pointers; they are sent field by field.
struct _PGM_GET_FILE_INFO_REQ {
    u8 byMode;
    u8 byFlag;
    u32 dwLength;
    u8 byNameLength;
    const u8* pName;
};
struct _PGM_UPLOAD_FILE_TO_DEVICE_REQ {
    u8 byMode;
    u8 byFlag;
    u32 dwOffset;
    u16 wChunkLength;
    u8 byNameLength;
    const u8* pName;
    const u8* pChunk;
};
struct _PGM_DOWNLOAD_FILE_FROM_DEVICE_REQ {
    u8 byMode;
    u8 byFlag;
    u32 dwOffset;
    u16 wChunkSize;  // asked for
    u8 byNameLength;
    const u8* pName;
};
struct _PGM_DOWNLOAD_FILE_FROM_DEVICE_ACK {
    u16 wStatus;
    u8 byMode;
    u16 wChunkLength;
    std::vector<u8>* pData;  // receives the file's bytes
};
struct _PGM_VERIFY_WRITE_ACCOUNT_REQ {
    u8 byFormat;
    u8 byNameLength;
    u8 byPasswordLength;
    const u8* pName;
    const u8* pPassword;
};

namespace zvrtu {
// Progress of a transfer in percent: done * 100 / total in 64 bits (no wrap
// for files above 42,949,672 bytes); 100 when total is 0.
inline u8 TransferPercent(u32 done, u32 total) {
    return u8(total == 0 ? 100u : uint64_t(done) * 100u / total);
}

// A download as it goes: the size the device announced, where the next
// chunk starts, and the bytes this transfer has collected.
struct DownloadState {
    u32 size;
    u32 offset;
    u32 collected;
};

// Takes one 30204 reply of n bytes into *state and ack (its data grow by the
// chunk) and reports it to progress (two bytes of its own) when one is given:
// {chunk length non-zero, collected against size in percent}. True when the
// bytes collected reach the size or the chunk is empty; a busy reply (mode 1)
// neither advances nor ends the download.
// A short reply, a chunk over the reply or beyond the size, an early empty
// chunk or a failed allocation give 2004; a status is thrown as it is.
bool TakeDownloadReply(DownloadState* state, const u8* reply, long n, _PGM_DOWNLOAD_FILE_FROM_DEVICE_ACK* ack,
                       ZVRTU_PROGRESS_CALLBACK progress);
}  // namespace zvrtu

class CModuleRTU {
public:
    CModuleRTU();
    explicit CModuleRTU(CRTUTCP* frames);  // takes ownership
    ~CModuleRTU();
    CModuleRTU(const CModuleRTU&) = delete;
    CModuleRTU& operator=(const CModuleRTU&) = delete;

    void SetByGatewayEnable(bool on);
    void SetByGatewayMacAddress(const u8 address[6]);
    // One inner frame through the gateway; reply gets the bytes from offset
    // 20 of the gateway's reply data (capacity bytes at most, else 2004).
    void SendCmdByGateway(const u8 address[6], const u8* innerFrame, int innerLength, u8* reply, int capacity,
                          int& replyLength);
    // Applies the account mask in place; returns length.
    static int DataEncDecrypt(char* bytes, int length);

    void TimeSync(const _SYSTEMTIME& time);
    void Restart();
    void Reset();
    void CheckDeviceStatus(u8 kind, u8* status);
    void GetFileAttribute(const u8* name, int nameLength, u8 attributes[3]);
    void SetFileAttribute(const u8* name, int nameLength, const u8 attributes[3]);
    void UpgradeModelInfo(u8 mode, int count, const u32* values, u16* result);
    void Calibration(u8 a, u8 b);
    void WarmReset();
    void IECReset();
    void IECGetResourceStatus(_IEC_GET_RESOURCE* out);
    void SystemLogGetEnable(_SYSTEM_LOG_GET* out);
    void SystemLogSetEnable(const _SYSTEM_LOG_SET& request, _SYSTEM_LOG_SET_RES* out);
    void GetConfigErrors(_CONFIG_ERRORS_DATA* out);
    void IECGetResourceStatusByIXL(_IEC_GET_RESOURCE_BY_IXL* out);
    void LogRetrieveGetFileIndex(const _LOG_RETRIEVE_FILE_INDEX_GET& request, _LOG_RETRIEVE_FILE_INDEX_GET_RES* out);
    void GetConfigReleaseDate(_CONFIG_RELEASE_DATE_RES* out);
    void RegisterToBootLoader();
    void GetFwUpgradePercentage(u16* value);
    void ReadChannelInfo(u8 selector1, u8 selector2, u16* value, _READ_CHANNEL_STATUS* status);
    void WriteChannelInfo(u8 mode, int count, const _WRITE_CHANNEL_STATUS* items, u16* results);
    void GetFileInfo(const _PGM_GET_FILE_INFO_REQ& request, _PGM_GET_FILE_INFO_ACK* ack);
    void UploadFileToDevice(const _PGM_UPLOAD_FILE_TO_DEVICE_REQ& request, u16* ack);
    // The download loop from q.dwOffset: 30204 requests until the bytes
    // collected reach the size of info or a chunk of length 0 comes. The
    // data grow with what arrives, never beyond size - offset; a short reply,
    // a chunk over the reply or the room, an early empty chunk, a busy run
    // (mode 1) longer than the time-out or a failed allocation give 2004; a
    // status is thrown as it is. Each reply is reported to progress (two
    // bytes of its own) when one is given.
    void DownloadFileFromDevice(const _PGM_DOWNLOAD_FILE_FROM_DEVICE_REQ& q, _PGM_DOWNLOAD_FILE_FROM_DEVICE_ACK* ack,
                                const _PGM_GET_FILE_INFO_ACK& info, ZVRTU_PROGRESS_CALLBACK progress);
    void DeleteFileAndFolder(const u8* name, int nameLength);
    void VerifyWriteAccountInfo(u16 function, const _PGM_VERIFY_WRITE_ACCOUNT_REQ& request, u16* ack);
    void ReadAccountInfo(u8 request, u16* count, _GET_USER_NAME_PWD* accounts);
    void SendCmdDirectly(u16 function, const u8* data, int length, u8* reply, int* replyLength);
    void LocateDevice(u8 value);
    void SetNetworkSetting(u8 mode, int count, const _SET_NETWORK_SETTING* items, u16* ack);
    void SetStringSetting(int count, const _SET_STRING_SETTING* items, u16* results);
    void SendClientTypeToDevice(u8 type);
    void ClearMemory(u8 value);
    void CheckDeviceMACExist(const _GATEWAY_CHECK_DEVICE_MAC_EXIST& mac, _GATEWAY_CHECK_DEVICE_MAC_EXIST_RES* out);

    u8 m_Progress[2] = {0, 0};

private:
    // Exchange with a reply area of capacity bytes; returns the reply length.
    long Exchange(u16 function, const u8* data, long length, u8* reply, long capacity);
    // A command whose reply is only checked for a zero error word.
    void Plain(u16 function, const u8* data, long length);

    CRTUTCP* m_pFrames = nullptr;  // owned
};
