// The files the host writes whole.
#include "tessary_sim/files.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>

#include <fmt/format.h>

#include "tessary_sim/line_reader.h"
#include "tessary_sim/platform.h"
#include "tessary_sim/utf8_path.h"

namespace Tessary::Host {

namespace fs = std::filesystem;

fs::path followLink(const fs::path& path) {
    // Link by link, so that a link whose target does not exist yet names
    // that target: writing creates it, and the link stays.
    fs::path file = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(file, error))) {
            return file;
        }
        const fs::path target = fs::read_symlink(file, error);
        if (error) {
            return file;
        }
        file = target.is_absolute() ? target : file.parent_path() / target;
    }
    return path; // a loop: the system says so when the file is opened
}

} // namespace Tessary::Host

namespace Tessary::Host::Platform {

Status checkLibraryFile(std::string_view file) {
    const std::uint64_t extent = libraryExtent(file);
    if (extent > file.size()) {
        return fail(fmt::format("truncated: its headers need {} bytes, the file has {}", extent,
                                file.size()));
    }
    return {};
}

} // namespace Tessary::Host::Platform

namespace Tessary::Host {

bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code error;
    if (fs::equivalent(a, b, error)) {
        return true;
    }
    if (fs::exists(a, error) && fs::exists(b, error)) {
        return false;
    }
    const fs::path first = fs::weakly_canonical(fs::absolute(followLink(a), error), error);
    const fs::path second = fs::weakly_canonical(fs::absolute(followLink(b), error), error);
    return first == second;
}

Status writeFileAtomically(const fs::path& path, std::string_view bytes) {
    return Platform::replaceFile(followLink(path), bytes);
}

Status writeOwnFile(const fs::path& path, std::string_view bytes) {
    // The new file is renamed over the name: a link there goes, its target
    // stays as it was.
    return Platform::replaceFile(path, bytes);
}

namespace {

// Opens a user's file to read; why it cannot be, if it cannot: missing, a
// folder, or anything but a regular file (a device or a pipe could block or
// never end).
std::optional<std::string> openUserFile(const fs::path& path, std::ifstream& file) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) {
        return error && error != std::errc::no_such_file_or_directory ? error.message()
                                                                      : "no such file";
    }
    if (fs::is_directory(status)) {
        return "it is a folder";
    }
    if (!fs::is_regular_file(status)) {
        return "it is not a regular file";
    }
    file.open(path, std::ios::binary);
    if (!file) {
        return std::strerror(errno);
    }
    return std::nullopt;
}

} // namespace

Result<std::vector<std::string>> readTextLines(const fs::path& path, std::string_view what,
                                               LongLines longLines) {
    const auto refused = [&](std::string_view why) {
        return fail(
            fmt::format("cannot read {}{}{}: {}", what, what.empty() ? "" : " ", utf8(path), why));
    };
    std::ifstream file;
    if (const std::optional<std::string> why = openUserFile(path, file)) {
        return refused(*why);
    }
    LineReader reader(file);
    std::vector<std::string> lines;
    std::string line;
    for (;;) {
        errno = 0;
        switch (reader.next(line)) {
        case LineReader::Read::Line:
            lines.push_back(std::move(line));
            continue;
        case LineReader::Read::End:
            return lines;
        case LineReader::Read::TooLong:
            if (longLines == LongLines::Skipped) {
                reader.skipRest();
                continue;
            }
            return refused(fmt::format("its line {} is longer than {} bytes", reader.number(),
                                       LineReader::kLongestLine));
        case LineReader::Read::Failed:
            return refused(errno != 0 ? std::strerror(errno) : "read error");
        }
    }
}

Result<std::string> readFileWhole(const fs::path& path, std::uintmax_t largest) {
    const auto refused = [&](std::string_view why) {
        return fail(fmt::format("cannot read {}: {}", utf8(path), why));
    };
    std::ifstream file;
    if (const std::optional<std::string> why = openUserFile(path, file)) {
        return refused(*why);
    }
    // The size at the open, and no byte past the limit: a file that grows
    // meanwhile is read only so far.
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    if (error) {
        return refused(error.message());
    }
    if (size > largest) {
        return refused(fmt::format("it is {} bytes, more than the {} it may be", size, largest));
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    if (file.bad()) {
        return refused(std::strerror(errno));
    }
    return bytes;
}

namespace {

void removeTreeAt(const fs::path& path, int depth) noexcept {
    constexpr int kDeepest = 64;
    constexpr std::size_t kMostEntries = 100000;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error || !fs::exists(status)) {
        return;
    }
    if (fs::is_directory(status) && depth < kDeepest) {
        std::vector<fs::path> entries;
        try {
            for (fs::directory_iterator entry(path, error), end;
                 !error && entry != end && entries.size() < kMostEntries; entry.increment(error)) {
                entries.push_back(entry->path());
            }
        } catch (...) {
            // Out of memory for the names: what was listed goes.
        }
        for (const fs::path& entry : entries) {
            removeTreeAt(entry, depth + 1);
        }
    }
    fs::permissions(path, fs::perms::owner_write,
                    fs::perm_options::add | fs::perm_options::nofollow, error);
    fs::remove(path, error);
}

} // namespace

void removeTree(const fs::path& path) noexcept {
    removeTreeAt(path, 0);
}

} // namespace Tessary::Host
