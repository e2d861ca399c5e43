// The script lines a plugin's own tests need, through the real program: a
// refusal let pass (try) or required (expect-refusal), a page's item set to
// a value by its label at any screen size (set), and a setup script read
// beside the script that names it (exec).
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/files.h"
#include "support/program.h"

using skyvane::test::operator<<;
using skyvane::test::Outcome;
using skyvane::test::runProgram;
using skyvane::test::scratchFolder;
using skyvane::test::scratchScript;
using testing::HasSubstr;
using testing::Not;

namespace {

namespace fs = std::filesystem;

// Both paths come from macros the build must define; without them this file does not compile.
const std::string kWidgets = SKYVANE_WIDGETS_PATH;
const std::string kSkyvane = SKYVANE_PLUGIN_PATH;

// Saves the script under the given name and runs it with that one plugin and --strict. The name
// matters to the callers: messages begin with it and a line number, as in "try.sim:1:", and the
// tests match that text.
Outcome strictRun(const std::string& plugin, const std::string& name, const std::string& script) {
    return runProgram("--plugin " + plugin + " --strict --trace " + scratchScript(name, script));
}

} // namespace

TEST(ScriptLines, TryLetsARefusalPassUnderStrictAndSaysIt) {
    const Outcome run = strictRun(
        kSkyvane, "try.sim", "try skyvane_decaydir up\ntry nosuchcommand\nskyvane_barlen 30\n");
    // Under --strict a refused line ends the run with a status other than 0, so 0 here means that
    // both try lines were let pass.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("try.sim:1: skyvane_decaydir: \"up\" refused"));
    EXPECT_THAT(run.err, HasSubstr("try.sim:2: unknown command or variable \"nosuchcommand\""));
    // This change comes from the script's third line, so it shows that the run went on after both
    // refusals.
    EXPECT_THAT(run.out, HasSubstr("cvar skyvane_barlen \"20\" -> \"30\""));
    // Without try, the same refusal stops the strict run at its line.
    const Outcome plain = strictRun(kSkyvane, "untried.sim", "skyvane_decaydir up\nframe\n");
    EXPECT_EQ(plain.status, 2);
    EXPECT_THAT(plain.err, HasSubstr("untried.sim:1: skyvane_decaydir"));
}

TEST(ScriptLines, ExpectRefusalPassesOnlyWhenTheLineIsRefused) {
    struct Case {
        // The tested script line, and the status its run must end with. A null said marks a case
        // that must pass and so has no message to look for.
        const char* line;
        int status;
        const char* said;
    };
    // The tested line is the second of its script, after a frame, which is why a message reads
    // "lines.sim:2:". The last case is a value the variable takes without refusing it, so
    // expecting a refusal fails there too.
    const Case cases[] = {
        {"expect-refusal skyvane_decaydir up", 0, nullptr}, // the plugin's handler refuses
        {"expect-refusal widgets_mode medium", 0, nullptr}, // another plugin's does
        {"expect-refusal nosuchcommand 1", 0, nullptr},     // the host refuses the line
        {"expect-refusal skyvane_decaydir right", 2,
         "lines.sim:2: expect-refusal: skyvane_decaydir right was taken"},
        {"expect-refusal skyvane_barlen 500", 2, "expect-refusal: skyvane_barlen 500 was taken"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Both plugins are loaded because the cases name variables of each. The font size line at
        // the end is a marker: it reaches the trace only if the run got past the tested line.
        const Outcome run =
            runProgram("--plugin " + kSkyvane + " --plugin " + kWidgets + " --strict --trace " +
                       scratchScript("lines.sim",
                                     std::string("frame\n") + c.line + "\nskyvane_fontsize 30\n"));
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.said != nullptr) {
            EXPECT_THAT(run.err, HasSubstr(c.said));
            // The marker must be missing: a refusal that was expected and did not come stops the
            // script before its third line.
            EXPECT_THAT(run.out, Not(HasSubstr("skyvane_fontsize")));
        } else {
            EXPECT_THAT(run.out, HasSubstr("cvar skyvane_fontsize \"20\" -> \"30\""));
        }
    }
}

TEST(ScriptLines, SetGivesAPageItemItsValueExactlyAtAnyScreenSize) {
    // The page is laid out on canvases of two sizes, so an item has to be found by its label and
    // not at a fixed pixel.
    for (const char* size : {"1920 1080", "800 600"}) {
        SCOPED_TRACE(size);
        const Outcome run = strictRun(kWidgets, "set.sim",
                                      std::string("canvas ") + size +
                                          "\nsettings open\n"
                                          "set Name \"Ada L\"\n"
                                          "set Mode slow\n"
                                          "set Level 0.125\n"
                                          "set Count 777\n"
                                          "set \"G: 32\" 250\n"
                                          "expect widgets_name \"Ada L\"\n"
                                          "expect widgets_mode slow\n"
                                          "expect widgets_level 0.125\n"
                                          "expect widgets_count 777\n"
                                          "expect widgets_color #10FA30FF\n");
        // The expect lines inside the script do the checking, so the status is enough here. For
        // the colour, green goes from 32 to 250, which is FA in hex, and gives #10FA30FF with the
        // other channels left alone.
        EXPECT_EQ(run.status, 0) << run.err;
        // Skyvane's slider and colour channel, the second field that reads so.
        const Outcome skyvane = strictRun(kSkyvane, "set-skyvane.sim",
                                          std::string("canvas ") + size +
                                              "\nsettings open\n"
                                              "set \"Font Size\" 37.5\n"
                                              "set \"B:  0\" 200 2\n"
                                              "expect skyvane_fontsize 37.5\n"
                                              "expect skyvane_color_nofliptext #FF00C8FF\n"
                                              // A channel by the name that stays.
                                              "set \"G:\" 17 2\n"
                                              "expect skyvane_color_nofliptext #FF11C8FF\n");
        // The trailing 2 picks the second item whose label matches. Blue set to 200 (C8) gives
        // #FF00C8FF, then green set to 17 (11) gives #FF11C8FF. A channel's label contains its
        // number, which changes with the value, so "G:" alone is the part that can be relied on.
        EXPECT_EQ(skyvane.status, 0) << skyvane.err;
    }
}

TEST(ScriptLines, SetSaysWhatItCannotSet) {
    struct Case {
        // A std::string, not a const char*, so that the script below can be joined with +; two
        // plain literals cannot be added.
        std::string line;
        const char* said;
    };
    // The cases cover a value missing from a list, an unknown label, an item without a value, a
    // wrong form of the command, and fields that keep something other than what was typed. "far
    // too long" is cut to "far too", the seven characters that Short holds.
    const Case cases[] = {
        {"set Mode medium", "set \"Mode\": its list has no \"medium\""},
        {"set Nothing 3", "set: no \"Nothing\" on the settings screen"},
        {"set Widgets 3", "set \"Widgets\": the item takes no value"},
        {"set Level", "usage: set LABEL VALUE [N]"},
        {"set Level 0.5 zero", "usage: set LABEL VALUE [N]"},
        // Fields that refuse what is typed: nothing was set, and it says so.
        {"set Locked 9", "set \"Locked\": the field reads \"fixed\" once \"9\" is typed (it "
                         "refuses what it cannot take); nothing was set"},
        {"set Float nan", "set \"Float\": the field reads \"0.50\" once \"nan\" is typed"},
        {"set Typed inf", "set \"Typed\": the field reads \"7\" once \"inf\" is typed"},
        {"set Short \"far too long\"", "set \"Short\": the field reads \"far too\""},
        {"set Level nan", "set \"Level\": the field reads \"0.500\" once \"nan\" is typed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Each case gets its own run, since the failing line ends the script. The page is opened
        // first because set looks for its label there.
        const Outcome run =
            strictRun(kWidgets, "set-fails.sim", "settings open\n" + c.line + "\nframe\n");
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_THAT(run.err, HasSubstr(c.said));
    }
    // The list closed again: the mode is what it was.
    const Outcome kept = strictRun(kWidgets, "set-kept.sim",
                                   "settings open\ntry set Mode medium\nexpect widgets_mode fast\n"
                                   "set Mode off\nexpect widgets_mode off\n"
                                   "try set Level nan\nexpect widgets_level 0.5\n"
                                   "set Float 2.25\nset Typed 42\nset Short abcdefg\n");
    // The same fields still take what fits them: after the refused "medium" the mode can be set to
    // off, Level stays at 0.5 after "nan", and "abcdefg" fills Short with exactly seven
    // characters.
    EXPECT_EQ(kept.status, 0) << kept.err;
}

// The literals are split after \x9f because a hex escape takes in all the hex digits that follow
// it, and the next letter, e, is one.
TEST(ScriptLines, ALabelIsNamedByTheTextThePluginGaveIt) {
    // Quotes and a backslash in a label, printed as a console word that reads
    // back whole; a character the font lacks drawn as a box of its own, which
    // the label's own text finds (a '?' does not).
    const Outcome run = strictRun(kWidgets, "odd-labels.sim",
                                  "settings open\nlabels\n"
                                  "click \"Say \\\"hi\\\" \\\\ now\"\n"
                                  "click \"Gr\xc3\xb6\xc3\x9f"
                                  "e \xe2\x9c\x93\"\nframe\n"
                                  "expect-refusal click \"Gr\xc3\xb6\xc3\x9f"
                                  "e ?\"\n");
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_THAT(run.out, HasSubstr("console label \"Say \\\"hi\\\" \\\\ now\"\n"));
    // The bytes ef bf bd are U+FFFD, the replacement character. The printed label has it in place
    // of the check mark, while the click still finds the item by the check mark itself.
    EXPECT_THAT(run.out, HasSubstr("console label \"Gr\xc3\xb6\xc3\x9f"
                                   "e \xef\xbf\xbd\"\n"));
    // The plugin's own replies show that the clicks reached the items, and not just that the
    // labels were found.
    EXPECT_THAT(run.out, HasSubstr("console widgets: said hi\n"));
    EXPECT_THAT(run.out, HasSubstr("console widgets: ticked\n"));
}

TEST(ScriptLines, ExecReadsARelativeFileBesideTheScriptThatNamesIt) {
    const fs::path suite = scratchFolder() / "suite";
    fs::create_directories(suite / "shared");
    // setup.sim names more.sim without a folder. That file exists only in shared, so the name has
    // to be read beside setup.sim and not beside case.sim, which started the chain.
    std::ofstream(suite / "shared" / "setup.sim") << "skyvane_barlen 40\nexec more.sim\n";
    std::ofstream(suite / "shared" / "more.sim") << "skyvane_barheight 9\n";
    std::ofstream(suite / "case.sim") << "exec shared/setup.sim\nexpect skyvane_barlen 40\n"
                                         "expect skyvane_barheight 9\n";
    // Run from another folder: the names are read beside each script.
    const Outcome run =
        runProgram("--plugin " + kSkyvane + " --strict --trace " + (suite / "case.sim").string());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("cvar skyvane_barheight \"5\" -> \"9\""));
    // A name with no script around it (standard input) is the current folder's.
    const std::string typedLines = scratchScript("typed.sim", "exec shared/setup.sim\n");
    // The dash makes the program read its script from standard input, so typed.sim's own folder
    // plays no part in finding the file. The run ends with 2 even without --strict.
    const Outcome typed = runProgram("--plugin " + kSkyvane + " --trace - < " + typedLines);
    EXPECT_EQ(typed.status, 2);
    EXPECT_THAT(typed.err, HasSubstr("exec: cannot read shared/setup.sim"));
}

TEST(ScriptLines, ExecRefusesWhatIsNoFileRatherThanWaitOnIt) {
    // A FIFO no one writes to, and a device: read, each would wait for ever.
    const auto folder = skyvane::test::scratchFolder() / "exec-fifo";
    std::filesystem::create_directories(folder);
    const auto fifo = folder / "fifo.sim";
    // mkfifo fails if the name already exists, so the folder must not hold a FIFO from an earlier
    // run. The test stops here on failure, as the first case would otherwise meet a missing file
    // and another message.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(folder / "case.sim") << "exec fifo.sim\n";
    std::ofstream(folder / "device.sim") << "exec /dev/zero\n";
    // One case names its file relative to the script and the other by a full path, so the check is
    // seen to work for both.
    const struct {
        const char* script;
        const char* said;
    } cases[] = {
        {"case.sim", "exec: cannot read fifo.sim: it is not a regular file"},
        {"device.sim", "exec: cannot read /dev/zero: it is not a regular file"},
    };
    for (const auto& c : cases) {
        // The outer timeout only keeps a failing test from hanging the suite.
        const skyvane::test::Outcome run =
            skyvane::test::runCommand("timeout -s KILL 20 " + skyvane::test::programPath() +
                                      " --no-config --trace " + (folder / c.script).string());
        // A run that hung and was killed by timeout would not end with 2, so this status also
        // shows that the program refused by itself.
        EXPECT_EQ(run.status, 2) << run;
        EXPECT_THAT(run.err, HasSubstr(c.said)) << run;
    }
}

TEST(ScriptLines, ARecordingKeepsTheNewLinesAndItsReplayGivesTheSameTrace) {
    const fs::path recording = scratchFolder() / "lines.rec";
    const std::string script = scratchScript(
        "recorded.sim", "settings open\nset Count 12\nexpect-refusal widgets_mode medium\n"
                        "try widgets_mode medium\nexpect widgets_count 12\n");
    const Outcome recorded = runProgram("--plugin " + kWidgets + " --strict --trace " + script +
                                        " --record " + recording.string());
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    const std::string lines = skyvane::test::readFile(recording);
    // The newline on each side makes these match whole lines, so a recorded line that lost its try
    // or expect-refusal would not pass.
    EXPECT_THAT(lines, HasSubstr("\nset Count 12\n"));
    EXPECT_THAT(lines, HasSubstr("\nexpect-refusal widgets_mode medium\n"));
    EXPECT_THAT(lines, HasSubstr("\ntry widgets_mode medium\n"));
    // The replay is strict too, so it needs those prefixes: a bare "widgets_mode medium" would be
    // refused and stop it. It runs without --record, which leaves the recording as it was.
    const Outcome replayed =
        runProgram("--plugin " + kWidgets + " --strict --trace " + recording.string());
    EXPECT_EQ(replayed.status, 0) << replayed.err;
    // Only standard output, which carries the trace, has to be the same in both runs; the messages
    // on standard error are not compared.
    EXPECT_EQ(replayed.out, recorded.out);
}
