// Exact comparisons for tests: floats and colours bit for bit, and whether a
// library is still mapped into the process.
#pragma once

#if defined(_WIN32)
#include <windows.h>

#include <filesystem>
#else
#include <dlfcn.h>
#endif

#include <cstring>

#include "host/types.h"

namespace skyvane::test {

inline bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

inline bool sameBits(const LinearColor& a, const LinearColor& b) {
    return sameBits(a.R, b.R) && sameBits(a.G, b.G) && sameBits(a.B, b.B) && sameBits(a.A, b.A);
}

// RTLD_NOLOAD opens a library only if it is loaded already; on Windows the
// module is looked up without counting a reference.
inline bool isMapped(const char* path) {
#if defined(_WIN32)
    HMODULE module = nullptr;
    const std::filesystem::path absolute = std::filesystem::absolute(path);
    return ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, absolute.c_str(),
                                &module) != 0;
#else
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        dlclose(handle);
        return true;
    }
    return false;
#endif
}

} // namespace skyvane::test
