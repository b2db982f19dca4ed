// Command line, run flow, and the device table with its list files.
#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tool.h"

// Device table shared by the list readers, the run functions and the result messages; Gdev_cnt
// counts its valid rows, and TRDTool_Init resets both.
CFG_STATE GstateList[kMaxDevices];
int Gdev_cnt = 0;

// ---- Command line ------------------------------------------------------------

namespace {

// What an option does, in the order of the option table.
enum OptId : int {
    // Starting at 1000 keeps these codes apart from any character getopt returns, such as '?', so
    // the parser's c < O_FW test catches errors.
    O_FW = 1000, O_CFG, O_CX, O_CI, O_FU, O_PW, O_RE, O_VER, O_ML, O_INSTALL,
    O_R, O_UP, O_EX, O_IM, O_CH, O_SP, O_DE, O_NPW, O_ND, O_I, O_IL, O_D, O_F,
    O_O, O_U, O_P, O_DK, O_L, O_PS, O_T, O_N, O_NR, O_PRINT, O_HELP,
};

// Used with getopt_long_only and an empty short-option string, so each option is written with one
// dash, as in -fw; the zero entry ends the table.
const option long_options[] = {
    {"fw", no_argument, nullptr, O_FW},
    {"cfg", no_argument, nullptr, O_CFG},
    {"cx", no_argument, nullptr, O_CX},
    {"ci", no_argument, nullptr, O_CI},
    {"fu", no_argument, nullptr, O_FU},
    {"pw", no_argument, nullptr, O_PW},
    {"re", no_argument, nullptr, O_RE},
    {"ver", no_argument, nullptr, O_VER},
    {"ml", no_argument, nullptr, O_ML},
    {"install", required_argument, nullptr, O_INSTALL},
    {"r", no_argument, nullptr, O_R},
    {"up", no_argument, nullptr, O_UP},
    {"ex", no_argument, nullptr, O_EX},
    {"im", no_argument, nullptr, O_IM},
    {"ch", no_argument, nullptr, O_CH},
    {"sp", no_argument, nullptr, O_SP},
    {"de", no_argument, nullptr, O_DE},
    {"npw", required_argument, nullptr, O_NPW},
    {"nd", required_argument, nullptr, O_ND},
    {"i", required_argument, nullptr, O_I},
    {"il", required_argument, nullptr, O_IL},
    {"d", required_argument, nullptr, O_D},
    {"f", required_argument, nullptr, O_F},
    {"o", required_argument, nullptr, O_O},
    {"u", required_argument, nullptr, O_U},
    {"p", required_argument, nullptr, O_P},
    {"dk", required_argument, nullptr, O_DK},
    {"l", required_argument, nullptr, O_L},
    {"ps", required_argument, nullptr, O_PS},
    {"t", required_argument, nullptr, O_T},
    {"n", no_argument, nullptr, O_N},
    {"nr", no_argument, nullptr, O_NR},
    {"print", no_argument, nullptr, O_PRINT},
    {"help", no_argument, nullptr, O_HELP},
    {nullptr, 0, nullptr, 0},
};

// Copies an option's argument into its field: invalid when longer than the
// field, or cut to the field when cut is set.
bool take_text(char* field, size_t size, const char* arg, bool cut) {
    // With a 16-byte field, a 20-character argument is rejected, or with cut set keeps its first
    // 15 characters; -p and -npw use cut.
    if (!cut && strlen(arg) > size - 1) return false;
    ZV_CopyText(field, size, arg);
    return true;
}

template <size_t N>
bool take(char (&field)[N], const char* arg, bool cut = false) {
    return take_text(field, N, arg, cut);
}

// Only one function option is allowed per command; a second one fails and makes the command
// invalid.
bool set_function(CMD_OPTION* opt, FUNC f) {
    if (opt->function != FUNC_NONE) return false;
    opt->function = f;
    return true;
}

}  // namespace

// Reboot after a command stays on unless -nr clears it; the timeout is later replaced by a
// per-function default unless -t was given.
void TRDTool_InitOption(CMD_OPTION* opt) {
    memset(opt, 0, sizeof *opt);
    opt->timeout = kMinTimeout;
    opt->flags = OPT_REBOOT;
}

int TRDTool_ParseOpt(int argc, char** argv, CMD_OPTION* opt) {
    TRDTool_InitOption(opt);
    size_t actual = 0, expected = 0;
    for (int i = 1; i < argc; ++i) actual += strlen(argv[i]);

    // Setting optind to 0 makes glibc's getopt restart its scan, so parsing can run again in the
    // same process.
    optind = 0;
    for (;;) {
        int index = -1;
        int c = getopt_long_only(argc, argv, "", long_options, &index);
        if (c == -1) break;
        // Help ends parsing at once, before any later option is checked.
        if (c == O_HELP) {
            TRDTool_ShowHelp();
            return kParseHelp;
        }
        if (c < O_FW || index < 0) return kErrInvalidParam;  // unknown option or missing argument
        // One dash and the full name, then the argument as the next word.
        expected += 1 + strlen(long_options[index].name);
        const char* arg = optarg;
        if (long_options[index].has_arg == required_argument) expected += strlen(arg);
        bool ok = true;
        switch (c) {
        case O_FW: ok = set_function(opt, FUNC_FW); break;
        case O_CFG: ok = set_function(opt, FUNC_CFG); break;
        case O_PW: ok = set_function(opt, FUNC_PW); break;
        case O_RE: ok = set_function(opt, FUNC_RE); break;
        case O_VER: ok = set_function(opt, FUNC_VERSION); break;
        // -install is both the function and its file, which is stored in input_file.
        case O_INSTALL: ok = set_function(opt, FUNC_INSTALL) && take(opt->input_file, arg); break;
        // These options are recognised but always rejected.
        case O_CX: case O_CI: case O_FU: case O_ML: ok = false; break;
        // Sub-action flags only accumulate here; TRDTool_ChkOpt picks the one that fits the
        // function.
        case O_R: opt->flags |= OPT_SUB_R; break;
        case O_UP: opt->flags |= OPT_SUB_UP; break;
        case O_EX: opt->flags |= OPT_SUB_EX; break;
        case O_IM: opt->flags |= OPT_SUB_IM; break;
        case O_CH: opt->flags |= OPT_SUB_CH; break;
        case O_SP: opt->flags |= OPT_SUB_SP; break;
        case O_DE: opt->flags |= OPT_SUB_DE; break;
        case O_NPW: ok = take(opt->new_password, arg, true); break;
        case O_ND:
            // -nd and -f share input_file, so whichever comes second fails.
            ok = !(opt->flags & OPT_FILE_F) && take(opt->input_file, arg);
            opt->flags |= OPT_FILE_ND;
            break;
        case O_F:
            ok = !(opt->flags & OPT_FILE_ND) && take(opt->input_file, arg);
            opt->flags |= OPT_FILE_F;
            break;
        case O_I: ok = take(opt->dev_ip, arg); break;
        // Both fill list_file and the later one wins; TRDTool_SetOpt reads it as an IP list for
        // the firmware report and as a device list otherwise.
        case O_IL: case O_D: ok = take(opt->list_file, arg); break;
        case O_O: ok = take(opt->output_file, arg); break;
        case O_U: ok = take(opt->user, arg); break;
        case O_P: ok = take(opt->password, arg, true); break;
        case O_DK: ok = take(opt->key, arg); break;
        case O_L: ok = take(opt->log_file, arg); break;
        case O_PS: ok = take(opt->ports, arg); break;
        // Accepts a decimal value from kMinTimeout to kMaxTimeout; OPT_TIMEOUT tells
        // TRDTool_ChkTimeout to keep it instead of the default.
        case O_T: {
            errno = 0;
            char* end = nullptr;
            long v = strtol(arg, &end, 10);
            ok = errno != EINVAL && errno != ERANGE && v >= kMinTimeout && v <= kMaxTimeout;
            opt->timeout = int(v);
            opt->flags |= OPT_TIMEOUT;
            break;
        }
        case O_N: opt->flags |= OPT_KEEP_NET; break;
        case O_NR: opt->flags &= ~uint32_t(OPT_REBOOT); break;
        case O_PRINT: opt->flags |= OPT_PRINT; break;
        default: ok = false; break;
        }
        if (!ok) return kErrInvalidParam;
    }
    // A difference means some argv text wasn't taken by a recognised option.
    return expected == actual ? 0 : kErrInvalidParam;
}

void TRDTool_ShowHelp() {
    printf("HQC_Tool %s - device management tool for remote I/O modules\n\n", kToolVersion);
    static const char* const lines[] = {
        "Usage: ./hqc_tool [function] [options]",
        "Function:",
        "  -fw:\tExecute \"Firmware related\" action.",
        "  -cfg:\tExecute \"Configuration related\" action.",
        "  -pw:\tExecute \"Password related\" action.",
        "  -re:\tExecute \"Restart related\" action.",
        "  -ver:\tShow hqc library and model list version.",
        "  -install:\tInstall plugin.",
        "  -help: Display version of HQC_Tool and help information.",
        "Options:",
        "  -r:\tReport firmware version.",
        "  -up:\tUpgrade firmware.",
        "  -ex:\tExport the configuration file.",
        "  -im:\tImport the configuration file.",
        "  -ch:\tChange password.",
        "  -de:\tRestart device.",
        "  -sp:\tRestart port.",
        "  -i:\tDevice IP address.",
        "  -il:\tIP address list containing 1 IP address per line.",
        "  -d:\tDevice list.",
        "  -f:\tFile to be imported or upgraded.",
        "  -nd:\tThe Device list with new password settings.",
        "  -u:\tDevice's user account for login.",
        "  -p:\tDevice's password for login.",
        "  -npw:\tThe new password for the specific user.",
        "  -dk:\tSecret key for import/export configuration.",
        "  -ps:\tSpecific serial ports to be restarted.",
        "  -o:\tOutput file name.",
        "  -l:\tExport result log file.",
        "  -n:\tKeep network settings for configuration import.",
        "  -nr:\tDon't reboot device after finishing executing command.",
        "  -print: Print process message for upgrade firmware command.",
        "  -t:\tTimeout(sec).",
        "",
        "** NOTICE **",
        "If devices can't be found, you can try again with root privilege.",
    };
    for (const char* l : lines) printf("%s\n", l);
}

namespace {

// Which fields must stay empty, per function and per source of devices.
enum Need : uint32_t {
    // Bits 0-6 name text fields that must be empty, bits 8-10 flags that must be off, and bits
    // 16-18 things that must be given; rules_hold reads each group that way.
    N_INPUT = 1u << 0,     // input file
    N_OUTPUT = 1u << 1,
    N_NEWPW = 1u << 2,
    N_KEY = 1u << 3,
    N_PORTS = 1u << 4,
    N_USER = 1u << 5,
    N_PASSWORD = 1u << 6,
    F_KEEPNET = 1u << 8,   // -n
    F_PRINT = 1u << 9,     // -print
    F_NOREBOOT = 1u << 10, // -nr
    R_FILE_F = 1u << 16,   // -f with a file
    R_FILE_ND = 1u << 17,  // -nd with a file
    R_PORTS = 1u << 18,    // ports given
};

struct FuncRule {
    FUNC function;
    uint32_t empty;     // always empty
    uint32_t with_ip;   // with -i: further empties and requirements
    uint32_t with_list; // with a list
};

// For each function, empty always applies, and with_ip or with_list applies by device source. For
// an upgrade, -i needs -f, while a device list forbids -u, -p and -f because its rows carry them.
const FuncRule kRules[] = {
    {FUNC_FW_REPORT, N_INPUT | N_NEWPW | N_KEY | N_PORTS | F_KEEPNET | F_PRINT | F_NOREBOOT, 0, 0},
    {FUNC_FW_UPGRADE, N_OUTPUT | N_NEWPW | N_KEY | N_PORTS | F_KEEPNET | F_NOREBOOT, R_FILE_F,
     N_USER | N_PASSWORD | N_INPUT},
    {FUNC_CFG_EXPORT, N_INPUT | N_NEWPW | N_PORTS | F_KEEPNET | F_PRINT | F_NOREBOOT, 0,
     N_USER | N_PASSWORD | N_KEY},
    {FUNC_CFG_IMPORT, N_OUTPUT | N_NEWPW | N_PORTS | F_PRINT, R_FILE_F,
     N_INPUT | N_USER | N_PASSWORD | N_KEY},
    {FUNC_PW_CHANGE, N_OUTPUT | N_KEY | N_PORTS | F_KEEPNET | F_PRINT, N_INPUT,
     R_FILE_ND | N_USER | N_PASSWORD | N_NEWPW},
    {FUNC_RE_DEVICE, N_INPUT | N_OUTPUT | N_NEWPW | N_KEY | N_PORTS | F_KEEPNET | F_PRINT | F_NOREBOOT, 0,
     N_USER | N_PASSWORD},
    {FUNC_RE_PORT, N_INPUT | N_OUTPUT | N_NEWPW | N_KEY | F_KEEPNET | F_PRINT | F_NOREBOOT, R_PORTS,
     N_USER | N_PASSWORD | N_PORTS},
};

// True when o meets every bit in rules, stopping at the first broken one; clear bits impose
// nothing.
bool rules_hold(const CMD_OPTION* o, uint32_t rules) {
    struct Field {
        uint32_t bit;
        const char* text;
    };
    const Field fields[] = {
        {N_INPUT, o->input_file}, {N_OUTPUT, o->output_file}, {N_NEWPW, o->new_password},
        {N_KEY, o->key},          {N_PORTS, o->ports},        {N_USER, o->user},
        {N_PASSWORD, o->password},
    };
    for (const Field& f : fields)
        if ((rules & f.bit) && !isEmpty(f.text)) return false;
    if ((rules & F_KEEPNET) && (o->flags & OPT_KEEP_NET)) return false;
    if ((rules & F_PRINT) && (o->flags & OPT_PRINT)) return false;
    // -nr shows up as a cleared OPT_REBOOT.
    if ((rules & F_NOREBOOT) && !(o->flags & OPT_REBOOT)) return false;
    // -nd and -f share input_file, so the flag tells which one filled it; an import given -nd
    // fails here.
    if ((rules & R_FILE_F) && !((o->flags & OPT_FILE_F) && !isEmpty(o->input_file))) return false;
    if ((rules & R_FILE_ND) && !((o->flags & OPT_FILE_ND) && !isEmpty(o->input_file))) return false;
    if ((rules & R_PORTS) && isEmpty(o->ports)) return false;
    return true;
}

}  // namespace

// Turns a function option plus its sub-action flag into one concrete function, then checks the
// device source, the kRules entry and the timeout. Version, model-list and install skip all
// checks. Sub-actions are tried in a fixed order, so -fw -r -up is a report.
int TRDTool_ChkOpt(CMD_OPTION* opt) {
    FUNC f = opt->function;
    if (f == FUNC_VERSION || f == FUNC_MODEL_LIST || f == FUNC_INSTALL) return 0;
    uint32_t fl = opt->flags;
    switch (f) {
    case FUNC_FW:
        f = (fl & OPT_SUB_R) ? FUNC_FW_REPORT : (fl & OPT_SUB_UP) ? FUNC_FW_UPGRADE : FUNC_NONE;
        break;
    case FUNC_CFG:
        f = (fl & OPT_SUB_EX) ? FUNC_CFG_EXPORT : (fl & OPT_SUB_IM) ? FUNC_CFG_IMPORT : FUNC_NONE;
        break;
    case FUNC_PW:
        f = (fl & OPT_SUB_CH) ? FUNC_PW_CHANGE : FUNC_NONE;
        break;
    case FUNC_RE:
        f = (fl & OPT_SUB_DE) ? FUNC_RE_DEVICE : (fl & OPT_SUB_SP) ? FUNC_RE_PORT : FUNC_NONE;
        break;
    default:
        return kErrInvalidParam;
    }
    if (f == FUNC_NONE) return kErrInvalidParam;
    opt->function = f;

    bool has_ip = !isEmpty(opt->dev_ip), has_list = !isEmpty(opt->list_file);
    // Exactly one of -i and a list must be given.
    if (has_ip == has_list) return kErrInvalidParam;
    for (const FuncRule& r : kRules) {
        if (r.function != f) continue;
        if (!rules_hold(opt, r.empty | (has_ip ? r.with_ip : r.with_list))) return kErrInvalidParam;
    }
    // An export without -o gets "./" as its output.
    if (f == FUNC_CFG_EXPORT && isEmpty(opt->output_file)) ZV_CopyText(opt->output_file, sizeof opt->output_file, "./");
    // The timeout comes last because its limits and defaults depend on the resolved function.
    return TRDTool_ChkTimeout(opt);
}

int TRDTool_ChkTimeout(CMD_OPTION* opt) {
    // Only a firmware upgrade may exceed kMaxTimeoutOther, whether or not -t was given.
    if (opt->timeout > kMaxTimeoutOther && opt->function != FUNC_FW_UPGRADE) return kErrInvalidParam;
    if (opt->flags & OPT_TIMEOUT) return 0;
    switch (opt->function) {
    case FUNC_FW_REPORT: opt->timeout = 10; break;
    case FUNC_FW_UPGRADE: opt->timeout = 240; break;
    case FUNC_CFG_EXPORT: opt->timeout = 60; break;
    case FUNC_CFG_IMPORT: opt->timeout = 100; break;
    case FUNC_PW_CHANGE: opt->timeout = 60; break;
    case FUNC_RE_DEVICE: opt->timeout = 30; break;
    case FUNC_RE_PORT: opt->timeout = 10; break;
    default: return kErrInvalidParam;
    }
    return 0;
}

// ---- Device list and IP list ---------------------------------------------------------

char* parse_str(char** cursor, char** next, char sep, char* dst, size_t size) {
    if (cursor == nullptr || next == nullptr || *cursor == nullptr || *next == nullptr) return nullptr;
    if (*next < *cursor) return nullptr;
    size_t len = size_t(*next - *cursor);
    if (len > size - 1) return nullptr;
    memcpy(dst, *cursor, len);
    dst[len] = '\0';
    *cursor = *next + 1;
    *next = strchr(*cursor, sep);
    return dst;
}

// Skips only leading spaces and tabs; trailing ones stay in the field.
void strip_space(char** cursor) {
    while (**cursor == ' ' || **cursor == '\t') ++*cursor;
}

namespace {

constexpr size_t kLinePiece = 1024;  // lines are read in pieces of 1023 characters

void show_list_error_head(const char* path) { printf("Fail to parse device list: %s\r\n", path); }
void show_too_many() { printf("Too many devices.\r\n"); }

// Lets FilePtr close the file on every return path.
struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

}  // namespace

// Reads a device-list file whose first line starts with "Model", then one record per non-blank
// line with 11 fields in the order below, each ended by ';'. A bad row is marked and reading goes
// on, so one report lists every bad row. *count is set even on failure; a title error, bad row or
// surplus row prints the report and returns kErrFile.
int TRDTool_SetState(CFG_STATE* table, const char* path, int* count) {
    FilePtr f(fopen(path, "r"));
    if (!f) return kErrFile;
    char line[kLinePiece];
    // An empty file counts as a title error, and then no row is read.
    bool title_error = fgets(line, sizeof line, f.get()) == nullptr || strncmp(line, "Model", 5) != 0;
    bool too_many = false;
    int n = 0;
    std::unique_ptr<bool[]> bad(new bool[kMaxDevices]());
    bool any_bad = false;
    while (!title_error && fgets(line, sizeof line, f.get())) {
        // Blank lines don't count as devices.
        if (line[0] == '\n' || line[0] == '\r') continue;
        CFG_STATE& r = table[n];
        char* cursor = line;
        char* next = strchr(cursor, ';');
        struct Field {
            char* dst;
            size_t size;
        };
        const Field fields[] = {
            {r.model, sizeof r.model},       {r.server_name, sizeof r.server_name},
            {r.ip, sizeof r.ip},             {r.mac, sizeof r.mac},
            {r.fw_ver, sizeof r.fw_ver},     {r.user, sizeof r.user},
            {r.password, sizeof r.password}, {r.cfg_file, sizeof r.cfg_file},
            {r.key, sizeof r.key},           {r.fw_file, sizeof r.fw_file},
            {r.ports, sizeof r.ports},
        };
        for (const Field& fld : fields) {
            strip_space(&cursor);
            if (parse_str(&cursor, &next, ';', fld.dst, fld.size) == nullptr) {
                // Fields after the failing one keep whatever they held.
                bad[n] = true;
                any_bad = true;
                break;
            }
        }
        // Reading record kMaxListRecords + 1 flags too many and stops; that record is already in
        // table and counted in *count.
        if (++n >= kMaxListRecords + 1) {
            too_many = true;
            break;
        }
    }
    *count = n;
    if (!title_error && !too_many && !any_bad) return 0;
    show_list_error_head(path);
    if (title_error) printf("Error Title.\r\n");
    for (int i = 0; i < n; ++i)
        if (bad[i]) printf("Error at device %d.\r\n", i + 1);
    if (too_many) show_too_many();
    return kErrFile;
}

// Reads one address per non-blank line, keeping the text before any ';' and the line end, and
// gives each record the -u and -p values when set. More than kMaxDevices lines fail with *count at
// kMaxDevices.
int TRDTool_ReadIPList(CFG_STATE* table, const char* path, int* count, const CMD_OPTION* opt) {
    FilePtr f(fopen(path, "r"));
    if (!f) return kErrFile;
    char line[kLinePiece];
    int n = 0;
    while (fgets(line, sizeof line, f.get())) {
        if (line[0] == '\n') continue;
        // The check comes before writing, so table needs only kMaxDevices rows.
        if (n >= kMaxDevices) {
            *count = n;
            show_list_error_head(path);
            show_too_many();
            return kErrFile;
        }
        line[strcspn(line, ";")] = '\0';
        line[strcspn(line, "\r\n")] = '\0';
        CFG_STATE& r = table[n++];
        ZV_CopyText(r.ip, sizeof r.ip, line);
        if (!isEmpty(opt->user)) ZV_CopyText(r.user, sizeof r.user, opt->user);
        if (!isEmpty(opt->password)) ZV_CopyText(r.password, sizeof r.password, opt->password);
    }
    *count = n;
    return 0;
}

// Pairs table rows with list2 rows by equal MAC and IP. The caller zeroes paired, which holds
// Gdev_cnt slots for table rows followed by count2 slots for list2 rows. A matched table row takes
// its first partner's password as its new password. Returns true only when every row on both sides
// is paired: table A, B with list B gives 0, 1, 1 and false.
bool Chk_Devlist_Passlist(CFG_STATE* list2, int count2, char* paired) {
    auto same = [](const CFG_STATE& a, const CFG_STATE& b) {
        return strcmp(a.mac, b.mac) == 0 && strcmp(a.ip, b.ip) == 0;
    };
    for (int i = 0; i < Gdev_cnt; ++i) {
        for (int j = 0; j < count2; ++j) {
            if (!same(GstateList[i], list2[j])) continue;
            paired[i] = 1;
            ZV_CopyText(GstateList[i].new_password, sizeof GstateList[i].new_password, list2[j].password);
            break;
        }
    }
    for (int j = 0; j < count2; ++j) {
        for (int i = 0; i < Gdev_cnt; ++i) {
            if (!same(GstateList[i], list2[j])) continue;
            paired[Gdev_cnt + j] = 1;
            break;
        }
    }
    for (int k = 0; k < Gdev_cnt + count2; ++k)
        if (!paired[k]) return false;
    return true;
}

namespace {

// The password change with a list: pairs the table with the new-password list.
int pair_new_passwords(const CMD_OPTION* opt) {
    // nothrow makes a failed allocation return kErrNoMemory instead of throwing.
    std::unique_ptr<CFG_STATE[]> list2(new (std::nothrow) CFG_STATE[kMaxDevices]());
    if (!list2) return kErrNoMemory;
    int count2 = 0;
    int r = TRDTool_SetState(list2.get(), opt->input_file, &count2);
    if (r != 0) return r;
    // Value-initialised to zeros, which Chk_Devlist_Passlist needs.
    std::unique_ptr<char[]> paired(new (std::nothrow) char[size_t(Gdev_cnt + count2) + 1]());
    if (!paired) return kErrNoMemory;
    // When all rows are paired, the run goes on with the new passwords in place.
    if (Chk_Devlist_Passlist(list2.get(), count2, paired.get())) return 0;

    // Otherwise each table row is listed as matched or not, then each unmatched list row, to the
    // -l log or stdout; DEV_RC_NOT_FOUND then stops TRDTool_Main before any run function starts.
    FILE* out = stdout;
    if (!isEmpty(opt->log_file)) {
        out = ZV_OpenOutput(opt->log_file);
        if (out == nullptr) return kErrFile;
    }
    Show_TitleMsg(FUNC_PW_CHANGE, out);
    for (int i = 0; i < Gdev_cnt; ++i)
        Show_ResultMsg(FUNC_PW_CHANGE, out, GstateList[i], paired[i] ? kPairMatched : kPairUnmatched);
    for (int j = 0; j < count2; ++j)
        if (!paired[Gdev_cnt + j]) Show_ResultMsg(FUNC_PW_CHANGE, out, list2[j], kPairListUnmatched);
    if (out != stdout) fclose(out);
    return DEV_RC_NOT_FOUND;
}

}  // namespace

// Must run after TRDTool_ChkOpt, because it fills GstateList from the source that check allowed. A
// firmware report with a list reads an IP list, other functions with a list read a device list,
// and -i makes one record from the command-line values.
int TRDTool_SetOpt(CMD_OPTION* opt) {
    FUNC f = opt->function;
    if (f == FUNC_VERSION || f == FUNC_MODEL_LIST || f == FUNC_INSTALL) return 0;
    if (f == FUNC_FW_REPORT && !isEmpty(opt->list_file))
        return TRDTool_ReadIPList(GstateList, opt->list_file, &Gdev_cnt, opt);
    if (isEmpty(opt->list_file)) {
        if (isEmpty(opt->dev_ip)) return kErrInvalidParam;
        CFG_STATE& r = GstateList[0];
        ZV_CopyText(r.ip, sizeof r.ip, opt->dev_ip);
        Gdev_cnt = 1;
        ZV_CopyText(r.user, sizeof r.user, opt->user);
        ZV_CopyText(r.password, sizeof r.password, opt->password);
        ZV_CopyText(r.key, sizeof r.key, opt->key);
        ZV_CopyText(r.new_password, sizeof r.new_password, opt->new_password);
        ZV_CopyText(r.ports, sizeof r.ports, opt->ports);
        // -f is the configuration file for an import and the firmware file for an upgrade; the
        // rules require it for both with -i.
        if (opt->flags & OPT_FILE_F) {
            if (f == FUNC_CFG_IMPORT) ZV_CopyText(r.cfg_file, sizeof r.cfg_file, opt->input_file);
            if (f == FUNC_FW_UPGRADE) ZV_CopyText(r.fw_file, sizeof r.fw_file, opt->input_file);
        }
        return 0;
    }
    int r = TRDTool_SetState(GstateList, opt->list_file, &Gdev_cnt);
    if (r != 0) return r;
    // With a list, new passwords come from the -nd file, matched by MAC and IP.
    if (f == FUNC_PW_CHANGE) return pair_new_passwords(opt);
    return 0;
}

// ---- Run flow ----------------------------------------------------------------------

int TRDTool_CloseMsg(int code) {
    switch (code) {
    case kErrNoMemory:
        printf("Memory not enough.\n");
        break;
    case kErrThread:
    case kErrMutex:
        printf("ErrCode: %d, please try again\n", code);
        break;
    case kErrInvalidParam:
        code = DEV_RC_NOT_ALLOWED;
        printf("Invalid parameters (ErrCode: %d).\n", code);
        printf("Use \"hqc_tool -help\" to get more information.\r\n");
        break;
    case kErrFile:
        code = DEV_RC_FILE;
        printf("Cannot open the file or file format error (ErrCode: %d).\n", code);
        break;
    case kErrDll:
        printf("Dynamic library error.\n");
        break;
    default:
        break;
    }
    return code;
}

// Each step runs only while the code is 0: parse, init, check, fill the device table, then the
// chosen function. Help and install return before TRDTool_Init and never reach TRDTool_Exit. Every
// other path, a parse error included, prints its message and ends with TRDTool_Exit.
int TRDTool_Main(int argc, char** argv) {
    CMD_OPTION opt;
    int code = TRDTool_ParseOpt(argc, argv, &opt);
    if (code == kParseHelp) return 0;
    if (code == 0 && opt.function == FUNC_INSTALL) return Util_InstallPlugin(opt);
    if (code == 0) code = TRDTool_Init();
    if (code == 0) code = TRDTool_ChkOpt(&opt);
    if (code == 0) code = TRDTool_SetOpt(&opt);
    if (code == 0) {
        // Only resolved functions reach here, since TRDTool_ChkOpt replaced the generic ones.
        switch (opt.function) {
        case FUNC_FW_REPORT: code = Util_DevSearch(opt); break;
        case FUNC_FW_UPGRADE: code = Util_FwUpgrade(opt); break;
        case FUNC_CFG_EXPORT: code = Util_CfgExport(opt); break;
        case FUNC_CFG_IMPORT: code = Util_CfgImport(opt); break;
        case FUNC_PW_CHANGE: code = Util_SetPassword(opt); break;
        case FUNC_RE_DEVICE: code = Util_RestartDev(opt); break;
        case FUNC_RE_PORT: code = Util_RestartPort(opt); break;
        case FUNC_VERSION: code = Util_ShowLibVersion(opt); break;
        default: code = kErrInvalidParam; break;
        }
    }
    code = TRDTool_CloseMsg(code);
    fflush(stdout);
    TRDTool_Exit();
    return code;
}
