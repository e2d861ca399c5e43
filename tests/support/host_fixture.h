// The whole host with the real plugin library loaded, its events collected.
#pragma once

#include <gtest/gtest.h>

#include "support/trace_log.h"

namespace skyvane::test {

struct LoadedHost : SimHost {
    using SimHost::SimHost;
    void load() {
        const Tessary::Host::Status loaded = host.loadPlugin(SKYVANE_PLUGIN_PATH);
        ASSERT_TRUE(loaded.ok()) << loaded.error();
    }
};

} // namespace skyvane::test
