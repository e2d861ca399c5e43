// A host with every event collected as trace lines, for tests.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/scratch.h"
#include "tessary_sim/events.h"
#include "tessary_sim/host.h"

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

// The real host with no plugin library loaded, its events traced;
// `writeconfig` stores in a file of the test's own.
struct SimHost {
    explicit SimHost(std::filesystem::path config = scratchFile("host.cfg"))
        : configFile(std::move(config)),
          host(Tessary::Host::Host::Options{std::string(SKYVANE_BIN_DIR) + "/data", configFile}) {
        host.setSink(&trace);
    }
    ~SimHost() {
        host.unloadPlugins();
        std::error_code ignored;
        std::filesystem::remove(configFile, ignored);
    }

    // Runs one console line; the error, if any, says why it could not run.
    Tessary::Host::Status run(std::string_view line) { return host.run(line); }
    // Runs console lines that must all run; a line that cannot fails the test.
    void runAll(std::initializer_list<std::string_view> lines) {
        for (const std::string_view line : lines) {
            expectRuns(line);
        }
    }
    void runAll(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            expectRuns(line);
        }
    }
    void expectRuns(std::string_view line) {
        const Tessary::Host::Status ran = host.run(line);
        EXPECT_TRUE(ran.ok()) << line << ": " << ran.error();
    }

    std::filesystem::path configFile;
    TraceLog trace;
    Tessary::Host::Host host;
    Tessary::Host::Console& console = host.console();
    Tessary::Host::Game& game = host.game();
    Tessary::Host::Canvas& canvas = host.canvas();
};

} // namespace skyvane::test
