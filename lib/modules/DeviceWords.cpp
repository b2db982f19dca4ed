#include "modules/DeviceWords.h"

#include <cstdio>

namespace zv {

namespace {

// The first four characters of a decimal text as one BCD word.
u16 FourDigitsBcd(const char* text) {
    u16 word = 0;
    for (int i = 0; i < 4 && text[i] != '\0'; ++i)
        word = u16(word + u16(u16(text[i] - '0') << (12 - 4 * i)));
    return word;
}

}  // namespace

void FirmwareDateToBcd(u16 w0, u16 w1, u16* out) {
    if (w1 > 0x1FFF) {
        out[0] = w0;
        out[1] = w1;
        return;
    }
    const unsigned year = w0 & 0xFF;
    const unsigned month = w0 >> 8;
    const unsigned day = w1 & 0xFF;
    // Room for the widest texts: "20255" and "255255".
    char text[8];
    std::snprintf(text, sizeof text, "20%02u", year);
    out[1] = FourDigitsBcd(text);
    std::snprintf(text, sizeof text, "%02u%02u", month, day);
    out[0] = FourDigitsBcd(text);
}

}  // namespace zv
