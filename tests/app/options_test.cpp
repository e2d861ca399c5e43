// The program's options: one table of rows, each with the runs it does
// something in and what it needs; a mode that would drop an option refuses it.
#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "options.h"
#include "screen_features.h"

namespace {

using namespace Tessary::Host;
using testing::HasSubstr;

// A build with or without the screen features; nothing of them is run.
class StubFeatures : public ScreenFeatures {
public:
    explicit StubFeatures(bool available) : available_(available) {}
    // One answer for every need: the build has the whole screen or nothing of it.
    bool has(ScreenNeed) const noexcept override { return available_; }
    Result<std::unique_ptr<ScreenPictures>> startPictures(Session&) override {
        return fail("not here");
    }
    Result<std::unique_ptr<LibraryWatch>>
    watch(const std::vector<std::filesystem::path>&) override {
        return fail("not here");
    }
    int runWindow(Session&) override { return 1; }
    int runBench(Session&) override { return 1; }

private:
    bool available_;
};

// Splits at white space only and knows no quotes, so an option's value in these tests has to be a
// single word.
std::vector<std::string> wordsOf(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// The refusal of a command line, empty when it is taken.
std::string refusalOf(const std::string& line, bool terminal = false, bool screen = true) {
    const Result<Options> parsed = parseOptions(wordsOf(line));
    // A line can be refused while it is parsed or later by the rules between options. Both texts
    // come back the same way, so a case need not say which step refuses it.
    if (!parsed) {
        return parsed.error();
    }
    // The stub stands in for the build, so both kinds of build can be checked from one test
    // program.
    const StubFeatures features(screen);
    const Status checked = checkOptions(*parsed, features, terminal);
    return checked ? std::string() : checked.error();
}

// Runs each line through parsing and checking, with the screen available, so that no refusal here
// comes from a lacking feature.
TEST(Options, EachRowsRulesRefuseWhatWouldBeDropped) {
    struct Case {
        std::string line;
        bool terminal;
        std::string refusal; // empty: taken
    };
    // A refusal is given as a part of the message, enough to tell which rule answered. The line
    // with --watch alone is there twice because its answer depends on standard input: refused
    // without a terminal, taken with one.
    const std::vector<Case> cases{
        // --check-plugin checks one library and leaves: every option of a host run is refused.
        {"--check-plugin p.so --animation a.webp", false, "--animation does nothing with it"},
        {"--check-plugin p.so --strict", false, "--strict does nothing with it"},
        {"--check-plugin p.so --config c.cfg", false, "--config does nothing with it"},
        {"--check-plugin p.so --no-config", false, "--no-config does nothing with it"},
        {"--check-plugin p.so --data d", false, "--data does nothing with it"},
        {"--check-plugin p.so --watch", false, "--watch does nothing with it"},
        {"--check-plugin p.so --plugin q.so", false, "--check-plugin runs on its own"},
        {"--check-plugin p.so --trace s.sim", false, "--trace does nothing with it"},
        {"--check-plugin p.so", false, ""},
        // The benchmark runs on its own.
        {"--bench-frames 3 --trace s.sim", false, "--bench-frames runs on its own"},
        {"--bench-frames 3 --record r.sim", false, "--record does nothing with it"},
        {"--bench-frames 3 --frames f", false, "--frames does nothing with it"},
        {"--bench-frames 3 --strict --no-config", false, ""},
        // The window draws no headless pictures and runs no --trace.
        {"--window --frames f", false, "--frames writes headless pictures, not the window's"},
        {"--window --trace s.sim", false, "--trace does nothing with --window"},
        {"--window --run s.sim --watch --record r.sim", false, ""},
        // What a row needs.
        {"--run s.sim", false, "--run needs --window"},
        {"--trace s.sim --sheet x.png", false, "--sheet needs --frames DIR"},
        {"--trace s.sim --sheet-columns 3", false, "--sheet-columns needs --sheet"},
        {"--expect e.trace", false, "it needs --trace SCRIPT"},
        {"--trace s.sim --expect-frames e", false, "it needs --frames DIR"},
        {"--trace s.sim --frames f --frame-tolerance 2", false, "needs --expect-frames DIR"},
        {"--trace s.sim --expect-update", false, "needs --expect FILE or --expect-frames DIR"},
        {"--trace s.sim --expect e.trace --expect-update", false, ""},
        // Runs made by standard input.
        {"--trace s.sim --watch", false, "--watch reloads the plugin while a console or a window"},
        {"--watch", false, "standard input is not a terminal"},
        {"--watch", true, ""},
        // What no row can say alone.
        {"--config c.cfg --no-config --trace s.sim", false, "do not go together"},
        {"--trace s.sim --frames f --animation a.gif", false, "name it FILE.webp"},
        {"--trace s.sim --frames f --expect-frames f", false, "name one folder"},
    };
    for (const Case& c : cases) {
        const std::string refusal = refusalOf(c.line, c.terminal);
        // Every string contains the empty one, so HasSubstr would pass for a line that was wrongly
        // refused. A line that should be taken therefore needs the exact comparison.
        if (c.refusal.empty()) {
            EXPECT_EQ(refusal, "") << c.line;
        } else {
            EXPECT_THAT(refusal, HasSubstr(c.refusal)) << c.line;
        }
    }
}

// The terminal is given as present in both checks of the loop, so that --watch is not refused for
// lacking one and the screen is all that changes between them.
TEST(Options, ABuildWithoutTheScreenRefusesWhatNeedsIt) {
    for (const std::string line :
         {"--window", "--trace s.sim --frames f", "--trace s.sim --frames f --animation a.webp",
          "--bench-frames 2", "--watch"}) {
        EXPECT_THAT(refusalOf(line, true, false), HasSubstr("is the Linux build's")) << line;
        // With the screen there, only this one reason must be gone; the test does not claim that
        // the line is taken.
        EXPECT_EQ(refusalOf(line, true, true).find("Linux build"), std::string::npos) << line;
    }
    // A script run without pictures needs neither screen nor terminal.
    EXPECT_EQ(refusalOf("--trace s.sim --strict", false, false), "");
}

TEST(Options, EveryRowSaysTheRunsItWorksIn) {
    for (const OptionRow& row : optionTable()) {
        // A row with no runs set would do something in no run at all.
        EXPECT_NE(row.runs, 0U) << row.name;
        // Both pointers are null or both are set: a need without its reason fails here, and so
        // does a reason without a need.
        EXPECT_EQ(row.needs == nullptr, row.needsWhy == nullptr) << row.name;
    }
}

// The options the manual page lists, with their values: ".TP" then
// "\fB\-\-NAME\fR \fIVALUE\fR".
std::vector<std::pair<std::string, std::string>> manualOptions() {
    // A page that cannot be opened raises no error here; it gives an empty list, which the
    // comparison with the table then shows.
    std::ifstream in(std::string(SKYVANE_SOURCE_DIR) + "/docs/tessary-sim.1");
    std::vector<std::pair<std::string, std::string>> found;
    // The name's character class includes the backslash because the page writes each hyphen as \-.
    // From \fB\-\-expect\-frames\fR \fIDIR\fR the groups are expect\-frames and DIR.
    const std::regex item(R"(^\\fB\\-\\-([a-z\\-]+)\\fR(?: \\fI([A-Z]+)\\fR)?$)");
    bool afterTp = false;
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        if (afterTp && std::regex_match(line, match, item)) {
            std::string name = match[1];
            // Dropping the backslashes turns expect\-frames into expect-frames, the spelling the
            // table uses.
            name.erase(std::remove(name.begin(), name.end(), '\\'), name.end());
            // An option without a value leaves the second group unmatched, which converts to an
            // empty string, the same as a row without an argument gives below.
            found.emplace_back(name, match[2]);
        }
        // Set last, so that the next round sees whether the line before it was .TP. An option
        // named in bold anywhere else in the page is not taken for an item.
        afterTp = line == ".TP";
    }
    return found;
}

TEST(Options, TheManualPageListsTheTableInItsOrder) {
    std::vector<std::pair<std::string, std::string>> table;
    for (const OptionRow& row : optionTable()) {
        // Rows without help text are left out, so an option of that kind must not be an item of
        // the manual page either.
        if (row.help != nullptr) {
            // A null argument becomes an empty text first, since a std::string must not be built
            // from a null pointer.
            table.emplace_back(row.name, row.argument != nullptr ? row.argument : "");
        }
    }
    // Comparing the vectors whole checks names, values and order at once; an option missing on
    // either side fails too.
    EXPECT_EQ(manualOptions(), table);
}

TEST(Options, TheHelpSpellsFrameFilesOnce) {
    const std::string help = usage();
    EXPECT_THAT(help, HasSubstr("DIR/frame-NNNNN.png"));
    EXPECT_THAT(help, HasSubstr("(frame-NNNNN.diff.png)"));
    // No opening brace may remain anywhere in the help, which catches a format placeholder that
    // was never filled in.
    EXPECT_EQ(help.find('{'), std::string::npos) << help;
}

} // namespace
