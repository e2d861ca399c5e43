// tessary-sim: loads a plugin the way the host does and runs it.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "tessary_sim/canvas.h"
#include "tessary_sim/console.h"
#include "tessary_sim/game.h"
#include "tessary_sim/plugin_host.h"
#include "tessary_sim/scenario.h"
#include "tessary_sim/stream_sink.h"

namespace {

namespace fs = std::filesystem;
using namespace Tessary::Host;

constexpr int kExitLoadFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitScriptError = 2;

const char* const kUsage =
    "usage: tessary-sim [--plugin LIBRARY] [--data DIR] --trace SCRIPT\n"
    "\n"
    "  --trace SCRIPT   run SCRIPT (console lines; - for standard input) and print\n"
    "                   a trace of every event on standard output\n"
    "  --plugin LIBRARY the plugin to load (default: the libskyvane.so built with\n"
    "                   this program)\n"
    "  --data DIR       the host's data folder (default: data/ beside this program)\n";

fs::path programFolder() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::current_path() : self.parent_path();
}

struct Options {
    fs::path plugin;
    fs::path data;
    std::string trace;
};

bool parseOptions(int argc, char** argv, Options& options) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            std::exit(0);
        } else if (arg == "--plugin" && hasValue) {
            options.plugin = args[++i];
        } else if (arg == "--data" && hasValue) {
            options.data = args[++i];
        } else if (arg == "--trace" && hasValue) {
            options.trace = args[++i];
        } else {
            std::cerr << "tessary-sim: unknown or incomplete option " << arg << "\n" << kUsage;
            return false;
        }
    }
    if (options.trace.empty()) {
        std::cerr << "tessary-sim: nothing to run\n" << kUsage;
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        return kExitUsage;
    }
    const fs::path folder = programFolder();
    if (options.plugin.empty()) {
        options.plugin = folder / "libskyvane.so";
    }
    if (options.data.empty()) {
        options.data = folder / "data";
    }

    std::ifstream file;
    std::istream* script = &std::cin;
    std::string scriptName = "<stdin>";
    if (options.trace != "-") {
        file.open(options.trace);
        if (!file) {
            std::cerr << "tessary-sim: cannot read script " << options.trace << "\n";
            return kExitUsage;
        }
        script = &file;
        scriptName = options.trace;
    }

    StreamSink sink(std::cout);
    Console console;
    Game game;
    Canvas canvas;
    console.setSink(&sink);
    game.setSink(&sink);
    canvas.setSink(&sink);
    game.setDataFolder(options.data);

    auto loaded = LoadedPlugin::load(options.plugin, console, game);
    if (auto* error = std::get_if<std::string>(&loaded)) {
        std::cout.flush();
        std::cerr << "tessary-sim: " << *error << "\n";
        return kExitLoadFailed;
    }
    auto plugin = std::move(std::get<std::unique_ptr<LoadedPlugin>>(loaded));

    Scenario scenario(console, game, canvas);
    const std::string error = scenario.runScript(*script, scriptName);
    plugin->unload();
    std::cout.flush();
    if (!error.empty()) {
        std::cerr << "tessary-sim: " << error << "\n";
        return kExitScriptError;
    }
    return 0;
}
