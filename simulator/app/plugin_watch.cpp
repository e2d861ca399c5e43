// Plugin libraries' files, watched with inotify.
#include "plugin_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace Tessary::Host {

// Tells which plugin libraries have a newly completed file, using one non-blocking inotify
// descriptor. start pairs each library with the watch descriptor of its folder, and changed drains
// the waiting events and matches them to those pairs by folder and file name. The destructor
// closes the descriptor, also when start gives up halfway.
Result<std::unique_ptr<PluginWatch>>
PluginWatch::start(const std::vector<std::filesystem::path>& libraries) {
    const auto failed = [] {
        return fail(fmt::format("cannot watch the plugins' libraries: {}", std::strerror(errno)));
    };
    std::unique_ptr<PluginWatch> watch(new PluginWatch());
    watch->fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch->fd_ < 0) {
        return failed();
    }
    for (const std::filesystem::path& library : libraries) {
        const std::filesystem::path folder =
            library.has_parent_path() ? library.parent_path() : std::filesystem::path(".");
        // The folder, not the file: a rebuild replaces the file, and a watch
        // on the old one would see nothing of the new. A folder watched twice
        // gives the same descriptor.
        const int folderWatch =
            ::inotify_add_watch(watch->fd_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
        if (folderWatch < 0) {
            return failed();
        }
        watch->watched_.push_back(Watched{library, folderWatch});
    }
    return watch;
}

PluginWatch::~PluginWatch() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::vector<std::filesystem::path> PluginWatch::changed() {
    // One flag per library, so several events for one file report it once, in the order given to
    // start.
    std::vector<bool> seen(watched_.size(), false);
    // Aligned because the events are read in place as inotify_event.
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        // With IN_NONBLOCK an empty queue makes read return -1, which ends the loop without
        // waiting.
        if (got <= 0) {
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            for (std::size_t i = 0; i < watched_.size(); ++i) {
                // A zero len means no name follows the event, so the name is compared only after
                // that test.
                if (event->len > 0 && event->wd == watched_[i].folder &&
                    watched_[i].library.filename() == event->name) {
                    seen[i] = true;
                }
            }
            // Events vary in length: a 16-byte header with a len of 32 puts the next one 48 bytes
            // on.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    std::vector<std::filesystem::path> changed;
    for (std::size_t i = 0; i < watched_.size(); ++i) {
        if (seen[i]) {
            changed.push_back(watched_[i].library);
        }
    }
    return changed;
}

} // namespace Tessary::Host
