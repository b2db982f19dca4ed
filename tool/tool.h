// hqc_tool: the operator's management program. Shared declarations of the
// tool's static library (command line, plug-in pool, device table, search
// threads, operations, result tables).
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "zvio_plugin.h"

// ---- Result codes the tool makes itself ----------------------------------
// Codes 0 .. -199 are the plug-ins' (zvio_plugin.h), printed as they come.
constexpr int kToolOk = 0;
constexpr int kPairListUnmatched = -13;  // new-password record without a device
constexpr int kPairUnmatched = -14;      // device record without a new password
constexpr int kPairMatched = -15;        // paired, but the lists do not match as a whole
constexpr int kErrNoMemory = -205;
constexpr int kErrInstall = -208;
constexpr int kErrThread = -209;
constexpr int kErrMutex = -210;
constexpr int kErrInvalidParam = -296;  // shown as DEV_RC_NOT_ALLOWED (-11)
constexpr int kErrFile = -297;          // shown as DEV_RC_FILE (-4)
constexpr int kErrDll = -298;
constexpr int kErrPluginInit = -299;

constexpr const char* kToolVersion = "1.6";

// ---- Command line -------------------------------------------------------
typedef int FUNC;
enum : int {
    FUNC_NONE = 0,
    FUNC_FW = 1,
    FUNC_FW_REPORT = 2,
    FUNC_FW_UPGRADE = 3,
    FUNC_CFG = 4,
    FUNC_CFG_EXPORT = 5,
    FUNC_CFG_IMPORT = 6,
    FUNC_PW = 7,
    FUNC_PW_CHANGE = 8,
    FUNC_RE = 9,
    FUNC_RE_DEVICE = 10,
    FUNC_RE_PORT = 11,
    FUNC_VERSION = 12,
    FUNC_MODEL_LIST = 13,
    FUNC_INSTALL = 14,
};

enum : uint32_t {
    OPT_KEEP_NET = 0x0001,
    OPT_REBOOT = 0x0010,
    OPT_SUB_R = 0x0020,
    OPT_SUB_UP = 0x0040,
    OPT_SUB_EX = 0x0080,
    OPT_SUB_IM = 0x0100,
    OPT_SUB_CH = 0x0200,
    OPT_SUB_DE = 0x0400,
    OPT_SUB_SP = 0x0800,
    OPT_PRINT = 0x1000,
    OPT_TIMEOUT = 0x2000,
    OPT_FILE_F = 0x4000,
    OPT_FILE_ND = 0x8000,
};

constexpr int kMinTimeout = 1;
constexpr int kMaxTimeout = 1200;         // the firmware upgrade
constexpr int kMaxTimeoutOther = 120;     // every other function

struct CMD_OPTION {
    FUNC function;
    char dev_ip[46];
    char list_file[257];
    char input_file[257];
    char output_file[257];
    char log_file[257];
    char user[33];
    char password[257];
    char new_password[257];
    char key[257];
    char ports[129];
    int timeout;
    uint32_t flags;
};

// ---- Device table --------------------------------------------------------
constexpr int kMaxDevices = 1024;
constexpr int kMaxListRecords = 1023;  // a device list holds fewer than the table
constexpr int kStateOpen = 0;
constexpr int kStateSettled = 2;

struct CFG_STATE {
    char model[64];
    char server_name[64];
    char ip[46];
    char mac[64];
    char fw_ver[64];
    char user[33];
    char password[257];
    char new_password[257];
    char key[257];
    char export_file[257];
    char cfg_file[257];
    char fw_file[257];
    char ports[129];
    void* plugin;     // the plug-in that found the device
    int state;        // kStateOpen / kStateSettled
    uint32_t tried;   // one bit per plug-in that has probed the device
    int result;
};

extern CFG_STATE GstateList[kMaxDevices];
extern int Gdev_cnt;

// ---- Small helpers (fmtConvert.cpp) ---------------------------------------
// Copies at most size - 1 characters of src (read at most src_size bytes)
// and terminates dst.
void ZV_CopyText(char* dst, size_t size, const char* src, size_t src_size = SIZE_MAX);
bool isEmpty(const char* text);

int FMT_IPtoNum(const char* text, uint32_t* out);
int FMT_MACtoStr(const uint8_t mac[6], char* buf, int size);
int FMT_ConvertFWVer(uint32_t version, char* buf, int size);
// A text a device reported, as it may stand in a row: bounded by its field,
// ';', CR, LF and other control characters replaced by '_'.
void FMT_DeviceText(char* dst, size_t size, const char* src, size_t src_size);
// The part of a path after its last '/' or '\'.
const char* FMT_BaseName(const char* path);

// ---- System services (system.cpp) -----------------------------------------
int ZV_GetCurrentPath(char* buf, int size);
uint64_t ZV_GetTickCount();
void ZV_SleepMs(unsigned ms);
void ZV_ShowError(const char* msg, int err);
int ZV_InitCriticalSection(pthread_mutex_t* mutex);
int ZV_EnterCriticalSection(pthread_mutex_t* mutex);
int ZV_LeaveCriticalSection(pthread_mutex_t* mutex);
int ZV_FreeCriticalSection(pthread_mutex_t* mutex);
int Thread_Create(pthread_t* id, void* (*start)(void*), void* arg);
int Thread_Detach(pthread_t id);
void* ZV_DLOpen(const char* path);
void* ZV_DLSym(void* handle, const char* name);
int ZV_DLClose(void* handle);
void ZV_DLShowError();
// Opens a result or log file for writing; a new file is created 0600.
FILE* ZV_OpenOutput(const char* path);

// ---- Plug-in pool (dll_handler.cpp) -----------------------------------------
constexpr int kMaxPlugins = 32;  // one bit each in the tried masks

struct DLL_INFO {
    void* handle;
    int index;
    char name[100];
    DLL_INFO* next;
};

int DllCreatePool(const char* directory);
void* DLLGetSymbolFromPool(void* handle, const char* name);
DLL_INFO* DLLGetInfoPool();
int DLLGetDLLInfoNum();
DLL_INFO* DLLGetInfoByHandle(void* handle);
// Bits of the plug-ins that can search (have dev_search).
uint32_t DLLGetSearchMask();
// Every plug-in that can search has its bit in mask (true for none).
bool DLLCheckAllSearched(uint32_t mask);
void DllFreePool();

int Util_Init();
int Util_Free();
int TRDTool_Init();
void TRDTool_Exit();

// ---- Result tables (message.cpp) ----------------------------------------------
int Show_TitleMsg(FUNC function, FILE* out);
int Show_ResultMsg(FUNC function, FILE* out, const CFG_STATE& record, int code);
int Show_UnreachableIPMsg(FILE* out, const char (*ips)[46], const int* codes, int count);

// ---- Command line and lists (hqc_tool.cpp) ------------------------------------
constexpr int kParseHelp = 1;  // -help was read: usage printed, run ends with 0

void TRDTool_InitOption(CMD_OPTION* opt);
// Parses argv into opt: 0, kParseHelp or kErrInvalidParam.
int TRDTool_ParseOpt(int argc, char** argv, CMD_OPTION* opt);
void TRDTool_ShowHelp();
int TRDTool_ChkOpt(CMD_OPTION* opt);
int TRDTool_ChkTimeout(CMD_OPTION* opt);
int TRDTool_SetOpt(CMD_OPTION* opt);
int TRDTool_SetState(CFG_STATE* table, const char* path, int* count);
int TRDTool_ReadIPList(CFG_STATE* table, const char* path, int* count, const CMD_OPTION* opt);
bool Chk_Devlist_Passlist(CFG_STATE* list2, int count2, char* paired);
char* parse_str(char** cursor, char** next, char sep, char* dst, size_t size);
void strip_space(char** cursor);
// Prints the closing message of a run's code and returns the code it stands for.
int TRDTool_CloseMsg(int code);
// The whole run of hqc_tool: returns the final code.
int TRDTool_Main(int argc, char** argv);

// ---- Search threads (threadHandler.cpp) ----------------------------------------
constexpr unsigned kThreadSpacingMs = 300;
constexpr unsigned kDevicePauseMs = 10;
constexpr unsigned kProgressRedrawMs = 200;
constexpr unsigned kProgressScaleS = 60;

extern std::atomic<int> search_remaining_cnt;
extern std::atomic<int> search_err_ret;
extern std::atomic<int> print_process_finished;
extern std::atomic<int> thread_finished;

int SearchInit();   // creates the device-table lock; 0 or kErrMutex
void SearchFree();  // waits for every search thread, then frees the lock
int SearchThreads(int index, int timeout, const char* user, const char* password);
int SearchProc(int index, int* timeout, const char* user, const char* password);
// Charges a search's elapsed time to the timeout: 0 with the remainder in
// *timeout, or DEV_RC_TIMEOUT when nothing is left.
int Search_ChargeTime(int* timeout, uint64_t elapsed_ms);
void* DeviceSearchThread(void* arg);
// Percent shown by the progress display after elapsed_ms of a scale_s scale.
int Progress_Percent(uint64_t elapsed_ms, unsigned scale_s);
int Progress_Start();                 // 0 or kErrThread
void Progress_Finish(bool success);   // returns once the display has ended

// ---- Operations and other functions (cmdHandler.cpp) ------------------------------
int Util_DevSearch(CMD_OPTION opt);
int Util_FwUpgrade(CMD_OPTION opt);
int Util_CfgExport(CMD_OPTION opt);
int Util_CfgImport(CMD_OPTION opt);
int Util_SetPassword(CMD_OPTION opt);
int Util_RestartDev(CMD_OPTION opt);
int Util_RestartPort(CMD_OPTION opt);
int Util_ShowLibVersion(CMD_OPTION opt);
int Util_InstallPlugin(CMD_OPTION opt);
void get_ver_string(char* buf, int size);
// The version text for the compiler's date and time texts.
void get_ver_string_at(const char* date, const char* time, char* buf, int size);
// Fills the zeroed operation record of one device.
void Util_FillOpRecord(FUNC function, const CMD_OPTION& opt, const CFG_STATE& record, dev_op_stru* op);
// The path of the exported configuration file of one device; false (and
// an empty out) when it does not fit in size.
bool Util_ExportPath(const char* prefix, const CFG_STATE& record, const char* date, char* out, size_t size);
