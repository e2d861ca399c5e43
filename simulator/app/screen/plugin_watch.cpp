// Plugin libraries' files, watched with inotify.
#include "plugin_watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "tessary_sim/files.h"

namespace Tessary::Host {

namespace {

namespace fs = std::filesystem;

// A file is complete once it is closed after writing or renamed into place;
// a link made to a file, symbolic or hard, is complete as it is made.
constexpr std::uint32_t kEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE;

// Whether the entry just made is a link (symbolic, or a second name of a
// file) rather than a file still being written.
bool isLink(const fs::path& entry) {
    struct stat status {};
    return ::lstat(entry.c_str(), &status) == 0 &&
           (S_ISLNK(status.st_mode) || (S_ISREG(status.st_mode) && status.st_nlink > 1));
}

} // namespace

Result<std::unique_ptr<PluginWatch>>
PluginWatch::start(const std::vector<std::filesystem::path>& libraries) {
    std::unique_ptr<PluginWatch> watch(new PluginWatch());
    watch->fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch->fd_ < 0) {
        return fail(fmt::format("cannot watch the plugins' libraries: {}", std::strerror(errno)));
    }
    watch->libraries_ = libraries;
    if (Status watched = watch->watchAll(); !watched) {
        return fail(watched.error());
    }
    return watch;
}

Status PluginWatch::watchFile(std::size_t library, const fs::path& file) {
    // The folder, not the file: a rebuild replaces the file, and a watch
    // on the old one would see nothing of the new. A folder watched twice
    // gives the same descriptor.
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const int wd = ::inotify_add_watch(fd_, folder.c_str(), kEvents);
    if (wd < 0) {
        return fail(fmt::format("cannot watch {}: {}", folder.string(), std::strerror(errno)));
    }
    watched_.push_back(Watched{library, folder, file.filename(), wd});
    return {};
}

Status PluginWatch::watchAll() {
    watched_.clear();
    for (std::size_t i = 0; i < libraries_.size(); ++i) {
        // The name given, and the file it names through a symbolic link: a
        // rebuild replaces either.
        if (Status watched = watchFile(i, libraries_[i]); !watched) {
            return watched;
        }
        const fs::path target = followLink(libraries_[i]);
        if (target != libraries_[i]) {
            if (Status watched = watchFile(i, target); !watched) {
                return watched;
            }
        }
    }
    return {};
}

int PluginWatch::descriptor() const noexcept {
    return fd_;
}

PluginWatch::~PluginWatch() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::vector<std::filesystem::path> PluginWatch::changed() {
    std::vector<bool> seen(libraries_.size(), false);
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->len == 0) {
                continue;
            }
            for (const Watched& watched : watched_) {
                if (event->wd != watched.wd || watched.name != event->name) {
                    continue;
                }
                // A file made, still to be written: its closing tells.
                if ((event->mask & IN_CREATE) != 0 && !isLink(watched.folder / watched.name)) {
                    continue;
                }
                seen[watched.library] = true;
            }
        }
    }
    std::vector<std::filesystem::path> changed;
    for (std::size_t i = 0; i < libraries_.size(); ++i) {
        if (seen[i]) {
            changed.push_back(libraries_[i]);
        }
    }
    if (!changed.empty()) {
        // A link may name another file now.
        ignoreFailure(watchAll(), "the folders watched are the same or the watch goes on as was");
    }
    return changed;
}

} // namespace Tessary::Host
