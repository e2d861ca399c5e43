// The host's operating system on Windows: wide paths at the system's calls,
// UTF-8 everywhere else.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include <fmt/format.h>

#include "file_bytes.h"
#include "tessary_sim/platform.h"
#include "tessary_sim/plugin_contract.h"
#include "tessary_sim/profiler.h"
#include "tessary_sim/utf8_path.h"
#include "windows_errors.h"

namespace Tessary::Host::Platform {

namespace {

namespace fs = std::filesystem;

} // namespace

// Whether the file begins as every Windows executable and DLL does.
bool looksLikePortableExecutable(const fs::path& path) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // True here means "let the loader try", not that the file is an executable. The same holds
        // below when the read fails.
        return true; // the loader tells why it cannot be read
    }
    char magic[2] = {0, 0};
    DWORD read = 0;
    const bool ok = ::ReadFile(file, magic, sizeof magic, &read, nullptr) != 0;
    ::CloseHandle(file);
    // The count is compared as well as the letters, so an empty file or one of a single byte is
    // refused.
    return !ok || (read == 2 && magic[0] == 'M' && magic[1] == 'Z');
}

// Ownership of the module moves over. The library held so far is released first, and the source is
// left with a null handle so that one reference is not given back twice. Without the check for
// self-assignment, close() would drop the very handle that is to be kept.
Library& Library::operator=(Library&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

// Null comes back both for an empty Library and for a name the module does not export, so a caller
// cannot tell the two apart by the result.
void* Library::symbol(const char* name) const {
    return handle_ == nullptr
               ? nullptr
               : reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

// Gives the start address and the length in memory, or two zeros when nothing is loaded. The size
// is that of the mapped image, which differs from the size of the file, and it holds only while
// the module stays loaded.
std::pair<std::uintptr_t, std::size_t> Library::extent() const noexcept {
    if (handle_ == nullptr) {
        return {0, 0};
    }
    // A module's handle is where its image begins; its headers give its size.
    const auto* image = static_cast<const unsigned char*>(handle_);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
    return {reinterpret_cast<std::uintptr_t>(image), headers->OptionalHeader.SizeOfImage};
}

// Can be called repeatedly: the handle is cleared after the release, so a second call does
// nothing. Addresses obtained through symbol() or extent() must not be used once the module has
// gone.
void Library::close() noexcept {
    if (handle_ != nullptr) {
        ::FreeLibrary(static_cast<HMODULE>(handle_));
        handle_ = nullptr;
    }
}

Result<Library> openLibrary(const fs::path& path, const fs::path& dependencies) {
    const fs::path absolute = fs::absolute(path);
    std::error_code unknown;
    if (!fs::exists(absolute, unknown)) {
        return fail("no such file");
    }
    if (fs::is_regular_file(absolute, unknown) && !looksLikePortableExecutable(absolute)) {
        return fail("not a library of this system (not a DLL, or built for another architecture)");
    }
    // A name without an extension is taken as it is (the system would look for
    // NAME.dll); the folder of the library first for the libraries it needs
    // (the host's SDK beside it), never the current folder or the search path.
    std::wstring name = absolute.wstring();
    if (!absolute.has_extension()) {
        name += L'.';
    }
    // The folder the library came from for its own DLLs, beside the folder of
    // the copy that is loaded.
    DLL_DIRECTORY_COOKIE cookie = nullptr;
    if (!dependencies.empty()) {
        cookie = ::AddDllDirectory(fs::absolute(dependencies).c_str());
    }
    HMODULE library = ::LoadLibraryExW(
        name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (cookie != nullptr) {
        ::RemoveDllDirectory(cookie);
    }
    if (library == nullptr) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_BAD_EXE_FORMAT) {
            return fail(
                "not a library of this system (not a DLL, or built for another architecture)");
        }
        if (code == ERROR_MOD_NOT_FOUND) {
            return fail("a library it needs is missing (" + systemMessage(code) + ")");
        }
        return fail(systemMessage(code));
    }
    // A DLL calls its C runtime and the system through its own imports: the
    // profile counts those calls where the program binds them to its own.
    if (const CallCounters& counters = callCounters(); counters.bindLibrary != nullptr) {
        counters.bindLibrary(reinterpret_cast<void*>(library));
    }
    return Library(reinterpret_cast<void*>(library));
}

// Works out where the last part described by the headers ends, as the largest end found among
// headers, section data and symbol tables. The result is not cut to bytes.size(): headers that
// describe more than is there give a larger number.
std::uint64_t libraryExtent(std::string_view bytes) {
    const Bytes file(bytes);
    const std::optional<std::uint16_t> magic = file.at<std::uint16_t>(0);
    const std::optional<std::uint32_t> peOffset = file.at<std::uint32_t>(0x3C);
    if (!magic || *magic != 0x5A4D || !peOffset) { // "MZ"
        return bytes.size();                       // no DLL: the loader says what it is
    }
    // "PE\0\0", the file header (sections at 2, optional header's size at 16)
    // and the section headers, each with its raw data's size at 16 and place
    // at 20.
    std::uint64_t extent = std::uint64_t{*peOffset} + 24;
    const std::optional<std::uint16_t> sections = file.at<std::uint16_t>(*peOffset + 6);
    const std::optional<std::uint16_t> optional = file.at<std::uint16_t>(*peOffset + 20);
    if (sections && optional) {
        // With the PE header at 128, an optional header of 240 bytes and 5 sections, the table
        // starts at 128 + 24 + 240 = 392 and ends at 392 + 5 * 40 = 592. A section with 512 raw
        // bytes at 1024 then raises the extent to 1536.
        const std::uint64_t table = std::uint64_t{*peOffset} + 24 + *optional;
        extent = std::max(extent, table + std::uint64_t{*sections} * 40);
        for (std::uint16_t i = 0; i < *sections; ++i) {
            const auto rawSize = file.at<std::uint32_t>(table + i * 40u + 16);
            const auto rawPlace = file.at<std::uint32_t>(table + i * 40u + 20);
            // The section table runs past the end of the bytes. Its full length has already been
            // counted above, so stopping here still leaves an extent beyond bytes.size().
            if (!rawSize || !rawPlace) {
                break;
            }
            extent = std::max(extent, std::uint64_t{*rawPlace} + *rawSize);
        }
    }
    // The COFF symbol table (18 bytes a symbol) and the string table after
    // it, whose first four bytes are its size, when the file keeps them.
    const std::optional<std::uint32_t> symbols = file.at<std::uint32_t>(*peOffset + 12);
    const std::optional<std::uint32_t> symbolCount = file.at<std::uint32_t>(*peOffset + 16);
    if (symbols && symbolCount && *symbols != 0) {
        // For a symbol table at 2000 with 10 symbols the string table starts at 2180. Its size
        // field counts itself, so 4 is the smallest size that makes sense, and 4 is also assumed
        // when the field cannot be read: the extent is then at least 2184.
        const std::uint64_t strings = std::uint64_t{*symbols} + std::uint64_t{*symbolCount} * 18;
        const std::uint32_t stringsSize = file.at<std::uint32_t>(strings).value_or(4);
        extent = std::max(extent, strings + std::max<std::uint32_t>(stringsSize, 4));
    }
    return extent;
}

Binding bindingOf(const Library& /*library*/, const ImportedSymbol& symbol) {
    // Each import names its DLL; the loader bound it there or refused the
    // library.
    const auto lower = [](std::string text) {
        // The conversion to unsigned char matters: std::tolower is undefined for negative values,
        // which bytes outside ASCII can be in a plain char.
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    };
    // Worked out at the first call and kept: the lower-case file name of the module this very code
    // lives in, found through the address of isLoaded. The reference count is left unchanged, so
    // there is no handle to release.
    static const std::string sdk = [&lower] {
        HMODULE self = nullptr;
        std::wstring path(32768, L'\0');
        if (::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                     GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(&isLoaded), &self) == 0) {
            return std::string();
        }
        path.resize(::GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size())));
        return lower(utf8(fs::path(path).filename()));
    }();
    // Windows file names ignore case, so both sides are compared in lower case. An import without
    // a library name is ruled out first, as it would otherwise equal an empty name left by a
    // failed lookup. The answer here is HostSdk or Elsewhere; Nowhere is not given on this system.
    return !symbol.library.empty() && lower(symbol.library) == sdk ? Binding::HostSdk
                                                                   : Binding::Elsewhere;
}

bool isLoaded(const fs::path& path) {
    HMODULE module = nullptr;
    const fs::path absolute = fs::absolute(path);
    // Asks by full path, so a module of the same file name from another folder does not count. The
    // reference count is untouched: the answer neither keeps the module loaded nor needs a
    // release.
    return ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, absolute.c_str(),
                                &module) != 0;
}

fs::path programFolder() {
    std::wstring self(32768, L'\0');
    const DWORD length =
        ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    self.resize(length);
    // Falls back to the current folder if the system does not tell the program's path.
    return length == 0 ? fs::current_path() : fs::path(self).parent_path();
}

fs::path homeFolder() {
    // HOME wins over USERPROFILE, and a variable that is set but empty counts as unset. With
    // neither, the result is an empty path that the caller has to expect.
    for (const wchar_t* name : {L"HOME", L"USERPROFILE"}) {
        if (const wchar_t* value = ::_wgetenv(name); value != nullptr && *value != L'\0') {
            return fs::path(value);
        }
    }
    return {};
}

// The system's loader opens files of folders only: copies go to a folder.
Result<MemoryCopy> MemoryCopy::make(std::string_view /*bytes*/, const fs::path& /*name*/) {
    return fail("no memory files on this system");
}

MemoryCopy::~MemoryCopy() = default;

Result<MappedFile> MappedFile::open(const fs::path& path) {
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return fail(fmt::format("cannot read {}", utf8(path)));
    }
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(file, &size) == 0) {
        ::CloseHandle(file);
        return fail(fmt::format("cannot read {}", utf8(path)));
    }
    // The system cannot map a file of zero length, so an empty file becomes a null pointer with
    // size 0. That is a success, not an error.
    if (size.QuadPart == 0) {
        ::CloseHandle(file);
        return MappedFile(nullptr, 0);
    }
    const HANDLE mapping = ::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ::CloseHandle(file);
    if (mapping == nullptr) {
        return fail(fmt::format("cannot read {}", utf8(path)));
    }
    // Both handles can be closed early because the view keeps the mapping alive by itself. From
    // here on the view is the one thing left to release.
    const void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    ::CloseHandle(mapping);
    if (view == nullptr) {
        return fail(fmt::format("cannot read {}", utf8(path)));
    }
    return MappedFile(static_cast<const char*>(view), static_cast<std::size_t>(size.QuadPart));
}

// Resets both fields, so a repeated call is harmless. The null check also covers the empty file,
// for which there is no view.
void MappedFile::release() noexcept {
    if (data_ != nullptr) {
        ::UnmapViewOfFile(data_);
    }
    data_ = nullptr;
    size_ = 0;
}

// On Windows argv arrives in the system's code page and may have lost characters. The wide command
// line is split again instead and converted to UTF-8; argc and argv serve only if that split
// fails.
std::vector<std::string> arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> converted;
    for (int i = 0; i < count; ++i) {
        converted.push_back(utf8(fs::path(wide[i])));
    }
    ::LocalFree(wide);
    return converted;
}

// The stream is a descriptor of the C runtime, such as 0 for standard input, not a Windows handle.
bool isTerminal(int stream) {
    return ::_isatty(stream) != 0;
}

bool isStandardInput(const fs::path& path) {
    BY_HANDLE_FILE_INFORMATION input{};
    // Without file information for standard input there is no identity to compare, so the answer
    // is no.
    if (::GetFileInformationByHandle(::GetStdHandle(STD_INPUT_HANDLE), &input) == 0) {
        return false;
    }
    // An access of 0 is enough to ask for a file's identity and does not disturb others who have
    // it open. FILE_FLAG_BACKUP_SEMANTICS allows the path to be a folder.
    HANDLE file =
        ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION other{};
    const bool read = ::GetFileInformationByHandle(file, &other) != 0;
    ::CloseHandle(file);
    // The volume's serial number and the two halves of the file index together identify a file, so
    // two different paths to one file still match.
    return read && input.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
           input.nFileIndexHigh == other.nFileIndexHigh &&
           input.nFileIndexLow == other.nFileIndexLow;
}

bool holdLockToTheEnd(const fs::path& file) noexcept {
    // Open with no sharing to the end: no other process opens it meanwhile.
    const HANDLE handle = ::CreateFileW(file.wstring().c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return handle != INVALID_HANDLE_VALUE;
}

bool ownFolder(const fs::path& folder) noexcept {
    std::error_code error;
    return fs::is_directory(fs::symlink_status(folder, error));
}

std::optional<bool> lockHeld(const fs::path& file) noexcept {
    const HANDLE handle = ::CreateFileW(file.wstring().c_str(), GENERIC_READ, 0, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        ::CloseHandle(handle);
        return false;
    }
    if (::GetLastError() == ERROR_SHARING_VIOLATION) {
        return true;
    }
    return std::nullopt;
}

void dieWithParent() noexcept {
    // The parent's job object ends its children (child_process_windows.cpp).
}

void fixAddressLayoutOfChildren() noexcept {
    // A DLL's place is the system's to choose.
}

void setEnvironment(const char* name, const std::string& value) {
    // The C runtime's copy and the system's: a plugin may read either.
    ::_putenv_s(name, value.c_str());
    ::SetEnvironmentVariableW(pathFromUtf8(name).wstring().c_str(),
                              pathFromUtf8(value).wstring().c_str());
}

// In text mode the C runtime turns a "\n" into "\r\n" on output, which would corrupt bytes that
// must come out unchanged. Call it before anything is written.
void useBinaryStandardOutput() {
    ::_setmode(::_fileno(stdout), _O_BINARY);
}

} // namespace Tessary::Host::Platform
