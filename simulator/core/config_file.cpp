// The host's configuration file.
#include "tessary_sim/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
        return fail(fmt::format("cannot read {}: {}", path.string(), error.message()));
    }
    std::vector<std::string> lines;
    if (!fs::exists(status)) {
        return lines;
    }
    if (fs::is_directory(status)) {
        return fail(fmt::format("cannot read {}: it is a folder", path.string()));
    }
    if (!fs::is_regular_file(status)) {
        // A pipe or a device could block or never end.
        return fail(fmt::format("cannot read {}: it is not a regular file", path.string()));
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return systemError("cannot read " + path.string());
    }
    std::string line;
    while (std::getline(file, line)) {
        lines.push_back(std::move(line));
    }
    if (file.bad()) {
        return systemError("cannot read " + path.string());
    }
    return lines;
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

// Replaces `target` with `text` atomically: a new temporary file of a unique
// name beside it, written, flushed to disk and renamed over it, with the
// permission bits of the file it replaces. A crash leaves the old file or the
// new one whole; on any failure the temporary file is removed.
Status replaceFile(const fs::path& target, const std::string& text) {
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        return fail(fmt::format("not replacing {}: it is not a regular file", target.string()));
    }
    const fs::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::error_code made;
    fs::create_directories(folder, made);
    std::string hidden = ".";
    hidden += target.filename().string();
    hidden += ".XXXXXX";
    std::string temporary = (folder / hidden).string();
    // mkostemp creates the file itself (O_EXCL): nothing planted at the name is
    // ever opened or written through.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return systemError("cannot write a temporary file in " + folder.string());
    }
    const auto failed = [&](const std::string& what) {
        Error error = systemError(what);
        ::close(fd);
        ::unlink(temporary.c_str());
        return error;
    };
    const mode_t mode = exists ? (existing.st_mode & 07777) : 0644;
    if (::fchmod(fd, mode) != 0) {
        return failed("cannot set the permissions of " + temporary);
    }
    if (!writeAll(fd, text) || ::fsync(fd) != 0) {
        return failed("cannot write " + temporary);
    }
    if (::close(fd) != 0) {
        Error error = systemError("cannot write " + temporary);
        ::unlink(temporary.c_str());
        return error;
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        Error error = systemError("cannot replace " + target.string());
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
    return applyConfigLines(*lines, path.string(), console);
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
    return replaceFile(resolve(path), text);
}

Status writeConfig(const fs::path& path, const Console& console) {
    const fs::path target = resolve(path);
    std::error_code error;
    const fs::file_status status = fs::status(target, error);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        return fail(fmt::format("not replacing {}: it is not a regular file", target.string()));
    }
    Result<std::vector<std::string>> lines = readLines(target);
    if (!lines) {
        return fail(fmt::format("not writing {}: {}", path.string(), lines.error()));
    }
    return replaceFile(target, configText(*lines, console));
}

} // namespace Tessary::Host
