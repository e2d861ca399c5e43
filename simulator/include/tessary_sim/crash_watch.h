// The crash watcher: a fatal signal inside a plugin's code, on any thread
// and at any time, is said with the plugin and the call it came from
// ("plugin NAME crashed in its CALLBACK: SIGNAL", "on a thread of its own"),
// the outputs are flushed and the process ends with status 128 + the
// signal. The host's own fault is said too, and ends as the signal would.
// Everything here runs in a signal handler: no allocation, no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace Tessary::Host {

class PluginGuard;

namespace CrashWatch {

// From now on a crash names the calls of `guard` (one guard of the process
// watches); none: the host's own words only.
void watch(PluginGuard* guard) noexcept;
// The guard goes: no crash names its calls any more.
void forget(const PluginGuard* guard) noexcept;

// A plugin's library mapped at `extent` (first address, size): a crash at
// an address inside it names `name`, also once the library is closed (a
// thread of its own may still run there). `libraryClosed` is told as the
// close begins: the pages may go before it returns.
void libraryMapped(std::pair<std::uintptr_t, std::size_t> extent, std::string_view name) noexcept;
void libraryClosed(std::uintptr_t first) noexcept;

// The library of plugin `name` being opened or closed: its constructors or
// destructors run, and a crash meanwhile is theirs ("constructors, as its
// library loaded").
class LibraryWork {
public:
    LibraryWork(std::string_view name, const char* what) noexcept;
    ~LibraryWork();
    LibraryWork(const LibraryWork&) = delete;
    LibraryWork& operator=(const LibraryWork&) = delete;
};

// A file or an empty folder a crash removes, in slot 0 to 3, in that order
// (a private copy being loaded, its folder, the copies' folder's lock file,
// that folder); an empty path clears the slot. removeLeftovers removes them
// now.
void removeOnCrash(int slot, std::string_view path) noexcept;
void removeLeftovers() noexcept;

// What a settings page had done to the host's Dear ImGui context when it
// crashes: 0 nothing, 1 drew into it, -1 not known. The GUI context installs
// the function that tells, so that the watcher needs nothing of the screen.
using PageState = int (*)() noexcept;
void setPageState(PageState state) noexcept;

} // namespace CrashWatch

} // namespace Tessary::Host
