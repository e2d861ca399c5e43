// tessary-sim --profile, run as a plugin developer chasing a frame drop runs
// it: what each callback costs, counted by the program for any plugin; the
// budgets a strict run holds; the validator's frame-safety test.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/files.h"
#include "support/program.h"

using skyvane::test::Outcome;
using skyvane::test::PlantedFault;
using skyvane::test::readFile;
using skyvane::test::runProgram;
using skyvane::test::scratchFolder;
using skyvane::test::scratchScript;
using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;

namespace {

namespace fs = std::filesystem;

// The sanitizers' allocator serves their build: it counts no allocation,
// lock or system call, and says so.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCounted = false;
#else
// Gates the expectations on allocation, lock and system call counts. Times are measured in either
// build, so the time budgets are tested in both.
constexpr bool kCounted = true;
#endif

const std::string kSkyvane = SKYVANE_PLUGIN_PATH;
const std::string kFaulty = SKYVANE_FAULTY_PATH;

// Forty frames of a game with the page open: ten of warm-up, thirty after.
std::string fortyFrames() {
    // The figures expected below rest on this script: 40 calls of the drawable less 10 of warm-up
    // give the 30 in the table, the JSON and the budget message. The page's row and budgets need
    // the settings open.
    return scratchScript("forty.sim", "game on\ncars 2\ntime 5\nsettings open\nframe 40 0.1\n");
}

// What the host allocates to keep a frame's draws (its list growing, a
// label's text copied) is the host's, never the plugin's: a plugin that
// draws a label and a box for each of many cars, allocating nothing of its
// own, keeps a budget of no allocation.
TEST(Profile, TheHostsRecordOfTheDrawsIsNeverCountedAsThePlugins) {
    if (!kCounted) {
        GTEST_SKIP() << "allocations are not counted by this build";
    }
    const std::string steps = scratchScript(
        "many-cars.sim", "game on\ncars 2\nframe 20\ncars 48\nframe 40\ncars 64\nframe 40\n");
    ::setenv("HOSTILE_PLUGIN", "perCar", 1);
    const Outcome run =
        runProgram("--plugin " + std::string(SKYVANE_HOSTILE_PATH) +
                   " --strict --profile --budget-allocations drawable=0 --trace " + steps);
    ::unsetenv("HOSTILE_PLUGIN");
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_THAT(run.err, Not(HasSubstr("over budget"))) << run;
    EXPECT_THAT(run.out, HasSubstr("canvas DrawString \"a car of the game, labelled\""));
}

TEST(Profile, SkyvaneAllocatesNothingAFrameAfterWarmUp) {
    const fs::path json = scratchFolder() / "skyvane-profile.json";
    // Under --strict a budget that is passed ends the run with a status other than 0, so the
    // status alone already holds the zero budgets for both callbacks.
    const Outcome run =
        runProgram("--plugin " + kSkyvane + " --strict --profile --profile-json " + json.string() +
                   " --budget-allocations drawable=0,page=0 --budget-locks "
                   "drawable=0,page=0 --budget-system-calls drawable=0,page=0 "
                   "--trace " +
                   fortyFrames());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("profile: µs a call"));
    // Without counts the table says so and the JSON leaves the keys out, instead of giving a 0
    // that would read as a measured result.
    if (!kCounted) {
        EXPECT_THAT(run.err, HasSubstr("not counted by this build"));
        EXPECT_THAT(readFile(json), Not(HasSubstr("allocations_per_call")));
        return;
    }
    // The 30 are the calls after warm-up and the 10 behind the bar the warm-up calls, 40 frames
    // together. The four 0.0 columns must all be zero.
    EXPECT_THAT(run.err,
                ContainsRegex("Skyvane +drawable +30 .* 0\\.0 +0\\.0 +0\\.0 +0\\.0 \\| +10"));
    EXPECT_THAT(run.err, ContainsRegex("Skyvane +page +30 "));
    // One call is fewer than the ten of warm-up, yet the callback must still get its row with that
    // call in it.
    EXPECT_THAT(run.err, ContainsRegex("Skyvane +onLoad +1 "));
    EXPECT_THAT(run.err, Not(HasSubstr("over budget")));
    const std::string figures = readFile(json);
    EXPECT_THAT(figures, HasSubstr("{\"warm_up_calls\": 10, \"plugins\": ["));
    EXPECT_THAT(figures, HasSubstr("{\"name\": \"Skyvane\", \"callbacks\": ["));
    EXPECT_THAT(figures,
                ContainsRegex("\\{\"name\": \"drawable\", \"calls\": 30, \"p50_us\": [0-9.]+, "
                              "\"p99_us\": [0-9.]+, \"max_us\": [0-9.]+"));
    // The [^}]* keeps the match inside the drawable's own object, so the page's figure cannot
    // stand in for it.
    EXPECT_THAT(figures,
                ContainsRegex("\"name\": \"drawable\"[^}]*\"allocations_per_call\": 0\\.000"));
    EXPECT_THAT(figures, ContainsRegex("\"name\": \"page\"[^}]*\"allocations_per_call\": 0\\.000"));
}

// A planted cost each, the budget it passes and what is said. The system
// calls the C library makes inside itself (stdio's writes, opens and reads,
// a mapping) are the kernel's to see: `kernel` marks the rows that need it.
struct Cost {
    const char* fault;
    const char* budget;
    const char* said;
    bool kernel = false;
};

// Whether this machine's kernel shows the program every system call.
bool kernelCounts() {
    static const bool counts = [] {
        const Outcome run =
            runProgram("--plugin " + kSkyvane + " --profile --trace " + fortyFrames());
        return run.err.find("(sys: every one the thread made") != std::string::npos;
    }();
    return counts;
}

const Cost kCosts[] = {
    {"allocate", "--budget-allocations drawable=0",
     "plugin Faulty: drawable made 1 heap allocations in one call after warm-up (1.00 a call over "
     "30 calls), over its budget of 0"},
    {"sleep", "--budget drawable=500", "plugin Faulty: drawable took "},
    {"sleep", "--budget-system-calls drawable=0", "plugin Faulty: drawable made 1 system calls"},
    {"lock", "--budget-locks page=0", "plugin Faulty: page made 1 lock acquisitions"},
    {"rwlock", "--budget-locks drawable=0", "plugin Faulty: drawable made 1 lock acquisitions"},
    {"trylock", "--budget-locks drawable=0", "plugin Faulty: drawable made 1 lock acquisitions"},
    {"print", "--budget-system-calls drawable=0", "plugin Faulty: drawable made 1 system calls",
     true},
    {"cout", "--budget-system-calls drawable=0", "plugin Faulty: drawable made 1 system calls",
     true},
    {"readfile", "--budget-system-calls drawable=3", "plugin Faulty: drawable made ", true},
    {"mapping", "--budget-system-calls drawable=1", "plugin Faulty: drawable made 2 system calls",
     true},
    {"allocate", "--budget-allocations handler=0,page=0,drawable=3", nullptr},
};

TEST(Profile, ACallbackOverItsBudgetFailsAStrictRun) {
    ::setenv("FAULTY_FILE", fortyFrames().c_str(), 1); // what the reading drawable reads
    for (const Cost& cost : kCosts) {
        SCOPED_TRACE(std::string(cost.fault) + " " + cost.budget);
        if (!kCounted && std::string(cost.budget).rfind("--budget ", 0) != 0) {
            continue; // counts this build does not make
        }
        const PlantedFault fault(cost.fault);
        if (cost.kernel && !kernelCounts()) {
            // Unseen here, and said to be.
            const Outcome profiled =
                runProgram("--plugin " + kFaulty + " --profile --trace " + fortyFrames());
            EXPECT_THAT(profiled.err, HasSubstr("inside itself (its stdio) is not seen"));
            continue;
        }
        const Outcome strict = runProgram("--plugin " + kFaulty + " --strict " + cost.budget +
                                          " --trace " + fortyFrames());
        if (cost.said == nullptr) { // within its budgets
            EXPECT_EQ(strict.status, 0) << strict.err;
            EXPECT_THAT(strict.err, Not(HasSubstr("over budget")));
            continue;
        }
        EXPECT_EQ(strict.status, 3) << strict.err;
        EXPECT_THAT(strict.err,
                    HasSubstr(std::string("tessary-sim: over budget (--strict): ") + cost.said));
    }
    // The sleeping drawable's time, in the table too.
    const PlantedFault fault("sleep");
    const Outcome profiled =
        runProgram("--plugin " + kFaulty + " --profile --trace " + fortyFrames());
    EXPECT_EQ(profiled.status, 0);
    EXPECT_THAT(profiled.err, ContainsRegex("Faulty +drawable +30 +[0-9]{4}\\.[0-9]"));
}

TEST(Profile, TheFiguresAreWrittenThroughALinkAndNeverOverADevice) {
    const fs::path target = scratchFolder() / "kept-profile.json";
    const fs::path link = scratchFolder() / "profile-link.json";
    fs::create_symlink(target, link);
    const Outcome linked = runProgram("--plugin " + kSkyvane + " --profile-json " + link.string() +
                                      " --trace " + fortyFrames());
    EXPECT_EQ(linked.status, 0) << linked.err;
    // is_symlink does not follow the link, so this fails if the program put a regular file in the
    // link's place.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_THAT(readFile(target), HasSubstr("{\"name\": \"Skyvane\", \"callbacks\": ["));
    const Outcome full =
        runProgram("--plugin " + kSkyvane + " --profile-json /dev/full --trace " + fortyFrames());
    EXPECT_EQ(full.status, 1);
    EXPECT_THAT(full.err, HasSubstr("--profile-json: not replacing /dev/full"));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST(Profile, BudgetsAreReadWhole) {
    struct Case {
        std::string arguments;
        const char* said;
    };
    const Case cases[] = {
        {"--budget drawable=200", "--budget fails a run under --strict: give --strict"},
        {"--strict --budget drawable", "is no CALLBACK=NUMBER"},
        {"--strict --budget frame=20", "is no CALLBACK=NUMBER"},
        {"--strict --budget drawable=-1", "a number 0 or above"},
        {"--strict --budget drawable=nan", "a number 0 or above"},
        {"--strict --budget-allocations drawable=1x", "a number 0 or above"},
        {"--strict --budget drawable=100000,", ""},
        {"--window --budget drawable=200 --strict", "--budget does nothing with --window"},
        {"--check-plugin " + kSkyvane + " --profile", "--check-plugin runs on its own"},
    };
    for (const Case& refused : cases) {
        SCOPED_TRACE(refused.arguments);
        const Outcome run = runProgram(refused.arguments + " --trace " + fortyFrames());
        if (*refused.said == '\0') {
            EXPECT_EQ(run.status, 0) << run.err; // a last comma ends the list
            continue;
        }
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_THAT(run.err, HasSubstr(refused.said));
    }
}

TEST(Profile, EveryCallIsWrittenALineEachForFiguresOfOnesOwn) {
    const fs::path calls = scratchFolder() / "calls.txt";
    const Outcome run = runProgram("--plugin " + kSkyvane + " --profile-calls " + calls.string() +
                                   " --trace " + fortyFrames());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.err, Not(HasSubstr("profile:"))); // the file alone, no table
    const std::string text = readFile(calls);
    // The drawable's forty calls: ten of warm-up, one settling the page's
    // opening, the rest counted.
    const std::size_t drawable = text.find("callback \"Skyvane\" \"drawable\"\n");
    ASSERT_NE(drawable, std::string::npos) << text;
    const std::string drawn = text.substr(drawable, text.find("callback", drawable + 1) - drawable);
    EXPECT_THAT(drawn, ContainsRegex("^callback [^\n]*\n(w [0-9.e-]+ [0-9]+ [0-9]+ [0-9]+ [0-9]+ "
                                     "c[0-9.e-]+\n){10}(c [0-9.e-]+ [0-9]+ [0-9]+ [0-9]+ [0-9]+ "
                                     "c[0-9.e-]+\n){30}$"));
    EXPECT_THAT(text, HasSubstr("callback \"Skyvane\" \"AttachGuiContext\"\n"));
}

TEST(Profile, TheValidatorProfilesEveryTestsRunInOneTable) {
    const fs::path json = scratchFolder() / "validated-profile.json";
    const Outcome run = runProgram(
        "--validate " + kSkyvane + " --seed 1 --profile --profile-json " + json.string() +
            " --validate-out " + (scratchFolder() / "validated").string(),
        {}, /*noConfig=*/false);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_THAT(run.err, HasSubstr("profile of every test's run:\nprofile: µs a call"));
    // Thousands of frames over the tests, each test's warm-up apart.
    EXPECT_THAT(run.err, ContainsRegex("Skyvane +drawable +[0-9]{4,} "));
    EXPECT_THAT(run.err, ContainsRegex("Skyvane +AttachGuiContext +[0-9]{3,} "));
    EXPECT_THAT(run.err, ContainsRegex("Skyvane +onLoad +[0-9]{2} "));
    EXPECT_THAT(run.err, ContainsRegex("Skyvane +handler of skyvane_decaydir +[0-9]+ "));
    EXPECT_THAT(readFile(json), ContainsRegex("\"name\": \"drawable\", \"calls\": [0-9]{4,}, "));
    // Without --profile the children are not asked for their calls.
    const Outcome plain =
        runProgram("--validate " + kSkyvane + " --seed 1 --disable random --validate-out " +
                       (scratchFolder() / "validated").string(),
                   {}, /*noConfig=*/false);
    EXPECT_EQ(plain.status, 0) << plain.out;
    EXPECT_THAT(plain.err, Not(HasSubstr("profile")));
}

TEST(Profile, TheValidatorHoldsEveryTestsRunsToTheRunsBudgets) {
    // A budget no drawable keeps: each test that draws fails it, the test of
    // time with the run's budget in place of its own.
    const Outcome run = runProgram("--validate " + kSkyvane +
                                       " --seed 1 --disable random --budget-longest drawable=0.01 "
                                       "--validate-out " +
                                       (scratchFolder() / "budgeted").string(),
                                   {}, /*noConfig=*/false);
    EXPECT_EQ(run.status, 1) << run;
    EXPECT_THAT(run.out, HasSubstr("FAIL games: over budget (--strict): plugin Skyvane: drawable "
                                   "took "));
    EXPECT_THAT(run.out, HasSubstr("FAIL frame-time: over budget (--strict): plugin Skyvane: "
                                   "drawable took "));
    EXPECT_THAT(run.out, HasSubstr("over its budget of 0.01 µs"));
    EXPECT_THAT(run.out, HasSubstr("--budget-longest drawable=0.01 --trace"));
    EXPECT_THAT(run.out, Not(HasSubstr("drawable=2000")));
}

TEST(Profile, TheValidatorsFrameSafetyTestFailsADrawableThatAllocatesOrWrites) {
    if (!kCounted) {
        GTEST_SKIP() << "this build counts no allocation";
    }
    struct Case {
        const char* fault;
        const char* said;
        const char* budget;
    };
    const Case cases[] = {
        {"allocate", "drawable made 1 heap allocations in one call after warm-up",
         "--budget-allocations drawable=0,page=0"},
        // stdio's write, which only the kernel shows.
        {"print", "drawable made 1 system calls in one call after warm-up",
         "--budget-system-calls drawable=0,page=0"},
    };
    for (const Case& planted : cases) {
        SCOPED_TRACE(planted.fault);
        if (std::string(planted.fault) == "print" && !kernelCounts()) {
            continue; // unseen here, and said to be (above)
        }
        const PlantedFault fault(planted.fault);
        const fs::path out = scratchFolder() / (std::string("frame-safety-") + planted.fault);
        const Outcome run =
            runProgram("--validate " + kFaulty +
                           " --strictness 7 --seed 3 --disable random-1,random-2,random-3 "
                           "--validate-out " +
                           out.string(),
                       {}, /*noConfig=*/false);
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_THAT(run.out,
                    HasSubstr(std::string("FAIL frame-safety: over budget (--strict): plugin "
                                          "Faulty: ") +
                              planted.said));
        EXPECT_THAT(run.out, HasSubstr(planted.budget));
        // Ten frames of warm-up and the one that allocates.
        EXPECT_THAT(readFile(out / "frame-safety.sim"), HasSubstr("\nframe 11 0.25\n"));
        EXPECT_THAT(run.out, HasSubstr("PASS determinism"));
    }
}

} // namespace
