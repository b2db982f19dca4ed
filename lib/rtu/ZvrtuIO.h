// The RTU client's connection table: handles 10001 + position, the first
// empty entry reused, the table shrinking when its last entry is closed,
// and the interface that new connections bind to. One instance, zvrtuio.
// No locks: one thread at a time.
#pragma once
#include <string>
#include <vector>

#include "core/zv_types.h"
#include "rtu/ModuleRTU.h"
#include "zvio.h"

namespace zvrtu {
constexpr int kFirstHandle = 10001;
constexpr int kLastHandle = 19999;
constexpr size_t kMaxConnections = kLastHandle - kFirstHandle + 1;  // 9999
}  // namespace zvrtu

class CZvrtuIO {
public:
    CZvrtuIO() = default;
    virtual ~CZvrtuIO();
    CZvrtuIO(const CZvrtuIO&) = delete;
    CZvrtuIO& operator=(const CZvrtuIO&) = delete;

    // Returns the new handle; a gateway address of exactly 17 characters
    // switches gateway mode on, any other text leaves it off.
    int EConnect(const char* ip, u16 port, u32 timeoutMs, const char* gatewayAddress);
    void EDisconnect(int handle);
    // The connection of a handle; 4002 when none.
    CModuleRTU& At(int handle);

    void ZVRTU_SelectIFEx(u16 count, const _STRU_IF_INFO_EX* list, u32 index);
    void ZVRTU_GetIFInfoEx(u16 count, _STRU_IF_INFO_EX* list);
    void ZVRTU_ListIF(u16* count);

    // File transfers with resume. The resume code (0 continue from the
    // device's matching prefix, 1 both complete and equal, 2 from the start)
    // is written to *resumeCode by the transfers always, by GetFileInfo only
    // when the reply's mode byte is 0. An unreadable local file (upload) or
    // a local file not written (download) gives -4; a device status its
    // value. A download rewrites the file through a temporary file renamed
    // over it, or appends to it and cuts a failed append off again.
    void ZVRTU_UploadFile(int handle, const char* localPath, const char* remoteName, u8 flag, u16* resumeCode,
                          ZVRTU_PROGRESS_CALLBACK progress);
    void ZVRTU_DownloadFile(int handle, const char* localPath, const char* remoteName, u8 flag, u16* resumeCode,
                            ZVRTU_PROGRESS_CALLBACK progress);
    void ZVRTU_GetFileInfo(int handle, const char* localPath, const char* remoteName, u8 flag, u16* resumeCode);
    // The whole file, read once; false when it cannot be opened or read.
    static bool FileToBuffer(const char* path, std::vector<u8>* buffer);
    // Writes the bytes with mode "wb+" (temporary file, then rename) or
    // "ab+" (append); false when not all of them reached the file, which is
    // then as it was.
    static bool SaveBufferToFile(const char* path, const char* mode, const u8* data, u32 length);
    // 0 when the n bytes agree, else 1.
    static int Md5Compare(const u8* a, const u8* b, int n);

    u8 Mode() const { return m_byMode; }
    size_t TableSize() const { return m_Table.size(); }
    const _STRU_IF_INFO_EX* Selected() const { return m_pIf; }
    // Internal hook: appends n entries that hold a connection object without
    // a socket (the full-table check without 9999 sockets).
    void AppendIdleEntries(size_t n);
    // Closes every connection and empties the table.
    void Clear();

private:
    // 30202 for remoteName with the given length field.
    _PGM_GET_FILE_INFO_ACK FileInfo(CModuleRTU& m, const char* remoteName, u8 flag, u32 length);
    // Download steps 1-3: the local file, its information and the code.
    u16 DownloadCode(CModuleRTU& m, const char* localPath, const char* remoteName, u8 flag,
                     std::vector<u8>* local, _PGM_GET_FILE_INFO_ACK* info);
    // The question for a complete copy; true when the callback asks for the
    // whole file again (0xF1), else {0, 100} is reported.
    static bool AskResend(CModuleRTU& m, ZVRTU_PROGRESS_CALLBACK progress);

    std::vector<CModuleRTU*> m_Table;
    u16 m_wVersion = 0x0100;
    u8 m_byMode = 0;
    const _STRU_IF_INFO_EX* m_pIf = nullptr;
    _STRU_IF_INFO_EX m_If = {};
};

extern CZvrtuIO zvrtuio;
