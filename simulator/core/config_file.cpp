// The host's configuration file.
#include "tessary_sim/config_file.h"
#include "tessary_sim/utf8_path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

#include <fmt/format.h>

#include "tessary_sim/command_line.h"
#include "tessary_sim/console.h"
#include "tessary_sim/text_format.h"
#include "platform.h"

namespace Tessary::Host {

namespace {

namespace fs = std::filesystem;

// Letters, digits, '_', '.' and '-': a name the file holds unquoted.
bool isPlainName(const std::string& name) {
    if (name.empty()) {
        return false;
    }
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
        if (!plain) {
            return false;
        }
    }
    return true;
}

// One line of the file: any name reads back, quoted when it is not plain.
std::string configLine(const std::string& name, const std::string& value) {
    return fmt::format("{} {}\n", isPlainName(name) ? name : quote(name), quote(value));
}

Error systemError(const std::string& what) {
    return fail(fmt::format("{}: {}", what, std::strerror(errno)));
}

// The lines of an existing file; none when there is no file. A file that
// exists and cannot be read is an error.
Result<std::vector<std::string>> readLines(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error && error != std::errc::no_such_file_or_directory) {
        return fail(fmt::format("cannot read {}: {}", utf8(path), error.message()));
    }
    std::vector<std::string> lines;
    if (!fs::exists(status)) {
        return lines;
    }
    if (fs::is_directory(status)) {
        return fail(fmt::format("cannot read {}: it is a folder", utf8(path)));
    }
    if (!fs::is_regular_file(status)) {
        // A pipe or a device could block or never end.
        return fail(fmt::format("cannot read {}: it is not a regular file", utf8(path)));
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return systemError("cannot read " + utf8(path));
    }
    std::string line;
    while (std::getline(file, line)) {
        lines.push_back(std::move(line));
    }
    if (file.bad()) {
        return systemError("cannot read " + utf8(path));
    }
    return lines;
}

// The file a configuration path names: a symbolic link is followed, so that
// its target is what gets replaced.
fs::path resolve(const fs::path& path) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error))) {
        return path;
    }
    const fs::path target = fs::weakly_canonical(path, error);
    return error ? path : target;
}

} // namespace

std::vector<std::string> applyConfigLines(const std::vector<std::string>& lines,
                                          const std::string& name, Console& console) {
    std::vector<std::string> errors;
    int number = 0;
    for (const std::string& line : lines) {
        ++number;
        const std::string where = fmt::format("{}:{}: ", name, number);
        const Result<Words> words = splitCommandLine(line);
        if (!words) {
            errors.push_back(where + words.error());
            continue;
        }
        if (words->empty()) {
            continue;
        }
        if (words->size() != 2) {
            errors.push_back(where + "expected NAME \"VALUE\"");
            continue;
        }
        const std::string& variable = (*words)[0];
        if (CVarState* registered = console.find(variable)) {
            console.setText(*registered, (*words)[1]);
        } else {
            console.setPending(variable, (*words)[1], fmt::format("{}:{}", name, number));
        }
    }
    return errors;
}

Result<std::vector<std::string>> loadConfig(const fs::path& path, Console& console) {
    Result<std::vector<std::string>> lines = readLines(path);
    if (!lines) {
        return fail(lines.error());
    }
    return applyConfigLines(*lines, utf8(path), console);
}

std::string configText(const std::vector<std::string>& lines, const Console& console) {
    std::map<std::string, std::string> values(console.pending().begin(), console.pending().end());
    for (const auto& [name, variable] : console.variables()) {
        if (variable->saveToConfig) {
            values[name] = variable->text;
        }
    }
    // The file belongs to its user: every line the host does not own stays as
    // it stands, in its place; the values the host holds are written in place.
    std::string text;
    std::set<std::string> written;
    for (const std::string& line : lines) {
        const Result<Words> words = splitCommandLine(line);
        if (words && words->size() == 2) {
            if (const auto held = values.find((*words)[0]); held != values.end()) {
                text += configLine(held->first, held->second);
                written.insert(held->first);
                continue;
            }
        }
        text += line;
        text += '\n';
    }
    if (lines.empty()) {
        text = "# Written by the host: one console line a variable.\n";
    }
    for (const auto& [name, value] : values) {
        if (written.count(name) == 0) {
            text += configLine(name, value);
        }
    }
    return text;
}

Status replaceFileText(const fs::path& path, const std::string& text) {
    return Platform::replaceFile(resolve(path), text);
}

Status writeConfig(const fs::path& path, const Console& console) {
    const fs::path target = resolve(path);
    std::error_code error;
    const fs::file_status status = fs::status(target, error);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        return fail(fmt::format("not replacing {}: it is not a regular file", utf8(target)));
    }
    Result<std::vector<std::string>> lines = readLines(target);
    if (!lines) {
        return fail(fmt::format("not writing {}: {}", utf8(path), lines.error()));
    }
    return Platform::replaceFile(target, configText(*lines, console));
}

} // namespace Tessary::Host
