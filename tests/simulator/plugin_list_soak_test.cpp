// The plugin list under a long session: the plugin loaded and unloaded many times, as a host does
// over a long session: frames and settings frames in between, nothing of an unloaded plugin ever
// called again, and the library really gone from memory each time. Run under LeakSanitizer, it also
// shows that no round leaks.
#if !defined(_WIN32)
#include <dlfcn.h>
#endif

#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/exact.h"
#include "support/fixtures.h"

using skyvane::test::LoadedHost;
using testing::ElementsAre;

using skyvane::test::isMapped;

namespace {

constexpr int kRounds = 60;

} // namespace

TEST(LifecycleSoak, LoadRunUnloadManyTimes) {
    LoadedHost fixture;
    Tessary::Host::Simulator& host = fixture.host;
    ASSERT_EQ(host.run("game on").error(), "");
    ASSERT_EQ(host.run("cars 2").error(), "");
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_EQ(host.plugins().load(SKYVANE_PLUGIN_PATH).error(), "") << "round " << round;
        ASSERT_TRUE(isMapped(SKYVANE_PLUGIN_PATH));
        ASSERT_EQ(host.run("settings open").error(), "");
        ASSERT_EQ(host.run("frame 3 0.1").error(), "");
        ASSERT_EQ(host.run("car 0 jumped 1").error(), "");
        ASSERT_EQ(host.run("mouse 400 368").error(), ""); // over a colour row: the page previews
        ASSERT_EQ(host.run("frame 2 0.1").error(), "");
        ASSERT_EQ(host.run("click 88 259").error(), ""); // SAVE ALL: a toast and writeconfig
        ASSERT_EQ(host.run("settings close").error(), "");
        ASSERT_EQ(host.run("car 0 jumped 0").error(), "");
        host.plugins().unloadAll();
        ASSERT_FALSE(isMapped(SKYVANE_PLUGIN_PATH)) << "round " << round << ": still mapped";

        // Nothing of the unloaded plugin runs: no handler refuses this word, no
        // drawable draws.
        fixture.trace.lines.clear();
        ASSERT_EQ(host.run("skyvane_decaydir sideways").error(), "");
        ASSERT_EQ(host.run("frame").error(), "");
        ASSERT_EQ(host.run("skyvane_decaydir left").error(), "");
        EXPECT_THAT(fixture.trace.lines,
                    ElementsAre("cvar skyvane_decaydir \"left\" -> \"sideways\"",
                                "frame " + std::to_string(host.frames().frameCount()),
                                "cvar skyvane_decaydir \"sideways\" -> \"left\""));
    }
    EXPECT_EQ(host.game().toasts().size(), static_cast<std::size_t>(kRounds));
}

TEST(LifecycleSoak, ReloadedAHundredTimesFromTheConsole) {
    // `plugin reload` with frames and settings frames in between: each time
    // the old library is gone from memory before the new one loads (the host
    // says so otherwise), and nothing of it is called again.
    LoadedHost fixture;
    fixture.load();
    Tessary::Host::Simulator& host = fixture.host;
    ASSERT_EQ(host.run("game on").error(), "");
    ASSERT_EQ(host.run("cars 1").error(), "");
    for (int round = 0; round < 100; ++round) {
        ASSERT_EQ(host.run("settings open").error(), "");
        ASSERT_EQ(host.run("frame 2 0.1").error(), "");
        ASSERT_EQ(host.run("mouse 400 368").error(), "");
        ASSERT_EQ(host.run("settings close").error(), "");
        ASSERT_EQ(
            host.run(round % 2 == 0 ? "skyvane_decaydir right" : "skyvane_decaydir left").error(),
            "");
        fixture.trace.lines.clear();
        ASSERT_EQ(host.run("plugin reload").error(), "") << "round " << round;
        ASSERT_THAT(fixture.trace.lines,
                    ElementsAre("console Skyvane unloaded", "console Skyvane loaded"))
            << "round " << round;
        ASSERT_TRUE(isMapped(SKYVANE_PLUGIN_PATH));
        // The value set before the reload is the new plugin's.
        ASSERT_EQ(host.variables().find("skyvane_decaydir")->value.text,
                  round % 2 == 0 ? "right" : "left");
    }
    ASSERT_EQ(host.run("plugin unload").error(), "");
    EXPECT_FALSE(isMapped(SKYVANE_PLUGIN_PATH));
}

#if !defined(_WIN32) // opens the library with the POSIX calls itself
TEST(LifecycleSoak, DeleteMeWhileTheHostHoldsAReference) {
    for (int round = 0; round < kRounds; ++round) {
        void* library = dlopen(SKYVANE_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        const auto getPlugin = reinterpret_cast<std::uintptr_t (*)()>(dlsym(library, "getPlugin"));
        const auto deleteMe = reinterpret_cast<void (*)()>(dlsym(library, "deleteMe"));
        {
            skyvane::test::SimHost sim;
            auto attached = Tessary::Host::AttachedPlugin::attach(
                                getPlugin(), deleteMe, sim.host.console(), sim.game, "Skyvane")
                                .value();
            std::shared_ptr<Tessary::Plugin::TessaryPlugin> held = attached->shared();
            ASSERT_EQ(sim.run("game on").error(), "");
            ASSERT_EQ(sim.run("cars 1").error(), "");
            ASSERT_EQ(sim.run("frame 2").error(), "");
            attached->detach();             // deleteMe, then the attachment's reference dropped
            EXPECT_EQ(held.use_count(), 1); // the host's reference keeps it alive
            held.reset();                   // the object goes here, inside the library
        }
        dlclose(library);
        ASSERT_FALSE(isMapped(SKYVANE_PLUGIN_PATH)) << "round " << round;
    }
}
#endif
