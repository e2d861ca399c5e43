// A plugin library file, opened and checked as the host checks it before any
// of its code runs: its headers against its size, its descriptor `exports`,
// the interface revision, the factory and the release function. What is
// mapped is a private copy of the file, made at load and dropped at unload
// (in the process's memory where the system allows, else in a folder of the
// process's own), so that the file a developer replaces, even by writing
// over it in place, is never the one the process runs. Closed when the
// object goes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/plugin.h"
#include "tessary_sim/plugin_contract.h"
#include "tessary_sim/result.h"

namespace Tessary::Host {

namespace Platform {
class Library;
class MemoryCopy;
} // namespace Platform

// The descriptor's rules a library breaks, each said whole ("it was built for
// interface revision 94, this host speaks 95"); none when it keeps them.
std::vector<std::string> checkDescriptor(const Tessary::Plugin::PluginDescriptor& descriptor);

class PluginLibrary {
public:
    // What is checked of the contract as the library opens.
    enum class Contract {
        Enforced, // a library that takes from the host what it does not give is refused
        Reported, // it opens all the same, for its findings to be shown
    };

    // The library, or why it is no plugin this host can load.
    static Result<std::unique_ptr<PluginLibrary>> open(const std::filesystem::path& path,
                                                       Contract contract = Contract::Enforced);
    ~PluginLibrary(); // closes it
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // The library's file, as it was named.
    const std::filesystem::path& path() const noexcept { return path_; }
    // The private copy that is mapped.
    const std::filesystem::path& copy() const noexcept { return copy_; }
    const Tessary::Plugin::PluginDescriptor& descriptor() const noexcept { return *descriptor_; }
    // The plugin's class name, which the console knows it by.
    const std::string& name() const noexcept { return name_; }
    // What the library's descriptor, exports and imports break of the
    // contract; a library opened `Enforced` breaks none of what refuses it.
    const ContractFindings& findings() const noexcept { return findings_; }

    // Closes the library. False when it stays mapped all the same (C++
    // "unique" symbols keep it): a reload would keep its old code and state.
    bool close();

    // For a run under AddressSanitizer or a debugger: libraries opened from
    // now on are loaded from their own files, not from a private copy, and
    // stay mapped until the process ends (`close` leaves them), so that a
    // leak or a fault reported at the end names their functions. A rebuild
    // while one runs writes over its mapped file, and a reload gets the
    // library as it was.
    static void keepMappedUntilExit(bool keep) noexcept;

private:
    PluginLibrary() = default;
    // The loaded library held to the contract: what it takes from the host,
    // the Dear ImGui it shows, its descriptor; its name and extent noted.
    Status checkLoaded(const LibrarySymbols& symbols, Contract contract, const std::string& where);

    std::unique_ptr<Platform::Library> library_;
    std::filesystem::path path_;
    std::filesystem::path copy_;
    std::unique_ptr<Platform::MemoryCopy> memoryCopy_;    // the copy, when it is in memory
    bool ownCopy_ = false;                                // the copy is a file of the host's
    bool keptMapped_ = false;                             // loaded from its own file, never closed
    bool stillMapped_ = false;                            // closed, yet still in memory
    std::pair<std::uintptr_t, std::size_t> extent_{0, 0}; // where it lies in memory
    const Tessary::Plugin::PluginDescriptor* descriptor_ = nullptr;
    std::string name_;
    ContractFindings findings_;
};

} // namespace Tessary::Host
