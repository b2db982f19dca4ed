// Small helpers of the plug-in.
#pragma once
#include <cstdio>
#include <string>

namespace zv {

// True when c may appear in a new device password (the password table of
// the build settings).
bool IsPasswordChar(unsigned char c);

// A new file in path's directory, made exclusively (O_EXCL) and opened as
// "wb+" would; tmp receives its name. Null when none can be made. A file
// written there and renamed over path replaces path at once.
FILE* open_temporary(const std::string& path, std::string& tmp);

}  // namespace zv
