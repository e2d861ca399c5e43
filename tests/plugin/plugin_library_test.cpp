// The plugin library as the host sees it: descriptor, factory, release, loading
// and unloading, and the refusals of libraries that are not plugins.
#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "host/plugin.h"
#include "support/exact.h"
#include "support/fixtures.h"
#include "tessary_sim/plugin_list.h"

using namespace Tessary::Host;
using skyvane::test::SimHost;
using Tessary::Plugin::PluginDescriptor;
using Tessary::Plugin::TessaryPlugin;
using testing::ElementsAre;
using testing::HasSubstr;

using skyvane::test::isMapped;

namespace {

// Holds one reference to a loaded library for a test's scope. Pointers obtained through symbol are
// valid only while the library stays loaded.
struct Library {
    // RTLD_NOW resolves every function at loading, so an unresolved one shows as a null handle
    // here and not as a crash at a later call.
    explicit Library(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    ~Library() {
        if (handle != nullptr) {
            dlclose(handle);
        }
    }
    // The cast is unchecked: the caller must name the type the symbol really has. For data such as
    // "exports" the result is the address of the object itself; a name that is absent gives null.
    template <typename T> T symbol(const char* name) const {
        return reinterpret_cast<T>(dlsym(handle, name));
    }
    void* handle;
};

using Handle = std::shared_ptr<TessaryPlugin>;

} // namespace

// Reads the record as raw bytes at fixed offsets instead of through PluginDescriptor, so a change
// to the struct cannot move the test along with it. The last pointer starts at byte 56 and ends
// the record at 64.
TEST(PluginDescriptor, IsTheSixtyFourByteRecord) {
    Library library(SKYVANE_PLUGIN_PATH);
    ASSERT_NE(library.handle, nullptr) << dlerror();
    const auto* bytes = library.symbol<const unsigned char*>("exports");
    ASSERT_NE(bytes, nullptr);

    std::int32_t revision = 0;
    std::memcpy(&revision, bytes, 4);
    EXPECT_EQ(revision, 95);
    // These are the gaps after the two 4-byte numbers at 0 and 40, which keep the 8-byte pointers
    // behind them aligned.
    for (const int zeroAt : {4, 5, 6, 7, 44, 45, 46, 47}) {
        EXPECT_EQ(bytes[zeroAt], 0) << "byte " << zeroAt;
    }
    const auto text = [&](int offset) {
        const char* address = nullptr;
        // The record holds the text's address, not its characters, so the 8 bytes are copied out
        // as a pointer first.
        std::memcpy(&address, bytes + offset, 8);
        return std::string(address);
    };
    EXPECT_THAT(text(8), HasSubstr("plugin_exports.cpp"));
    EXPECT_EQ(text(16), "Skyvane");
    EXPECT_EQ(text(24), "Skyvane indicator");
    EXPECT_EQ(text(32), "1.0.2.391");
    std::uint32_t type = 0;
    std::memcpy(&type, bytes + 40, 4);
    EXPECT_EQ(type, 1u);
    void* getPlugin = nullptr;
    void* deleteMe = nullptr;
    std::memcpy(&getPlugin, bytes + 48, 8);
    std::memcpy(&deleteMe, bytes + 56, 8);
    // The descriptor and the exported names must lead to the same functions, so that either way of
    // finding them acts on the same object.
    EXPECT_EQ(getPlugin, library.symbol<void*>("getPlugin"));
    EXPECT_EQ(deleteMe, library.symbol<void*>("deleteMe"));
}

// The factory returns the address of a shared pointer as an integer. The test keeps a reference to
// that pointer, not a copy, so it sees deleteMe empty it and the next getPlugin fill it again at
// the same address.
TEST(PluginFactory, MakesOneObjectAndReleasesIt) {
    Library library(SKYVANE_PLUGIN_PATH);
    const auto getPlugin = library.symbol<std::uintptr_t (*)()>("getPlugin");
    const auto deleteMe = library.symbol<void (*)()>("deleteMe");
    ASSERT_NE(getPlugin, nullptr);

    const std::uintptr_t handle = getPlugin();
    const Handle& shared = *reinterpret_cast<const Handle*>(handle);
    TessaryPlugin* first = shared.get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(shared.use_count(), 1);
    // A new object has neither wrapper; whoever takes it has to set both, as the next test does.
    EXPECT_EQ(first->cvars, nullptr);
    EXPECT_EQ(first->game, nullptr);
    EXPECT_EQ(getPlugin(), handle);
    EXPECT_EQ(shared.get(), first);

    deleteMe();
    EXPECT_EQ(shared.get(), nullptr);
    deleteMe(); // nothing left to release

    EXPECT_EQ(getPlugin(), handle);
    EXPECT_NE(shared.get(), nullptr);
    EXPECT_EQ(shared->cvars, nullptr);
    deleteMe();
}

// The custom deleters write down the order of release. Locals die in reverse order, so the
// library, declared first, is still loaded when the plugin's own code destroys the object.
TEST(PluginFactory, HostReferenceOutlivesDeleteMeAndReleasesGameBeforeCvars) {
    Library library(SKYVANE_PLUGIN_PATH);
    const auto getPlugin = library.symbol<std::uintptr_t (*)()>("getPlugin");
    const auto deleteMe = library.symbol<void (*)()>("deleteMe");
    SimHost sim;
    std::vector<std::string> released;

    // This is a copy, unlike the reference in the test above: it adds a second owner, and deleteMe
    // then takes the count from 2 to 1.
    Handle held = *reinterpret_cast<const Handle*>(getPlugin());
    held->cvars = std::shared_ptr<CVarManagerWrapper>(
        new CVarManagerWrapper(&sim.host.console(), 1), [&](CVarManagerWrapper* cvars) {
            released.push_back("cvars");
            delete cvars;
        });
    held->game =
        std::shared_ptr<GameWrapper>(new GameWrapper(&sim.game, 1), [&](GameWrapper* game) {
            released.push_back("game");
            delete game;
        });
    deleteMe();
    EXPECT_TRUE(released.empty());
    EXPECT_EQ(held.use_count(), 1);
    held.reset();
    EXPECT_THAT(released, ElementsAre("game", "cvars"));
}

TEST(PluginLoading, LoadsRunsAndUnloadsTheLibrary) {
    SimHost sim;
    const Tessary::Host::Status loaded = sim.host.plugins().load(SKYVANE_PLUGIN_PATH);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    const Tessary::Host::LoadedPlugin* plugin = sim.host.plugins().front();
    EXPECT_TRUE(isMapped(SKYVANE_PLUGIN_PATH));
    EXPECT_EQ(sim.variables.all().size(), 10u);
    EXPECT_EQ(sim.game.drawableCount(), 1u);
    ASSERT_NE(plugin->settingsWindow(), nullptr);
    EXPECT_EQ(plugin->settingsWindow()->GetWindowName(), "Skyvane");
    EXPECT_EQ(sim.game.toastTextures().at("sv_logo").filename(), "sv_logo_short_square.png");

    // This removes the drawable and unmaps the library, so the plugin pointer from above must not
    // be used after it.
    sim.host.plugins().unloadAll();
    EXPECT_FALSE(isMapped(SKYVANE_PLUGIN_PATH));
    EXPECT_EQ(sim.game.drawableCount(), 0u);
    EXPECT_THAT(sim.trace.lines, ElementsAre("console Skyvane loaded", "console Skyvane unloaded"));

    // Variables outlive the plugin; changing them runs nothing of it.
    sim.trace.lines.clear();
    // With its handler attached, "Nowhere" would be refused and put back. Here it stays, and the
    // trace has a single change.
    EXPECT_EQ(sim.run("skyvane_positionx Nowhere").error(), "");
    EXPECT_EQ(sim.run("game on").error(), "");
    EXPECT_EQ(sim.run("cars 1").error(), "");
    // With a game and a car the plugin would draw on this frame; a trace that holds just "frame 1"
    // shows that none of its code ran.
    EXPECT_EQ(sim.run("frame").error(), "");
    EXPECT_THAT(sim.trace.lines,
                ElementsAre("cvar skyvane_positionx \"middle\" -> \"Nowhere\"", "frame 1"));
}

TEST(PluginLoading, RefusesWhatIsNotAPlugin) {
    struct Case {
        std::string path;
        std::string message;
    };
    // Each row stops at a later step: the file cannot be opened, it opens but exports no
    // descriptor, or its descriptor carries another revision.
    const std::vector<Case> cases{
        {std::string(SKYVANE_BIN_DIR) + "/no-such-plugin.so", "cannot load plugin"},
        {std::string(SKYVANE_BIN_DIR) + "/libpluginsdk.so", "has no plugin descriptor \"exports\""},
        {SKYVANE_WRONG_REVISION_PATH, "built for interface revision 94, this host speaks 95"},
    };
    for (const Case& c : cases) {
        SimHost sim;
        const Tessary::Host::Status loaded = sim.host.plugins().load(c.path);
        ASSERT_FALSE(loaded.ok()) << c.path;
        EXPECT_THAT(loaded.error(), HasSubstr(c.message));
        // An empty trace shows that the refusal came before the plugin could log that it was
        // loaded.
        EXPECT_TRUE(sim.trace.lines.empty());
    }
}

TEST(PluginLoadingDeathTest, APageThatSkipsTheContextHandOverFailsVisibly) {
    // The plugin's copy of Dear ImGui has no context of its own: drawing its
    // page without taking the host's must stop the process, never quietly use
    // the host's copy.
    EXPECT_DEATH(
        {
            skyvane::test::LoadedHost fixture;
            ASSERT_EQ(fixture.host.plugins().load(SKYVANE_DETACHED_PATH).error(), "");
            fixture.runAll({"settings open"});
            fixture.runAll({"frame 2"});
        },
        "");
}

TEST(PluginLoading, TheRealPageDrawsIntoTheHostsContext) {
    skyvane::test::LoadedHost fixture;
    fixture.load();
    ASSERT_EQ(fixture.host.run("settings open").error(), "");
    ASSERT_EQ(fixture.host.run("frame 2").error(), "");
    // The lookup searches the context current in the test program, so finding the window proves
    // that the plugin's separate copy of Dear ImGui drew into this one.
    EXPECT_NE(ImGui::FindWindowByName("Skyvane"), nullptr);
}
