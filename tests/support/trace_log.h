// A host with every event collected as trace lines, for tests.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tessary_sim/canvas.h"
#include "tessary_sim/console.h"
#include "tessary_sim/events.h"
#include "tessary_sim/game.h"
#include "tessary_sim/scenario.h"

namespace skyvane::test {

class TraceLog : public Tessary::Host::EventSink {
public:
    void line(std::string_view text) override { lines.emplace_back(text); }

    // The lines that begin with `prefix`.
    std::vector<std::string> starting(std::string_view prefix) const {
        std::vector<std::string> found;
        for (const std::string& line : lines) {
            if (line.rfind(prefix, 0) == 0) {
                found.push_back(line);
            }
        }
        return found;
    }

    std::vector<std::string> lines;
};

struct SimHost {
    SimHost()
        : configFile(std::filesystem::temp_directory_path() /
                     ("skyvane-test-" + std::to_string(::getpid()) + ".cfg")) {
        console.setSink(&trace);
        game.setSink(&trace);
        canvas.setSink(&trace);
        console.setConfigPath(configFile);
    }
    ~SimHost() {
        std::error_code ignored;
        std::filesystem::remove(configFile, ignored);
    }
    // Runs console lines; a failing line fails the test.
    std::string run(std::string_view line) { return scenario.runLine(line); }

    std::filesystem::path configFile; // writeconfig stores here
    TraceLog trace;
    Tessary::Host::Console console;
    Tessary::Host::Game game;
    Tessary::Host::Canvas canvas;
    Tessary::Host::Scenario scenario{console, game, canvas};
};

} // namespace skyvane::test
