// Exact comparisons for tests: floats and colours bit for bit, and whether a
// library is still mapped into the process.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#endif

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/types.h"

namespace skyvane::test {

inline bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

inline bool sameBits(const LinearColor& a, const LinearColor& b) {
    return sameBits(a.R, b.R) && sameBits(a.G, b.G) && sameBits(a.B, b.B) && sameBits(a.A, b.A);
}

// Whether a library of that file's name is mapped into the process, from
// wherever: the host maps a private copy of each plugin library, not the
// file itself (on Linux a copy in memory, named "memfd:NAME"). On Windows the
// module is looked up by its name without counting a reference.
inline bool isMapped(const char* path) {
    const std::filesystem::path name = std::filesystem::path(path).filename();
#if defined(_WIN32)
    HMODULE module = nullptr;
    return ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, name.c_str(),
                                &module) != 0;
#else
    // A copy in a folder, or in memory ("/memfd:NAME").
    std::ifstream maps("/proc/self/maps");
    const auto endsWith = [](const std::string& line, const std::string& ending) {
        return line.size() >= ending.size() &&
               line.compare(line.size() - ending.size(), ending.size(), ending) == 0;
    };
    for (std::string line; std::getline(maps, line);) {
        const std::size_t deleted = line.rfind(" (deleted)");
        if (deleted != std::string::npos && deleted + 10 == line.size()) {
            line.resize(deleted);
        }
        if (endsWith(line, "/" + name.string()) || endsWith(line, "/memfd:" + name.string())) {
            return true;
        }
    }
    return false;
#endif
}

} // namespace skyvane::test
