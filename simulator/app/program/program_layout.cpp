// Where the program's own files are.
#include "program_layout.h"

#include "tessary_sim/platform.h"

namespace Tessary::Host {

namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
constexpr const char* kPluginFile = "skyvane.dll";
#else
constexpr const char* kPluginFile = "libskyvane.so";
#endif

} // namespace

// Beside the program, or in the installed tree: bin/ and the private
// library folder, lib/<multiarch>/tessary-sim/; share/tessary-sim/data.
Layout findLayout(const fs::path& folder) {
    if (folder.empty()) {
        return {}; // unknown: nothing is looked for in the current folder
    }
    std::error_code error;
    const fs::path installedLibraries = folder / ".." / TESSARY_SIM_LIBDIR;
    if (!fs::exists(folder / kPluginFile, error) &&
        fs::exists(installedLibraries / kPluginFile, error)) {
        return {(installedLibraries / kPluginFile).lexically_normal(),
                (folder / ".." / "share" / "tessary-sim" / "data").lexically_normal(), true};
    }
    return {folder / kPluginFile, folder / "data", false};
}

std::filesystem::path bundledPlugin() {
    return findLayout(Platform::programFolder()).plugin;
}

} // namespace Tessary::Host
