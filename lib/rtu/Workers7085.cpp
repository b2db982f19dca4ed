// Management workers of the 7085 device over the RTU-controller protocol on
// TCP 10124: each connects, announces client type 0, logs in as "admin"
// with an account message, does its job and disconnects on every path. The
// workers that change the device restart it and wait until it is ready.
#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/QiraIO.h"
#include "core/wait.h"
#include "core/zv_errors.h"
#include "plugin/plugin.h"
#include "plugin/public.h"
#include "rtu/Account7085.h"
#include "zvio_rtu.h"

namespace {

constexpr int kPort = 10124;
constexpr u8 kClientType = 0;
constexpr u8 kStatusKind = 1;
constexpr u8 kReady = 0x32;
constexpr u8 kFlagFirmware = 0;
constexpr u8 kFlagConfig = 5;
constexpr u8 kFlagConfigKeepNet = 10;
constexpr u8 kFlagExport = 1;
constexpr u32 kAfterRestartMs = 3000;
constexpr int kProbeMs = 1000;
constexpr int kProbes = 30;
constexpr int kFirmwareProbes = 100;
constexpr u32 kAfterProbeMs = 10000;
constexpr u32 kAfterLoginMs = 1000;
constexpr u32 kPollPauseMs = 1000;
constexpr int kPolls = 33;
constexpr size_t kPwdField = 20;

char kRemoteName[] = "";

void Pause(u32 ms) { CQiraIO::s_pfnSleepMs(ms); }

// A password field of the record as a terminated text of at most 20 bytes.
struct Password {
    char text[kPwdField + 1] = {};
    Password() = default;
    explicit Password(const char* field) { std::memcpy(text, field, strnlen(field, kPwdField)); }
    ~Password() { std::memset(text, 0, sizeof text); }
};

// One worker's RTU session: at most one connection open at a time, closed
// (and the client released) when the session ends.
class Session {
public:
    explicit Session(const _WORKER_RECORD& rec) : seconds_(rec.seconds) {
        ZVRTU_Init();
        in_addr a;
        a.s_addr = rec.ip;
        inet_ntop(AF_INET, &a, ip_, sizeof ip_);
        if (rec.pwd_flag != 0) login_ = Password(rec.pwd);
    }
    ~Session() {
        Close();
        ZVRTU_Exit();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    int handle() const { return handle_; }
    const char* login() const { return login_.text; }

    void Close() {
        if (handle_ != 0) ZVRTU_Disconnect(handle_);
        handle_ = 0;
    }

    // Connect with the record's time-out, client type 0, login: 0 or a code.
    int Open(const char* password) {
        if (int r = Connect(seconds_ * 1000)) return r;
        if (int r = ZVRTU_SendClientTypeToDevice(handle_, kClientType)) return r;
        return zvrtu::Login7085(handle_, password);
    }

    // After a restart: probes until the device accepts a connection again,
    // then logs in again and polls its status until it is ready.
    int RebootWait(int probes, const char* password, bool pause_after_login) {
        Close();
        Pause(kAfterRestartMs);
        for (int i = 1;; ++i) {
            const int64_t start = zv::NowUs();
            const int r = Connect(kProbeMs);
            if (r == 0) break;
            if (i == probes) return r;
            // A refusal comes back at once: the next probe waits until a
            // second after this one began.
            const int64_t spent_ms = (zv::NowUs() - start) / 1000;
            if (spent_ms < kProbeMs) Pause(u32(kProbeMs - spent_ms));
        }
        Close();
        Pause(kAfterProbeMs);
        if (int r = Open(password)) return r;
        if (pause_after_login) Pause(kAfterLoginMs);
        u8 status = 0;
        for (int poll = 1; poll <= kPolls; ++poll) {
            if (int r = ZVRTU_CheckDeviceStatus(handle_, kStatusKind, &status)) return r;
            if (poll == kPolls) break;
            Pause(kPollPauseMs);
            if (status == kReady) return 0;
            if (status > kReady) break;
        }
        return zv::kErrRtuNotReady;
    }

private:
    int Connect(int ms) {
        Close();
        int h = 0;
        const int r = ZVRTU_Connect(ip_, kPort, ms, &h);
        if (r == 0) handle_ = h;
        return r;
    }

    int seconds_;
    char ip_[INET_ADDRSTRLEN] = {};
    Password login_;
    int handle_ = 0;
};

// True when the file can be opened for reading.
bool Readable(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// The upload workers: file check, opening, upload, restart, reboot wait.
// -102 and -199 become bad_result.
int Upload(_WORKER_RECORD& rec, u8 flag, int probes, int bad_result) {
    if (!Readable(rec.path)) return DEV_RC_FILE;
    int r;
    {
        Session s(rec);
        r = s.Open(s.login());
        if (r == 0) r = ZVRTU_UploadFile(s.handle(), rec.path, kRemoteName, flag, APIStatus_DoNothing);
        if (r == 0) r = ZVRTU_Restart(s.handle());
        if (r == 0) r = s.RebootWait(probes, s.login(), false);
        r = ConvertErr(r);
    }
    return r == -102 || r == DEV_RC_OTHER ? bad_result : r;
}

}  // namespace

void* ThreadRestartDevice(void* record) {
    auto* rec = static_cast<_WORKER_RECORD*>(record);
    Session s(*rec);
    int r = s.Open(s.login());
    if (r == 0) r = ZVRTU_Restart(s.handle());
    rec->result = ConvertErr(r);
    return nullptr;
}

void* ThreadChgPasswordCFG(void* record) {
    auto* rec = static_cast<_WORKER_RECORD*>(record);
    rec->result = 0;
    const Password new_pwd(rec->new_pwd);
    Session s(*rec);
    int r = s.Open(s.login());
    if (r == 0) r = zvrtu::SetAccountCfg7085(s.handle(), new_pwd.text);
    if (r == 0) r = ZVRTU_Restart(s.handle());
    if (r == 0) r = s.RebootWait(kProbes, new_pwd.text, true);
    rec->result = ConvertErr(r);
    return nullptr;
}

void* ThreadFwrUpgradeCFG(void* record) {
    auto* rec = static_cast<_WORKER_RECORD*>(record);
    rec->result = Upload(*rec, kFlagFirmware, kFirmwareProbes, DEV_RC_BAD_ANSWER);
    return nullptr;
}

void* ThreadImportCFG(void* record) {
    auto* rec = static_cast<_WORKER_RECORD*>(record);
    const u8 flag = (rec->opt_flags & DEV_OPT_KEEP_NET) != 0 ? kFlagConfigKeepNet : kFlagConfig;
    rec->result = Upload(*rec, flag, kProbes, DEV_RC_BAD_CFG_FILE);
    return nullptr;
}

// Downloads into a new temporary file beside the path and renames it over
// the path only when the whole configuration arrived: a failure leaves an
// earlier file as it was.
void* ThreadExportCFG(void* record) {
    auto* rec = static_cast<_WORKER_RECORD*>(record);
    Session s(*rec);
    int r = s.Open(s.login());
    if (r == 0) {
        std::string tmp;
        FILE* file = zv::open_temporary(rec->path, tmp);
        if (file == nullptr || std::fclose(file) != 0) {
            r = DEV_RC_FILE;
        } else {
            r = ZVRTU_DownloadFile(s.handle(), &tmp[0], kRemoteName, kFlagExport, APIStatus_DoNothing);
            if (r == 0 && std::rename(tmp.c_str(), rec->path) != 0) r = DEV_RC_FILE;
        }
        if (!tmp.empty() && r != 0) unlink(tmp.c_str());
    }
    rec->export_result = ConvertErr(r);
    return nullptr;
}

int new_pwd_check(const char* password) {
    static const char kForbidden[] = ". ()[]{}/\\'\"@;:";
    const size_t n = strnlen(password, 17);
    if (n < 4 || n > 16) return -1;
    bool digit = false, other = false;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(password[i]);
        if (std::strchr(kForbidden, c) != nullptr) return -2;
        const bool is_digit = c >= '0' && c <= '9';
        const bool is_letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        digit = digit || is_digit;
        other = other || (!is_digit && !is_letter);
    }
    if (!digit) return -3;
    if (!other) return -4;
    return 0;
}
