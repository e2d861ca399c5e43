// Help and completion: every name offered, what `help NAME` tells of a
// variable, and completion by the position in the line.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "tessary_sim/help.h"
#include "tessary_sim/text_format.h"

using skyvane::test::LoadedHost;
using testing::ElementsAre;

TEST(Help, NamesCompleteCommandsAndVariables) {
    LoadedHost fixture;
    fixture.load();
    const std::vector<std::string> names =
        Tessary::Host::names(fixture.host.commands(), fixture.host.variables());
    for (const char* name : {"frame", "settings", "click", "exec", "help", "quit", "writeconfig",
                             "skyvane_color_gaugebar", "skyvane_positiony"}) {
        // Only membership is checked, so further commands or variables, and any change of order,
        // leave this test passing.
        EXPECT_THAT(names, testing::Contains(name));
    }
}

TEST(Help, HelpForAVariableTellsValueDefaultLimitsAndHelp) {
    LoadedHost fixture;
    fixture.load();
    // Moves the value off its default, so that the "33" and the "20" in the first expected line
    // cannot be mistaken for each other.
    ASSERT_EQ(fixture.host.run("skyvane_fontsize 33").error(), "");
    // The limits are worded by their kind: two ends give "1 to 100", a lower end alone gives "at
    // least 0", a set of words gives "left, middle or right", and a variable with no limits shows
    // just its default.
    const std::pair<const char*, const char*> cases[] = {
        {"skyvane_fontsize",
         "skyvane_fontsize = \"33\" (default \"20\", 1 to 100): Change fontsize (1-100)."},
        {"skyvane_enabled", "skyvane_enabled = \"1\" (default \"1\", 0 to 1): 1 = enable | 0 = "
                            "disable"},
        {"skyvane_color_gaugebar", "skyvane_color_gaugebar = \"#00FF00FF\" (default "
                                   "\"#00FF00FF\", at least 0): Change gauge bar color with "
                                   "hexcode."},
        {"skyvane_positionx", "skyvane_positionx = \"middle\" (default \"middle\", left, middle or "
                              "right): Change horizontal position [left|middle|right]."},
        {"skyvane_color_fliptext", "skyvane_color_fliptext = \"#00FF00FF\" (default "
                                   "\"#00FF00FF\"): Change \"Flip\" text color with hexcode."},
    };
    for (const auto& [name, said] : cases) {
        // ElementsAre matches the whole list, so the lines of loading and of the case before must
        // go first.
        fixture.trace.lines.clear();
        ASSERT_EQ(fixture.host.run(std::string("help ") + name).error(), "");
        EXPECT_THAT(fixture.trace.lines, ElementsAre(std::string("console ") + said));
    }
}

TEST(Help, CompletionFollowsThePositionInTheLine) {
    LoadedHost fixture;
    fixture.load();
    const auto folder = skyvane::test::scratchFolder() / "completion";
    std::filesystem::create_directories(folder / "scripts");
    std::ofstream(folder / "start.sim") << "frame\n";
    // A name that starts with a dot is offered only once the dot is typed: the bare folder lists
    // odd/, scripts/ and start.sim, while ".h" finds this one.
    std::ofstream(folder / ".hidden") << "\n";
    std::filesystem::create_directories(folder / "odd" / "my folder");
    std::ofstream(folder / "odd" / "my folder" / "a b.sim") << "\n";
#if !defined(_WIN32) // no quotes in Windows names
    std::ofstream(folder / "odd" / "my \"quoted\" name.sim") << "\n";
#endif
    const std::string at = folder.string() + "/";
    const std::string odd = at + "odd/";
    // Quoted as the console quotes (a Windows path's backslashes doubled);
    // a folder left open.
    const auto quoted = [](const std::string& name) { return Tessary::Host::quote(name); };
    // Drops the closing quote, the last character of the quoted form, so that the user can go on
    // typing inside the folder.
    const auto open = [](const std::string& name) {
        const std::string closed = Tessary::Host::quote(name);
        return closed.substr(0, closed.size() - 1);
    };
#if defined(_WIN32)
    const std::vector<std::string> mine{open(odd + "my folder/")};
#else
    // The vectors are compared whole, so order counts: after the shared "my " the quote character
    // sorts before the "f" of "folder".
    const std::vector<std::string> mine{quoted(odd + "my \"quoted\" name.sim"),
                                        open(odd + "my folder/")};
#endif
    struct Case {
        std::string line;
        std::vector<std::string> candidates;
    };
    // A trailing blank ends a word and asks for the next one. "skyvane_decaydir " offers its
    // values, but "skyvane_decaydir left " offers nothing, as the variable takes one value. A
    // command without candidates for its argument, and an unknown name, give an empty list too.
    const Case cases[] = {
        {"skyvane_decay", {"skyvane_decaydir"}},
        {"wri", {"writeconfig"}},
        {"skyvane_decaydir r", {"right"}},
        {"skyvane_decaydir ", {"left", "right"}},
        {"skyvane_positiony ", {"top", "middle", "bottom"}},
        {"skyvane_enabled ", {"0", "1"}},
        {"skyvane_fontsize ", {"20"}},
        {"skyvane_color_gaugebar #", {"#00FF00FF"}},
        {"skyvane_decaydir left ", {}},
        {"help skyvane_bar", {"skyvane_barheight", "skyvane_barlen"}},
        {"exec " + at, {at + "odd/", at + "scripts/", at + "start.sim"}},
        {"exec " + at + "s", {at + "scripts/", at + "start.sim"}},
        {"exec " + at + "st", {at + "start.sim"}},
        {"exec " + at + ".h", {at + ".hidden"}},
        {"frame ", {}},
        {"nothing ", {}},
        // Quoted words: begun with a quote, or names that need one; a
        // folder left open for its entries.
        {"skyvane_decaydir \"r", {"\"right\""}},
        {"exec " + open(at + "st"), {quoted(at + "start.sim")}},
        {"exec " + odd + "my", mine},
        {"exec " + open(odd + "my folder/"), {quoted(odd + "my folder/a b.sim")}},
        {"exec " + open(odd + "my f"), {open(odd + "my folder/")}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Tessary::Host::complete(c.line, fixture.host.commands(), fixture.host.variables())
                      .candidates,
                  c.candidates)
            << c.line;
    }
    // Where the word starts, a blank within quotes kept in it.
    EXPECT_EQ(
        Tessary::Host::complete("exec \"a b", fixture.host.commands(), fixture.host.variables())
            .wordStart,
        5u);
}

TEST(Help, ACompletionInsertsOneCandidateOrWhatAllBeginWith) {
    using Tessary::Host::Completion;
    struct Case {
        std::vector<std::string> candidates;
        std::string insertion;
    };
    // A sole candidate goes in whole with a blank after it, ready for the next word, unless it is
    // a folder, which stays open for its entries. Several give what they share: barheight and
    // barlen share "skyvane_bar". The last pair shares a quote, "a" and a backslash, but that
    // backslash begins a different escape in each, so it is left out.
    const Case cases[] = {
        {{}, ""},
        {{"right"}, "right "},
        {{"scripts/"}, "scripts/"},
        {{"\"my folder/"}, "\"my folder/"},
        {{"skyvane_barheight", "skyvane_barlen"}, "skyvane_bar"},
        {{"\"a\\\"b\"", "\"a\\\\c\""}, "\"a"}, // never half an escape
    };
    for (const Case& c : cases) {
        // The extra parentheses keep the macro from taking the comma within the braces as the end
        // of its first argument.
        EXPECT_EQ((Completion{0, c.candidates}.insertion()), c.insertion);
    }
}
