// Exact comparisons for tests: floats and colours bit for bit, and whether a
// library is still mapped into the process.
#pragma once

#include <dlfcn.h>

#include <cstring>

#include "host/types.h"

namespace skyvane::test {

inline bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

inline bool sameBits(const LinearColor& a, const LinearColor& b) {
    return sameBits(a.R, b.R) && sameBits(a.G, b.G) && sameBits(a.B, b.B) && sameBits(a.A, b.A);
}

// RTLD_NOLOAD opens a library only if it is loaded already.
inline bool isMapped(const char* path) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        dlclose(handle);
        return true;
    }
    return false;
}

} // namespace skyvane::test
