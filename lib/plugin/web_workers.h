// Web management workers: password change and firmware upload through the
// device's own web pages, over plain HTTP on port 80 (web-client build only).
//
// The workers keep every answer in a file of one private directory that
// they make under TMPDIR (or /tmp) and remove again on every path.
#pragma once

namespace zv {

// What a web worker needs to know. Text fields are NUL-terminated; the
// address is the dotted IPv4 text of the device.
struct WebJob {
    const char* address = nullptr;
    const char* password = nullptr;      // device password (old password)
    int seconds = 0;                     // time-out of each transfer
    const char* fw_path = nullptr;       // firmware upgrade: the image
    const char* new_password = nullptr;  // password change: at most 16 characters
};

// Each returns the plug-in result code: 0, -2, -4, -5, -7, -140 or -141.
// An answer that goes past its cap (1 MiB of body, 64 KiB of header, or a
// header line longer than libcurl keeps) stops its transfer and ends the
// worker with -7 on every page, before anything looks at what was kept.
int WebChangePassword(const WebJob& job);
int WebUpgradeFirmware(const WebJob& job);

// Record that the thread functions below take: the job and its result.
struct WebWorkerRecord {
    WebJob job;
    int result = 0;
};

// Initialises libcurl once per process (thread-safe, idempotent). The
// web-client build calls it from dev_lib_init; the workers call it too.
void zv_web_global_init();

}  // namespace zv

// Thread functions: each runs its worker on a zv::WebWorkerRecord, sets the
// record's result and returns null.
void* ThreadChgPasswordCFG(void* record);
void* ThreadFwrUpgradeCFG(void* record);

// True when the page in the file asks for a password. token (at least 101
// bytes) gets the page's last token, or an empty text. A file that cannot be
// opened gives false; an empty file gives true.
bool VerifyPasswordUI(const char* path, char* token);

// MD5 of data into digest (16 bytes); returns 0.
int MD5Gen(const unsigned char* data, unsigned length, unsigned char* digest);

// Scrambles a new password: writes 32 lowercase hex characters and a NUL into
// out. key_hex holds 32 hex characters; at most 16 password characters count.
void WebXor(const char* key_hex, const char* password, int length, char* out);

// The 8 lowercase hex digits of |value|, least significant first, no NUL.
void hexa(int value, char* digits);
