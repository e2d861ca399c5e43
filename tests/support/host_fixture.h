// The whole host with the real plugin library loaded, its events collected.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/trace_log.h"
#include "tessary_sim/host.h"

namespace skyvane::test {

inline std::filesystem::path scratchFile(const std::string& name) {
    return std::filesystem::temp_directory_path() /
           ("skyvane-" + std::to_string(::getpid()) + "-" + name);
}

struct LoadedHost {
    explicit LoadedHost(std::filesystem::path config = scratchFile("host.cfg"))
        : configFile(std::move(config)),
          host(Tessary::Host::Host::Options{std::string(SKYVANE_BIN_DIR) + "/data", configFile}) {
        host.setSink(&trace);
    }
    ~LoadedHost() {
        host.unloadPlugin();
        std::error_code ignored;
        std::filesystem::remove(configFile, ignored);
    }
    void load() {
        const std::string error = host.loadPlugin(SKYVANE_PLUGIN_PATH);
        ASSERT_EQ(error, "");
    }

    std::filesystem::path configFile;
    TraceLog trace;
    Tessary::Host::Host host;
};

} // namespace skyvane::test
