// The program's modules, found beside the program's library.
#include "program_module.h"

#include <dlfcn.h>

#include <filesystem>

#include <fmt/format.h>

#include "tessary_sim/files.h"
#include "tessary_sim/platform.h"
#include "tessary_sim/plugin_contract.h"

namespace Tessary::Host {

namespace {

// The largest module read: far beyond any.
constexpr std::uintmax_t kLargestModule = std::uintmax_t{1} << 30U;

// The folder of this library, where the modules sit.
std::filesystem::path ownFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&ownFolder), &info) == 0 || info.dli_fname == nullptr) {
        return Platform::programFolder();
    }
    return std::filesystem::path(info.dli_fname).parent_path();
}

} // namespace

Result<void*> programModuleEntry(const char* file, const char* entry) {
    const std::filesystem::path path = ownFolder() / file;
    // Checked as a plugin is before the loader maps it: a module cut short
    // (a broken install, a full disk) would fault the program at its first
    // use of a page past the end.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (module == nullptr) {
        Result<std::string> bytes = readFileWhole(path, kLargestModule);
        if (!bytes) {
            return fail(fmt::format("{} cannot be loaded: {}", path.string(), bytes.error()));
        }
        Status whole = Platform::checkLibraryFile(*bytes);
        if (whole) {
            if (Result<LibrarySymbols> symbols = readLibrarySymbols(std::string_view(*bytes));
                !symbols) {
                whole = fail(symbols.error());
            }
        }
        if (!whole) {
            return fail(fmt::format("{} is damaged ({}): install the program again", path.string(),
                                    whole.error()));
        }
        module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (module == nullptr) {
        const char* reason = ::dlerror();
        return fail(fmt::format("{} cannot be loaded: {}", path.string(),
                                reason != nullptr ? reason : "no reason given"));
    }
    void* address = ::dlsym(module, entry);
    if (address == nullptr) {
        return fail(
            fmt::format("{} is not a module of this program (it has no {})", path.string(), entry));
    }
    return address;
}

} // namespace Tessary::Host
