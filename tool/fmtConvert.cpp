// Value formatters: addresses, MAC addresses, firmware versions and the
// texts that devices report.
#include <arpa/inet.h>

#include <cstring>

#include "tool.h"

// Copies at most src_size characters of src and at most size - 1, and always terminates; a null
// src gives "" and size 0 writes nothing. Size 4 with "hello" gives "hel".
void ZV_CopyText(char* dst, size_t size, const char* src, size_t src_size) {
    if (size == 0) return;
    size_t n = src ? strnlen(src, src_size) : 0;
    if (n > size - 1) n = size - 1;
    if (n) memcpy(dst, src, n);
    dst[n] = '\0';
}

bool isEmpty(const char* text) { return text == nullptr || text[0] == '\0'; }

// Returns inet_pton's result; *out is written only on 1, in network byte order.
int FMT_IPtoNum(const char* text, uint32_t* out) {
    in_addr addr;
    int r = inet_pton(AF_INET, text, &addr);
    if (r == 1) *out = addr.s_addr;
    return r;
}

int FMT_MACtoStr(const uint8_t mac[6], char* buf, int size) {
    return snprintf(buf, size_t(size), "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3],
                    mac[4], mac[5]);
}

// Bytes 3, 2 and 1 print in hex and the low byte is dropped: 0x010A0300 gives "1.a.3" and
// 0x01020000 gives "1.2".
int FMT_ConvertFWVer(uint32_t version, char* buf, int size) {
    if (buf == nullptr) return -1;
    unsigned major = (version >> 24) & 0xff, minor = (version >> 16) & 0xff, patch = (version >> 8) & 0xff;
    if (patch != 0)
        snprintf(buf, size_t(size), "%x.%x.%x", major, minor, patch);
    else
        snprintf(buf, size_t(size), "%x.%x", major, minor);
    return 0;
}

// Replacing ';' and control characters keeps device text from splitting a ';' separated row.
void FMT_DeviceText(char* dst, size_t size, const char* src, size_t src_size) {
    ZV_CopyText(dst, size, src, src_size);
    for (char* p = dst; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == ';' || c < 0x20 || c == 0x7f) *p = '_';
    }
}

const char* FMT_BaseName(const char* path) {
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    return base;
}
