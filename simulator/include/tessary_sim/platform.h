// What the host needs of the operating system: plugin libraries opened and
// closed, files replaced whole or written as they go, and the program's own
// arguments, folder and terminal. One implementation for POSIX systems, one
// for Windows; paths are UTF-8 inside the host on both.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessary_sim/result.h"

namespace Tessary::Host {
struct ImportedSymbol;
}

namespace Tessary::Host::Platform {

// Where a loaded library's import is bound: to the host's SDK library (the
// library of this code), elsewhere, or nowhere.
enum class Binding { HostSdk, Elsewhere, Nowhere };

// A library opened for its symbols; closed when the object goes.
class Library {
public:
    Library() = default;
    Library(Library&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    Library& operator=(Library&& other) noexcept;
    ~Library() { close(); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // The address of an exported symbol; null when there is none.
    void* symbol(const char* name) const;
    // Where the library's code and data lie in memory: the first address and
    // the size; {0, 0} when the system does not say.
    std::pair<std::uintptr_t, std::size_t> extent() const noexcept;
    void close() noexcept;
    bool isOpen() const noexcept { return handle_ != nullptr; }

private:
    friend Result<Library> openLibrary(const std::filesystem::path& path,
                                       const std::filesystem::path& dependencies);
    friend Binding bindingOf(const Library& library, const ImportedSymbol& symbol);
    explicit Library(void* handle) noexcept : handle_(handle) {}

    void* handle_ = nullptr;
};

// Opens a library; the error is the system's reason. The libraries it needs
// are looked for in `dependencies` too (on Windows; elsewhere the library's
// own search path says where they are).
Result<Library> openLibrary(const std::filesystem::path& path,
                            const std::filesystem::path& dependencies = {});
// Checks a library file's headers against its size (the file's bytes, read
// or mapped) before the loader maps it: the pages of a file cut short would
// fault the process when they are touched. A file that is no library of this
// system passes, for the loader to refuse.
Status checkLibraryFile(std::string_view file);
// How many bytes of a library file its headers name (its segments, sections
// and their tables); the file's size when it is no library of this system.
std::uint64_t libraryExtent(std::string_view file);
Binding bindingOf(const Library& library, const ImportedSymbol& symbol);
// Whether the library at `path` is still in the process's memory.
bool isLoaded(const std::filesystem::path& path);

// Replaces `target` with `bytes` atomically: a new temporary file beside it,
// written and flushed to disk, then moved over it. A crash leaves the old file
// or the new one whole; on any failure the temporary file is removed.
Status replaceFile(const std::filesystem::path& target, std::string_view bytes);
// Makes the file `path` holding `bytes`, unless something is there already:
// true when this call made it, false when the name was taken (by another
// process too: the system checks and makes in one step).
Result<bool> createNewFile(const std::filesystem::path& path, std::string_view bytes);

// A file written as it goes, every write checked: bytes are gathered and
// written in large blocks, or at once by `flush`. The first failure is kept
// and every later write refused with it.
class OutputFile {
public:
    // Creates the file, or empties the one there; a folder is refused.
    static Result<OutputFile> create(const std::filesystem::path& path);

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    ~OutputFile(); // flushes and closes; a failure then is lost: flush first
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    Status write(std::string_view bytes);
    Status flush();
    // For a run ending on a crash: what is gathered, then `bytes`, written
    // straight to the file, allocating nothing and taking no lock (a fault
    // inside the allocator may hold its lock). Failures are lost.
    void writeNow(std::string_view bytes) noexcept;
    // The first failure, if any.
    const Status& status() const noexcept { return status_; }
    const std::string& name() const noexcept { return name_; }

private:
    OutputFile(std::intptr_t handle, std::string name) noexcept
        : handle_(handle), name_(std::move(name)) {}
    Status writeOut(std::string_view bytes);                                     // the platform's
    static void closeHandle(std::intptr_t handle) noexcept;                      // the platform's
    static bool writeRaw(std::intptr_t handle, std::string_view bytes) noexcept; // the platform's
    void close() noexcept;

    static constexpr std::size_t kBlock = 64 * 1024;
    std::intptr_t handle_ = -1; // a descriptor, or a Windows handle
    std::string name_;
    std::string buffer_;
    Status status_;
};

// A file's bytes mapped read-only into memory: only the pages read are
// read. Its file must not shrink while it is mapped (a private copy's).
class MappedFile {
public:
    static Result<MappedFile> open(const std::filesystem::path& path);
    MappedFile(MappedFile&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    MappedFile& operator=(MappedFile&& other) noexcept {
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    ~MappedFile() { release(); }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::string_view bytes() const noexcept { return {data_, size_}; }

private:
    MappedFile(const char* data, std::size_t size) noexcept : data_(data), size_(size) {}
    void release() noexcept;

    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

// A copy of a file held in the process's memory, not in any folder, under a
// name the loader can open while the copy lives; gone with the object, and
// with the process however it ends. Where the system keeps no such files the
// copy is refused, and a caller copies into a folder instead.
class MemoryCopy {
public:
    // A copy of library `bytes`, its name ending in `name`, under a name the
    // loader has not met in this process.
    static Result<MemoryCopy> make(std::string_view bytes, const std::filesystem::path& name);
    MemoryCopy(MemoryCopy&& other) noexcept
        : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)),
          identity_(other.identity_) {}
    MemoryCopy& operator=(MemoryCopy&&) = delete;
    ~MemoryCopy();
    MemoryCopy(const MemoryCopy&) = delete;
    MemoryCopy& operator=(const MemoryCopy&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }
    // Leaves the copy, and its name, to the process for good.
    void keepOpen() noexcept { handle_ = -1; }

private:
    MemoryCopy(int handle, std::filesystem::path path) noexcept
        : handle_(handle), path_(std::move(path)) {}

    int handle_ = -1;
    std::filesystem::path path_;
    std::uint64_t identity_ = 0; // the file's serial number: a plugin may close
                                 // the descriptor and the number go to another
};

// The folder of the running program; empty when the system does not tell.
std::filesystem::path programFolder();
// The user's home folder ($HOME; on Windows %USERPROFILE% when HOME is not
// set); empty when the environment names none.
std::filesystem::path homeFolder();
// A run started by another tessary-sim that names itself in the variable
// kParentVariable (the validator's children) dies with it, even when that
// one is killed with SIGKILL, and passes the variable on to nothing it
// starts. Nothing where the parent's job object ends its children
// (Windows).
inline constexpr const char* kParentVariable = "TESSARY_SIM_PARENT";
void dieWithParent() noexcept;

// The program's arguments as UTF-8 text (on Windows, read from the system in
// wide characters: the 8-bit ones would lose what the code page cannot hold).
std::vector<std::string> arguments(int argc, char** argv);
// Whether standard input (0), output (1) or error (2) is a terminal.
bool isTerminal(int stream);
// Whether standard input reads the file at `path`.
bool isStandardInput(const std::filesystem::path& path);
// Standard output as bytes: no line end turned into CR LF.
void useBinaryStandardOutput();
// The programs this process starts from now on lay themselves out in memory
// alike each run (no address randomization), where the system allows it.
void fixAddressLayoutOfChildren() noexcept;
// Sets a variable of this process's environment, for what it loads.
void setEnvironment(const char* name, const std::string& value);

// What a fatal signal tells of its fault, as far as the system says.
struct FatalFault {
    int signal = 0;
    std::uintptr_t instruction = 0; // where the code ran; 0 when not known
    std::uintptr_t address = 0;     // what a SIGSEGV or SIGBUS touched
    bool addressKnown = false;      // whether the system said it
    bool stackOverflow = false;     // the thread ran out of stack
};

// A fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) goes to `handler`
// first, on a stack of its own (a stack overflow is one); when the handler
// returns false, the signal does what it would have done. Once per process.
using FatalSignalHandler = bool (*)(const FatalFault& fault) noexcept;
void onFatalSignal(FatalSignalHandler handler);
// Puts the handler of onFatalSignal back on each fatal signal whose handler
// another took since (a plugin's crash reporter): the name of the first so
// taken back ("SIGSEGV"), or null when each was still the host's or none
// was installed.
const char* takeBackFatalSignals() noexcept;
// `handler` runs as the process leaves through exit() (a return from main
// too), with the status given to exit where the system tells it (-1 where
// it does not); after the functions registered later. Once per process.
using ExitHandler = void (*)(int status) noexcept;
void onExit(ExitHandler handler);
// The return addresses on the calling thread's stack, newest first, at most
// `most`; for a signal handler, which may call it once onFatalSignal has run.
std::size_t callers(std::uintptr_t* addresses, std::size_t most) noexcept;
// The file name (its last part) of the loaded module holding `address`,
// written into `name` (at most `size` bytes, not terminated), and where the
// module starts: its length, 0 when no module holds it. For a crash handler.
std::size_t moduleOf(std::uintptr_t address, char* name, std::size_t size,
                     std::uintptr_t& start) noexcept;
// A number of the calling thread, told apart from every other living one.
std::uintptr_t threadNumber() noexcept;
// Writes what standard output holds without waiting for its lock: for a
// signal handler, whichever thread holds it.
void flushStandardOutputNow() noexcept;
// Stops thread `number` (a threadNumber) where it is, for good, and returns
// once it has stopped or a while has passed: for a signal handler that must
// write what that thread writes to.
void haltThread(std::uintptr_t number) noexcept;
// Removes a file or an empty folder, for a signal handler.
void removeNow(const char* path) noexcept;
// Whether a loaded library's file may be removed while it is loaded.
#if defined(_WIN32)
constexpr bool kLoadedFilesMayBeRemoved = false;
#else
constexpr bool kLoadedFilesMayBeRemoved = true;
#endif
// This process's number, and whether the process of a number runs.
std::uint64_t processNumber();
bool processRuns(std::uint64_t number);
// The threads this process has now; 0 where the system does not say.
std::size_t threadCount();
// A lock this process holds on the file `file` (made if need be) to its end,
// for a folder of its own that another process's sweep must leave alone;
// false when it cannot be taken.
bool holdLockToTheEnd(const std::filesystem::path& file) noexcept;
// Of a folder another process may have left: whether it is the user's own,
// and whether a process holds the lock on its file `file` now (none when
// there is no such file: what was made before locks were held).
bool ownFolder(const std::filesystem::path& folder) noexcept;
std::optional<bool> lockHeld(const std::filesystem::path& file) noexcept;
// Never returns: the thread waits for the process to end.
[[noreturn]] void waitForEver() noexcept;
// "SIGSEGV", "SIGTERM" and the like; "a fatal signal" for another.
const char* signalName(int signal) noexcept;
// Writes to standard error (standard output) without allocating or
// locking: for a signal handler.
void writeErrorNow(std::string_view text) noexcept;
void writeOutputNow(std::string_view text) noexcept;
// Ends the process at once with `status`: no destructor or exit handler runs.
[[noreturn]] void exitNow(int status) noexcept;
// The end of a run that had a window, once every output is written and
// closed: where the system's end of the graphics driver is slow enough to
// fail the run (under Wine), the process ends here at once with `status`;
// elsewhere this returns and the program ends as any other.
void endAfterGraphics(int status) noexcept;

} // namespace Tessary::Host::Platform
