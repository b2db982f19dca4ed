// Small helpers of the plug-in.
#pragma once

namespace zv {

// True when c may appear in a new device password (the password table of
// the build settings).
bool IsPasswordChar(unsigned char c);

}  // namespace zv
