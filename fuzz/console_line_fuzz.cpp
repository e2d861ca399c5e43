// Console lines, as typed at the console or read from a script, run by the
// host with the plugin loaded: the parser, every command, the variables and
// their handlers, and frames of the drawable.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_host.h"
#include "tessary_sim/command_line.h"
#include "tessary_sim/text_format.h"

namespace {

// A frame count a fuzz input may ask for; more only makes the run slow.
constexpr int kMaxFrames = 64;

bool tooSlow(const Tessary::Host::Words& words) {
    if (words.size() < 2 || words[0] != "frame") {
        return false;
    }
    const auto count = Tessary::Host::parseInt(words[1]);
    return count && *count > kMaxFrames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    skyvane::fuzz::FuzzHost host;
    host.console.setConfigPath(std::nullopt);
    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (!input.empty()) {
        const std::size_t end = input.find('\n');
        const std::string_view line = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        const auto words = Tessary::Host::splitCommandLine(line);
        if (!words || tooSlow(*words)) {
            continue;
        }
        static_cast<void>(host.console.execute(*words));
    }
    return 0;
}
