// A page that shows most of itself only after clicks (tabs, a tree, a
// combo's list; Dear ImGui's own style editor), as the program shows it and
// as --validate explores it: `labels` lists what a click would find,
// `settings reset` shows the page anew, and a fault past the first view fails
// the page tests with a script of a few lines, for any seed.
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/files.h"
#include "support/program.h"

using skyvane::test::Outcome;
using skyvane::test::readFile;
using skyvane::test::runProgram;
using skyvane::test::scratchFile;
using skyvane::test::scratchFolder;
using skyvane::test::scriptLines;
using skyvane::test::writeFile;
using testing::HasSubstr;
using testing::Not;

namespace {

namespace fs = std::filesystem;

const std::string kViews = SKYVANE_VIEWS_PATH;

// An environment variable of the fixture's for the programs run while the
// object lives.
class Chosen {
public:
    Chosen(const char* name, const std::string& value) : name_(name) {
        ::setenv(name, value.c_str(), 1);
    }
    ~Chosen() { ::unsetenv(name_); }
    Chosen(const Chosen&) = delete;
    Chosen& operator=(const Chosen&) = delete;

private:
    const char* name_;
};

Outcome validate(const std::string& arguments) {
    return runProgram("--validate " + kViews + " " + arguments, {}, /*noConfig=*/false);
}

Outcome runScript(const std::string& text, const std::string& options = "") {
    const fs::path file = scratchFile("views.sim");
    writeFile(file, text);
    return runProgram("--plugin " + kViews + " " + options + " --trace " + file.string());
}

// The labels of the run's `labels` lines after the one `from` starts.
std::string labelsAfter(const std::string& out, std::size_t from = 0) {
    std::string labels;
    std::istringstream text(out.substr(from));
    for (std::string line; std::getline(text, line);) {
        if (line.rfind("console label ", 0) == 0) {
            labels += line.substr(14) + " ";
        }
    }
    return labels;
}

} // namespace

TEST(PageViews, LabelsListWhatAClickWouldFindAtThatMoment) {
    // Right after the page opens, the tab bar and the chosen tab's content;
    // right after a click on a tab, its content; on a combo, its list.
    const Outcome opened = runScript("settings open\nlabels\n");
    ASSERT_EQ(opened.status, 0) << opened;
    EXPECT_EQ(labelsAfter(opened.out), R"("Views" "Views" "General" "Advanced" "Shown" )");

    const Outcome clicked =
        runScript("settings open\nframe 2\nclick \"Advanced\"\nlabels\nclick \"Shape\"\nlabels\n");
    ASSERT_EQ(clicked.status, 0) << clicked;
    const std::size_t second =
        clicked.out.rfind("console label \"Views\"\nconsole label \"Views\"");
    EXPECT_THAT(labelsAfter(clicked.out.substr(0, second)), HasSubstr(R"("Depth" "Shape")"));
    EXPECT_THAT(labelsAfter(clicked.out, second), HasSubstr(R"("square" "star")"));
}

TEST(PageViews, SettingsResetShowsThePageAnew) {
    const Outcome run = runScript("settings open\nclick \"Advanced\"\nclick \"More\"\n"
                                  "settings reset\nlabels\nclick \"Advanced\"\nlabels\n");
    ASSERT_EQ(run.status, 0) << run;
    const std::size_t second = run.out.rfind("console label \"Views\"\nconsole label \"Views\"");
    // The first tab again, and the tree closed as it was at the start.
    EXPECT_EQ(labelsAfter(run.out.substr(0, second)),
              R"("Views" "Views" "General" "Advanced" "Shown" )");
    EXPECT_THAT(labelsAfter(run.out, second), HasSubstr("\"More\""));
    EXPECT_THAT(labelsAfter(run.out, second), Not(HasSubstr("\"Deeper\"")));
    // Its usage, and the program's words when it is misused.
    const Outcome wrong = runScript("settings reset now\n");
    EXPECT_EQ(wrong.status, 2) << wrong;
    EXPECT_THAT(wrong.err, HasSubstr("usage: settings open [PLUGIN]|close|reset"));
}

TEST(PageViews, AFaultPastTheFirstViewFailsThePageTestsForAnySeed) {
    struct Case {
        const char* fault;
        const char* view; // a click the shrunk script must keep
    };
    const Case kCases[] = {{"slider", "try click \"Advanced\""},
                           {"button", "try click \"More\""},
                           {"combo", "try click \"Shape\""}};
    for (const Case& planted : kCases) {
        for (const char* seed : {"1", "77", "31337"}) {
            SCOPED_TRACE(std::string(planted.fault) + " seed " + seed);
            const fs::path out = scratchFolder() / (std::string("views-") + planted.fault + seed);
            Outcome run;
            {
                const Chosen fault("VIEWS_FAULT", planted.fault);
                run = validate(std::string("--seed ") + seed + " --validate-out " + out.string());
            }
            EXPECT_EQ(run.status, 1) << run;
            EXPECT_THAT(run.out, HasSubstr("FAIL page-items: plugin Views crashed in its "
                                           "settings page: SIGSEGV"));
            const fs::path script = out / "page-items.sim";
            const std::vector<std::string> lines = scriptLines(script);
            EXPECT_LE(lines.size(), 8U) << readFile(script);
            EXPECT_THAT(lines, testing::Contains(planted.view)) << readFile(script);
            // It replays the crash, and passes on the plugin without it.
            const std::string replay =
                "--strict --plugin " + kViews + " --trace " + script.string();
            {
                const Chosen fault("VIEWS_FAULT", planted.fault);
                EXPECT_EQ(runProgram(replay).status, 128 + 11);
            }
            const Outcome clean = runProgram(replay);
            EXPECT_EQ(clean.status, 0) << clean;
        }
    }
}

TEST(PageViews, TheRunSaysWhatItReachedOfThePage) {
    const fs::path json = scratchFolder() / "views.json";
    const fs::path xml = scratchFolder() / "views.xml";
    for (const fs::path& report : {json, xml}) {
        const Outcome run = validate("--seed 3 --report " + report.string());
        EXPECT_EQ(run.status, 0) << run;
        // The first tab, the second, the tree's node and the combo's list.
        EXPECT_THAT(run.out, HasSubstr("\nplugin Views: 3 variables, 13 labels in 4 views of its "
                                       "page\n"));
    }
    EXPECT_THAT(readFile(json), HasSubstr("\"page\": {\"labels\": 13, \"views\": 4}"));
    EXPECT_THAT(readFile(xml), HasSubstr("<property name=\"page_views\" value=\"4\"/>"));
}

TEST(PageViews, DearImGuisStyleEditorIsExploredPastTwoHundredLabels) {
    const Chosen style("VIEWS_PLUGIN", "style");
    const Outcome run = validate("--seed 3");
    EXPECT_EQ(run.status, 0) << run;
    std::smatch reached;
    const std::regex header("plugin Views: 3 variables, ([0-9]+) labels in ([0-9]+) views");
    ASSERT_TRUE(std::regex_search(run.out, reached, header)) << run;
    EXPECT_GE(std::stoi(reached[1].str()), 200) << run.out;
    EXPECT_GE(std::stoi(reached[2].str()), 10) << run.out;
    // Bounded by the strictness, not by the page: the lowest level reaches
    // fewer views.
    const Outcome low = validate("--seed 3 --strictness 1");
    ASSERT_TRUE(std::regex_search(low.out, reached, header)) << low;
    EXPECT_LE(std::stoi(reached[2].str()), 6) << low.out;
}

TEST(PageViews, APageThatBreaksTheHostsStyleIsAFaultAndTheHostGoesOn) {
    // The style editor's font scale typed down to nothing: Dear ImGui would
    // stop the host's next frame on a font of scale 0.
    const Chosen style("VIEWS_PLUGIN", "style");
    const std::string script = "settings open\nclick \"Style editor\"\nclick \"Fonts\"\n"
                               "click \"Font: \\\"ProggyClean.ttf, 13px\\\"\"\n"
                               "ctrl down\nclick \"Font scale (?)\"\nctrl up\n"
                               "key end\nkey backspace\nkey backspace\nkey backspace\n"
                               "type \"0\"\nkey enter\nframe 3\n";
    const Outcome run = runScript(script);
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_THAT(run.out, HasSubstr("plugin Views: left the host's Dear ImGui font Scale at 0, "
                                   "in its settings page: on which Dear ImGui stops the host's "
                                   "next frame; the host put it back"));
    EXPECT_THAT(run.out, HasSubstr("\nframe 3"));
    const Outcome strict = runScript(script, "--strict");
    EXPECT_EQ(strict.status, 3) << strict;
    EXPECT_THAT(strict.err, Not(HasSubstr("Assertion")));
}
