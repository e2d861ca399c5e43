// The host's files on POSIX systems: a file replaced whole, a file written
// as it goes, a file mapped for reading, a library's copy in memory.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "posix_io.h"
#include "tessary_sim/platform.h"
#include "tessary_sim/utf8_path.h"

namespace Tessary::Host::Platform {

namespace {

namespace fs = std::filesystem;

} // namespace

// A new temporary file of a unique name beside the target, with the
// permission bits of the file it replaces, renamed over it.
namespace {

// Temporary files a killed write left beside `target` (".NAME.XXXXXX", as
// mkostemp names them), untouched for a minute: no write that is still
// going on owns them.
void removeStaleTemporaries(const fs::path& folder, const std::string& name) {
    const std::string prefix = "." + name + ".";
    std::error_code error;
    const auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string candidate = utf8(entry->path().filename());
        if (candidate.size() != prefix.size() + 6 ||
            candidate.compare(0, prefix.size(), prefix) != 0 ||
            !std::all_of(candidate.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                         candidate.end(), [](unsigned char c) { return std::isalnum(c) != 0; })) {
            continue;
        }
        std::error_code unknown;
        const fs::file_status status = entry->symlink_status(unknown);
        if (!fs::is_regular_file(status) ||
            now - fs::last_write_time(entry->path(), unknown) < std::chrono::minutes(1)) {
            continue;
        }
        fs::remove(entry->path(), unknown);
    }
}

} // namespace

Result<bool> createNewFile(const fs::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EEXIST) {
            return false;
        }
        return systemError("cannot make " + utf8(path));
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            Error error = systemError("cannot write " + utf8(path));
            ::close(fd);
            return error;
        }
        done += static_cast<std::size_t>(wrote);
    }
    ::close(fd);
    return true;
}

Status replaceFile(const fs::path& target, std::string_view text) {
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        return fail(fmt::format("not replacing {}: it is not a regular file", utf8(target)));
    }
    const fs::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::error_code made;
    if (!fs::create_directories(folder, made) && made) {
        return fail(fmt::format("cannot make the folder {}: {}", utf8(folder), made.message()));
    }
    removeStaleTemporaries(folder, utf8(target.filename()));
    std::string hidden = ".";
    hidden += utf8(target.filename());
    hidden += ".XXXXXX";
    std::string temporary = (folder / hidden).string();
    // mkostemp creates the file itself (O_EXCL): nothing planted at the name is
    // ever opened or written through.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return systemError("cannot write a temporary file in " + utf8(folder));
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
    // The file stays its owner's: a writer who may (root) gives it back to
    // them; one who may not is its owner already or could not write the
    // folder. The bits are set again after: changing the owner may clear some.
    if (exists && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) &&
        ::fchown(fd, existing.st_uid, existing.st_gid) == 0 && ::fchmod(fd, mode) != 0) {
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
        Error error = systemError("cannot replace " + utf8(target));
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

Result<OutputFile> OutputFile::create(const fs::path& path) {
    std::error_code notAFolder;
    if (fs::is_directory(path, notAFolder)) {
        return fail(fmt::format("cannot write {}: it is a folder", utf8(path)));
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return systemError("cannot write " + utf8(path));
    }
    return OutputFile(fd, utf8(path));
}

void OutputFile::closeHandle(std::intptr_t handle) noexcept {
    ::close(static_cast<int>(handle));
}

bool OutputFile::writeRaw(std::intptr_t handle, std::string_view bytes) noexcept {
    return writeAll(static_cast<int>(handle), bytes);
}

Status OutputFile::writeOut(std::string_view bytes) {
    if (!writeAll(static_cast<int>(handle_), bytes)) {
        return systemError("cannot write " + name_);
    }
    return {};
}

Result<MappedFile> MappedFile::open(const fs::path& path) {
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return fail(fmt::format("cannot read {}: {}", utf8(path), std::strerror(errno)));
    }
    struct stat status {};
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(file);
        return fail(fmt::format("cannot read {}: not a regular file", utf8(path)));
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    if (size == 0) {
        ::close(file);
        return MappedFile(nullptr, 0);
    }
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file, 0);
    ::close(file);
    if (mapped == MAP_FAILED) {
        return fail(fmt::format("cannot read {}: {}", utf8(path), std::strerror(errno)));
    }
    return MappedFile(static_cast<const char*>(mapped), size);
}

#if defined(__linux__)
namespace {

// A memory file that may be mapped for running code: asked for outright
// where the system tells executable memory files from others (Linux 6.3 and
// later, where a policy may refuse them), as before elsewhere.
int executableMemoryFile(const char* name) {
    constexpr unsigned kExecutable = 0x10U; // MFD_EXEC
    const int file = ::memfd_create(name, MFD_CLOEXEC | kExecutable);
    if (file >= 0 || errno != EINVAL) {
        return file;
    }
    return ::memfd_create(name, MFD_CLOEXEC);
}

} // namespace

Result<MemoryCopy> MemoryCopy::make(std::string_view bytes, const fs::path& name) {
    int copy = executableMemoryFile(name.c_str());
    if (copy < 0) {
        return fail(std::strerror(errno));
    }
    // A copy is loaded by its descriptor's name, which another copy had if a
    // plugin closed that one's descriptor behind the host's back: the loader
    // would hand back the library it knows by that name. A number no loaded
    // library is named by is taken instead.
    const auto nameOf = [](int handle) {
        return fmt::format("/proc/{}/fd/{}", ::getpid(), handle);
    };
    while (isLoaded(nameOf(copy))) {
        const int renumbered = ::fcntl(copy, F_DUPFD_CLOEXEC, copy + 1);
        const int why = errno;
        ::close(copy);
        if (renumbered < 0) {
            return fail(std::strerror(why));
        }
        copy = renumbered;
    }
    MemoryCopy made(copy, nameOf(copy));
    struct stat status {};
    if (::fstat(copy, &status) == 0) {
        made.identity_ = status.st_ino;
    }
    while (!bytes.empty()) {
        const ssize_t written = ::write(copy, bytes.data(), bytes.size());
        if (written <= 0) {
            if (written < 0 && errno == EINTR) {
                continue;
            }
            return fail(written < 0 ? std::strerror(errno) : "the copy came out short");
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    // The name goes through /proc: without it mounted there is nothing the
    // loader could open.
    if (::access(made.path_.c_str(), R_OK) != 0) {
        return fail(fmt::format("{}: {}", utf8(made.path_), std::strerror(errno)));
    }
    return made;
}
#else
Result<MemoryCopy> MemoryCopy::make(std::string_view /*bytes*/, const fs::path& /*name*/) {
    return fail("no memory files on this system");
}
#endif

MemoryCopy::~MemoryCopy() {
    // Closed only while the number still names this copy: a plugin that
    // closed it may have left the number to a file of its own.
    struct stat status {};
    if (handle_ >= 0 && ::fstat(handle_, &status) == 0 && status.st_ino == identity_) {
        ::close(handle_);
    }
}

void MappedFile::release() noexcept {
    if (data_ != nullptr) {
        ::munmap(const_cast<char*>(data_), size_);
    }
    data_ = nullptr;
    size_ = 0;
}

bool holdLockToTheEnd(const fs::path& file) noexcept {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    return true; // the descriptor stays open, and the lock held, to the process's end
}

bool ownFolder(const fs::path& folder) noexcept {
    struct stat status {};
    return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::geteuid();
}

std::optional<bool> lockHeld(const fs::path& file) noexcept {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return std::nullopt;
    }
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd); // and with it the lock, if it was taken here
    return held;
}

} // namespace Tessary::Host::Platform
