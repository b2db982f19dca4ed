// The plug-in side of hqc_tool's interface: helpers of the entry points and
// the record that an operation hands to its worker thread.
#pragma once
#include "core/zv_types.h"
#include "zvio_plugin.h"

// Worker record: the first 84 bytes of the operation record as the tool
// passed them, then what the entry point adds. Zeroed before use.
#pragma pack(push, 1)
struct _WORKER_RECORD {
    u32 ip;              //   0: device address, network byte order
    u32 pwd_flag;        //   4: non-zero when pwd holds the device password
    char pwd[20];        //   8: device password (password change: the old one)
    u64 opt_flags;       //  28: DEV_OPT_*
    char user[20];       //  36
    char key[20];        //  56
    u8 reserved[8];      //  76
    int seconds;         //  84: time the caller still allows
    char path[256];      //  88: file path, at most 255 characters
    union {
        char new_pwd[20];  // 344: password change: the new password
        int export_result; // 344: result of the export worker
    };
    int result;          // 364: result of every other worker
};
#pragma pack(pop)
static_assert(sizeof(_WORKER_RECORD) == 368, "worker record is 368 bytes");

// Plug-in result of a library error code or of an already converted result.
int ConvertErr(int code);
// Searches the device and checks the model list's rule for option.
int VerifyOptFlag(u32 address, u64 option, int seconds);
int VerifyOptFlagOnly(dev_info_stru info, u64 option);
// Writes the model name of id (or ":Unknown ID(0x..)\n") into text (64
// bytes), adds the characters written to length and returns their number.
int CheckModuleType(u16 id, char* text, int& length);
int hex_bcd(u8 v);
int bcd_hex(u8 v);

// Workers on a _WORKER_RECORD: restart and configuration transfer (over
// Modbus/TCP in libzvio, over the RTU-controller protocol in the RTU build).
void* ThreadRestartDevice(void* record);
void* ThreadImportCFG(void* record);
void* ThreadExportCFG(void* record);
#if ZVIO_RTU_BUILD
// The 7085 device's password change and firmware upgrade.
void* ThreadChgPasswordCFG(void* record);
void* ThreadFwrUpgradeCFG(void* record);
// 0 when a new 7085 password is acceptable: -1 length not 4 to 16, -2 a
// forbidden character, -3 no digit, -4 nothing but letters and digits.
int new_pwd_check(const char* password);
#endif
