// Console lines, as typed at the console or read from a script, run by the
// host with the plugin loaded: the parser, every command, the variables and
// their handlers, and frames of the drawable and of the settings page.
//
// The host and the plugin are made once per process; before every input the
// host is put back as it was after loading (variables, game, canvas, screen),
// so that each input runs on the same sim.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_host.h"
#include "tessary_sim/command_line.h"
#include "tessary_sim/screen.h"
#include "tessary_sim/text_format.h"

namespace {

// A frame count a fuzz input may ask for; more only makes the run slow. Lines
// that are skipped: such frame counts, and `plugin load`.
constexpr int kMaxFrames = 64;

bool tooSlow(const Tessary::Host::Words& words) {
    // Loading a library runs its code: not what console lines are fuzzed for.
    if (!words.empty() && words[0] == "plugin") {
        return words.size() > 1 && words[1] == "load";
    }
    if (words.size() < 2 || words[0] != "frame") {
        return false;
    }
    const auto count = Tessary::Host::parseInt(words[1]);
    return count && *count > kMaxFrames;
}

struct Loaded {
    skyvane::fuzz::FuzzHost sim;
    std::vector<std::pair<Tessary::Host::CVarState*, Tessary::Host::Value>> values;

    Loaded() {
        for (const auto& [name, variable] : sim.variables.all()) {
            values.emplace_back(variable.get(), variable->value);
        }
    }

    void reset() {
        for (auto& [variable, stored] : values) {
            variable->value = stored;
        }
        sim.game.setInGame(false);
        sim.game.setCarCount(0);
        sim.game.setTime(0.0f);
        sim.game.clearToasts();
        sim.host.commands().clearQuit();
        sim.host.frames().setCanvasSize(Tessary::Host::FrameLoop::kDefaultCanvas);
        sim.host.screen().reset();
        skyvane::previewComponent.store(0);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Loaded loaded;
    loaded.reset();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (!input.empty()) {
        const std::size_t end = input.find('\n');
        const std::string_view line = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        const auto words = Tessary::Host::splitCommandLine(line);
        if (!words || tooSlow(*words)) {
            continue;
        }
        Tessary::Host::ignoreFailure(loaded.sim.host.commands().execute(*words),
                                     "a line may well fail: the fuzzer looks for crashes");
    }
    return 0;
}
