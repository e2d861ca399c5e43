// The host's operating system on Linux and other POSIX systems.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#if defined(__linux__)
#include <sys/personality.h>
#include <sys/prctl.h>
#endif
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
#include "posix_io.h"
#include "tessary_sim/exit_status.h"
#include "tessary_sim/platform.h"
#include "tessary_sim/plugin_contract.h"
#include "tessary_sim/utf8_path.h"

namespace Tessary::Host::Platform {

namespace {

namespace fs = std::filesystem;

} // namespace

// Ownership moves: the library held so far is closed first, then the source is left empty so that
// only one object closes the handle. Without the self check, close() would null the very handle
// about to be taken.
Library& Library::operator=(Library&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

// An empty Library must not reach dlsym: on glibc a null handle is RTLD_DEFAULT, which would
// search the whole process instead.
void* Library::symbol(const char* name) const {
    return handle_ == nullptr ? nullptr : dlsym(handle_, name);
}

namespace {

// `base` and `name` say which library is wanted; findExtent fills `first` and `end`, where `end`
// still 0 means no segment has been seen.
struct ExtentSearch {
    std::uintptr_t base = 0;
    const char* name = nullptr;
    std::uintptr_t first = 0;
    std::uintptr_t end = 0;
};

// Called by dl_iterate_phdr for one loaded object at a time: 0 goes on to the next, 1 ends the
// walk.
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
        // The size in memory, not in the file, so that zero-initialised data counts too.
        const std::uintptr_t end = start + segment.p_memsz;
        // Gaps between segments are included: 0x500 bytes at 0x1000 and 0x200 bytes at 0x3000 give
        // 0x1000 to 0x3200, a size of 0x2200.
        search->first = search->end == 0 ? start : std::min(search->first, start);
        search->end = std::max(search->end, end);
    }
    return 1;
}

} // namespace

// The loader's link map supplies the base and name findExtent matches on. If nothing matches, both
// ends stay 0 and the result is {0, 0}, as for an empty Library.
std::pair<std::uintptr_t, std::size_t> Library::extent() const noexcept {
    link_map* map = nullptr;
    if (handle_ == nullptr || dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
        return {0, 0};
    }
    ExtentSearch search{map->l_addr, map->l_name};
    dl_iterate_phdr(findExtent, &search);
    return {search.first, search.end - search.first};
}

// dlclose only gives up one reference, so the library may stay in memory; isLoaded tells. The
// nulled handle makes a second call do nothing.
void Library::close() noexcept {
    if (handle_ != nullptr) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

Result<Library> openLibrary(const fs::path& path, const fs::path& /*dependencies*/) {
    dlerror();
    // RTLD_NOW makes an unresolved function fail here rather than at its first call. RTLD_LOCAL
    // keeps the library's symbols out of the global scope, which is why bindingOf also has to ask
    // through the handle.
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
    // Worked out once, on the first call. If dladdr fails the empty list is kept, and bindingOf
    // then never answers HostSdk.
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
                // dladdr gives the address where the object's mapping begins, while dlpi_addr is
                // only the offset added to its segment addresses; the lowest loaded segment is
                // what compares with it.
                if (lowest != reinterpret_cast<std::uintptr_t>(wanted.base)) {
                    return 0;
                }
                for (int i = 0; i < info->dlpi_phnum; ++i) {
                    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                    if (segment.p_type == PT_LOAD) {
                        const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
                        // One half-open range for each segment, so an address in a gap between
                        // them does not count as the SDK's.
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

// Judges by the address a name resolves to, not by which library should provide it: a definition
// found earlier outside the SDK's ranges gives Elsewhere.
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
        // Clamped instead of wrapping: offset UINT64_MAX - 10 with size 20 would wrap to 9 and
        // hide a part that lies far past the end.
        extent = std::max(extent, size > UINT64_MAX - offset ? UINT64_MAX : offset + size);
    };
    // Widened before multiplying, as two 16-bit fields could overflow int. A table of 30 entries
    // of 64 bytes at 10000 reaches 11920.
    reach(header->e_phoff, std::uint64_t{header->e_phnum} * header->e_phentsize);
    reach(header->e_shoff, std::uint64_t{header->e_shnum} * header->e_shentsize);
    // Entries of another size than Phdr are not read one by one; the table's own end is already
    // counted above.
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
        // A SHT_NOBITS section, such as .bss, has a size but takes no bytes in the file.
        if (section->sh_type != SHT_NOBITS) {
            reach(section->sh_offset, section->sh_size);
        }
    }
    return extent;
}

} // namespace

// A result above file.size() means the headers name bytes the file does not have, as when it was
// cut short.
std::uint64_t libraryExtent(std::string_view file) {
    // The length check comes first: it covers both the memcmp and the class byte read below.
    if (file.size() < EI_NIDENT || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) {
        return file.size(); // no ELF file: the loader says what it is
    }
    const Bytes bytes(file);
    return file[EI_CLASS] == ELFCLASS64 ? elfExtent<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr>(bytes)
                                        : elfExtent<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr>(bytes);
}

bool isLoaded(const fs::path& path) {
    // RTLD_NOLOAD never loads anything, but success adds a reference; without the dlclose below,
    // the question itself would keep the library in memory.
    void* still = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (still == nullptr) {
        return false;
    }
    dlclose(still);
    return true;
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
    // An empty path means the folder is unknown.
    if (started == nullptr || *started == '\0') {
        return {};
    }
    // Only the text is normalised, links are not followed: "./bin/../sim" started in /opt gives
    // /opt/sim, hence /opt.
    const fs::path program = fs::absolute(started, error);
    return error ? fs::path() : program.lexically_normal().parent_path();
}

fs::path homeFolder() {
    const char* home = std::getenv("HOME");
    return home != nullptr ? fs::path(home) : fs::path();
}

std::vector<std::string> arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

bool isTerminal(int stream) {
    return ::isatty(stream) == 1;
}

// Compares device and inode, so a link or another spelling of the path still matches. If either
// cannot be examined the answer is false.
bool isStandardInput(const fs::path& path) {
    struct stat input {};
    struct stat file {};
    return ::fstat(0, &input) == 0 && ::stat(path.c_str(), &file) == 0 &&
           input.st_dev == file.st_dev && input.st_ino == file.st_ino;
}

// POSIX streams make no difference between text and binary.
void useBinaryStandardOutput() {}

void fixAddressLayoutOfChildren() noexcept {
#if defined(__linux__)
    // This argument asks for the current flags without changing them, so the others are kept. The
    // new flag acts at the next exec: this process keeps its layout, and children inherit the
    // setting.
    const int current = ::personality(0xffffffff);
    if (current != -1) {
        ::personality(static_cast<unsigned long>(current) | ADDR_NO_RANDOMIZE);
    }
#endif
}

void setEnvironment(const char* name, const std::string& value) {
    ::setenv(name, value.c_str(), 1);
}

// Does nothing unless the environment names a parent process. The death signal is requested before
// the parent is checked: in the other order, a parent ending in between would go unnoticed.
void dieWithParent() noexcept {
    const char* named = std::getenv(kParentVariable);
    if (named == nullptr) {
        return;
    }
    // Parsed before the variable is removed, since `named` points into the environment. Removing
    // it keeps this process's own children from taking the number for their parent's.
    const long parent = std::strtol(named, nullptr, 10);
    ::unsetenv(kParentVariable);
#if defined(__linux__)
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    // The parent went before the wish was made: go now.
    if (::getppid() != static_cast<pid_t>(parent)) {
        ::_exit(kExitKilled);
    }
}

} // namespace Tessary::Host::Platform
