// The hosts tests run against: the real simulator, its events collected as
// trace lines; with the real plugin library loaded; or with the plugin's own
// code built into the test and attached as the host attaches a library's.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "tessary_sim/in_process.h"
#include "tessary_sim/simulator.h"
#include "tessary_sim/trace.h"

namespace skyvane::test {

// Every event, as trace lines.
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

// The real host with no plugin, its events traced; `writeconfig` stores in a
// file of the test's own.
struct SimHost {
    explicit SimHost(std::filesystem::path config = scratchFile("host.cfg"))
        : configFile(std::move(config)), host(Tessary::Host::Simulator::Options{
                                             std::string(SKYVANE_BIN_DIR) + "/data", configFile}) {
        host.setSink(&trace);
    }
    ~SimHost() {
        host.plugins().unloadAll();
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
    // The text of a variable's value; "(none)" for a name not registered.
    std::string value(std::string_view name) {
        const Tessary::Host::CVarState* variable = host.variables().find(name);
        return variable != nullptr ? variable->value.text : "(none)";
    }

    std::filesystem::path configFile;
    TraceLog trace;
    Tessary::Host::Simulator host;
    Tessary::Host::Variables& variables = host.variables();
    Tessary::Host::Game& game = host.game();
    Tessary::Host::Canvas& canvas = host.canvas();
};

// The host with the real plugin library loaded by `load`.
struct LoadedHost : SimHost {
    using SimHost::SimHost;
    void load(const char* library = SKYVANE_PLUGIN_PATH) {
        const Tessary::Host::Status loaded = host.plugins().load(library);
        ASSERT_TRUE(loaded.ok()) << loaded.error();
    }
};

// The host with the plugin built into the test, of class `Plugin`.
template <typename Plugin> struct InProcess : SimHost {
    InProcess() {
        Tessary::Host::adoptBuiltInPlugin(host);
        plugin = Tessary::Host::builtInPlugin<Plugin>(host);
    }
    std::shared_ptr<Plugin> plugin;
};

} // namespace skyvane::test
