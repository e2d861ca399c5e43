// The host's configuration file.
#include "tessary_sim/config_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>

#include <fmt/format.h>

#include "tessary_sim/command_line.h"
#include "tessary_sim/console.h"
#include "tessary_sim/text_format.h"

namespace Tessary::Host {

namespace {

// Letters, digits, '_', '.' and '-': a name the file can hold unquoted.
bool isVariableName(const std::string& name) {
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

} // namespace

Result<std::vector<std::string>> loadConfig(const std::filesystem::path& path, Console& console) {
    std::vector<std::string> errors;
    std::ifstream file(path);
    if (!file) {
        return errors;
    }
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        const std::string where = fmt::format("{}:{}: ", path.string(), number);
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
        const std::string& name = (*words)[0];
        if (!isVariableName(name)) {
            errors.push_back(fmt::format("{}{} is not a variable name", where, quote(name)));
            continue;
        }
        if (CVarState* variable = console.find(name)) {
            console.setText(*variable, (*words)[1]);
        } else {
            console.setPending(name, (*words)[1]);
        }
    }
    return errors;
}

namespace {

Error systemError(const std::string& what) {
    return fail(fmt::format("{}: {}", what, std::strerror(errno)));
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

Status writeConfig(const std::filesystem::path& path, const Console& console) {
    std::map<std::string, std::string> values(console.pending().begin(), console.pending().end());
    for (const auto& [name, variable] : console.variables()) {
        if (variable->saveToConfig) {
            values[name] = variable->text;
        }
    }
    std::string text = "# Written by the host: one console line a variable.\n";
    for (const auto& [name, value] : values) {
        text += fmt::format("{} {}\n", name, quote(value));
    }

    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    const std::string temporary =
        path.string() + ".tmp." + std::to_string(static_cast<long>(::getpid()));
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return systemError("cannot write " + temporary);
    }
    if (!writeAll(fd, text) || ::fsync(fd) != 0) {
        Error error = systemError("cannot write " + temporary);
        ::close(fd);
        ::unlink(temporary.c_str());
        return error;
    }
    if (::close(fd) != 0) {
        Error error = systemError("cannot write " + temporary);
        ::unlink(temporary.c_str());
        return error;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        Error error = systemError("cannot replace " + path.string());
        ::unlink(temporary.c_str());
        return error;
    }
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

} // namespace Tessary::Host
