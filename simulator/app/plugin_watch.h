// Watches plugin libraries' files: a rebuild that writes a new file (closed
// after writing, or renamed into place) is a change, seen only once the file
// is complete.
#pragma once

#include <filesystem>
#include <vector>

namespace Tessary::Host {

class PluginWatch {
public:
    // Watches the folder of each library for its file name; `ok()` says
    // whether every watch could be set.
    explicit PluginWatch(std::vector<std::filesystem::path> libraries);
    ~PluginWatch();
    PluginWatch(const PluginWatch&) = delete;
    PluginWatch& operator=(const PluginWatch&) = delete;

    bool ok() const noexcept { return fd_ >= 0; }
    // Readable when events wait; for a poll beside other input.
    int descriptor() const noexcept { return fd_; }
    // Takes the events that wait, without blocking; the libraries whose files
    // they told of being complete, each once, in the order given.
    std::vector<std::filesystem::path> changed();

private:
    struct Watched {
        std::filesystem::path library;
        int folder; // the watch descriptor of its folder
    };
    int fd_ = -1;
    std::vector<Watched> watched_;
};

} // namespace Tessary::Host
