// The program's modules, found beside the program's library.
#include "program_module.h"

#include <dlfcn.h>

#include <filesystem>

#include <fmt/format.h>

#include "tessary_sim/platform.h"

namespace Tessary::Host {

namespace {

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
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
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
