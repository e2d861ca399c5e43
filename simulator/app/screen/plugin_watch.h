// Watches plugin libraries' files for a rebuild that replaces one.
// - Linux, with inotify on each library's folder: a new file is a change once
//   it is complete (closed after writing, or renamed into place); so is a
//   link made in the file's place. A name that is a symbolic link is watched
//   with the file it names.
// - Windows, with ReadDirectoryChangesW on each library's folder: a change to
//   a library's file name is seen once no one holds the file open to write
//   it (the linker done, a copy closed), or at once when a finished file is
//   renamed into place.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "screen_features.h"
#include "tessary_sim/result.h"

namespace Tessary::Host {

class PluginWatch : public LibraryWatch {
public:
    // Watches the folder of each library for its file name.
    static Result<std::unique_ptr<PluginWatch>>
    start(const std::vector<std::filesystem::path>& libraries);
    ~PluginWatch() override;
    PluginWatch(const PluginWatch&) = delete;
    PluginWatch& operator=(const PluginWatch&) = delete;

    int descriptor() const noexcept override;
    std::vector<std::filesystem::path> changed() override;

private:
    PluginWatch() = default;

    std::vector<std::filesystem::path> libraries_;
#if defined(_WIN32)
    struct Folder;
    std::vector<std::unique_ptr<Folder>> folders_;
    std::vector<bool> pending_; // changed, and perhaps still being written
#else
    Status watchAll();
    Status watchFile(std::size_t library, const std::filesystem::path& file);

    struct Watched {
        std::size_t library; // which of the libraries
        std::filesystem::path folder;
        std::filesystem::path name;
        int wd; // the watch descriptor of its folder
    };
    int fd_ = -1;
    std::vector<Watched> watched_;
#endif
};

} // namespace Tessary::Host
