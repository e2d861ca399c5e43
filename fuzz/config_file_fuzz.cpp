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
#include "tessary_sim/console.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> input =
        linesOf(std::string(reinterpret_cast<const char*>(data), size));
    Tessary::Host::Console first;
    // Some variables registered, of every kind, the rest kept for later.
    first.registerVariable("number", "20", "", true, 1.0f, true, 100.0f, true);
    first.registerVariable("colour", "#00FF00FF", "", false, 0.0f, false, 0.0f, true);
    first.registerVariable("word", "left", "", false, 0.0f, false, 0.0f, true);
    const auto firstProblems = Tessary::Host::applyConfigLines(input, "input", first);
    const std::vector<std::string> output = linesOf(Tessary::Host::configText(input, first));
    Tessary::Host::Console second;
    const auto secondProblems = Tessary::Host::applyConfigLines(output, "output", second);
    // The lines the host does not own come back as they were: as many problems.
    if (secondProblems.size() != firstProblems.size()) {
        std::abort();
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
