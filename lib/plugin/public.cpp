#include "plugin/public.h"

#include <cstring>

#include "zvio_settings.h"

namespace zv {

namespace {
// The allowed characters, 129 entries; the unused ones are 0.
constexpr char kPasswordTable[129] = ZVIO_PASSWORD_TABLE;
}  // namespace

bool IsPasswordChar(unsigned char c) {
    return c != 0 && std::memchr(kPasswordTable, c, sizeof kPasswordTable) != nullptr;
}

}  // namespace zv
