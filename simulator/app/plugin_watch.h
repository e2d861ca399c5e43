// Watches a plugin library's file: a rebuild that writes a new file (closed
// after writing, or renamed into place) is a change, seen only once the file
// is complete.
#pragma once

#include <filesystem>

namespace Tessary::Host {

class PluginWatch {
public:
    // Watches the folder of `library` for that file name; `ok()` says whether
    // the watch could be set.
    explicit PluginWatch(const std::filesystem::path& library);
    ~PluginWatch();
    PluginWatch(const PluginWatch&) = delete;
    PluginWatch& operator=(const PluginWatch&) = delete;

    bool ok() const noexcept { return fd_ >= 0; }
    // Readable when events wait; for a poll beside other input.
    int descriptor() const noexcept { return fd_; }
    // Takes the events that wait, without blocking; whether one of them told
    // of the library's file being complete.
    bool changed();

private:
    int fd_ = -1;
    std::filesystem::path name_;
};

} // namespace Tessary::Host
