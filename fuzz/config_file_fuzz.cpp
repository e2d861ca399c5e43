// Configuration files: any file loads without harm, and what the host writes
// back loads again to the very same values.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tessary_sim/config_file.h"
#include "tessary_sim/console.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto folder =
        std::filesystem::temp_directory_path() / ("skyvane-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto input = folder / "input.cfg";
    const auto output = folder / "output.cfg";
    {
        std::ofstream file(input, std::ios::binary);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    Tessary::Host::Console first;
    // Some variables registered, of every kind, the rest kept for later.
    first.registerVariable("number", "20", "", true, 1.0f, true, 100.0f, true);
    first.registerVariable("colour", "#00FF00FF", "", false, 0.0f, false, 0.0f, true);
    first.registerVariable("word", "left", "", false, 0.0f, false, 0.0f, true);
    static_cast<void>(Tessary::Host::loadConfig(input, first));
    if (!Tessary::Host::writeConfig(output, first)) {
        std::abort();
    }
    Tessary::Host::Console second;
    const auto reread = Tessary::Host::loadConfig(output, second);
    if (!reread || !reread->empty()) {
        std::abort(); // the host's own file must be well formed
    }
    for (const auto& [name, variable] : first.variables()) {
        const auto kept = second.pending().find(name);
        if (kept == second.pending().end() || kept->second != variable->text) {
            std::abort();
        }
    }
    for (const auto& [name, value] : first.pending()) {
        const auto kept = second.pending().find(name);
        if (kept == second.pending().end() || kept->second != value) {
            std::abort();
        }
    }
    return 0;
}
