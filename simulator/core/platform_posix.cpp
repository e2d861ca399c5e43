// The host's operating system on Linux and other POSIX systems.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "file_bytes.h"
#include "tessary_sim/platform.h"
#include "tessary_sim/plugin_contract.h"
#include "tessary_sim/utf8_path.h"

namespace Tessary::Host::Platform {

namespace {

namespace fs = std::filesystem;

Error systemError(const std::string& what) {
    return fail(fmt::format("{}: {}", what, std::strerror(errno)));
}

bool writeAll(int fd, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

Library& Library::operator=(Library&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

void* Library::symbol(const char* name) const {
    return handle_ == nullptr ? nullptr : dlsym(handle_, name);
}

namespace {

struct ExtentSearch {
    std::uintptr_t base = 0;
    const char* name = nullptr;
    std::uintptr_t first = 0;
    std::uintptr_t end = 0;
};

int findExtent(dl_phdr_info* info, std::size_t /*size*/, void* data) {
    auto* search = static_cast<ExtentSearch*>(data);
    if (info->dlpi_addr != search->base || info->dlpi_name == nullptr ||
        std::strcmp(info->dlpi_name, search->name) != 0) {
        return 0;
    }
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) {
            continue;
        }
        const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        const std::uintptr_t end = start + segment.p_memsz;
        search->first = search->end == 0 ? start : std::min(search->first, start);
        search->end = std::max(search->end, end);
    }
    return 1;
}

} // namespace

std::pair<std::uintptr_t, std::size_t> Library::extent() const noexcept {
    link_map* map = nullptr;
    if (handle_ == nullptr || dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
        return {0, 0};
    }
    ExtentSearch search{map->l_addr, map->l_name};
    dl_iterate_phdr(findExtent, &search);
    return {search.first, search.end - search.first};
}

void Library::close() noexcept {
    if (handle_ != nullptr) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

Result<Library> openLibrary(const fs::path& path, const fs::path& /*dependencies*/) {
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        return fail(reason == nullptr ? "unknown error" : reason);
    }
    return Library(handle);
}

namespace {

// The address ranges the SDK library (the library of this code) is mapped at.
const std::vector<std::pair<std::uintptr_t, std::uintptr_t>>& sdkRanges() {
    static const std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges = [] {
        std::vector<std::pair<std::uintptr_t, std::uintptr_t>> found;
        Dl_info self{};
        if (dladdr(reinterpret_cast<const void*>(&isLoaded), &self) == 0) {
            return found;
        }
        struct Search {
            const void* base;
            std::vector<std::pair<std::uintptr_t, std::uintptr_t>>* found;
        } search{self.dli_fbase, &found};
        dl_iterate_phdr(
            [](dl_phdr_info* info, std::size_t, void* data) {
                auto& wanted = *static_cast<Search*>(data);
                std::uintptr_t lowest = UINTPTR_MAX;
                for (int i = 0; i < info->dlpi_phnum; ++i) {
                    if (info->dlpi_phdr[i].p_type == PT_LOAD) {
                        lowest = std::min<std::uintptr_t>(lowest, info->dlpi_addr +
                                                                      info->dlpi_phdr[i].p_vaddr);
                    }
                }
                if (lowest != reinterpret_cast<std::uintptr_t>(wanted.base)) {
                    return 0;
                }
                for (int i = 0; i < info->dlpi_phnum; ++i) {
                    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                    if (segment.p_type == PT_LOAD) {
                        const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
                        wanted.found->emplace_back(start, start + segment.p_memsz);
                    }
                }
                return 1;
            },
            &search);
        return found;
    }();
    return ranges;
}

} // namespace

Binding bindingOf(const Library& library, const ImportedSymbol& symbol) {
    // The loader looks in the program and what it loaded first, then in the
    // library and what it needs.
    void* address = dlsym(RTLD_DEFAULT, symbol.name.c_str());
    if (address == nullptr && library.handle_ != nullptr) {
        address = dlsym(library.handle_, symbol.name.c_str());
    }
    if (address == nullptr) {
        return Binding::Nowhere;
    }
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    for (const auto& [start, end] : sdkRanges()) {
        if (at >= start && at < end) {
            return Binding::HostSdk;
        }
    }
    return Binding::Elsewhere;
}

namespace {

// The end of the furthest part of an ELF file its headers name (program
// headers, section headers and what they point at), as Ehdr, Phdr and Shdr
// of one class say.
template <typename Ehdr, typename Phdr, typename Shdr> std::uint64_t elfExtent(const Bytes& file) {
    const std::optional<Ehdr> header = file.at<Ehdr>(0);
    if (!header) {
        return sizeof(Ehdr);
    }
    std::uint64_t extent = sizeof(Ehdr);
    const auto reach = [&extent](std::uint64_t offset, std::uint64_t size) {
        extent = std::max(extent, size > UINT64_MAX - offset ? UINT64_MAX : offset + size);
    };
    reach(header->e_phoff, std::uint64_t{header->e_phnum} * header->e_phentsize);
    reach(header->e_shoff, std::uint64_t{header->e_shnum} * header->e_shentsize);
    for (unsigned i = 0; i < header->e_phnum && header->e_phentsize == sizeof(Phdr); ++i) {
        const std::optional<Phdr> program = file.at<Phdr>(header->e_phoff + i * sizeof(Phdr));
        if (!program) {
            return extent;
        }
        if (program->p_type == PT_LOAD || program->p_type == PT_DYNAMIC) {
            reach(program->p_offset, program->p_filesz);
        }
    }
    for (unsigned i = 0; i < header->e_shnum && header->e_shentsize == sizeof(Shdr); ++i) {
        const std::optional<Shdr> section = file.at<Shdr>(header->e_shoff + i * sizeof(Shdr));
        if (!section) {
            return extent;
        }
        if (section->sh_type != SHT_NOBITS) {
            reach(section->sh_offset, section->sh_size);
        }
    }
    return extent;
}

} // namespace

std::uint64_t libraryExtent(std::string_view file) {
    if (file.size() < EI_NIDENT || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) {
        return file.size(); // no ELF file: the loader says what it is
    }
    const Bytes bytes(file);
    return file[EI_CLASS] == ELFCLASS64 ? elfExtent<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr>(bytes)
                                        : elfExtent<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr>(bytes);
}

bool isLoaded(const fs::path& path) {
    void* still = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (still == nullptr) {
        return false;
    }
    dlclose(still);
    return true;
}

// A new temporary file of a unique name beside the target, with the
// permission bits of the file it replaces, renamed over it.
namespace {

// Temporary files a killed write left beside `target` (".NAME.XXXXXX", as
// mkostemp names them), untouched for a minute: no write that is still
// going on owns them.
void removeStaleTemporaries(const fs::path& folder, const std::string& name) {
    const std::string prefix = "." + name + ".";
    std::error_code error;
    const auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string candidate = utf8(entry->path().filename());
        if (candidate.size() != prefix.size() + 6 ||
            candidate.compare(0, prefix.size(), prefix) != 0 ||
            !std::all_of(candidate.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                         candidate.end(), [](unsigned char c) { return std::isalnum(c) != 0; })) {
            continue;
        }
        std::error_code unknown;
        const fs::file_status status = entry->symlink_status(unknown);
        if (!fs::is_regular_file(status) ||
            now - fs::last_write_time(entry->path(), unknown) < std::chrono::minutes(1)) {
            continue;
        }
        fs::remove(entry->path(), unknown);
    }
}

} // namespace

Status replaceFile(const fs::path& target, std::string_view text) {
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        return fail(fmt::format("not replacing {}: it is not a regular file", utf8(target)));
    }
    const fs::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::error_code made;
    if (!fs::create_directories(folder, made) && made) {
        return fail(fmt::format("cannot make the folder {}: {}", utf8(folder), made.message()));
    }
    removeStaleTemporaries(folder, utf8(target.filename()));
    std::string hidden = ".";
    hidden += utf8(target.filename());
    hidden += ".XXXXXX";
    std::string temporary = (folder / hidden).string();
    // mkostemp creates the file itself (O_EXCL): nothing planted at the name is
    // ever opened or written through.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return systemError("cannot write a temporary file in " + utf8(folder));
    }
    const auto failed = [&](const std::string& what) {
        Error error = systemError(what);
        ::close(fd);
        ::unlink(temporary.c_str());
        return error;
    };
    const mode_t mode = exists ? (existing.st_mode & 07777) : 0644;
    if (::fchmod(fd, mode) != 0) {
        return failed("cannot set the permissions of " + temporary);
    }
    // The file stays its owner's: a writer who may (root) gives it back to
    // them; one who may not is its owner already or could not write the
    // folder. The bits are set again after: changing the owner may clear some.
    if (exists && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) &&
        ::fchown(fd, existing.st_uid, existing.st_gid) == 0 && ::fchmod(fd, mode) != 0) {
        return failed("cannot set the permissions of " + temporary);
    }
    if (!writeAll(fd, text) || ::fsync(fd) != 0) {
        return failed("cannot write " + temporary);
    }
    if (::close(fd) != 0) {
        Error error = systemError("cannot write " + temporary);
        ::unlink(temporary.c_str());
        return error;
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        Error error = systemError("cannot replace " + utf8(target));
        ::unlink(temporary.c_str());
        return error;
    }
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

Result<OutputFile> OutputFile::create(const fs::path& path) {
    std::error_code notAFolder;
    if (fs::is_directory(path, notAFolder)) {
        return fail(fmt::format("cannot write {}: it is a folder", utf8(path)));
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return systemError("cannot write " + utf8(path));
    }
    return OutputFile(fd, utf8(path));
}

void OutputFile::closeHandle(std::intptr_t handle) noexcept {
    ::close(static_cast<int>(handle));
}

bool OutputFile::writeRaw(std::intptr_t handle, std::string_view bytes) noexcept {
    return writeAll(static_cast<int>(handle), bytes);
}

Status OutputFile::writeOut(std::string_view bytes) {
    if (!writeAll(static_cast<int>(handle_), bytes)) {
        return systemError("cannot write " + name_);
    }
    return {};
}

fs::path programFolder() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        return self.parent_path();
    }
    // Without /proc: the file the program was started from, as the system
    // was given it (relative to the folder it was started in, which a run
    // never leaves). Never the current folder for want of it: a library of
    // the right name there would be taken for the program's own.
    const auto* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
    if (started == nullptr || *started == '\0') {
        return {};
    }
    const fs::path program = fs::absolute(started, error);
    return error ? fs::path() : program.lexically_normal().parent_path();
}

fs::path homeFolder() {
    const char* home = std::getenv("HOME");
    return home != nullptr ? fs::path(home) : fs::path();
}

Result<MappedFile> MappedFile::open(const fs::path& path) {
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return fail(fmt::format("cannot read {}: {}", utf8(path), std::strerror(errno)));
    }
    struct stat status {};
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(file);
        return fail(fmt::format("cannot read {}: not a regular file", utf8(path)));
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    if (size == 0) {
        ::close(file);
        return MappedFile(nullptr, 0);
    }
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file, 0);
    ::close(file);
    if (mapped == MAP_FAILED) {
        return fail(fmt::format("cannot read {}: {}", utf8(path), std::strerror(errno)));
    }
    return MappedFile(static_cast<const char*>(mapped), size);
}

#if defined(__linux__)
namespace {

// A memory file that may be mapped for running code: asked for outright
// where the system tells executable memory files from others (Linux 6.3 and
// later, where a policy may refuse them), as before elsewhere.
int executableMemoryFile(const char* name) {
    constexpr unsigned kExecutable = 0x10U; // MFD_EXEC
    const int file = ::memfd_create(name, MFD_CLOEXEC | kExecutable);
    if (file >= 0 || errno != EINVAL) {
        return file;
    }
    return ::memfd_create(name, MFD_CLOEXEC);
}

} // namespace

Result<MemoryCopy> MemoryCopy::make(std::string_view bytes, const fs::path& name) {
    int copy = executableMemoryFile(name.c_str());
    if (copy < 0) {
        return fail(std::strerror(errno));
    }
    // A copy is loaded by its descriptor's name, which another copy had if a
    // plugin closed that one's descriptor behind the host's back: the loader
    // would hand back the library it knows by that name. A number no loaded
    // library is named by is taken instead.
    const auto nameOf = [](int handle) {
        return fmt::format("/proc/{}/fd/{}", ::getpid(), handle);
    };
    while (isLoaded(nameOf(copy))) {
        const int renumbered = ::fcntl(copy, F_DUPFD_CLOEXEC, copy + 1);
        const int why = errno;
        ::close(copy);
        if (renumbered < 0) {
            return fail(std::strerror(why));
        }
        copy = renumbered;
    }
    MemoryCopy made(copy, nameOf(copy));
    struct stat status {};
    if (::fstat(copy, &status) == 0) {
        made.identity_ = status.st_ino;
    }
    while (!bytes.empty()) {
        const ssize_t written = ::write(copy, bytes.data(), bytes.size());
        if (written <= 0) {
            if (written < 0 && errno == EINTR) {
                continue;
            }
            return fail(written < 0 ? std::strerror(errno) : "the copy came out short");
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    // The name goes through /proc: without it mounted there is nothing the
    // loader could open.
    if (::access(made.path_.c_str(), R_OK) != 0) {
        return fail(fmt::format("{}: {}", utf8(made.path_), std::strerror(errno)));
    }
    return made;
}
#else
Result<MemoryCopy> MemoryCopy::make(std::string_view /*bytes*/, const fs::path& /*name*/) {
    return fail("no memory files on this system");
}
#endif

MemoryCopy::~MemoryCopy() {
    // Closed only while the number still names this copy: a plugin that
    // closed it may have left the number to a file of its own.
    struct stat status {};
    if (handle_ >= 0 && ::fstat(handle_, &status) == 0 && status.st_ino == identity_) {
        ::close(handle_);
    }
}

void MappedFile::release() noexcept {
    if (data_ != nullptr) {
        ::munmap(const_cast<char*>(data_), size_);
    }
    data_ = nullptr;
    size_ = 0;
}

std::vector<std::string> arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

bool isTerminal(int stream) {
    return ::isatty(stream) == 1;
}

bool isStandardInput(const fs::path& path) {
    struct stat input {};
    struct stat file {};
    return ::fstat(0, &input) == 0 && ::stat(path.c_str(), &file) == 0 &&
           input.st_dev == file.st_dev && input.st_ino == file.st_ino;
}

void useBinaryStandardOutput() {}

} // namespace Tessary::Host::Platform
