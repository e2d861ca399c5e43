// A plugin that throws, or grows the host's lists while the host walks them,
// never crashes or corrupts the host: the host reports it, stops calling it,
// unloads it in order, and goes on.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/exact.h"
#include "support/fixtures.h"

using skyvane::test::isMapped;
using skyvane::test::LoadedHost;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

void choose(const char* mode) {
#if defined(_WIN32)
    ::_putenv_s("HOSTILE_PLUGIN", mode);
#else
    ::setenv("HOSTILE_PLUGIN", mode, 1);
#endif
}

int countStarting(const std::vector<std::string>& lines, const std::string& prefix) {
    int count = 0;
    for (const std::string& line : lines) {
        count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return count;
}

} // namespace

TEST(HostilePlugin, AThrowingCallbackIsReportedAndThePluginUnloadedWhileTheScriptGoesOn) {
    struct Case {
        const char* mode;
        std::vector<const char*> lines; // the last one makes the plugin throw
        const char* report;
    };
    const std::vector<Case> cases{
        {"drawable", {"game on", "frame"}, "console plugin Hostile: drawable threw: drawable boom"},
        {"odd",
         {"game on", "frame"},
         "console plugin Hostile: drawable threw: an exception that is not a std::exception"},
        {"handler",
         {"hostile_value 1"},
         "console plugin Hostile: value-change handler of hostile_value threw: handler boom"},
        {"page",
         {"settings open", "frame 2"},
         "console plugin Hostile: settings page threw: page boom"},
    };
    for (const Case& c : cases) {
        choose(c.mode);
        LoadedHost fixture;
        ASSERT_EQ(fixture.host.plugins().load(SKYVANE_HOSTILE_PATH).error(), "") << c.mode;
        for (const char* line : c.lines) {
            ASSERT_EQ(fixture.host.run(line).error(), "") << c.mode << ": " << line;
        }
        const auto& lines = fixture.trace.lines;
        const auto report = std::find(lines.begin(), lines.end(),
                                      std::string(c.report) + "; the host stops calling it");
        ASSERT_NE(report, lines.end()) << c.mode;
        // Unloaded in order after the frame or line it threw in, and gone from memory.
        EXPECT_NE(std::find(report, lines.end(), "console hostile unloaded"), lines.end())
            << c.mode;
        EXPECT_EQ(fixture.host.plugins().front(), nullptr) << c.mode;
        EXPECT_FALSE(isMapped(SKYVANE_HOSTILE_PATH)) << c.mode;
        // The host goes on: frames, the page screen and variables still work.
        EXPECT_EQ(fixture.host.run("frame 3").error(), "") << c.mode;
        EXPECT_EQ(fixture.host.run("hostile_value 2").error(), "") << c.mode;
        EXPECT_EQ(fixture.host.game().drawableCount(), 0u) << c.mode;
    }
}

TEST(HostilePlugin, ThrowingWhileLoadingFailsTheLoadAndUnloadsInOrder) {
    struct Case {
        const char* mode;
        const char* error;
        std::vector<std::string> trace;
    };
    const std::vector<Case> cases{
        {"getPlugin", "getPlugin threw: getPlugin boom", {}},
        {"onLoad",
         "onLoad threw: onLoad boom",
         {"console hostile loaded", "console hostile unloaded"}},
    };
    for (const Case& c : cases) {
        choose(c.mode);
        LoadedHost fixture;
        const auto loaded = fixture.host.plugins().load(SKYVANE_HOSTILE_PATH);
        EXPECT_EQ(loaded.error(),
                  std::string("cannot load plugin ") + SKYVANE_HOSTILE_PATH + ": " + c.error);
        EXPECT_EQ(fixture.trace.lines, c.trace) << c.mode;
        EXPECT_EQ(fixture.host.game().drawableCount(), 0u) << c.mode;
        EXPECT_FALSE(isMapped(SKYVANE_HOSTILE_PATH)) << c.mode;
    }
}

TEST(HostilePlugin, DrawablesAndHandlersAddedDuringAWalkRunFromTheNextOneOn) {
    choose("grow");
    LoadedHost fixture;
    ASSERT_EQ(fixture.host.plugins().load(SKYVANE_HOSTILE_PATH).error(), "");
    ASSERT_EQ(fixture.host.run("game on").error(), "");
    // Each drawable called registers two more: 1, 3, 9, 27 drawables a frame.
    for (int frame = 1, expected = 1; frame <= 4; ++frame, expected *= 3) {
        fixture.trace.lines.clear();
        ASSERT_EQ(fixture.host.run("frame").error(), "");
        EXPECT_EQ(countStarting(fixture.trace.lines, "canvas SetPosition"), expected)
            << "frame " << frame;
    }
    EXPECT_EQ(fixture.host.game().drawableCount(), 81u);
    // A handler that attaches a handler and registers a variable at each change:
    // what it attaches runs from the next change on.
    ASSERT_EQ(fixture.host.run("hostile_value 1").error(), "");
    ASSERT_EQ(fixture.host.run("hostile_value 2").error(), "");
    EXPECT_NE(fixture.host.variables().find("hostile_extra_2"), nullptr);
    EXPECT_EQ(fixture.host.variables().find("hostile_extra_3"), nullptr);
    fixture.host.plugins().unloadAll();
    EXPECT_EQ(fixture.host.game().drawableCount(), 0u);
}
