// The host's configuration file: exact round trips, refusals, malformed lines,
// values that wait for their variable, and atomic replacement.
#if !defined(_WIN32)
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/exact.h"
#include "support/fixtures.h"
#include "tessary_sim/config_file.h"

using namespace Tessary::Host;
using skyvane::test::LoadedHost;
using skyvane::test::scratchFile;
using skyvane::test::SimHost;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

using skyvane::test::sameBits;

using skyvane::test::readFile;
using skyvane::test::writeFile;

// Follows settings from one host through the file into another. load returns the lines it could
// not take and holds the others as pending text, which waits until a variable of that name is
// registered and is then applied, clamped or refused. write puts the variables' values into the
// file as it stands at that moment and leaves lines it does not own in place. The fixtures remove
// their configFile when they end, so a test that needs the file for longer, or points at something
// that must stay, clears that path first.
TEST(ConfigFile, AwkwardValuesReadBackBitForBit) {
    const auto file = scratchFile("roundtrip.cfg");
    // 127.9 and 0.5 do not fit a whole channel, and 1e-45f becomes the smallest positive float,
    // about 1.4e-45, which is lost if it is written with too few digits or treated as zero.
    const LinearColor colour{127.9f, 1e-45f, 255.0f, 0.5f};
    // Quote, backslash and newline could each end or change a quoted value on a single line, so
    // they have to be escaped when written and restored when read.
    const std::string text = "say \"hi\" \\ back\\slash\nnew line";
    {
        SimHost first(file);
        first.configFile.clear(); // the file outlives the host
        CVarManagerWrapper cvars(&first.host.console(), 1);
        cvars.registerCvar("size", "20", "", true, true, 0.0f, true, 100.0f).setValue(1e-45f);
        cvars.registerCvar("tint", "#00FF00FF", "").setValue(colour);
        cvars.registerCvar("whole", "#00FF00FF", "").setValue(LinearColor{255, 0, 16, 255});
        cvars.registerCvar("words", "left", "").setValue(text);
        // The false at the end is what keeps this variable out of the file, even though its value
        // was changed from 1 to 7.
        cvars.registerCvar("unsaved", "1", "", true, false, 0, false, 0, false).setValue(7);
        // No variable named later is registered in either host, so this value has to pass through
        // the file as pending text alone.
        first.host.config().setPending("later", "kept \"as is\"");
        ASSERT_EQ(first.host.config().write().error(), "");
    }
    const std::string stored = readFile(file);
    // Channels that are whole numbers from 0 to 255 are stored as hex pairs: 255, 0, 16, 255 gives
    // FF0010FF. The tint below has fractions that hex cannot hold, so it is stored as a list.
    EXPECT_THAT(stored, HasSubstr("whole \"#FF0010FF\"\n"));
    EXPECT_THAT(stored, HasSubstr("tint \"(127.9, 1e-45, 255, 0.5)\"\n"));
    EXPECT_THAT(stored, testing::Not(HasSubstr("unsaved")));

    SimHost second(file);
    second.configFile.clear();
    EXPECT_THAT(second.host.config().load().value(), IsEmpty());
    CVarManagerWrapper cvars(&second.host.console(), 1);
    // Values wait for their variables and apply at registration.
    EXPECT_TRUE(sameBits(
        cvars.registerCvar("size", "20", "", true, true, 0.0f, true, 100.0f).getFloatValue(),
        1e-45f));
    const LinearColor back = cvars.registerCvar("tint", "#00FF00FF", "").getColorValue();
    EXPECT_TRUE(sameBits(back.R, colour.R) && sameBits(back.G, colour.G) &&
                sameBits(back.B, colour.B) && sameBits(back.A, colour.A));
    EXPECT_EQ(cvars.registerCvar("words", "left", "").getStringValue(), text);
    EXPECT_EQ(second.host.config().pending().at("later"), "kept \"as is\"");
    std::filesystem::remove(file);
}

// A bad line costs only itself: load still succeeds, and good lines before and after it are kept.
// Comment and blank lines count in the numbers but are not problems.
TEST(ConfigFile, BadLinesAreReportedAndSkipped) {
    const auto file = scratchFile("bad.cfg");
    writeFile(file, "# stored settings\n"
                    "skyvane_fontsize \"30\"\n"
                    "skyvane_barlen\n"
                    "skyvane_barheight \"7\" extra\n"
                    "skyvane_decaydir \"right\n"
                    "\n"
                    "skyvane_positionx \"left\"\n");
    SimHost sim(file);
    sim.configFile.clear();
    const std::vector<std::string> problems = sim.host.config().load().value();
    EXPECT_THAT(problems, ElementsAre(file.string() + ":3: expected NAME \"VALUE\"",
                                      file.string() + ":4: expected NAME \"VALUE\"",
                                      file.string() + ":5: unterminated quote"));
    EXPECT_EQ(sim.host.config().pending().at("skyvane_fontsize"), "30");
    EXPECT_EQ(sim.host.config().pending().at("skyvane_positionx"), "left");
    // The line with an extra word is dropped whole; its 7 is not taken as the value.
    EXPECT_EQ(sim.host.config().pending().count("skyvane_barheight"), 0u);
    std::filesystem::remove(file);
}

TEST(ConfigFile, StoredValuesReachThePluginBeforeItsHandlers) {
    const auto file = scratchFile("stored.cfg");
    writeFile(file, "skyvane_fontsize \"nan\"\n"
                    "skyvane_barlen \"500\"\n"
                    "skyvane_color_fliptext \"#12\"\n"
                    "skyvane_positionx \"left\"\n"
                    "skyvane_positiony \"middle\"\n"
                    "skyvane_decaydir \"right\"\n");
    LoadedHost fixture(file);
    // The lines are well formed, so load has nothing to report, not even for nan or #12. A value
    // is judged only against its variable, and that is registered later, by fixture.load.
    EXPECT_THAT(fixture.host.config().load().value(), IsEmpty());
    fixture.load();
    const Tessary::Host::Variables& variables = fixture.host.variables();
    // Refused values keep the default, with a line each; numbers are clamped.
    EXPECT_EQ(variables.find("skyvane_fontsize")->value.text, "20");
    EXPECT_EQ(variables.find("skyvane_barlen")->value.text, "100");
    EXPECT_EQ(variables.find("skyvane_color_fliptext")->value.text, "#00FF00FF");
    EXPECT_EQ(variables.find("skyvane_positionx")->value.text, "left");
    EXPECT_EQ(variables.find("skyvane_positiony")->value.text, "middle");
    EXPECT_EQ(variables.find("skyvane_decaydir")->value.text, "right");
    EXPECT_THAT(
        fixture.trace.starting("console"),
        ElementsAre("console Skyvane loaded",
                    "console skyvane_color_fliptext: \"#12\" is not a colour (#RRGGBBAA, "
                    "#RRGGBB or (R, G, B, A)); value kept",
                    "console skyvane_fontsize: \"nan\" is not a finite number; value kept"));
    // The stored values are in place before the plugin's handlers are, so they do not count as
    // changes and no cvar line is traced.
    EXPECT_THAT(fixture.trace.starting("cvar"), IsEmpty());
}

TEST(ConfigFile, WriteconfigFromTheConsoleStoresEveryVariable) {
    LoadedHost fixture;
    fixture.load();
    ASSERT_EQ(fixture.host.run("skyvane_barheight 12.5").error(), "");
    ASSERT_EQ(fixture.host.run("writeconfig").error(), "");
    const std::string stored = readFile(fixture.configFile);
    EXPECT_THAT(stored, HasSubstr("skyvane_barheight \"12.5\"\n"));
    // This variable was not set here, so its default is stored: the file gets all of the plugin's
    // variables, not just those that were changed.
    EXPECT_THAT(stored, HasSubstr("skyvane_color_nofliptext \"#FF0000FF\"\n"));
    EXPECT_EQ(std::count(stored.begin(), stored.end(), '\n'), 11); // a header and ten variables
}

#if !defined(_WIN32) // a folder of the system that refuses files
// write makes the missing folders of the path first, so that is the step that fails. /proc refuses
// new folders even to root, so the result does not depend on who runs the test.
TEST(ConfigFile, WritingWhereItCannotReportsWhy) {
    SimHost sim("/proc/no-such-folder/x.cfg");
    sim.configFile.clear();
    const std::string error = sim.host.config().write().error();
    EXPECT_THAT(error, HasSubstr("cannot make the folder /proc/no-such-folder"));
}
#endif

#if !defined(_WIN32) // fork and kill
// A child process rewrites the file without pause until it is killed at an arbitrary moment, and a
// new host then reads what is there. The file must be one whole version, which holds only if a
// finished file is swapped in; writing over the old one in place could leave it cut short or
// mixed.
TEST(ConfigFile, AKillDuringWriteconfigNeverLeavesATornFile) {
    const auto file = scratchFile("killed.cfg");
    // Two complete versions of a large file; the writer alternates between them.
    const auto fill = [](SimHost& sim, char letter) {
        sim.configFile.clear(); // the file outlives the host
        CVarManagerWrapper cvars(&sim.host.console(), 1);
        // 400 values of more than 200 characters make a file of over 80000 bytes, so that a kill
        // has a fair chance of landing inside a write.
        for (int i = 0; i < 400; ++i) {
            cvars.registerCvar("v" + std::to_string(i), "text")
                .setValue(std::string(200, letter) + std::to_string(i));
        }
    };
    {
        // The first kill may come before the child has finished any write, so a complete version
        // has to be there already.
        SimHost seed(file);
        fill(seed, 'a');
        ASSERT_EQ(seed.host.config().write().error(), "");
    }
    // The fixed seed gives the same series of delays in each run, though where a kill lands in the
    // write still varies.
    std::mt19937 random(12345);
    for (int round = 0; round < 12; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SimHost a(file);
            SimHost b(file);
            fill(a, 'a');
            fill(b, 'b');
            // The loop has no way out, so the child cannot go on into the checks below or destroy
            // its copies of the parent's objects; only the kill ends it.
            for (int i = 0;; ++i) {
                // Even rounds write b, so the first write already differs from the version that
                // the seed left.
                ignoreFailure((i % 2 == 0 ? b : a).host.config().write(),
                              "the writer is killed at any moment; the reader checks the file");
            }
        }
        // Waits from 2000 to 21999 microseconds, so that kills fall early in the child's work as
        // well as late.
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 20000));
        ::kill(child, SIGKILL);
        // Waiting for the child collects it and makes sure that the writer is gone before the file
        // is read.
        int status = 0;
        ::waitpid(child, &status, 0);

        SimHost reader(file);
        reader.configFile.clear();
        EXPECT_THAT(reader.host.config().load().value(), IsEmpty()) << "round " << round;
        ASSERT_EQ(reader.host.config().pending().size(), 400u) << "round " << round;
        // Either version is acceptable after a kill, so the first letter of v0 decides which one
        // the other 399 values have to match.
        const char letter = reader.host.config().pending().at("v0")[0];
        for (const auto& [name, value] : reader.host.config().pending()) {
            EXPECT_EQ(value[0], letter) << "round " << round << ": a file mixing two writes";
            // A value is 200 letters and its index, and its name is v and the same index. For v37
            // that is 200 + 3 - 1 = 202; a shorter value would have been cut off.
            EXPECT_EQ(value.size(), 200 + name.size() - 1) << "round " << round;
        }
    }
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        // rfind from position 0 can match only at the start, so this is a test for the prefix.
        // killed.cfg has no leading dot and is not matched.
        if (entry.path().filename().string().rfind(".killed.cfg.", 0) == 0) {
            std::filesystem::remove(entry.path()); // what a killed writer left beside the file
        }
    }
    std::filesystem::remove(file);
}
#endif

#if !defined(_WIN32) // a file of the system that cannot be read
// A file that could not be read is not the same as an empty one. The host has to remember the
// failed load and refuse later writes, or defaults would replace settings it never saw.
TEST(ConfigFile, AFileThatCannotBeReadIsReportedAndNeverOverwritten) {
    const auto folder = scratchFile("a-folder.cfg");
    std::filesystem::create_directories(folder);
    struct Case {
        std::filesystem::path file;
        const char* reason;
    };
    // The two fail at different points: the folder is no file to read at all, while /proc/self/mem
    // can be opened and fails only when it is read.
    const std::vector<Case> cases{
        {folder, "it is a folder"},
        {"/proc/self/mem", "Input/output error"},
    };
    for (const Case& c : cases) {
        LoadedHost fixture(c.file);
        // Here the whole load fails, unlike a file with bad lines, where load succeeds and returns
        // a list of them.
        const auto loaded = fixture.host.config().load();
        EXPECT_THAT(loaded.error(), HasSubstr(c.reason)) << c.file;
        // The plugin is loaded all the same and its variables are there to be stored, so it is the
        // failed read alone that stops the write.
        fixture.load();
        const std::string refused = fixture.host.run("writeconfig").error();
        EXPECT_THAT(refused, HasSubstr("writeconfig: not writing " + c.file.string() +
                                       ": it could not be read at start"))
            << c.file;
        // SAVE ALL on the page goes through the same refusal.
        EXPECT_EQ(fixture.host.config().write().error(), refused);
        fixture.configFile.clear(); // the fixture removes nothing of it
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}
#endif

// Owned lines are rewritten where they stand, and the name that appears twice gets its later
// value, 31, in both places. The note behind the first one goes with the rewrite. skyvane_barlen
// without a value is malformed, so it stays as it is and the variable is added at the end, among
// the eight that had no line yet, in order of name.
TEST(ConfigFile, WriteconfigKeepsEveryLineItDoesNotOwnInItsPlace) {
    const auto file = scratchFile("kept.cfg");
    writeFile(file, "# my settings\n"
                    "\n"
                    "skyvane_fontsize \"30\"   # bigger\n"
                    "skyvane_barlen\n"
                    "someone_elses \"value\"\n"
                    "  # indented note\n"
                    "skyvane_decaydir \"right\"\n"
                    "skyvane_fontsize \"31\"\n");
    LoadedHost fixture(file);
    ASSERT_TRUE(fixture.host.config().load().ok());
    fixture.load();
    ASSERT_EQ(fixture.host.run("skyvane_decaydir left").error(), "");
    ASSERT_EQ(fixture.host.run("writeconfig").error(), "");
    EXPECT_EQ(readFile(file), "# my settings\n"
                              "\n"
                              "skyvane_fontsize \"31\"\n"
                              "skyvane_barlen\n"
                              "someone_elses \"value\"\n"
                              "  # indented note\n"
                              "skyvane_decaydir \"left\"\n"
                              "skyvane_fontsize \"31\"\n"
                              "skyvane_barheight \"5\"\n"
                              "skyvane_barlen \"20\"\n"
                              "skyvane_color_fliptext \"#00FF00FF\"\n"
                              "skyvane_color_gaugebar \"#00FF00FF\"\n"
                              "skyvane_color_nofliptext \"#FF0000FF\"\n"
                              "skyvane_enabled \"1\"\n"
                              "skyvane_positionx \"middle\"\n"
                              "skyvane_positiony \"top\"\n");
}

#if !defined(_WIN32) // symbolic links, permission bits and pipes
// The settings are reached through a link, so the file it points to has to be replaced; replacing
// the link's own name would turn the link into a file and leave real.cfg with the old 40.
TEST(ConfigFile, ReplacingFollowsLinksKeepsPermissionsAndRefusesOtherFiles) {
    const auto folder = scratchFile("replace");
    std::filesystem::create_directories(folder);
    const auto real = folder / "real.cfg";
    const auto link = folder / "link.cfg";
    writeFile(real, "skyvane_fontsize \"40\"\n");
    // Access for the owner alone is narrower than a new file usually gets, so a replacement that
    // did not copy the permissions would show.
    std::filesystem::permissions(real, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write);
    std::filesystem::create_symlink(real, link);
    // A link planted where a predictable temporary name would be.
    const auto victim = folder / "victim";
    writeFile(victim, "untouched\n");
    std::filesystem::create_symlink(victim,
                                    folder / ("link.cfg.tmp." + std::to_string(::getpid())));
    {
        LoadedHost fixture(link);
        ASSERT_TRUE(fixture.host.config().load().ok());
        fixture.load();
        ASSERT_EQ(fixture.host.run("skyvane_fontsize 41").error(), "");
        ASSERT_EQ(fixture.host.run("writeconfig").error(), "");
        fixture.configFile.clear();
    }
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_THAT(readFile(real), HasSubstr("skyvane_fontsize \"41\"\n"));
    EXPECT_EQ(std::filesystem::status(real).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(readFile(victim), "untouched\n");

    // Something that is not a regular file is never replaced by one.
    const auto fifo = folder / "fifo.cfg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe to write waits for a reader, and renaming a file over it would destroy it, so
    // write has to check what kind of file is there before doing either.
    SimHost sim(fifo);
    EXPECT_THAT(sim.host.config().write().error(),
                HasSubstr("not replacing " + fifo.string() + ": it is not a regular file"));
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    sim.configFile.clear();

    // No temporary file is left beside the files, after success or failure.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // Temporary files are named with a leading dot, which the link planted above does not
        // have, so it does not trip this check.
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    }
}
#endif

// Names need the same care as values. Bare, #hash at the start of a line would be read as a
// comment, the blank would split a name in two, and the empty name would leave nothing to read.
TEST(ConfigFile, AnyVariableNameReadsBackExactly) {
    const auto file = scratchFile("names.cfg");
    const std::vector<std::string> names{"with blank",  "#hash",     "123", "quote\"d",
                                         "back\\slash", "tab\there", ""};
    {
        SimHost first(file);
        first.configFile.clear();
        CVarManagerWrapper cvars(&first.host.console(), 1);
        for (const std::string& name : names) {
            cvars.registerCvar(name, "x", "").setValue("value of " + name);
        }
        ASSERT_EQ(first.host.config().write().error(), "");
    }
    SimHost second(file);
    second.configFile.clear();
    EXPECT_THAT(second.host.config().load().value(), IsEmpty());
    for (const std::string& name : names) {
        // Looked up with find, so that a lost name fails the test and is printed instead of ending
        // it with an exception.
        const auto kept = second.host.config().pending().find(name);
        ASSERT_NE(kept, second.host.config().pending().end()) << name;
        EXPECT_EQ(kept->second, "value of " + name);
    }
}

TEST(ConfigFile, ColoursTheHostHoldsReadBackFromTheConsoleAndTheFile) {
    // A channel the page's entry can write (-140) or beyond 255: the console
    // takes what the host holds, and the file keeps it exactly.
    LoadedHost fixture;
    fixture.load();
    CVarManagerWrapper cvars(&fixture.host.console(), 99);
    // -140 and 300 do not fit a pair of hex digits, so this colour has to be stored in the list
    // form.
    cvars.getCvar("skyvane_color_gaugebar").setValue(LinearColor{-140.0f, 300.0f, 0.5f, 255.0f});
    ASSERT_EQ(fixture.host.run("writeconfig").error(), "");
    // The quotes keep the list together; without them its blanks would split it into four
    // arguments and the line would be refused.
    ASSERT_EQ(fixture.host.run("skyvane_color_fliptext \"(300, 0, -140, 255)\"").error(), "");
    EXPECT_EQ(fixture.host.variables().find("skyvane_color_fliptext")->value.text,
              "(300, 0, -140, 255)");
    fixture.host.plugins().unloadAll(); // a library is loaded once at a time

    LoadedHost second(fixture.configFile);
    ASSERT_TRUE(second.host.config().load().ok());
    second.load();
    EXPECT_EQ(second.host.variables().find("skyvane_color_gaugebar")->value.text,
              "(-140, 300, 0.5, 255)");
    // Both fixtures name the same file; with the path cleared here, removing it is left to the
    // first one.
    second.configFile.clear();
}

// The console is told where the settings went, while the same command from a plugin leaves only
// its command line in the trace.
TEST(ConfigFile, WriteconfigSaysWhatItWroteButNotForAPlugin) {
    LoadedHost fixture;
    fixture.load();
    fixture.trace.lines.clear();
    ASSERT_EQ(fixture.host.run("writeconfig").error(), "");
    fixture.host.commands().executeFromPlugin("writeconfig");
    EXPECT_THAT(fixture.trace.lines,
                ElementsAre("console wrote " + fixture.configFile.string(), "command writeconfig"));
}

TEST(ConfigFile, AValueNobodyRegisteredIsWrittenAsTheFileHasItNow) {
    // Another plugin's value, which this host only keeps: edited by hand (or
    // saved by another host) after this host read the file, it stays edited.
    const auto file = scratchFile("others.cfg");
    writeFile(file, "someone_elses \"1\"\nskyvane_barlen \"30\"\n");
    LoadedHost fixture(file);
    ASSERT_TRUE(fixture.host.config().load().ok());
    fixture.load();
    // Changes the file behind the host's back: the host still holds 1 for someone_elses from its
    // load and knows nothing of added_by_hand.
    writeFile(file, "someone_elses \"2\"\nskyvane_barlen \"30\"\nadded_by_hand \"3\"\n");
    ASSERT_EQ(fixture.run("skyvane_barlen 31").error(), "");
    ASSERT_EQ(fixture.run("writeconfig").error(), "");
    const std::string stored = readFile(file);
    // write goes by the file as it is now for names without a variable, so the 2 is kept and the
    // pending 1 does not overwrite it. Only skyvane_barlen, which is registered, gets the host's
    // value.
    EXPECT_THAT(stored, HasSubstr("someone_elses \"2\"\n"));
    EXPECT_THAT(stored, HasSubstr("added_by_hand \"3\"\n"));
    EXPECT_THAT(stored, HasSubstr("skyvane_barlen \"31\"\n"));
    // A line removed by hand stays removed.
    writeFile(file, "skyvane_barlen \"31\"\n");
    // The pending 1 is still held from the load, yet it must not bring back a line that is no
    // longer in the file.
    ASSERT_EQ(fixture.run("writeconfig").error(), "");
    EXPECT_THAT(readFile(file), testing::Not(HasSubstr("someone_elses")));
}

#if !defined(_WIN32) // owners, permission bits and symbolic links
TEST(ConfigFile, WritingKeepsTheOwnerRemovesStaleTemporariesAndFollowsADanglingLink) {
    const auto folder = scratchFile("owned");
    std::filesystem::create_directories(folder);
    const auto file = folder / "owned.cfg";
    writeFile(file, "skyvane_fontsize \"40\"\n");
    ::chmod(file.c_str(), 0600);
    // Only root may give a file to another user, so the owner is changed and checked just when the
    // test runs as root.
    const bool root = ::geteuid() == 0;
    constexpr uid_t kNobody = 65534;
    if (root) {
        ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
    }
    // What a killed write left, long ago; one that goes on now; another file.
    const auto stale = folder / ".owned.cfg.Ab3dE9";
    const auto fresh = folder / ".owned.cfg.Zz9Yy8";
    const auto other = folder / ".owned.cfg.not-one";
    for (const auto& left : {stale, fresh, other}) {
        writeFile(left, "partial");
    }
    // Age and name are tested apart. stale is old and has the form of a temporary name, so it
    // goes; fresh has that form but may belong to a write under way; other is just as old but its
    // ending has another form, so it is not taken for a leftover.
    for (const auto& old : {stale, other}) {
        std::filesystem::last_write_time(old, std::filesystem::file_time_type::clock::now() -
                                                  std::chrono::hours(1));
    }
    {
        LoadedHost fixture(file);
        ASSERT_TRUE(fixture.host.config().load().ok());
        fixture.load();
        ASSERT_EQ(fixture.run("writeconfig").error(), "");
        fixture.configFile.clear();
    }
    struct stat written {};
    ASSERT_EQ(::stat(file.c_str(), &written), 0);
    // The mask drops the bits for the kind of file, which st_mode holds as well, and leaves the
    // permissions.
    EXPECT_EQ(written.st_mode & 07777, 0600u);
    if (root) {
        // A replacement is a new file and would belong to root, who writes it, unless the old
        // owner and group are given to it.
        EXPECT_EQ(written.st_uid, kNobody);
        EXPECT_EQ(written.st_gid, kNobody);
    }
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(fresh));
    EXPECT_TRUE(std::filesystem::exists(other));

    // A link to a file not made yet: the file is made, the link stays.
    const auto link = folder / "link.cfg";
    // A relative target counts from the link's own folder, so write has to make made-later there,
    // not in the folder the test runs in.
    std::filesystem::create_symlink("made-later/real.cfg", link);
    {
        LoadedHost fixture(link);
        fixture.load();
        ASSERT_EQ(fixture.run("writeconfig").error(), "");
        fixture.configFile.clear();
    }
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // There was no file to load, so what is written is the plugin's default of 20 and not the 40
    // in owned.cfg.
    EXPECT_THAT(readFile(folder / "made-later" / "real.cfg"), HasSubstr("skyvane_fontsize \"20\""));
}
#endif
