// A plugin library's file, watched with inotify.
#include "plugin_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

namespace Tessary::Host {

PluginWatch::PluginWatch(const std::filesystem::path& library) : name_(library.filename()) {
    const std::filesystem::path folder =
        library.has_parent_path() ? library.parent_path() : std::filesystem::path(".");
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        return;
    }
    // The folder, not the file: a rebuild replaces the file, and a watch on
    // the old one would see nothing of the new.
    if (::inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

PluginWatch::~PluginWatch() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool PluginWatch::changed() {
    bool seen = false;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got <= 0) {
            return seen;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && name_ == event->name) {
                seen = true;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

} // namespace Tessary::Host
