// The plugins the host holds: the `plugin` command, and several plugins in
// one host, each with its own variables, drawables, page and copy of Dear
// ImGui, named in the trace once more than one is loaded, and unloaded
// cleanly in either order.
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/exact.h"
#include "support/fixtures.h"
#include "tessary_sim/screen.h"

using skyvane::test::isMapped;
using skyvane::test::LoadedHost;
using testing::Contains;
using testing::ElementsAre;
using testing::IsSupersetOf;
using testing::Not;

namespace {

const std::string kSkyvane = SKYVANE_PLUGIN_PATH;
const std::string kMeter = SKYVANE_METER_PATH;

// Where the pages' controls are on the 1920 x 1080 screen: the page at
// (30, 200), the list of plugins beside it at (1140, 200).
constexpr const char* kClickRaise = "click 55 270"; // the meter page's button
constexpr const char* kClickSkyvaneInList = "click 1160 233";
constexpr const char* kClickMeterInList = "click 1160 250";
constexpr const char* kClickSaveAll = "click 88 259"; // Skyvane's SAVE ALL

} // namespace

TEST(PluginList, PluginCommandsUnloadReloadAndList) {
    LoadedHost fixture;
    fixture.load();
    Tessary::Host::Simulator& host = fixture.host;
    const std::string path = SKYVANE_PLUGIN_PATH;
    ASSERT_EQ(host.run("skyvane_barlen 40").error(), "");
    const struct {
        const char* line;
        std::string error;
    } cases[] = {
        {"plugin", "usage: plugin load PATH|unload [NAME]|reload [NAME]|list"},
        {"plugin list extra", "usage: plugin load PATH|unload [NAME]|reload [NAME]|list"},
        {"plugin fly", "usage: plugin load PATH|unload [NAME]|reload [NAME]|list"},
        {"plugin unload Other",
         "plugin unload: no plugin named \"Other\" is loaded (\"Skyvane\" is)"},
        {"plugin load /x/lib.so", "cannot load plugin /x/lib.so: no such file"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host.run(c.line).error(), c.error) << c.line;
    }
    // The same library again is refused before any of its code runs.
    fixture.trace.lines.clear();
    EXPECT_EQ(host.run("plugin load " + path).error(),
              "cannot load plugin " + path + ": a plugin named \"Skyvane\" is loaded already");
    EXPECT_THAT(fixture.trace.lines, ElementsAre());
    ASSERT_EQ(host.plugins().all().size(), 1U);
    ASSERT_EQ(host.run("plugin list").error(), "");
    ASSERT_EQ(host.run("plugin reload Skyvane").error(), "");
    ASSERT_EQ(host.run("skyvane_barlen").error(), "");
    ASSERT_EQ(host.run("plugin unload").error(), "");
    ASSERT_EQ(host.run("plugin list").error(), "");
    EXPECT_EQ(host.run("plugin reload").error(), "plugin reload: no plugin is loaded");
    ASSERT_EQ(host.run("plugin load " + path).error(), "");
    EXPECT_THAT(fixture.trace.lines,
                ElementsAre("console plugin Skyvane \"Skyvane indicator\" version " SKYVANE_VERSION
                            " (" +
                                path + ")",
                            "console Skyvane unloaded", "console Skyvane loaded",
                            // the value the host kept is the plugin's again
                            "console skyvane_barlen \"40\"  # Change gauge bar length [1-100].",
                            "console Skyvane unloaded", "console no plugin is loaded",
                            "console Skyvane loaded"));
    // From inside a frame the plugin's code is on the stack: refused.
    Tessary::Host::Status fromFrame;
    host.game().addDrawable(0, [&](CanvasWrapper) { fromFrame = host.run("plugin unload"); });
    ASSERT_EQ(host.run("frame").error(), "");
    EXPECT_EQ(fromFrame.error(), "plugin unload: not while the host is calling a plugin");
    EXPECT_NE(host.plugins().front(), nullptr);
}

TEST(SeveralPlugins, EachDrawsAndLogsUnderItsOwnNameOnceTwoAreLoaded) {
    LoadedHost fixture;
    Tessary::Host::Simulator& host = fixture.host;
    fixture.runAll({"game on", "cars 1", "plugin load " + kSkyvane});
    // Alone, the trace is today's: no names.
    fixture.runAll({"frame"});
    EXPECT_THAT(fixture.trace.lines, Contains("console Skyvane loaded"));
    EXPECT_THAT(fixture.trace.lines, Contains("canvas SetColor 0 255 0 255"));
    fixture.trace.lines.clear();

    fixture.runAll({"plugin load " + kMeter, "frame", "plugin list"});
    EXPECT_THAT(fixture.trace.lines,
                IsSupersetOf(std::vector<std::string>{
                    "console [Meter] Meter loaded", "canvas [Skyvane] SetColor 0 255 0 255",
                    "canvas [Skyvane] DrawString \"FLIP\" 3.84 3.84",
                    "canvas [Meter] SetColor 0 0 255 255", "canvas [Meter] FillBox 30 5",
                    "console plugin Skyvane \"Skyvane indicator\" version " SKYVANE_VERSION " (" +
                        kSkyvane + ")",
                    "console plugin Meter \"Meter page\" version 1.0 (" + kMeter + ")"}));
    // Every canvas line says whose it is; the plugins draw in their load order.
    std::vector<std::string> canvas = fixture.trace.starting("canvas ");
    ASSERT_FALSE(canvas.empty());
    EXPECT_THAT(canvas, Not(Contains(
                            testing::Not(testing::AnyOf(testing::StartsWith("canvas [Skyvane] "),
                                                        testing::StartsWith("canvas [Meter] "))))));
    EXPECT_THAT(canvas.front(), testing::StartsWith("canvas [Skyvane] "));
    EXPECT_THAT(canvas.back(), testing::StartsWith("canvas [Meter] "));

    // Each plugin's variables are its own; a name is needed once two are loaded.
    fixture.runAll({"meter_level 7", "skyvane_barlen 40"});
    EXPECT_EQ(fixture.value("meter_level"), "7");
    EXPECT_EQ(fixture.value("skyvane_barlen"), "40");
    EXPECT_EQ(host.run("plugin unload").error(),
              "plugin unload: \"Skyvane\", \"Meter\" are loaded; name one");
    EXPECT_EQ(host.run("plugin reload Nobody").error(),
              "plugin reload: no plugin named \"Nobody\" is loaded (\"Skyvane\", \"Meter\" are)");
    EXPECT_EQ(host.run("plugin load " + kMeter).error(),
              "cannot load plugin " + kMeter + ": a plugin named \"Meter\" is loaded already");

    // A reload keeps the plugin's place in the list and the values the host
    // holds; its drawable, registered anew, now runs after the others'.
    fixture.trace.lines.clear();
    fixture.runAll({"plugin reload Skyvane", "frame"});
    EXPECT_THAT(fixture.trace.lines,
                IsSupersetOf(std::vector<std::string>{"console [Skyvane] Skyvane unloaded",
                                                      "console [Skyvane] Skyvane loaded",
                                                      "canvas [Meter] FillBox 70 5"}));
    EXPECT_THAT(fixture.trace.starting("canvas ").front(), testing::StartsWith("canvas [Meter] "));
    EXPECT_EQ(host.plugins().front()->name(), "Skyvane");
    EXPECT_EQ(fixture.value("skyvane_barlen"), "40");

    // One left: its lines are named no more.
    fixture.runAll({"plugin unload Skyvane"});
    fixture.trace.lines.clear();
    fixture.runAll({"frame"});
    EXPECT_THAT(fixture.trace.lines,
                ElementsAre("frame 4", "canvas SetColor 0 0 255 255", "canvas SetPosition 10 10",
                            "canvas FillBox 70 5"));
}

TEST(SeveralPlugins, TwoPagesInOneSessionEachWithItsOwnDearImGui) {
    LoadedHost fixture;
    Tessary::Host::Simulator& host = fixture.host;
    fixture.runAll({"plugin load " + kSkyvane, "plugin load " + kMeter});
    ASSERT_EQ(host.screen().pages().size(), 2U);

    // Skyvane's page first: its copy of Dear ImGui is attached, the meter's
    // copy is left without a context.
    fixture.runAll({"settings open", "frame 3"});
    EXPECT_EQ(host.screen().chosenPage(), "Skyvane");
    EXPECT_EQ(fixture.value("meter_imgui"), "none");
    const std::size_t toasts = host.game().toasts().size();
    fixture.runAll({kClickSaveAll});
    EXPECT_EQ(host.game().toasts().size(), toasts + 1) << "Skyvane's page took the click";

    // The meter's page, chosen from the list beside the page.
    fixture.runAll({kClickMeterInList, "frame 2"});
    ASSERT_EQ(host.screen().chosenPage(), "Meter");
    EXPECT_EQ(fixture.value("meter_imgui"), "attached");
    fixture.runAll({kClickRaise});
    EXPECT_EQ(fixture.value("meter_level"), "4");
    fixture.runAll({kClickRaise});
    EXPECT_EQ(fixture.value("meter_level"), "5");

    // Back to Skyvane's, by the list, and by the console.
    fixture.runAll({kClickSkyvaneInList, "frame 2"});
    EXPECT_EQ(host.screen().chosenPage(), "Skyvane");
    fixture.runAll({kClickSaveAll});
    EXPECT_EQ(host.game().toasts().size(), toasts + 2);
    fixture.runAll({"settings open Meter", kClickRaise});
    EXPECT_EQ(fixture.value("meter_level"), "6");
    EXPECT_EQ(host.run("settings open Nobody").error(),
              "settings: no loaded plugin named \"Nobody\" has a page (pages: \"Skyvane\", "
              "\"Meter\")");
    EXPECT_THAT(fixture.trace.lines, Not(Contains(testing::HasSubstr("threw"))));
}

TEST(SeveralPlugins, UnloadedCleanlyInEitherOrder) {
    const struct {
        const char* first;
        const char* second;
        const std::string& firstPath;
        const std::string& secondPath;
    } orders[] = {{"Skyvane", "Meter", kSkyvane, kMeter}, {"Meter", "Skyvane", kMeter, kSkyvane}};
    for (const auto& order : orders) {
        SCOPED_TRACE(order.first);
        LoadedHost fixture;
        Tessary::Host::Simulator& host = fixture.host;
        fixture.runAll({"game on", "cars 1", "plugin load " + kSkyvane, "plugin load " + kMeter,
                        "settings open Skyvane", "frame 2", "settings open Meter", "frame 2",
                        kClickRaise});
        ASSERT_TRUE(isMapped(kSkyvane.c_str()));
        ASSERT_TRUE(isMapped(kMeter.c_str()));

        fixture.runAll({std::string("plugin unload ") + order.first});
        EXPECT_FALSE(isMapped(order.firstPath.c_str()));
        EXPECT_TRUE(isMapped(order.secondPath.c_str()));
        // The other goes on alone: its page shows, its drawable draws, and
        // nothing of the unloaded one runs.
        fixture.trace.lines.clear();
        fixture.runAll({"frame 2", "settings open", "frame"});
        EXPECT_EQ(host.screen().chosenPage(), order.second);
        EXPECT_THAT(fixture.trace.lines, Not(Contains(testing::HasSubstr("["))));
        EXPECT_FALSE(fixture.trace.starting("canvas ").empty());

        fixture.runAll({"plugin unload"});
        EXPECT_FALSE(isMapped(order.secondPath.c_str()));
        EXPECT_TRUE(host.plugins().empty());
        EXPECT_TRUE(host.screen().pages().empty());
        EXPECT_THAT(fixture.trace.lines,
                    Not(Contains(testing::HasSubstr("stays in memory after unloading"))));
        fixture.runAll({"frame"});
    }
}

namespace {

void setVariable(const char* name, const std::string& value) {
#if defined(_WIN32)
    ::_putenv_s(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

} // namespace

TEST(PluginCommands, AreRefusedWhileAPluginLoadsOrUnloads) {
    // A plugin whose onUnload unloads another, reloaded: the list must not
    // change under the reload; one whose onLoad loads its own library: it
    // must not be attached twice under one name.
    struct Case {
        const char* mode;
        std::string line;
        std::string action; // what the host is asked to do after loading
        std::vector<std::string> plugins;
    };
    const std::vector<Case> cases{
        {"unloadLine", "plugin unload Skyvane", "plugin reload Hostile", {"Skyvane", "Hostile"}},
        {"unloadLine", "plugin reload Skyvane", "plugin unload Hostile", {"Skyvane"}},
        {"loadLine",
         std::string("plugin load ") + SKYVANE_HOSTILE_PATH,
         "frame",
         {"Skyvane", "Hostile"}},
        {"loadLine", "plugin unload Skyvane", "frame", {"Skyvane", "Hostile"}},
    };
    for (const Case& c : cases) {
        setVariable("HOSTILE_PLUGIN", c.mode);
        setVariable("HOSTILE_LINE", c.line);
        LoadedHost fixture;
        fixture.load();
        ASSERT_EQ(fixture.host.plugins().load(SKYVANE_HOSTILE_PATH).error(), "") << c.line;
        ASSERT_EQ(fixture.run(c.action).error(), "") << c.line;
        std::vector<std::string> loaded;
        for (const auto& plugin : fixture.host.plugins().all()) {
            loaded.push_back(plugin->name());
        }
        EXPECT_EQ(loaded, c.plugins) << c.line;
        const std::string verb = c.line.substr(7, c.line.find(' ', 7) - 7);
        EXPECT_THAT(fixture.trace.lines,
                    Contains("console plugin " + verb + ": not while the host is calling a plugin"))
            << c.line;
    }
    setVariable("HOSTILE_PLUGIN", "");
}

TEST(PluginLibraries, ATruncatedLibraryIsRefusedBeforeItIsMapped) {
    const std::string whole = skyvane::test::readFile(SKYVANE_PLUGIN_PATH);
    for (const std::size_t size :
         {std::size_t{64}, std::size_t{1000}, whole.size() / 2, whole.size() - 1}) {
        const auto cut = skyvane::test::scratchFile("cut" + std::to_string(size) + ".so");
        skyvane::test::writeFile(cut, whole.substr(0, size));
        LoadedHost fixture;
        const std::string error = fixture.host.plugins().load(cut).error();
        EXPECT_THAT(error, testing::StartsWith("not a plugin: " + cut.string() + " (truncated"))
            << size;
        EXPECT_TRUE(fixture.host.plugins().empty());
    }
}

#if defined(__linux__)
TEST(PluginLibraries, APluginClosingItsCopysDescriptorGetsNoOtherLibraryTakenForIt) {
    // The closed number goes to the next copy; the loader knows the first
    // library by that number's name and would hand it back.
    setVariable("HOSTILE_PLUGIN", "closefd");
    LoadedHost fixture;
    ASSERT_EQ(fixture.host.plugins().load(SKYVANE_HOSTILE_PATH).error(), "");
    setVariable("HOSTILE_PLUGIN", "");
    ASSERT_EQ(fixture.host.plugins().load(kMeter).error(), "");
    ASSERT_EQ(fixture.host.plugins().all().size(), 2U);
    EXPECT_EQ(fixture.host.plugins().all()[1]->name(), "Meter");
    ASSERT_EQ(fixture.run("plugin reload Meter").error(), "");
    EXPECT_EQ(fixture.host.plugins().all()[1]->name(), "Meter");
}
#endif

TEST(PluginLibraries, AFileFarLargerThanItsHeadersSayIsNotCopiedWhole) {
    // A library with a long sparse tail loads from what its headers name; a
    // file past the largest library is refused before it is read.
    const auto padded = skyvane::test::scratchFile("libpadded.so");
    skyvane::test::writeFile(padded, skyvane::test::readFile(kMeter));
    std::filesystem::resize_file(padded, std::filesystem::file_size(padded) + (512U << 20U));
    const auto huge = skyvane::test::scratchFile("libhuge.so");
    skyvane::test::writeFile(huge, skyvane::test::readFile(kMeter));
    std::filesystem::resize_file(huge, std::uintmax_t{2} << 30U);
    LoadedHost fixture;
    EXPECT_EQ(fixture.host.plugins().load(padded).error(), "");
    EXPECT_THAT(fixture.host.plugins().load(huge).error(),
                testing::StartsWith("cannot load plugin " + huge.string() + ": "));
    EXPECT_EQ(fixture.host.plugins().all().size(), 1U);
    std::filesystem::remove(padded);
    std::filesystem::remove(huge);
}

TEST(PluginLibraries, ALibraryOverwrittenInPlaceKeepsRunningAndReloadsAnew) {
    // What `cp new.so lib.so` does: the same file, written over while the
    // host has it loaded.
    const auto library = skyvane::test::scratchFile("libskyvane.so");
    skyvane::test::writeFile(library, skyvane::test::readFile(SKYVANE_PLUGIN_PATH));
    LoadedHost fixture;
    fixture.load(library.string().c_str());
    fixture.runAll({"game on", "cars 1", "frame"});
    {
        std::ofstream same(library, std::ios::binary | std::ios::in | std::ios::out);
        const std::string meter = skyvane::test::readFile(SKYVANE_METER_PATH);
        same.write(meter.data(), static_cast<std::streamsize>(meter.size()));
    }
    fixture.runAll({"frame", "settings open", "frame 2", "settings close"});
    EXPECT_EQ(fixture.host.plugins().front()->name(), "Skyvane");
    // The file holds another plugin now: reloading loads what it holds.
    ASSERT_EQ(fixture.run("plugin reload Skyvane").error(), "");
    EXPECT_EQ(fixture.host.plugins().front()->name(), "Meter");
    fixture.runAll({"frame"});
    EXPECT_THAT(fixture.trace.lines, Contains("canvas FillBox 30 5"));
    EXPECT_THAT(fixture.trace.lines, Not(Contains(testing::HasSubstr("stays in memory"))));
}

TEST(PluginLibraries, ALibraryThatStaysInMemoryIsNotTakenForTheNextCopy) {
    // Each load maps a copy of its own: one that outlives its unload (as C++
    // "unique" symbols make it) must not be handed back for the next load,
    // whose copy would otherwise take its name.
    setVariable("HOSTILE_PLUGIN", "pinned");
    LoadedHost fixture;
    ASSERT_EQ(fixture.host.plugins().load(SKYVANE_HOSTILE_PATH).error(), "");
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(fixture.run("plugin reload Hostile").error(), "") << round;
    }
    setVariable("HOSTILE_PLUGIN", "");
    EXPECT_EQ(fixture.trace.starting("console hostile load "),
              std::vector<std::string>(4, "console hostile load 1"));
    EXPECT_THAT(fixture.trace.lines,
                Contains(testing::HasSubstr("stays in memory after unloading")));
}
