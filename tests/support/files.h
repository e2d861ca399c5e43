// Files for tests: one temporary folder per process, removed at its end, and
// whole files read and written.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>
#if defined(_WIN32)
#include <process.h>

#include <random>
#endif

namespace skyvane::test {

// The process's own temporary folder, made on first use.
inline const std::filesystem::path& scratchFolder() {
    struct Folder {
        std::filesystem::path path;
        Folder() {
#if defined(_WIN32)
            // A new folder of a name no one else has: created, never reused.
            std::random_device random;
            for (;;) {
                path = std::filesystem::temp_directory_path() /
                       ("skyvane-" + std::to_string(::_getpid()) + "-" + std::to_string(random()));
                if (std::filesystem::create_directory(path)) {
                    return;
                }
            }
#else
            std::string pattern =
                (std::filesystem::temp_directory_path() / "skyvane-XXXXXX").string();
            if (::mkdtemp(pattern.data()) == nullptr) {
                throw std::filesystem::filesystem_error(
                    "cannot make a temporary folder",
                    std::error_code(errno, std::generic_category()));
            }
            path = pattern;
#endif
        }
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder folder;
    return folder.path;
}

// A file of that name in the process's temporary folder.
inline std::filesystem::path scratchFile(const std::string& name) {
    return scratchFolder() / name;
}

// A file's whole text; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
}

// A script of the process's own with that text; its path, as a shell word.
// The console lines of a script, its comments left out.
inline std::vector<std::string> scriptLines(const std::filesystem::path& script) {
    std::vector<std::string> lines;
    std::istringstream text(readFile(script));
    for (std::string line; std::getline(text, line);) {
        if (!line.empty() && line[0] != '#') {
            lines.push_back(line);
        }
    }
    return lines;
}

inline std::string scratchScript(const std::string& name, const std::string& text) {
    const std::filesystem::path file = scratchFile(name);
    writeFile(file, text);
    return file.string();
}

} // namespace skyvane::test
