// Engineering range of an analog slot module and its conversions. A raw
// count is signed 16-bit; 0x8000 stands for no measurement (32768.0).
#pragma once
#include <cstdint>

#include "core/zv_errors.h"
#include "core/zv_types.h"

struct SlotRange {
    double low = 0;     // engineering value at the bottom
    double high = 0;    // engineering value at the top
    i32 rawMin = 0;     // lowest raw count
    i32 rawMax = 0;     // highest raw count
    double offset = 0;  // equal to low for the ranges that start at 4, else 0

    double ToValue(u16 raw) const {
        const int r = int16_t(raw);
        if (raw == 0x8000) return 32768.0;
        if (offset != 0) return offset + r * (high - low) / rawMax;
        if (r < 0) return r * low / rawMin;
        return r * high / rawMax;
    }

    // 4008 outside low .. high (NaN included); truncates toward zero.
    u16 ToRaw(double v) const {
        if (!(low <= v && v <= high)) throw zv::kErrBadValue;
        double raw;
        if (offset != 0)
            raw = (v - offset) / (high - low) * rawMax;
        else if (v < 0)
            raw = v / low * rawMin;
        else
            raw = v / high * rawMax;
        return u16(int16_t(raw));
    }

    void ToValues(const u16* raws, u8 count, double* out) const {
        for (u8 i = 0; i < count; ++i) out[i] = ToValue(raws[i]);
    }
    // All or nothing: 4008 at the first value out of range.
    void ToRaws(const double* values, u8 count, u16* raws) const {
        for (u8 i = 0; i < count; ++i) raws[i] = ToRaw(values[i]);
    }

    // 4008 unless rawMin <= raw (signed) <= rawMax.
    void CheckRaw(u16 raw) const {
        const int r = int16_t(raw);
        if (r < rawMin || r > rawMax) throw zv::kErrBadValue;
    }
};
