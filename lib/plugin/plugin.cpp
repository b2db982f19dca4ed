// The eleven entry points that hqc_tool finds by name. An operation checks
// its arguments, searches the device and checks the model list's rules, then
// runs one worker thread, joins it and returns the worker's result. Every
// failure is a result: nothing is thrown out of an entry point or a worker.
#include "plugin/plugin.h"

#include <arpa/inet.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cxxabi.h>
#include <string>

#include "core/QiraIO.h"
#include "plugin/model_list.h"
#include "plugin/public.h"
#if !ZVIO_RTU_BUILD
#include "plugin/web_workers.h"
#endif

namespace {

constexpr size_t kPwdMax = 16;       // password characters
// A 17- to 20-character password fits these fields but is refused instead of being cut.
constexpr size_t kPwdField = 20;     // password fields of the records
// A path over this length is refused with a file error.
constexpr size_t kPathMax = 255;     // worker-record path characters
constexpr int kInfoBytes = DEV_INFO_PLUGIN_BYTES;
constexpr int kWaitMs = 3000;        // each wait of the search
constexpr int kServerNameMax = 60;

#if ZVIO_RTU_BUILD
constexpr int kSearchMask = 0x4000;
// Printed by get_lib_version after "_build_".
constexpr const char kBuildStamp[] = "21021814";
#else
constexpr int kSearchMask = 8;
constexpr const char kBuildStamp[] = "18090518";
#endif
constexpr const char kLibVersion[] = "1.1";

// Result codes of this interface.
constexpr int kNotFound = DEV_RC_NOT_FOUND;
constexpr int kPwdTooLong = DEV_RC_PASSWORD_TOO_LONG;
constexpr int kFileError = DEV_RC_FILE;
constexpr int kNewPwdTooLong = DEV_RC_NEW_PASSWORD_TOO_LONG;
constexpr int kNotAllowed = DEV_RC_NOT_ALLOWED;
constexpr int kNotSupported = DEV_RC_NOT_SUPPORTED;
constexpr int kFwUnsupported = DEV_RC_FW_UNSUPPORTED;
constexpr int kOther = DEV_RC_OTHER;

// Any one set bit of bit is enough, so DEV_OPT_KEY | DEV_OPT_USER refuses when either flag is set.
bool flag_set(const dev_op_stru* op, u32 bit) { return (u32(op->opt_flags) & bit) != 0; }

// A password given in the operation record that is longer than 16.
bool op_pwd_too_long(const dev_op_stru* op) { return op->pwd_flag != 0 && strnlen(op->pwd, kPwdField) > kPwdMax; }

// A null text passes this check; the callers test for null themselves where they need to.
bool text_too_long(const char* s) { return s && strnlen(s, kPwdMax + 1) > kPwdMax; }

// A null path counts as too long, so a missing path gives a file error.
bool path_too_long(const char* path) { return !path || strnlen(path, kPathMax + 1) > kPathMax; }

// An export's file appears by a rename in its folder: the name must not be
// a folder, and the folder must take new entries.
bool export_target_ok(const char* path) {
    struct stat st;
    if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) return false;
    const char* slash = std::strrchr(path, '/');
    // "/tmp/a.cfg" gives "/tmp", "/a.cfg" gives "/", "a.cfg" gives "."; a target that does not yet
    // exist passes the stat test.
    const std::string folder = slash == nullptr ? "." : slash == path ? "/" : std::string(path, slash);
    return access(folder.c_str(), W_OK | X_OK) == 0;
}

// The checked record: the first 84 bytes of op and the time-out.
_WORKER_RECORD make_record(const dev_op_stru* op, int seconds) {
    _WORKER_RECORD rec;
    // The zeroed rest gives the path copies, made without their NUL, a terminator.
    std::memset(&rec, 0, sizeof rec);
    std::memcpy(&rec, op, DEV_OP_PLUGIN_BYTES);
    rec.seconds = seconds;
    return rec;
}

// Copies a text field up to its NUL, at most 20 bytes.
void copy_field(char* out, const char* text) {
    // A shorter text is padded with NULs; a 20-character text fills the field with no NUL.
    std::memset(out, 0, kPwdField);
    if (text) std::memcpy(out, text, strnlen(text, kPwdField));
}

// Runs the body of an entry point: nothing is thrown out of it. A library
// code is returned as the search returns it; any other exception (no
// memory, no thread) is a failure of its own kind, -199.
template <class F>
int guarded(F body) {
    try {
        return body();
    } catch (int code) {
        return code;
    } catch (abi::__forced_unwind&) {
        // Under glibc, a cancellation unwind that is caught and not rethrown aborts the process.
        throw;  // a cancelled thread unwinds on
    } catch (...) {
        return kOther;
    }
}

// A worker and its record, run on the worker's thread.
struct WorkerCall {
    void* (*worker)(void*);
    void* record;
    // done becomes true only when the worker returned without an exception.
    bool done = false;
};

void* call_worker(void* p) {
    auto* call = static_cast<WorkerCall*>(p);
    // The worker's own return value is ignored; results come back in its record.
    call->done = guarded([call] {
        call->worker(call->record);
        return 0;
    }) == 0;
    return nullptr;
}

// Runs one worker thread and waits for it; false when it cannot start or
// ends in an exception.
bool run_worker(void* (*worker)(void*), void* record) {
    // call lives on this stack; it stays valid because the thread is joined before returning.
    WorkerCall call{worker, record};
    pthread_t t;
    if (pthread_create(&t, nullptr, call_worker, &call) != 0) return false;
    pthread_join(t, nullptr);
    return call.done;
}

#if !ZVIO_RTU_BUILD
// The web workers take the job in their own record.
int run_web_worker(void* (*worker)(void*), const _WORKER_RECORD& rec, const char* password) {
    char address[INET_ADDRSTRLEN] = {};
    in_addr a;
    a.s_addr = rec.ip;
    inet_ntop(AF_INET, &a, address, sizeof address);
    // The record's fields may lack a NUL, so copies bounded to 20 characters get one here.
    char pwd[kPwdField + 1] = {}, new_pwd[kPwdField + 1] = {};
    std::memcpy(pwd, password, strnlen(password, kPwdField));
    std::memcpy(new_pwd, rec.new_pwd, strnlen(rec.new_pwd, kPwdField));
    zv::WebWorkerRecord web;
    // The job points into these locals and into rec, which outlive the joined worker.
    web.job.address = address;
    web.job.password = pwd;
    web.job.seconds = rec.seconds;
    web.job.fw_path = rec.path;
    web.job.new_password = new_pwd;
    if (!run_worker(worker, &web)) return kOther;
    return web.result;
}
#endif

// Runs a worker on the record; its result is at offset 364.
int run_record_worker(void* (*worker)(void*), _WORKER_RECORD& rec) {
    if (!run_worker(worker, &rec)) return kOther;
    return rec.result;
}

}  // namespace

// Holds for 0 to 99: 12 becomes 0x12; bcd_hex turns 0x12 back into 12.
int hex_bcd(u8 v) { return (v / 10) * 16 + v % 10; }

int bcd_hex(u8 v) { return (v >> 4) * 10 + (v & 15); }

int CheckModuleType(u16 id, char* text, int& length) {
    int n = 0;
    const _ML_ID_STRUCT* found = nullptr;
    // Takes the first of the table's 100 slots whose id matches.
    for (const _ML_ID_STRUCT& e : g_mlData) {
        if (e.wModuleType == id) {
            found = &e;
            break;
        }
    }
    if (found)
        n = std::snprintf(text, 64, "%.*s", int(sizeof found->szModel - 1), found->szModel);
    else
        n = std::snprintf(text, 64, ":Unknown ID(0x%X)\n", unsigned(id));
    // length grows by the characters written.
    length += n;
    return n;
}

// The first range holding code decides, and the result steps down with the code: 3005 gives -111 -
// 4 = -115, and -129 gives -12. Ranges with result 0 return code unchanged, and an unlisted code
// gives kOther.
int ConvertErr(int code) {
    struct Range {
        int first, last, result;
    };
    static const Range kTable[] = {
        {0, 0, 0},
        {1001, 1004, -100},  // 1001..1004 -> -100..-103
        {1006, 1006, -104},
        {2001, 2001, -5},
        {2002, 2006, -106},  // 2002..2006 -> -106..-110
        {2007, 2007, -2},
        {3001, 3012, -111},  // 3001..3012 -> -111..-122
        {4001, 4009, -123},  // 4001..4009 -> -123..-131
        {4010, 4012, -133},  // 4010..4012 -> -133..-135
        {5000, 5002, -136},  // 5000..5002 -> -136..-138
        {-8, -1, 0},         // unchanged
        {-141, -140, 0},     // unchanged
        {-129, -129, -12},
#if ZVIO_RTU_BUILD
        {0x8113, 0x8116, -146},  // 7085 status words -> -146..-149
        {-145, -142, 0},         // account message faults, unchanged
#endif
    };
    for (const Range& r : kTable) {
        if (code < r.first || code > r.last) continue;
        // {0, 0, 0} falls through and returns 0 - 0 = 0.
        if (r.result == 0 && r.first != 0) return code;
        return r.result - (code - r.first);
    }
    return kOther;
}

int VerifyOptFlagOnly(dev_info_stru info, u64 option) {
    u32 fw = info.fw_ver;
    // The bytes hold BCD digits, so %x prints them as decimals: 0x01020300 gives "1.2.3". A zero
    // patch gives "1.2", which CompareVersion ranks below "1.2.0".
    unsigned major = (fw >> 24) & 0xFF, minor = (fw >> 16) & 0xFF, patch = (fw >> 8) & 0xFF;
    char version[16];
    if (patch != 0)
        std::snprintf(version, sizeof version, "%x.%x.%x", major, minor, patch);
    else
        std::snprintf(version, sizeof version, "%x.%x", major, minor);
    // info.model may fill its field, so the copy gets a terminator.
    char model[sizeof info.model + 1] = {};
    std::memcpy(model, info.model, strnlen(info.model, sizeof info.model));
    int r = ModelListCheckRule(model, version, u32(option));
    if (r == -3) return kFwUnsupported;
    if (r == -2) return kNotAllowed;
    // -1, a model missing from the lists, passes through unchanged.
    return r;
}

int VerifyOptFlag(u32 address, u64 option, int seconds) {
    dev_info_stru info;
    std::memset(&info, 0, sizeof info);
    // Any non-zero search result, including dev_search's own rule check, is returned as it stands.
    int r = dev_search(address, &info, seconds);
    if (r != 0) return r;
    return VerifyOptFlagOnly(info, option);
}

extern "C" {

ZVIO_PLUGIN_API int dev_lib_init(void) {
    return guarded([&] {
        // Loading appends, so the previous lists are freed before the new load.
        ModelListUnload();
        std::memset(g_mlData, 0, sizeof g_mlData);
        g_iQuantity = 0;
        zvio.SetMLAddress(g_mlData, &g_iQuantity);
#if !ZVIO_RTU_BUILD
        zv::zv_web_global_init();
#endif
        // The load's result is init's result; id entries taken before a failing line remain.
        return ModelListParse(g_mlData, g_iQuantity);
    });
}

ZVIO_PLUGIN_API int dev_lib_exit(void) {
    std::memset(g_mlData, 0, sizeof g_mlData);
    g_iQuantity = 0;
    ModelListUnload();
    return 0;
}

ZVIO_PLUGIN_API int get_lib_version(char* text, int size) {
    // No text or no size writes nothing; the result is 0 either way.
    if (text && size > 0) std::snprintf(text, size_t(size), "%s\r\nver%s_build_%s", zarv_list_ver, kLibVersion, kBuildStamp);
    return 0;
}

// Prints the standard list's model names, five per line with commas between. Seven models print
// "a,b,c,d,e", CRLF, "f,g", CRLF. Returns the number of names.
ZVIO_PLUGIN_API int dev_get_model(void) {
    int n = 0;
    for (ModelEntry* e = std_zarv_list; e; e = e->next) {
        if (n > 0 && n % 5 == 0) std::fputs("\r\n", stdout);
        std::fputs(e->model, stdout);
        ++n;
        if (e->next && n % 5 != 0) std::fputc(',', stdout);
    }
    std::fputs("\r\n", stdout);
    std::fflush(stdout);
    return n;
}

ZVIO_PLUGIN_API int dev_search(uint32_t address, dev_info_stru* info, int timeout_s) {
    return guarded([&] {
        char text[INET_ADDRSTRLEN] = {};
        in_addr a;
        a.s_addr = address;
        inet_ntop(AF_INET, &a, text, sizeof text);
        int count = 0;
        _MODULE_LIST found{};
        ZVEIO_Init();
        // The inner guard lets ZVEIO_Exit run even when the search throws.
        const int r = guarded([&] {
            // The second argument is timeout_s / 3 + 1: 10 seconds give 4, 0 gives 1.
            zvio.ZVIO_AutoSearch(kSearchMask, timeout_s / 3 + 1, kWaitMs, &count, &found, text);
            return 0;
        });
        ZVEIO_Exit();
        if (r != 0) return r;
        // info is cleared only after a search that did not throw; with no reply it stays zeroed
        // and kNotFound is returned.
        std::memset(info, 0, kInfoBytes);
        if (count == 0) return kNotFound;
        int length = 0;
        CheckModuleType(found.wModuleType, info->model, length);
        std::memcpy(info->server_name, found.szServerName, strnlen(found.szServerName, kServerNameMax));
        in_addr ip{};
        // A reply address that does not parse leaves ip at 0.
        inet_pton(AF_INET, found.szIP, &ip);
        info->ip = ip.s_addr;
        std::memcpy(info->mac, found.byMAC, sizeof info->mac);
        u16 fw = found.wFirmware;
        // The high byte becomes major, the next nibble minor, the low nibble patch, each put into
        // BCD: 0x0123 gives 0x01020300, printed as "1.2.3".
        info->fw_ver = u32(hex_bcd(u8(fw >> 8))) << 24 | u32(hex_bcd(u8((fw & 0xFF) >> 4))) << 16 |
                       u32(hex_bcd(u8(fw & 0x0F))) << 8;
        info->ml_flag = found.byFlag0;
        // info is filled even when the model list refuses the option; the rule result is still
        // returned.
        return VerifyOptFlagOnly(*info, kOptFileImExport);
    });
}

ZVIO_PLUGIN_API int dev_restart(dev_op_stru* op, int timeout_s) {
    return guarded([&] {
        // The order of the checks decides which code is returned when several apply.
        if (op_pwd_too_long(op)) return kPwdTooLong;
        if (flag_set(op, DEV_OPT_USER)) return kNotAllowed;
        // A fresh search is made for each operation.
        if (int r = VerifyOptFlag(op->ip, kOptFileImExport, timeout_s)) return r;
        _WORKER_RECORD rec = make_record(op, timeout_s);
        return run_record_worker(ThreadRestartDevice, rec);
    });
}

ZVIO_PLUGIN_API int dev_set_passwd(dev_op_stru* op, const char* user, const char* new_password,
                                   const char* old_password, int timeout_s) {
    return guarded([&] {
        (void)user;
#if ZVIO_RTU_BUILD
        // No model-list or option check before the 7085 password change.
        ZVEIO_Init();
        int r = 0;
        // ZVEIO_Init comes first, so each early return here pairs it with ZVEIO_Exit.
        if (op->pwd_flag != 0 && text_too_long(old_password)) r = kPwdTooLong;
        else if (!new_password || text_too_long(new_password)) r = kNewPwdTooLong;
        else if (new_pwd_check(new_password) != 0) r = kNotAllowed;
        if (r != 0) {
            ZVEIO_Exit();
            return r;
        }
        _WORKER_RECORD rec = make_record(op, timeout_s);
        copy_field(rec.pwd, old_password);
        copy_field(rec.new_pwd, new_password);
        r = run_record_worker(ThreadChgPasswordCFG, rec);
        // The record, which holds both passwords, is wiped before the frame is left.
        std::memset(&rec, 0, sizeof rec);
        return r;
#else
        if (op->pwd_flag != 0 && text_too_long(old_password)) return kPwdTooLong;
        if (text_too_long(new_password)) return kNewPwdTooLong;
        // A password change needs the reboot flag and refuses the user flag.
        if (flag_set(op, DEV_OPT_USER) || !flag_set(op, DEV_OPT_REBOOT)) return kNotAllowed;
        // The device would store another password than the one asked for.
        for (const char* p = new_password; p && *p; ++p)
            if (!zv::IsPasswordChar(static_cast<unsigned char>(*p))) return kNotAllowed;
        if (int r = VerifyOptFlag(op->ip, kOptFileImExport, timeout_s)) return r;
        _WORKER_RECORD rec = make_record(op, timeout_s);
        copy_field(rec.pwd, old_password);
        copy_field(rec.new_pwd, new_password);
        return run_web_worker(ThreadChgPasswordCFG, rec, rec.pwd);
#endif
    });
}

ZVIO_PLUGIN_API int dev_fw_upgrade(dev_op_stru* op, const char* firmware_path, int timeout_s) {
    return guarded([&] {
        if (op_pwd_too_long(op)) return kPwdTooLong;
        if (flag_set(op, DEV_OPT_USER)) return kNotAllowed;
        if (int r = VerifyOptFlag(op->ip, kOptFileImExport, timeout_s)) return r;
        // The path is checked only after the device search.
        if (path_too_long(firmware_path)) return kFileError;
        _WORKER_RECORD rec = make_record(op, timeout_s);
        // path_too_long has limited the length to 255, and the zeroed record gives the terminator.
        std::memcpy(rec.path, firmware_path, std::strlen(firmware_path));
#if ZVIO_RTU_BUILD
        return run_record_worker(ThreadFwrUpgradeCFG, rec);
#else
        // Without pwd_flag the worker gets an empty password.
        return run_web_worker(ThreadFwrUpgradeCFG, rec, rec.pwd_flag ? rec.pwd : "");
#endif
    });
}

ZVIO_PLUGIN_API int dev_import(dev_op_stru* op, const char* config_path, int timeout_s) {
    return guarded([&] {
        if (op_pwd_too_long(op)) return kPwdTooLong;
        // An import refuses the key and user flags and needs the reboot flag.
        if (flag_set(op, DEV_OPT_KEY | DEV_OPT_USER) || !flag_set(op, DEV_OPT_REBOOT)) return kNotAllowed;
        if (int r = VerifyOptFlag(op->ip, kOptFileImExport, timeout_s)) return r;
        if (path_too_long(config_path)) return kFileError;
        _WORKER_RECORD rec = make_record(op, timeout_s);
        std::memcpy(rec.path, config_path, std::strlen(config_path));
        return run_record_worker(ThreadImportCFG, rec);
    });
}

ZVIO_PLUGIN_API int dev_export(dev_op_stru* op, const char* output_path, int timeout_s) {
    return guarded([&] {
        // Unlike the other operations, the device search comes first, so its result outranks a
        // password or path error.
        if (int r = VerifyOptFlag(op->ip, kOptFileImExport, timeout_s)) return r;
        if (op_pwd_too_long(op)) return kPwdTooLong;
        if (flag_set(op, DEV_OPT_KEY | DEV_OPT_USER)) return kNotAllowed;
        if (path_too_long(output_path) || !export_target_ok(output_path)) return kFileError;
        _WORKER_RECORD rec = make_record(op, timeout_s);
        std::memcpy(rec.path, output_path, std::strlen(output_path));
        if (!run_worker(ThreadExportCFG, &rec)) return kOther;
        // An export reports through export_result, not result.
        return rec.export_result;
    });
}

ZVIO_PLUGIN_API int dev_port_restart(dev_op_stru* op, const char* ports, int timeout_s) {
    (void)op;
    (void)ports;
    (void)timeout_s;
    // The arguments are ignored; the result is always kNotSupported.
    return kNotSupported;
}

}  // extern "C"
