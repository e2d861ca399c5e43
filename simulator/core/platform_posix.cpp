// The host's operating system on Linux and other POSIX systems.
#include "platform.h"
#include "tessary_sim/utf8_path.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

namespace Tessary::Host::Platform {

namespace {

namespace fs = std::filesystem;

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

void* openLibrary(const fs::path& path, std::string& error) {
    dlerror();
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        error = reason == nullptr ? "unknown error" : reason;
    }
    return library;
}

void* findSymbol(void* library, const char* name) {
    return dlsym(library, name);
}

void closeLibrary(void* library) {
    dlclose(library);
}

bool isLoaded(const fs::path& path) {
    void* still = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (still == nullptr) {
        return false;
    }
    dlclose(still);
    return true;
}

// A new temporary file of a unique name beside the target, with the
// permission bits of the file it replaces, renamed over it.
Status replaceFile(const fs::path& target, const std::string& text) {
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        return fail(fmt::format("not replacing {}: it is not a regular file", utf8(target)));
    }
    const fs::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::error_code made;
    fs::create_directories(folder, made);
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

} // namespace Tessary::Host::Platform
