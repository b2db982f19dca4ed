/*
 * Checks characters against the build's password table and creates a randomly named file beside a
 * target path, exclusively, for reading and writing.
 */
#include "plugin/public.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "zvio_settings.h"

namespace zv {

namespace {
// The allowed characters, 129 entries; the unused ones are 0.
constexpr char kPasswordTable[129] = ZVIO_PASSWORD_TABLE;
}  // namespace

bool IsPasswordChar(unsigned char c) {
    // Zero is tested first: the table's unused entries are 0, so memchr alone would accept a NUL.
    return c != 0 && std::memchr(kPasswordTable, c, sizeof kPasswordTable) != nullptr;
}

FILE* open_temporary(const std::string& path, std::string& tmp) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char rnd[6];
        if (getrandom(rnd, sizeof rnd, 0) != ssize_t(sizeof rnd)) return nullptr;
        char name[24];
        // Six random bytes make twelve hex digits; with the prefix the name has 17 characters,
        // which fits the 24-byte buffer.
        std::snprintf(name, sizeof name, ".cfg-%02x%02x%02x%02x%02x%02x", rnd[0], rnd[1], rnd[2], rnd[3], rnd[4],
                      rnd[5]);
        tmp = dir + name;
        int fd = open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            FILE* f = fdopen(fd, "wb+");
            if (!f) {
                close(fd);
                // open already created the file, so it is removed rather than left behind empty.
                unlink(tmp.c_str());
            }
            return f;
        }
        // Only a name clash tries again; any other open error ends the search at once.
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}

}  // namespace zv
