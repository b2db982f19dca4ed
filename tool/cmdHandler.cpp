// The device functions (report and the six operations), the version report
// and the plug-in installation.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "tool.h"

namespace {

// Copies text into a fixed field, NUL-padded, without a terminator when it
// fills the field.
template <size_t N>
void put_field(char (&field)[N], const char* text) {
    // With N=4, "abcdef" copies "abcd" and writes no terminator. "ab" copies two bytes and leaves
    // the other two as they were, which is zero in the zeroed record run_operation builds.
    memcpy(field, text, strnlen(text, N));
}

// When a device is given by IP, the exit code becomes that device's own result.
bool opened_by_ip(const CMD_OPTION& opt) { return !isEmpty(opt.dev_ip); }

// Result and log outputs: a file created 0600, or standard output.
struct Output {
    // Stays stdout when open() gets an empty path.
    FILE* f = stdout;
    bool open(const char* path) {
        if (isEmpty(path)) return true;
        f = ZV_OpenOutput(path);
        return f != nullptr;
    }
    // Closes only a file it opened itself; stdout is never closed.
    ~Output() {
        if (f != nullptr && f != stdout) fclose(f);
    }
};

// Gives the name of the plugin symbol for each of the six operations, and "" for any other value.
const char* entry_point(FUNC f) {
    switch (f) {
    case FUNC_FW_UPGRADE: return DEV_EP_FW_UPGRADE;
    case FUNC_CFG_EXPORT: return DEV_EP_EXPORT;
    case FUNC_CFG_IMPORT: return DEV_EP_IMPORT;
    case FUNC_PW_CHANGE: return DEV_EP_SET_PASSWD;
    case FUNC_RE_DEVICE: return DEV_EP_RESTART;
    case FUNC_RE_PORT: return DEV_EP_PORT_RESTART;
    }
    return "";
}

// Eight digits (year, month, day) in local time, used in export file names.
void today(char* out, size_t size) {
    time_t now = time(nullptr);
    tm local;
    localtime_r(&now, &local);
    strftime(out, size, "%Y%m%d", &local);
}

// Calls the operation's entry point for one device.
int call_operation(FUNC f, void* fn, CFG_STATE& rec, dev_op_stru* op, const char* user, int timeout) {
    // Casts fn to the chosen entry point's signature. A password change passes the user copy, the
    // record's new password and the login password stored in op.
    switch (f) {
    case FUNC_FW_UPGRADE: return reinterpret_cast<dev_fw_upgrade_fn>(fn)(op, rec.fw_file, timeout);
    case FUNC_CFG_EXPORT: return reinterpret_cast<dev_export_fn>(fn)(op, rec.export_file, timeout);
    case FUNC_CFG_IMPORT: return reinterpret_cast<dev_import_fn>(fn)(op, rec.cfg_file, timeout);
    case FUNC_PW_CHANGE:
        return reinterpret_cast<dev_set_passwd_fn>(fn)(op, user, rec.new_password, op->login_pwd, timeout);
    case FUNC_RE_DEVICE: return reinterpret_cast<dev_restart_fn>(fn)(op, timeout);
    case FUNC_RE_PORT: return reinterpret_cast<dev_port_restart_fn>(fn)(op, rec.ports, timeout);
    }
    // Reached for FUNC values outside the six operations, such as the report.
    return kErrInvalidParam;
}

// The loop the six operations share: search each device, call its finder,
// print its row.
int run_operation(FUNC f, const CMD_OPTION& opt) {
    Output log;
    // If the log cannot be opened, no device is searched.
    if (!log.open(opt.log_file)) return kErrFile;
    Show_TitleMsg(f, log.f);
    fflush(log.f);
    // Stays 0 unless a device was given by IP; in that case it holds the last device's result.
    int code = 0;
    for (int i = 0; i < Gdev_cnt; ++i) {
        CFG_STATE& rec = GstateList[i];
        // One byte more than the record, always zero: the password at the
        // record's end is always terminated.
        alignas(8) unsigned char buffer[DEV_OP_STRU_SIZE + 12] = {};
        // op points into the zeroed buffer, so every field that Util_FillOpRecord leaves alone is
        // zero.
        dev_op_stru* op = reinterpret_cast<dev_op_stru*>(buffer);
        Util_FillOpRecord(f, opt, rec, op);
        int timeout = opt.timeout;
        // One byte larger than the fields, so the copies stay terminated even when put_field
        // filled a field completely.
        char user[sizeof op->login_user + 1], password[sizeof op->login_pwd + 1];
        ZV_CopyText(user, sizeof user, op->login_user, sizeof op->login_user);
        ZV_CopyText(password, sizeof password, op->login_pwd, sizeof op->login_pwd);

        int r = SearchProc(i, &timeout, user, password);
        // Thread and mutex errors end the whole run at once, without a row for this device or any
        // later one.
        if (r == kErrThread || r == kErrMutex) return r;
        // A password change also goes ahead when the search gives DEV_RC_FOUND_NO_DATA; the other
        // operations need DEV_RC_OK.
        if (r == DEV_RC_OK || (f == FUNC_PW_CHANGE && r == DEV_RC_FOUND_NO_DATA)) {
            void* fn = DLLGetSymbolFromPool(rec.plugin, entry_point(f));
            // A plugin without the entry point ends the run with kErrDll, and later devices are
            // not processed.
            if (fn == nullptr) return kErrDll;
            char date[16];
            if (f == FUNC_CFG_EXPORT) today(date, sizeof date);
            if (f == FUNC_CFG_EXPORT &&
                !Util_ExportPath(opt.output_file, rec, date, rec.export_file, sizeof rec.export_file)) {
                r = DEV_RC_FILE;  // the file's name does not fit: nothing is exported under a cut name
            } else {
                // Progress is shown only for a firmware upgrade with OPT_PRINT. If it cannot
                // start, the run ends before the plugin is called, and Progress_Finish is told
                // whether r is 0.
                bool progress = f == FUNC_FW_UPGRADE && (opt.flags & OPT_PRINT);
                if (progress && Progress_Start() != 0) return kErrThread;
                r = call_operation(f, fn, rec, op, user, timeout);
                if (progress) Progress_Finish(r == 0);
            }
        }
        // A row is printed and flushed for every device, whatever r is, so the log stays current
        // even if a later device stalls.
        Show_ResultMsg(f, log.f, rec, r);
        fflush(log.f);
        if (opened_by_ip(opt)) code = r;
    }
    return code;
}

}  // namespace

// op->ip is written only when FMT_IPtoNum returns 1. The user flag follows a non-empty user; the
// key flag applies only to export and import; keep-net only to import; reboot to import and
// password change.
void Util_FillOpRecord(FUNC f, const CMD_OPTION& opt, const CFG_STATE& rec, dev_op_stru* op) {
    uint32_t address = 0;
    if (FMT_IPtoNum(rec.ip, &address) == 1) op->ip = address;
    op->pwd_flag = 1;
    put_field(op->pwd, rec.password);
    const bool user = !isEmpty(rec.user), key = !isEmpty(rec.key);
    const bool with_key = key && (f == FUNC_CFG_EXPORT || f == FUNC_CFG_IMPORT);
    uint64_t flags = 0;
    if (user) flags |= DEV_OPT_USER;
    if (with_key) flags |= DEV_OPT_KEY;
    if (f == FUNC_CFG_IMPORT && (opt.flags & OPT_KEEP_NET)) flags |= DEV_OPT_KEEP_NET;
    if ((f == FUNC_CFG_IMPORT || f == FUNC_PW_CHANGE) && (opt.flags & OPT_REBOOT)) flags |= DEV_OPT_REBOOT;
    op->opt_flags = flags;
    if (user) {
        ZV_CopyText(op->user, sizeof op->user, rec.user);
        put_field(op->login_user, rec.user);
    }
    if (with_key) ZV_CopyText(op->key, sizeof op->key, rec.key);
    put_field(op->login_pwd, rec.password);
}

bool Util_ExportPath(const char* prefix, const CFG_STATE& rec, const char* date, char* out, size_t size) {
    // Works on a copy, so rec.ip keeps its dots.
    char ip[sizeof rec.ip];
    ZV_CopyText(ip, sizeof ip, rec.ip);
    for (char* p = ip; *p; ++p)
        if (*p == '.') *p = '_';
    const int n = snprintf(out, size, "%s%s_%s_%s.ini", prefix, rec.model, ip, date);
    if (n >= 0 && size_t(n) < size) return true;
    // A name cut short, or an encoding error, leaves out empty and returns false.
    if (size > 0) out[0] = '\0';
    return false;
}

int Util_FwUpgrade(CMD_OPTION opt) { return run_operation(FUNC_FW_UPGRADE, opt); }
int Util_CfgExport(CMD_OPTION opt) { return run_operation(FUNC_CFG_EXPORT, opt); }
int Util_CfgImport(CMD_OPTION opt) { return run_operation(FUNC_CFG_IMPORT, opt); }
int Util_SetPassword(CMD_OPTION opt) { return run_operation(FUNC_PW_CHANGE, opt); }
int Util_RestartDev(CMD_OPTION opt) { return run_operation(FUNC_RE_DEVICE, opt); }
int Util_RestartPort(CMD_OPTION opt) { return run_operation(FUNC_RE_PORT, opt); }

int Util_DevSearch(CMD_OPTION opt) {
    Output result, unreachable;
    if (!result.open(opt.output_file) || !unreachable.open(opt.log_file)) return kErrFile;
    const int n = Gdev_cnt;
    // n+1 entries, so the arrays are never zero-length even when there are no devices.
    std::unique_ptr<char[][46]> ips(new (std::nothrow) char[n + 1][46]);
    std::unique_ptr<int[]> codes(new (std::nothrow) int[n + 1]);
    if (!ips || !codes) return kErrNoMemory;
    Show_TitleMsg(FUNC_FW_REPORT, result.f);
    // The search uses the first record's user and password for every device. A nonzero result ends
    // the report with only the title printed.
    int r = SearchThreads(-1, opt.timeout, GstateList[0].user, GstateList[0].password);
    if (r != 0) return r;
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const CFG_STATE& rec = GstateList[i];
        if (rec.result == 0) {
            Show_ResultMsg(FUNC_FW_REPORT, result.f, rec, 0);
        } else {
            ZV_CopyText(ips[count], sizeof ips[count], rec.ip);
            codes[count++] = rec.result;
        }
    }
    if (count > 0) Show_UnreachableIPMsg(unreachable.f, ips.get(), codes.get(), count);
    // Without a device given by IP the result is 0, even when some devices could not be reached.
    return opened_by_ip(opt) ? GstateList[0].result : 0;
}

// ---- Version report -----------------------------------------------------------------

void get_ver_string_at(const char* date, const char* time, char* buf, int size) {
    static const char months[][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Parses __DATE__ ("Mmm dd yyyy") and __TIME__. The month comes from the first three letters
    // (00 if none match), the year from its last two digits, and a day with a leading blank gets a
    // '0'.
    int month = 0;
    for (int i = 0; i < 12; ++i)
        if (strncmp(date, months[i], 3) == 0) month = i + 1;
    char day0 = date[4] == ' ' ? '0' : date[4];
    snprintf(buf, size_t(size), "ver%s_build_%c%c%02d%c%c%c%c", kToolVersion, date[9], date[10], month, day0,
             date[5], time[0], time[1]);
}

void get_ver_string(char* buf, int size) { get_ver_string_at(__DATE__, __TIME__, buf, size); }

int Util_ShowLibVersion(CMD_OPTION) {
    static const char stars[] = "*********************************************************";
    static const char blank[] = "*                                                       *";
    char version[65];
    get_ver_string(version, sizeof version);
    printf("%s\n%s\n%s\n", stars, blank, blank);
    printf("*     [HQC Tool Version]                                *\n");
    printf("*     hqc_tool: %-30s          *\n", version);
    printf("%s\n%s\n", blank, blank);
    printf("*     [HQC Library Version]                             *\n");
    for (DLL_INFO* p = DLLGetInfoPool(); p; p = p->next) {
        // A plugin without the version entry point ends the report with kErrDll, after part of the
        // box has been printed.
        auto fn = reinterpret_cast<get_lib_version_fn>(DLLGetSymbolFromPool(p->handle, DEV_EP_GET_LIB_VERSION));
        if (fn == nullptr) return kErrDll;
        char text[129] = {};
        // Passes 128, so text[128] stays as the zero terminator from the initialiser.
        fn(text, sizeof text - 1);
        char* piece = text;
        // Each CRLF-ended line gets its own row; the last piece goes on the row with the plugin's
        // name.
        while (char* crlf = strstr(piece, "\r\n")) {
            *crlf = '\0';
            printf("*     %-50s*\n", piece);
            piece = crlf + 2;
        }
        printf("*   %20s: %-30s*\n", p->name, piece);
        printf("*%55s*\n", "");
    }
    printf("%s\n%s\n%s\n", blank, blank, stars);
    return 0;
}

// ---- Plug-in installation -------------------------------------------------------------

int Util_InstallPlugin(CMD_OPTION opt) {
    int result = kErrInstall;
    char dir[512];
    // The current directory is where the archive is unpacked, through tar's -C.
    if (ZV_GetCurrentPath(dir, sizeof dir) < 0) {
        result = kErrFile;
    } else if (strlen(opt.input_file) + strlen(dir) + sizeof "tar zxvf \"\" -C \"\"" - 1 > 2047) {
        // The archive and the directory together stay within 2047 characters.
        result = kErrFile;
    } else {
        // tar is started directly, never through a shell: the paths are
        // arguments, whatever characters they hold.
        char* argv[] = {const_cast<char*>("tar"), const_cast<char*>("zxvf"), opt.input_file,
                        const_cast<char*>("-C"), dir, nullptr};
        // Flushing before fork keeps buffered output from being written a second time by the
        // child.
        fflush(stdout);
        fflush(stderr);
        pid_t pid = fork();
        if (pid < 0) {
            perror("system error");
        } else if (pid == 0) {
            // execvp searches PATH for tar. If it fails, the child leaves with _exit(127), which
            // skips stdio flushing and exit handlers, and the parent then prints fail(127).
            execvp(argv[0], argv);
            _exit(127);
        } else {
            int status = 0;
            pid_t w;
            // waitpid is retried when a signal interrupts it.
            while ((w = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
            }
            if (w < 0) {
                perror("system error");
            } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                printf("Install plugin success.\n");
                result = 0;
            } else {
                // A child ended by a signal is reported as 0.
                printf("Install plugin fail(%d).\n", WIFEXITED(status) ? WEXITSTATUS(status) : 0);
            }
        }
    }
    // The hint is printed for every failure, including the directory and length errors.
    if (result != 0) printf("Check if your system has tar program and the plugin path is correct.\n");
    fflush(stdout);
    return result;
}
