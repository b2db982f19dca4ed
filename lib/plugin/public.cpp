#include "plugin/public.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "zvio_settings.h"

int ZV_GetCurrentPath(char* buffer, int size) {
    if (!buffer || size < 2) return -1;
    char link[32];
    std::snprintf(link, sizeof link, "/proc/%d/exe", int(getpid()));
    ssize_t n = readlink(link, buffer, size_t(size) - 1);
    if (n <= 0 || n >= size - 1) return -1;  // unreadable, or possibly cut short
    buffer[n] = 0;
    char* slash = std::strrchr(buffer, '/');
    if (!slash) return -1;
    slash[1] = 0;
    return int(n);
}

namespace zv {

namespace {
// The allowed characters, 129 entries; the unused ones are 0.
constexpr char kPasswordTable[129] = ZVIO_PASSWORD_TABLE;
}  // namespace

bool IsPasswordChar(unsigned char c) {
    return c != 0 && std::memchr(kPasswordTable, c, sizeof kPasswordTable) != nullptr;
}

}  // namespace zv
