// --validate: the run loop. The plugin is looked at, each test of the
// catalogue is run in child processes and judged by the verdicts they
// record, and a failing script is shrunk while it fails the same way.
#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <random>

#include <fmt/format.h>

#include "child_process.h"
#include "child_runs.h"
#include "discovery.h"
#include "failure_scripts.h"
#include "options.h"
#include "program_layout.h"
#include "report.h"
#include "shrink.h"
#include "stop_signals.h"
#include "tessary_sim/exit_status.h"
#include "tessary_sim/files.h"
#include "tessary_sim/platform.h"
#include "tessary_sim/profiler.h"
#include "tessary_sim/shell_words.h"
#include "tessary_sim/text_format.h"
#include "tessary_sim/utf8_path.h"
#include "validate.h"

namespace Tessary::Host {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kDefaultTimeout = 10.0;
// A shrink stops trying after this many runs or seconds, keeping the
// shortest script that still failed.
constexpr int kMostShrinkRuns = 400;
constexpr double kMostShrinkSeconds = 180.0;
// How long a call may run before it counts as hung while a hang is shrunk:
// a call that takes that long is a fault in a frame anyway, and the shrunk
// script is run again with the whole timeout before it is shown.
constexpr double kShrinkHang = 0.5;
// How long the contract's check may take.
constexpr double kContractSeconds = 300;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Whether the output of a child run of the contract's check reads whole.
std::string readShown(const fs::path& file) {
    Result<std::string> text = readFileWhole(file, std::uintmax_t{16} << 20U);
    return text ? std::move(text).value() : "(" + text.error() + ")\n";
}

// The options of the validator's own run that its children run with too, as
// their rows give them back.
std::vector<std::string> passedOn(const Options& options) {
    std::vector<std::string> words;
    for (const char* name : {"data"}) {
        const std::vector<std::string> given = optionWords(options, name);
        words.insert(words.end(), given.begin(), given.end());
    }
    // The budgets too: each test's runs are held to them, in place of a
    // test's own of the same option.
    const std::vector<std::string> budgets = budgetWords(options);
    words.insert(words.end(), budgets.begin(), budgets.end());
    return words;
}

class Validator {
public:
    Validator(const Options& options, ChildRuns& children, std::uint64_t seed)
        : options_(options), children_(children), seed_(seed),
          scripts_({.folder = options.validateOut.value_or(fs::path("validate-out")),
                    .work = children.setup().work,
                    .seed = seed,
                    .strictness = options.strictness}) {}

    int run();

private:
    TestResult runTest(const ValidationTest& test);
    TestResult runContract();
    std::optional<std::string> skipped(const ValidationTest& test) const;
    std::optional<std::vector<std::string>> withHeldValues(const ValidationTest& test,
                                                           Outcome& failure);
    Shrunk shrink(const ValidationTest& test, const std::vector<std::string>& lines,
                  const Outcome& failure);
    void say(const TestResult& result) const;
    int finish(const std::vector<TestResult>& results, double seconds);

    const Options& options_;
    ChildRuns& children_;
    const std::uint64_t seed_;
    FailureScripts scripts_;
    Discovery found_;
    // With --profile: every test's run profiled and merged here (not the
    // look before the tests, nor a shrink's runs).
    std::unique_ptr<Profiler> profile_;
};

TestResult Validator::runContract() {
    TestResult result{.name = "contract"};
    const Clock::time_point start = Clock::now();
    const fs::path& work = children_.setup().work;
    const fs::path output = work / "contract.out";
    const fs::path errors = work / "contract.err";
    const fs::path& library = children_.setup().library;
    // The check's own watch ends a library that hangs as it loads, in the
    // tests' timeout; the limit is for a check that hangs elsewhere.
    const double timeout = children_.timeout();
    const auto ended = runChild(children_.setup().program,
                                {"--check-plugin", utf8(library), "--callback-timeout",
                                 formatFloat(static_cast<float>(timeout))},
                                output, errors, std::max(kContractSeconds, timeout * 20),
                                children_.setup().mostOutput, &stopSignal);
    result.seconds = secondsSince(start);
    if (!ended || ended->status != 0) {
        result.passed = false;
        result.message = !ended ? ended.error() : "the library breaks the host's contract";
        for (const std::string& line : splitLines(readShown(output) + readShown(errors))) {
            result.details += "  | " + line + "\n";
        }
        result.replay = shellCommand(std::vector<std::string>{
            children_.setup().replayed, "--check-plugin", shownPath(library)});
        result.details += "  replay: " + result.replay + "\n";
    }
    return result;
}

// Why `test` cannot run for this plugin; none when it can.
std::optional<std::string> Validator::skipped(const ValidationTest& test) const {
    if (!found_.notLoaded.empty()) {
        // The load alone shows it, with a script; the rest cannot run.
        if (test.name != "load") {
            return "not run: " + found_.notLoaded.substr(0, found_.notLoaded.find(':')) +
                   " (see load)";
        }
        return std::nullopt;
    }
    // The test of time reads each call's processor time.
    if (std::find(test.options.begin(), test.options.end(), "--budget-longest") !=
            test.options.end() &&
        !processorClockFine()) {
        return std::string("this system counts no processor time of a thread finer than its "
                           "clock's ticks (Wine: 10 ms): a call's own time cannot be told from "
                           "a busy machine's");
    }
    if (!test.besideSkyvane) {
        return std::nullopt;
    }
    const ChildSetup& setup = children_.setup();
    std::error_code error;
    if (setup.skyvane.empty() || !fs::exists(setup.skyvane, error)) {
        return "Skyvane's library is not beside the program";
    }
    if (sameFile(setup.skyvane, setup.library) || found_.facts.name == "Skyvane") {
        return "the plugin is Skyvane";
    }
    // Beside another plugin, its own is named at the console: a name with
    // control characters cannot be typed there.
    if (found_.facts.name.find('\\') != std::string::npos) {
        return "the plugin's name cannot be typed at the console";
    }
    return std::nullopt;
}

// The round trip's script: the values set, the plugin reloaded, and each
// value the host held before the reload expected after it.
std::optional<std::vector<std::string>> Validator::withHeldValues(const ValidationTest& test,
                                                                  Outcome& failure) {
    std::vector<std::string> asking;
    for (const std::string& line : test.lines) {
        if (line.rfind("plugin reload", 0) == 0) {
            break;
        }
        asking.push_back(line);
    }
    for (const ValidatedVariable& variable : found_.facts.variables) {
        asking.push_back("help " + variable.name);
    }
    Outcome held = children_.run(test, asking);
    if (held.failed()) {
        failure = held;
        return std::nullopt;
    }
    std::vector<std::string> lines = test.lines;
    for (const std::string& line : splitLines(held.trace)) {
        if (const auto variable = parseVariableHelp(line)) {
            lines.push_back(fmt::format("expect {} {}", variable->name, quote(variable->value)));
        }
    }
    return lines;
}

Shrunk Validator::shrink(const ValidationTest& test, const std::vector<std::string>& lines,
                         const Outcome& failure) {
    const std::string& signature = failure.signature;
    const Clock::time_point start = Clock::now();
    const double timeout = children_.timeout();
    if (failure.kind == VerdictKind::Hung) {
        children_.setTimeout(std::min(timeout, kShrinkHang));
    }
    const ShrinkRules rules{
        .stillFails =
            [&](const ScriptLines& candidate) {
                if (test.heldValues && !expectsFollowTheirValues(candidate)) {
                    return false; // a failure that means nothing without its value set
                }
                const Outcome outcome = children_.judge(test, candidate);
                return outcome.failed() && outcome.signature == signature;
            },
        // The round trip's reload is what it checks: it stays.
        .pinned = test.heldValues
                      ? std::function<bool(std::string_view)>([](std::string_view line) {
                            return line.rfind("plugin reload", 0) == 0;
                        })
                      : nullptr,
        .spent =
            [&](int runs) {
                return runs >= kMostShrinkRuns || secondsSince(start) > kMostShrinkSeconds ||
                       stopSignal != 0;
            },
    };
    Shrunk shrunk = shrinkScript(lines, rules);
    children_.setTimeout(timeout);
    return shrunk;
}

TestResult Validator::runTest(const ValidationTest& test) {
    if (test.check == TestCheck::Contract) {
        return runContract();
    }
    TestResult result{.name = test.name};
    if (std::optional<std::string> why = skipped(test)) {
        result.skipped = true;
        result.message = std::move(*why);
        return result;
    }
    const Clock::time_point start = Clock::now();
    std::vector<std::string> lines =
        found_.notLoaded.empty() ? test.lines : std::vector<std::string>{"frame"};
    Outcome failure;
    if (test.heldValues && found_.notLoaded.empty()) {
        auto filled = withHeldValues(test, failure);
        if (!filled) {
            result.seconds = secondsSince(start);
            result.passed = false;
            result.message = "before the reload: " + failure.message;
            result.errors = failure.errors;
            return result;
        }
        lines = std::move(*filled);
    }
    children_.profileInto(profile_.get());
    failure = children_.judge(test, lines);
    children_.profileInto(nullptr);
    result.seconds = secondsSince(start);
    if (failure.cut) {
        result.note = fmt::format("its run wrote {:.1f} MiB on standard output, of which the first "
                                  "and the last MiB were read",
                                  static_cast<double>(failure.wrote) / (1024.0 * 1024.0));
    }
    if (!failure.failed()) {
        scripts_.forget(test.name);
        return result;
    }
    result.passed = false;
    result.message = failure.message;
    const Clock::time_point shrinking = Clock::now();
    const std::size_t before = lines.size();
    Shrunk shrunk = shrink(test, lines, failure);
    if (stopSignal != 0) {
        return result; // the run ends; its scripts are not its verdicts
    }
    // The shrunk script's own run: its trace and message are what it replays.
    const Outcome last = children_.judge(test, shrunk.lines);
    if (stopSignal != 0) {
        return result; // cut short: no script, as for any test the stop cuts
    }
    const Outcome& shown = last.failed() && last.signature == failure.signature ? last : failure;
    const bool recurred = &shown != &failure;
    if (!recurred) {
        shrunk.lines = lines; // the failure did not come back: the whole script then
    }
    result.errors = shown.errors;
    scripts_.write(test, shrunk.lines, shown,
                   {.before = before,
                    .runs = shrunk.runs + 1,
                    .seconds = secondsSince(shrinking),
                    .recurred = recurred},
                   children_, result);
    return result;
}

void Validator::say(const TestResult& result) const {
    if (result.skipped) {
        std::cout << fmt::format("SKIP {}: {}\n", result.name, result.message);
    } else if (result.passed) {
        std::cout << fmt::format("PASS {} ({:.1f} s{}{})\n", result.name, result.seconds,
                                 result.note.empty() ? "" : "; ", result.note);
    } else {
        std::string message = result.message;
        std::replace_if(
            message.begin(), message.end(),
            [](char c) { return static_cast<unsigned char>(c) < 0x20; }, ' ');
        std::cout << fmt::format("FAIL {}: {}{}{}{}\n{}", result.name, message,
                                 result.note.empty() ? "" : " (", result.note,
                                 result.note.empty() ? "" : ")", result.details);
    }
    std::cout.flush();
}

int Validator::run() {
    const Clock::time_point start = Clock::now();
    if (options_.profile || options_.profileJson) {
        profile_ = std::make_unique<Profiler>();
    }
    const fs::path& library = children_.setup().library;
    std::cout << fmt::format("validating {} at strictness {}, seed {} (--seed {} runs the same "
                             "tests)\n",
                             shownPath(library), options_.strictness, seed_, seed_);
    std::cout.flush();
    found_ = discoverPlugin(children_, options_.strictness);
    if (!children_.scratchError().empty()) {
        std::cerr << "tessary-sim: --validate: "
                  << scratchRefusal(children_.setup().work.parent_path(), children_.scratchError())
                  << "\n";
        return kExitUsage;
    }
    if (!found_.facts.name.empty()) {
        const PluginFacts& facts = found_.facts;
        std::cout << fmt::format(
            "plugin {}: {} variables, {}\n", facts.name, facts.variables.size(),
            facts.views.empty()
                ? std::string("no labels on its page")
                : fmt::format("{} labels in {} {} of its page", facts.distinctLabels(),
                              facts.views.size(), facts.views.size() == 1 ? "view" : "views"));
    }
    std::error_code error;
    const std::string scriptLibrary = shownPath(fs::absolute(library, error));
    std::vector<TestResult> results;
    for (int round = 0; round < options_.repeat && stopSignal == 0; ++round) {
        const ScriptInputs inputs{.facts = found_.facts,
                                  .strictness = options_.strictness,
                                  .seed = seed_ + static_cast<std::uint64_t>(round),
                                  .library = scriptLibrary};
        for (ValidationTest test : makeValidationTests(inputs)) {
            if (std::find(options_.disabled.begin(), options_.disabled.end(), test.name) !=
                options_.disabled.end()) {
                continue;
            }
            if (options_.repeat > 1) {
                test.name += fmt::format("-run{}", round + 1);
            }
            TestResult result = runTest(test);
            if (stopSignal != 0) {
                break; // a test cut short by the signal has no verdict
            }
            if (!children_.scratchError().empty()) {
                // The machine's fault, not the plugin's: this test has no
                // verdict, and the rest would have none either.
                std::cerr << "tessary-sim: --validate: "
                          << scratchRefusal(children_.setup().work.parent_path(),
                                            children_.scratchError())
                          << "\n";
                finish(results, secondsSince(start));
                return kExitUsage;
            }
            say(result);
            results.push_back(std::move(result));
        }
    }
    return finish(results, secondsSince(start));
}

// The summary, the report and the profile; the run's status.
int Validator::finish(const std::vector<TestResult>& results, double seconds) {
    const auto failed = std::count_if(results.begin(), results.end(),
                                      [](const TestResult& r) { return !r.passed && !r.skipped; });
    const auto skippedTests = std::count_if(results.begin(), results.end(),
                                            [](const TestResult& r) { return r.skipped; });
    std::cout << fmt::format("{} tests: {} passed, {} failed{} in {:.1f} s\n", results.size(),
                             static_cast<long>(results.size()) - failed - skippedTests, failed,
                             skippedTests > 0 ? fmt::format(", {} skipped", skippedTests) : "",
                             seconds);
    bool written = true;
    if (options_.report) {
        // A plugin that never loaded gave no name: its library's stands in.
        const RunFacts facts{.plugin = !found_.facts.name.empty()
                                           ? found_.facts.name
                                           : utf8(children_.setup().library.stem()),
                             .library = shownPath(children_.setup().library),
                             .strictness = options_.strictness,
                             .seed = seed_,
                             .seconds = seconds,
                             .pageLabels = found_.facts.distinctLabels(),
                             .pageViews = found_.facts.views.size()};
        if (Status reported = writeReport(*options_.report, facts, results); !reported) {
            std::cerr << "tessary-sim: --report: " << reported.error() << "\n";
            written = false;
        }
    }
    if (profile_) {
        if (options_.profile) {
            std::cerr << "profile of every test's run:\n" << profile_->table();
        }
        if (options_.profileJson) {
            if (Status saved = writeFileAtomically(*options_.profileJson, profile_->json());
                !saved) {
                std::cerr << "tessary-sim: --profile-json: " << saved.error() << "\n";
                written = false;
            }
        }
    }
    if (!written) {
        return kExitFailed;
    }
    if (const int signal = stopSignal; signal != 0) {
        std::cerr << fmt::format("tessary-sim: stopped by signal {} before the tests were over; "
                                 "the test running was killed\n",
                                 signal);
        return kExitSignalBase + signal;
    }
    return failed == 0 ? kExitOk : kExitFailed;
}

} // namespace

int runValidation(const Options& options) {
    const fs::path library = *options.validate;
    std::error_code error;
    if (!fs::is_regular_file(library, error)) {
        std::cerr << fmt::format("tessary-sim: --validate: no plugin library {}\n", utf8(library));
        return kExitUsage;
    }
    for (const std::string& name : options.disabled) {
        if (!isTestName(name)) {
            std::cerr << fmt::format("tessary-sim: --disable: no test named \"{}\" (--strictness-"
                                     "help lists them)\n",
                                     name);
            return kExitUsage;
        }
    }
    adoptOrphans(); // nothing a test starts outlives the run
    Result<fs::path> work = makeWorkFolder();
    if (!work) {
        // The machine's fault, not the plugin's: nothing is said of it.
        std::cerr << "tessary-sim: --validate: " << work.error() << "\n";
        return kExitUsage;
    }
    const std::uint64_t seed = options.seed.value_or(
        (static_cast<std::uint64_t>(std::random_device{}()) << 32U) ^ std::random_device{}());
    const OwnProgram program = ownProgram(options.invokedAs);
    ChildRuns children({.program = program.file,
                        .replayed = program.replayed,
                        .library = library,
                        .skyvane = bundledPlugin(),
                        .work = *work,
                        .passedOn = passedOn(options),
                        .timeout = options.callbackTimeout.value_or(kDefaultTimeout),
                        .mostOutput = options.mostOutputMiB << 20U});
    Validator validator(options, children, seed);
    const int status = validator.run();
    removeTree(*work);
    return status;
}

int printStrictnessHelp(int level) {
    if (level > 0) {
        std::cout << fmt::format("--validate --strictness {} runs:\n", level);
    } else {
        std::cout << "the tests of --validate, each with the least --strictness that runs it "
                     "(default 5):\n";
    }
    printCatalogue(level);
    std::cout << "Each test runs in a process of its own, with --strict, --no-config and\n"
                 "--callback-timeout. A failing test's script is shrunk and written to\n"
                 "--validate-out DIR with the command that replays it.\n";
    return kExitOk;
}

} // namespace Tessary::Host
