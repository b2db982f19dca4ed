// Configuration export, import and restart over Modbus/TCP port 502, with
// the K8K module login. The configuration moves through a few holding
// registers in blocks of 115 registers; the device steps from block to
// block by itself.
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/cfg_workers.h"
#include "plugin/plugin.h"
#include "plugin/public.h"
#include "zvio.h"

namespace {

constexpr u16 kPort = 502;
constexpr u16 kRegImportLength = 0x800B;
constexpr u16 kRegImportBlock = 0x800C;
constexpr u16 kRegImportEnd = 0x807F;
constexpr u16 kRegExportLength = 0x8080;
constexpr u16 kRegExportBlock = 0x8081;
constexpr u16 kRegExportEnd = 0x80F4;
constexpr u8 kFcHolding = 3;
constexpr size_t kBlockBytes = 230;
constexpr u16 kBlockRegs = 115;
constexpr size_t kMaxImport = 0xFFFF;   // the length register has 16 bits
constexpr int kBlockPauseMs = 1;
constexpr int kRestartPauseMs = 500;
constexpr char kNetKey[] = "NET_CONFIG_OVERWRITE=";

constexpr int kFileError = DEV_RC_FILE;
constexpr int kBadCfgFile = DEV_RC_BAD_CFG_FILE;

u16 swap16(u16 v) { return u16(v << 8 | v >> 8); }

void pause_ms(int ms) {
    timespec ts{0, long(ms) * 1000000};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// The frame the three workers share: connect with login, the job, then
// disconnect. Returns the job's plug-in result, or the connect's.
template <class Job>
int with_connection(const _WORKER_RECORD& rec, Job&& job) {
    ZVEIO_Init();
    char address[INET_ADDRSTRLEN] = {};
    in_addr a;
    a.s_addr = rec.ip;
    inet_ntop(AF_INET, &a, address, sizeof address);
    char password[17] = {};  // at most 16 characters, always terminated
    if (rec.pwd_flag) std::memcpy(password, rec.pwd, strnlen(rec.pwd, 16));
    int handle = 0;
    int r = ZVEIO_K8K_Connect(address, kPort, u32(rec.seconds) * 1000u, &handle, password);
    std::memset(password, 0, sizeof password);
    if (r != 0) {
        r = ConvertErr(r);
    } else {
        r = job(handle);
        ZVEIO_Disconnect(handle);
    }
    ZVEIO_Exit();
    return r;
}

// Reads the device's configuration into an open file.
int export_to(int handle, FILE* file) {
    u16 value = 0;
    if (int r = ZVIO_ReadRegs_Ex(handle, kFcHolding, kRegExportLength, 1, &value)) return r;
    size_t left = swap16(value);
    u16 regs[kBlockRegs];
    u8 block[kBlockBytes];
    bool written = true;
    while (left > 0) {
        u16 count = left > kBlockBytes ? kBlockRegs : u16((left + 1) / 2);
        if (int r = ZVIO_ReadRegs_Ex(handle, kFcHolding, kRegExportBlock, count, regs)) return r;
        size_t n = left < kBlockBytes ? left : kBlockBytes;
        for (size_t i = 0; i < n; ++i) block[i] = u8(i % 2 == 0 ? regs[i / 2] >> 8 : regs[i / 2]);
        written = written && std::fwrite(block, 1, n, file) == n;
        left -= n;
    }
    u16 zero = 0;
    int r = ZVIO_WriteRegs_Ex(handle, kRegExportEnd, 1, &zero);
    if (r == 0 && (!written || std::fflush(file) != 0)) return kFileError;  // not all of it reached the file
    return r;
}

}  // namespace

int ModbusExportCfg(int handle, char* path) {
    FILE* file = std::fopen(path, "wb+");
    if (!file) return kFileError;
    int r = export_to(handle, file);
    if (std::fclose(file) != 0 && r == 0) r = kFileError;
    return r;
}

int ModbusImportCfg(int handle, char* path, unsigned flags) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return kFileError;
    std::vector<u8> data;
    u8 chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0 && data.size() <= kMaxImport)
        data.insert(data.end(), chunk, chunk + got);
    bool read_error = std::ferror(file) != 0;
    std::fclose(file);
    if (read_error) return kFileError;
    if (data.empty() || data.size() > kMaxImport) return kBadCfgFile;

    if (flags & DEV_OPT_KEEP_NET) {
        const size_t key = sizeof kNetKey - 1;
        for (size_t i = 0; i + key < data.size(); ++i) {
            if (std::memcmp(&data[i], kNetKey, key) == 0) {
                data[i + key] = '0';
                break;
            }
        }
    }

    u16 length = swap16(u16(data.size()));
    if (int r = ZVIO_WriteRegs_Ex(handle, kRegImportLength, 1, &length)) return r;
    u16 regs[kBlockRegs];
    size_t pos = 0;
    while (pos < data.size()) {
        size_t left = data.size() - pos;
        size_t n = left < kBlockBytes ? left : kBlockBytes;
        u16 count = left > kBlockBytes ? kBlockRegs : u16((left + 1) / 2);
        for (u16 i = 0; i < count; ++i) {
            u8 hi = data[pos + 2 * i];
            u8 lo = 2 * size_t(i) + 1 < n ? data[pos + 2 * i + 1] : 0;  // odd block: one pad byte
            regs[i] = u16(hi << 8 | lo);
        }
        if (int r = ZVIO_WriteRegs_Ex(handle, kRegImportBlock, count, regs)) return r;
        pos += n;
        if (data.size() - pos < kBlockBytes) pause_ms(kBlockPauseMs);
    }
    u16 zero = 0;
    return ZVIO_WriteRegs_Ex(handle, kRegImportEnd, 1, &zero);
}

void* ThreadRestartDevice(void* record) {
    auto* rec = static_cast<_WORKER_RECORD*>(record);
    rec->result = with_connection(*rec, [](int handle) { return ConvertErr(ZVIO_Restart(handle)); });
    return nullptr;
}

void* ThreadImportCFG(void* record) {
    auto* rec = static_cast<_WORKER_RECORD*>(record);
    unsigned flags = unsigned(rec->opt_flags);
    int r = with_connection(*rec, [&](int handle) {
        int result = ConvertErr(ModbusImportCfg(handle, rec->path, flags));
        if (flags & DEV_OPT_REBOOT) {
            pause_ms(kRestartPauseMs);
            ZVIO_Restart(handle);  // whether the import succeeded or not
        }
        return result;
    });
    rec->result = (r == -102 || r == DEV_RC_OTHER) ? kBadCfgFile : r;
    return nullptr;
}

// Writes a temporary file beside the path and gives it the path's name only
// when the whole configuration arrived (the rename replaces an earlier file
// at once): a failure leaves no new file behind and an earlier one as it was.
void* ThreadExportCFG(void* record) {
    auto* rec = static_cast<_WORKER_RECORD*>(record);
    rec->export_result = with_connection(*rec, [&](int handle) {
        std::string tmp;
        FILE* file = zv::open_temporary(rec->path, tmp);
        if (!file) return kFileError;
        int r = export_to(handle, file);
        if (std::fclose(file) != 0 && r == 0) r = kFileError;
        if (r == 0 && std::rename(tmp.c_str(), rec->path) != 0) r = kFileError;
        if (r != 0) unlink(tmp.c_str());
        return ConvertErr(r);
    });
    return nullptr;
}
