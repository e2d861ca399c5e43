// Plugin library files, opened and checked.
#include "tessary_sim/plugin_library.h"

#include <algorithm>
#include <atomic>
#include <random>
#include <string>

#include <fmt/format.h>

#include "tessary_sim/crash_watch.h"
#include "tessary_sim/files.h"
#include "tessary_sim/platform.h"
#include "tessary_sim/plugin_contract.h"
#include "tessary_sim/plugin_guard.h"
#include "tessary_sim/text_format.h"
#include "tessary_sim/utf8_path.h"

namespace Tessary::Host {

namespace {

// Whether libraries opened now stay mapped until the process ends.
std::atomic<bool> keepMapped{false}; // NOLINT: set once, as the run starts

} // namespace

namespace {

namespace fs = std::filesystem;

// The largest library loaded: far beyond any plugin.
constexpr std::uintmax_t kLargestLibrary = std::uintmax_t{1} << 30U;

// The file of a folder of copies that its process holds a lock on.
constexpr const char* kLockFile = ".held";

// The process's folder of private copies, made on first use and removed with
// what is left in it when the process ends.
class CopiesFolder {
public:
    static Result<fs::path> get() {
        static CopiesFolder folder;
        if (folder.path_.empty()) {
            return fail(folder.error_);
        }
        return folder.path_;
    }

    ~CopiesFolder() { removeTree(path_); }

private:
    CopiesFolder() {
        std::error_code error;
        const fs::path temporary = fs::temp_directory_path(error);
        if (error) {
            error_ = "no temporary folder: " + error.message();
            return;
        }
        sweep(temporary);
        std::random_device random;
        const std::uint64_t process = Platform::processNumber();
        for (int attempt = 0; attempt < 100; ++attempt) {
            const fs::path candidate =
                temporary / fmt::format("tessary-sim-{}-{:08x}", process, random());
            if (fs::create_directory(candidate, error)) {
                path_ = candidate;
                // Held while this process runs: another run's sweep, which
                // may not see this process (a namespace of its own), sees
                // the lock held and leaves the folder alone.
                Platform::holdLockToTheEnd(path_ / kLockFile);
                CrashWatch::removeOnCrash(2, utf8(path_ / kLockFile));
                CrashWatch::removeOnCrash(3, utf8(path_));
                return;
            }
        }
        error_ = fmt::format("cannot make a folder in {}: {}", utf8(temporary),
                             error ? error.message() : "every name is taken");
    }

    // Removes the folders that processes which ended without removing
    // their own (a crash, a kill) left: "tessary-sim-PROCESS-XXXXXXXX" of a
    // process that no longer runs.
    static void sweep(const fs::path& temporary) {
        // The names first, then each looked at once: a folder removed while
        // its parent is read may make the listing give an entry again, and
        // under Wine one run went on listing for ever while others made and
        // removed theirs beside it.
        constexpr std::size_t kMostLooked = 4096;
        std::vector<fs::path> entries;
        std::error_code error;
        for (fs::directory_iterator entry(temporary, error), end;
             !error && entry != end && entries.size() < kMostLooked; entry.increment(error)) {
            entries.push_back(entry->path());
        }
        std::sort(entries.begin(), entries.end());
        entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
        for (const fs::path& path : entries) {
            const std::string name = utf8(path.filename());
            constexpr std::string_view prefix = "tessary-sim-";
            const std::size_t dash = name.rfind('-');
            if (name.compare(0, prefix.size(), prefix) != 0 || dash <= prefix.size() ||
                name.size() - dash != 9) {
                continue;
            }
            const std::string digits = name.substr(prefix.size(), dash - prefix.size());
            if (!std::all_of(digits.begin(), digits.end(),
                             [](char c) { return c >= '0' && c <= '9'; }) ||
                digits.size() > 18) {
                continue;
            }
            // Only the user's own folders, and only one that no process
            // holds: its lock, or, for a folder made before locks were held,
            // the process its name gives.
            if (!Platform::ownFolder(path)) {
                continue;
            }
            const std::optional<bool> held = Platform::lockHeld(path / kLockFile);
            if (held ? *held : Platform::processRuns(std::stoull(digits))) {
                continue;
            }
            removeTree(path);
        }
    }

    fs::path path_;
    std::string error_;
};

// A copy of `bytes`, library `path`'s, of its own in the folder of private
// copies.
Result<fs::path> privateCopy(const fs::path& path, std::string_view bytes) {
    Result<fs::path> folder = CopiesFolder::get();
    if (!folder) {
        return fail(folder.error());
    }
    static int copies = 0;
    const fs::path own = *folder / std::to_string(++copies);
    std::error_code error;
    fs::create_directory(own, error);
    const fs::path copy = own / path.filename();
    Status written = error ? fail(error.message()) : writeFileAtomically(copy, bytes);
    if (!written) {
        removeTree(own);
        return fail(fmt::format("cannot copy it for loading: {}", written.error()));
    }
    return copy;
}

void removeCopy(const fs::path& copy) {
    removeTree(copy.parent_path());
}

// The loader's words, with the private copy's name as the library's.
std::string naming(std::string message, const fs::path& copy, const std::string& where) {
    const std::string copyName = utf8(copy);
    for (std::size_t at = message.find(copyName); at != std::string::npos;
         at = message.find(copyName, at + where.size())) {
        message.replace(at, copyName.size(), where);
    }
    return message;
}

} // namespace

std::vector<std::string> checkDescriptor(const Tessary::Plugin::PluginDescriptor& descriptor) {
    std::vector<std::string> faults;
    if (descriptor.interfaceRevision != Tessary::Plugin::kInterfaceRevision) {
        faults.push_back(fmt::format("it was built for interface revision {}, this host speaks {}",
                                     descriptor.interfaceRevision,
                                     Tessary::Plugin::kInterfaceRevision));
    }
    if (descriptor.getPlugin == nullptr || descriptor.deleteMe == nullptr) {
        faults.emplace_back("its descriptor has no getPlugin or deleteMe function");
    }
    // Fields the host reads nothing from, kept zero so that a later revision
    // may give them a meaning; a library with anything there was built
    // against another layout of the descriptor.
    if (descriptor.reserved0 != 0 || descriptor.reserved1 != 0) {
        faults.push_back(fmt::format("its descriptor's reserved fields hold {} and {}: the "
                                     "contract keeps them zero",
                                     descriptor.reserved0, descriptor.reserved1));
    }
    return faults;
}

Result<std::unique_ptr<PluginLibrary>> PluginLibrary::open(const std::filesystem::path& path,
                                                           Contract contract) {
    const std::string where = utf8(path);
    std::unique_ptr<PluginLibrary> library(new PluginLibrary());
    library->path_ = path;
    // The file is read once, and its headers and symbol tables checked
    // before anything is copied or loaded: a file that is no library, or
    // claims more than it holds, is refused as --check-plugin refuses it. It
    // is read, not mapped: a plugin rebuilt while it loads would fault a
    // mapping. The copy holds what was checked, as far as the headers name.
    Result<std::string> file = readFileWhole(path, kLargestLibrary);
    if (!file) {
        // "cannot read PATH: why" said as the load's own refusal
        std::string_view why = file.error();
        if (const std::string read = fmt::format("cannot read {}: ", where);
            why.substr(0, read.size()) == read) {
            why.remove_prefix(read.size());
        }
        return fail(fmt::format("cannot load plugin {}: {}", where, why));
    }
    if (Status whole = Platform::checkLibraryFile(*file); !whole) {
        return fail(fmt::format("not a plugin: {} ({})", where, whole.error()));
    }
    if (Result<LibrarySymbols> symbols = readLibrarySymbols(std::string_view(*file)); !symbols) {
        return fail(fmt::format("not a plugin: {} ({})", where, symbols.error()));
    }
    const std::string_view named =
        std::string_view(*file).substr(0, Platform::libraryExtent(*file));
    library->keptMapped_ = keepMapped.load(std::memory_order_relaxed);
    if (library->keptMapped_) {
        library->copy_ = fs::absolute(path); // the file itself, never removed
    } else if (Result<Platform::MemoryCopy> inMemory =
                   Platform::MemoryCopy::make(named, path.filename())) {
        library->memoryCopy_ = std::make_unique<Platform::MemoryCopy>(std::move(inMemory).value());
        library->copy_ = library->memoryCopy_->path();
    } else if (Result<fs::path> inFolder = privateCopy(path, named)) {
        library->copy_ = *inFolder;
        library->ownCopy_ = true;
    } else {
        return fail(fmt::format("cannot load plugin {}: {}", where, inFolder.error()));
    }
    file = std::string(); // the copy has it
    const fs::path& copy = library->copy_;
    // The copy is read once, for its headers and, once it is loaded, its
    // symbol tables.
    Result<Platform::MappedFile> bytes = Platform::MappedFile::open(copy);
    if (!bytes) {
        return fail(
            fmt::format("cannot load plugin {}: {}", where, naming(bytes.error(), copy, where)));
    }
    if (Status whole = Platform::checkLibraryFile(bytes->bytes()); !whole) {
        return fail(fmt::format("not a plugin: {} ({})", where, whole.error()));
    }
    // The symbol tables too, before the loader reads any of the file: one
    // verdict with --check-plugin, which refuses what it cannot read.
    Result<LibrarySymbols> symbols = readLibrarySymbols(bytes->bytes());
    if (!symbols) {
        return fail(fmt::format("not a plugin: {} ({})", where, symbols.error()));
    }
    Result<Platform::Library> opened = [&] {
        if (library->ownCopy_) {
            CrashWatch::removeOnCrash(0, utf8(copy));
            CrashWatch::removeOnCrash(1, utf8(copy.parent_path()));
        }
        const PluginGuard::LibraryCall loading(where, PluginGuard::LibraryCall::Step::Opened);
        return Platform::openLibrary(copy,
                                     path.has_parent_path() ? path.parent_path() : fs::path("."));
    }();
    if (!opened) {
        return fail(
            fmt::format("cannot load plugin {}: {}", where, naming(opened.error(), copy, where)));
    }
    library->library_ = std::make_unique<Platform::Library>(std::move(opened).value());
    if (library->ownCopy_ && Platform::kLoadedFilesMayBeRemoved) {
        // Mapped now: the file is not needed, and a run that ends in a
        // crash leaves nothing behind.
        removeCopy(copy);
        CrashWatch::removeOnCrash(0, {});
        CrashWatch::removeOnCrash(1, {});
    }
    if (Status held = library->checkLoaded(*symbols, contract, where); !held) {
        return fail(held.error());
    }
    return library;
}

Status PluginLibrary::checkLoaded(const LibrarySymbols& symbols, Contract contract,
                                  const std::string& where) {
    // On the host a plugin gets nothing beyond the SDK's classes: what it
    // would take here from the simulator's own copies (Dear ImGui above all)
    // fails there.
    findings_ = checkContract(symbols, *library_);
    if (contract == Contract::Enforced && !findings_.takenFromHost.empty()) {
        return fail(fmt::format("cannot load plugin {}: it takes from the host {}; a plugin links "
                                "its own copy of what it uses (tessary-sim --check-plugin tells "
                                "more)",
                                where, findings_.describeTaken()));
    }
    const auto* descriptor =
        static_cast<const Tessary::Plugin::PluginDescriptor*>(library_->symbol("exports"));
    if (descriptor == nullptr) {
        return fail(fmt::format("not a plugin: {} has no plugin descriptor \"exports\"", where));
    }
    // A plugin that shows its own Dear ImGui to everyone has its calls bound
    // to the first copy the process met, the host's: it would draw into a
    // context it never took. Built with hidden visibility, it keeps its own.
    if (const std::string shown = findings_.describeShownDearImGui();
        contract == Contract::Enforced && !shown.empty()) {
        return fail(fmt::format("cannot load plugin {}: it shows the host {}: its Dear ImGui "
                                "calls would reach the host's copy; build it with hidden "
                                "visibility, as tessary_add_plugin does (tessary-sim "
                                "--check-plugin tells more)",
                                where, shown));
    }
    findings_.descriptor = checkDescriptor(*descriptor);
    if (contract == Contract::Enforced && !findings_.descriptor.empty()) {
        return fail(fmt::format("cannot load plugin {}: {}", where, findings_.descriptor.front()));
    }
    descriptor_ = descriptor;
    name_ = descriptor->className != nullptr ? escapeControls(descriptor->className) : where;
    extent_ = library_->extent();
    CrashWatch::libraryMapped(extent_, name_);
    return {};
}

PluginLibrary::~PluginLibrary() {
    if (keptMapped_ && library_) {
        // Held to the very end: the list is never destroyed, so no exit
        // handler closes the libraries before the last report is made.
        static auto* const kept = new std::vector<std::unique_ptr<Platform::Library>>();
        kept->push_back(std::move(library_));
    }
    close();
    if (memoryCopy_ && stillMapped_) {
        // A copy in memory is named by its descriptor's number, which the next
        // copy would get: the loader would take that library for this one,
        // still mapped, and hand back the old code.
        memoryCopy_->keepOpen();
    }
    if (ownCopy_ && !copy_.empty()) {
        removeCopy(copy_);
    }
}

void PluginLibrary::keepMappedUntilExit(bool keep) noexcept {
    keepMapped.store(keep, std::memory_order_relaxed);
}

bool PluginLibrary::close() {
    if (keptMapped_) {
        return true; // left to the end of the process, as asked
    }
    if (library_ && library_->isOpen()) {
        // Said closed before its code goes: a thread of its own that runs
        // there faults as the pages are unmapped, before the close returns.
        CrashWatch::libraryClosed(extent_.first);
        {
            const PluginGuard::LibraryCall closing(name_, PluginGuard::LibraryCall::Step::Closed);
            library_->close();
        }
        stillMapped_ = Platform::isLoaded(copy_);
    }
    return !stillMapped_;
}

} // namespace Tessary::Host
