// Small helpers of the plug-in.
#pragma once

// Directory of the running program (from "/proc/<pid>/exe"), ending in '/',
// into buffer. Returns the length of the link text, or a negative number
// when the link cannot be read or the directory does not fit in size bytes.
int ZV_GetCurrentPath(char* buffer, int size);

namespace zv {

// True when c may appear in a new device password (the password table of
// the build settings).
bool IsPasswordChar(unsigned char c);

}  // namespace zv
