// Whole-file transfers to and from an RTU controller in 1024-byte chunks,
// resumed where the device's copy still matches the local file (MD5 of
// the prefix). One read of the local file and one digest per transfer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/zv_errors.h"
#include "plugin/md5.h"
#include "plugin/public.h"
#include "rtu/ZvrtuIO.h"

namespace {

// Chunk size in both directions: an upload sends at most this many bytes per request, and a
// download asks for this many per request.
constexpr u32 kChunk = 1024;
// Resume codes written to *resumeCode. Status 1 from the device counts as no remote copy, and
// bytes 2 and 0xF1 are the question and the resend answer in the progress bytes.
constexpr u16 kCodeResume = 0;
constexpr u16 kCodeComplete = 1;
constexpr u16 kCodeRestart = 2;
constexpr u16 kStatusMissing = 1;
constexpr u8 kQuestion = 2;
constexpr u8 kResend = 0xF1;

// The plain digest of ZVRTU_MD5Gen, without its int length.
void Digest(const u8* data, u32 length, u8 out[16]) {
    zv::md5::MD5_CTX ctx;
    zv::md5::MD5_Init(&ctx);
    zv::md5::MD5_Update(&ctx, data, length);
    zv::md5::MD5_Final(out, &ctx);
}

const u8* Name(const char* s) { return reinterpret_cast<const u8*>(s); }

u8 NameLength(const char* s) {
    // A null name counts as length 0. More than 255 characters throws kErrBadCount, because the
    // request carries the length in one byte.
    const size_t n = s == nullptr ? 0 : std::strlen(s);
    if (n > 255) throw zv::kErrBadCount;
    return u8(n);
}

}  // namespace

bool CZvrtuIO::FileToBuffer(const char* path, std::vector<u8>* buffer) {
    buffer->clear();
    if (path == nullptr) return false;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    // Only regular files whose size fits in 32 bits are accepted, since every transfer length is a
    // u32. The loop retries on EINTR and fails if the file ends before the fstat size.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && u64(st.st_size) <= 0xFFFFFFFFu;
    if (ok) {
        buffer->resize(size_t(st.st_size));
        size_t have = 0;
        while (ok && have < buffer->size()) {
            const ssize_t r = read(fd, buffer->data() + have, buffer->size() - have);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) ok = false;  // an error, or the file shrank
            else have += size_t(r);
        }
    }
    close(fd);
    // No partial content is left in the buffer after a failure.
    if (!ok) buffer->clear();
    return ok;
}

bool CZvrtuIO::SaveBufferToFile(const char* path, const char* mode, const u8* data, u32 length) {
    if (path == nullptr) return false;
    // Only the exact text "ab+" appends; any other mode takes the temporary-file path below.
    if (std::strcmp(mode, "ab+") == 0) {
        FILE* f = std::fopen(path, "ab+");
        if (f == nullptr) return false;
        struct stat st;
        // The size before the append is recorded so that a failed write or flush can truncate the
        // file back to it.
        const bool known = fstat(fileno(f), &st) == 0;
        bool ok = known && std::fwrite(data, 1, length, f) == length;
        ok = std::fflush(f) == 0 && ok;
        if (!ok && known && ftruncate(fileno(f), st.st_size) != 0) ok = false;  // cut the failed append off
        return std::fclose(f) == 0 && ok;
    }
    std::string tmp;
    FILE* f = zv::open_temporary(path, tmp);
    if (f == nullptr) return false;
    bool ok = std::fwrite(data, 1, length, f) == length;
    ok = std::fclose(f) == 0 && ok;
    // The target is replaced only after every byte was written and the file closed. On failure the
    // temporary file is removed and the old file stays.
    ok = ok && std::rename(tmp.c_str(), path) == 0;
    if (!ok) unlink(tmp.c_str());
    return ok;
}

// Returns 0 or 1, not the sign that memcmp gives.
int CZvrtuIO::Md5Compare(const u8* a, const u8* b, int n) { return std::memcmp(a, b, size_t(n)) == 0 ? 0 : 1; }

_PGM_GET_FILE_INFO_ACK CZvrtuIO::FileInfo(CModuleRTU& m, const char* remoteName, u8 flag, u32 length) {
    const _PGM_GET_FILE_INFO_REQ q = {m_byMode, flag, length, NameLength(remoteName), Name(remoteName)};
    _PGM_GET_FILE_INFO_ACK ack;
    m.GetFileInfo(q, &ack);
    return ack;
}

bool CZvrtuIO::AskResend(CModuleRTU& m, ZVRTU_PROGRESS_CALLBACK progress) {
    // The callback is asked with {2, 0}, and writing 0xF1 into the first byte asks for the whole
    // file again. Without a callback the byte stays 2, so nothing is resent and {0, 100} ends the
    // transfer.
    m.m_Progress[0] = kQuestion;
    m.m_Progress[1] = 0;
    if (progress) progress(m.m_Progress, 2);
    if (m.m_Progress[0] == kResend) return true;
    m.m_Progress[0] = 0;
    m.m_Progress[1] = 100;
    if (progress) progress(m.m_Progress, 2);
    return false;
}

void CZvrtuIO::ZVRTU_UploadFile(int handle, const char* localPath, const char* remoteName, u8 flag,
                                u16* resumeCode, ZVRTU_PROGRESS_CALLBACK progress) {
    CModuleRTU& m = At(handle);
    const u8 nameLength = NameLength(remoteName);
    std::vector<u8> file;
    if (!FileToBuffer(localPath, &file)) throw zv::kErrLocalFile;
    const u32 length = u32(file.size());

    const _PGM_GET_FILE_INFO_ACK info = FileInfo(m, remoteName, flag, 0);
    u16 code = kCodeRestart;
    // Status 0 resumes only when the device copy is no longer than the local file and its MD5
    // matches the local prefix of that size. For example, a device copy of 3000 bytes of a
    // 5000-byte file with a matching digest gives code 0 and starts at 3000. A longer or differing
    // copy keeps code 2.
    if (info.wStatus == 0) {
        if (info.dwFileSize <= length) {
            u8 digest[16];
            Digest(file.data(), info.dwFileSize, digest);
            if (Md5Compare(digest, info.byMD5, 16) == 0) code = info.dwFileSize == length ? kCodeComplete : kCodeResume;
        }
    } else if (info.wStatus != kStatusMissing) {
        // Status 1 (no copy) keeps code 2; any other status is thrown as its value.
        throw int(info.wStatus);
    }
    *resumeCode = code;
    // A complete copy is sent again only when AskResend agrees. It then starts at offset 0,
    // because the code is not 0.
    if (code == kCodeComplete && !AskResend(m, progress)) return;

    const u32 start = code == kCodeResume ? info.dwFileSize : 0;
    // For example, 2500 bytes from offset 0 give 2500 / 1024 + 2 = 4 requests of 1024, 1024, 452
    // and 0 bytes, the last at offset 2500.
    const u32 requests = (length - start) / kChunk + 2;
    _PGM_UPLOAD_FILE_TO_DEVICE_REQ q = {m_byMode, flag, 0, 0, nameLength, Name(remoteName), nullptr};
    u32 offset = start;
    for (u32 i = 0; i < requests; ++i) {
        const u32 chunk = length - offset < kChunk ? length - offset : kChunk;
        q.dwOffset = offset;
        q.wChunkLength = u16(chunk);
        q.pChunk = file.data() + offset;
        u16 ack = 0;
        m.UploadFileToDevice(q, &ack);
        const u32 end = offset + chunk;
        // Byte 0 is 1 while bytes remain and 0 once the end is reached; byte 1 is the percent.
        m.m_Progress[0] = end != length ? 1 : 0;
        m.m_Progress[1] = zvrtu::TransferPercent(end, length);
        if (progress) progress(m.m_Progress, 2);
        offset = end;
    }
}

u16 CZvrtuIO::DownloadCode(CModuleRTU& m, const char* localPath, const char* remoteName, u8 flag,
                           std::vector<u8>* local, _PGM_GET_FILE_INFO_ACK* info) {
    // Called only for its check, so a name over 255 characters throws before the local file is
    // read.
    NameLength(remoteName);
    FileToBuffer(localPath, local);  // none: length 0
    const u32 length = u32(local->size());
    u8 digest[16];
    Digest(local->data(), length, digest);
    *info = FileInfo(m, remoteName, flag, length);
    // Both results need a device copy at least as long as the local file and a reply MD5 equal to
    // the local digest. Equal sizes mean complete; a longer device copy means the download resumes
    // from the local file's end.
    if (info->dwFileSize >= length && Md5Compare(digest, info->byMD5, 16) == 0)
        return info->dwFileSize == length ? kCodeComplete : kCodeResume;
    return kCodeRestart;
}

void CZvrtuIO::ZVRTU_DownloadFile(int handle, const char* localPath, const char* remoteName, u8 flag,
                                  u16* resumeCode, ZVRTU_PROGRESS_CALLBACK progress) {
    CModuleRTU& m = At(handle);
    std::vector<u8> local;
    _PGM_GET_FILE_INFO_ACK info;
    const u16 code = DownloadCode(m, localPath, remoteName, flag, &local, &info);
    // Unlike an upload, any nonzero status is thrown here, a missing file included.
    if (info.wStatus != 0) throw int(info.wStatus);
    *resumeCode = code;
    if (code == kCodeComplete && !AskResend(m, progress)) return;

    const u32 start = code == kCodeResume ? u32(local.size()) : 0;
    // Only the local size is needed from here, so the copy is released before the download buffer
    // grows.
    local.clear();
    local.shrink_to_fit();
    std::vector<u8> data;
    _PGM_DOWNLOAD_FILE_FROM_DEVICE_ACK ack = {0, 0, 0, &data};
    const _PGM_DOWNLOAD_FILE_FROM_DEVICE_REQ q = {m_byMode,       flag, start, u16(kChunk), NameLength(remoteName),
                                                  Name(remoteName)};
    m.DownloadFileFromDevice(q, &ack, info, progress);
    // A resume appends the received bytes to the local file; otherwise the whole file is replaced.
    const bool saved = code == kCodeResume ? SaveBufferToFile(localPath, "ab+", data.data(), u32(data.size()))
                                           : SaveBufferToFile(localPath, "wb+", data.data(), u32(data.size()));
    if (!saved) throw zv::kErrLocalFile;
}

void CZvrtuIO::ZVRTU_GetFileInfo(int handle, const char* localPath, const char* remoteName, u8 flag,
                                 u16* resumeCode) {
    CModuleRTU& m = At(handle);
    std::vector<u8> local;
    _PGM_GET_FILE_INFO_ACK info;
    const u16 code = DownloadCode(m, localPath, remoteName, flag, &local, &info);
    // There is no status check and no transfer, and the code is written only when the reply's mode
    // byte is 0.
    if (info.byMode == 0) *resumeCode = code;
}
