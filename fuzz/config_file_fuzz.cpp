// Configuration files: any file loads without harm, and what the host writes
// back loads again to the very same values, its other lines kept. The file's
// text is worked on in memory: the disk is the file module's own concern and is
// tested there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tessary_sim/config_file.h"
#include "tessary_sim/plugin_guard.h"
#include "tessary_sim/trace.h"
#include "tessary_sim/variables.h"

namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

// The variables and the configuration alone, without the rest of a host.
struct Store {
    Tessary::Host::Trace trace;
    Tessary::Host::PluginGuard guard{trace};
    Tessary::Host::Variables variables{trace, guard};
    Tessary::Host::ConfigFile config{variables, trace, std::nullopt};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> input =
        linesOf(std::string(reinterpret_cast<const char*>(data), size));
    Store first;
    // Some variables registered, of every kind, the rest kept for later.
    first.variables.add({.name = "number",
                         .defaultValue = "20",
                         .hasMin = true,
                         .min = 1.0f,
                         .hasMax = true,
                         .max = 100.0f});
    first.variables.add({.name = "colour", .defaultValue = "#00FF00FF"});
    first.variables.add({.name = "word", .defaultValue = "left"});
    const auto firstProblems = first.config.apply(input, "input");
    const std::vector<std::string> output = linesOf(first.config.text(input));
    Store second;
    const auto secondProblems = second.config.apply(output, "output");
    // The lines the host does not own come back as they were: as many problems.
    if (secondProblems.size() != firstProblems.size()) {
        std::abort();
    }
    for (const auto& [name, variable] : first.variables.all()) {
        const auto kept = second.config.pending().find(name);
        if (kept == second.config.pending().end() || kept->second != variable->value.text) {
            std::abort();
        }
    }
    for (const auto& [name, value] : first.config.pending()) {
        const auto kept = second.config.pending().find(name);
        if (kept == second.config.pending().end() || kept->second != value) {
            std::abort();
        }
    }
    return 0;
}
