// The shape of every exported function: call one method of zvio and turn
// a thrown int into the return value. A getter writes its out-parameter
// only when the method returned. No exception crosses the export: any
// other one (memory, threads or mutexes that cannot be had, a failure of
// the runtime) becomes 4012.
#pragma once

#include "core/zv_errors.h"

template <class F>
int zv_call(F&& f) noexcept {
    try {
        f();
        return 0;
    } catch (int code) {
        return code;
    } catch (...) {
        return zv::kErrMutex;
    }
}

template <class T, class F>
int zv_get(T* out, F&& f) noexcept {
    try {
        T v = f();
        *out = v;
        return 0;
    } catch (int code) {
        return code;
    } catch (...) {
        return zv::kErrMutex;
    }
}
