// --explore SECONDS LIBRARY: the jobs, each a thread with a runner of its
// own, changing kept scripts and keeping those that reach new edges; the
// progress line; the shrink of a failure and its script; the last line.
#include "explorer.h"

#include <chrono>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "catalogue.h"
#include "child_process.h"
#include "discovery.h"
#include "explore_files.h"
#include "explore_inputs.h"
#include "explore_runner.h"
#include "explore_shrink.h"
#include "explore_state.h"
#include "explore_values.h"
#include "failure_scripts.h"
#include "options.h"
#include "program_layout.h"
#include "script_line.h"
#include "shrink.h"
#include "stop_signals.h"
#include "tessary_sim/exit_status.h"
#include "tessary_sim/files.h"
#include "tessary_sim/platform.h"
#include "tessary_sim/text_format.h"
#include "tessary_sim/utf8_path.h"
#include "validate.h"

namespace Tessary::Host {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kDefaultTimeout = 10.0;
// A dictionary read anew from the map after this many runs of a job.
constexpr std::uint64_t kDictionaryRuns = 64;
// The most runs a kept script's trim takes.
constexpr int kMostTrimRuns = 48;

// A script the host stopped at a line: the script's own fault.
bool scriptStopped(const Outcome& outcome) {
    return outcome.kind == VerdictKind::Failed && outcome.status == kExitScriptError;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class Explorer {
public:
    Explorer(const Options& options, ChildRuns& children, std::uint64_t seed)
        : options_(options), children_(children), seed_(seed) {}
    int run();

private:
    void job(std::size_t number, ExploreRunner& runner);
    void runOne(std::size_t number, ExploreRunner& runner, const std::vector<std::string>& lines,
                bool seed, Steps& steps);
    // Whether runs can go on; a failure of the plugin kept.
    bool noteOutcome(std::size_t number, const std::vector<std::string>& lines,
                     const Outcome& outcome);
    FailureScripts failureScripts() const;
    // The name of the script of failure `found` (from 1): claimed in the
    // folder at its first use, the first "explore-N" no other exploring's
    // script holds, so that two explorings into one folder keep both.
    std::string scriptName(std::size_t found);
    void trim(std::size_t number, ExploreRunner& runner, const ExploreClaim& claim,
              KeptScript& kept);
    std::vector<std::vector<std::string>> firstScripts(const ScriptMutator& mutator);
    void progress(double seconds);
    int finish(std::vector<std::unique_ptr<ExploreRunner>>& runners, double seconds);
    TestResult shrinkAndWrite(const FoundFailure& failure, ExploreRunner& runner,
                              std::size_t number);

    const Options& options_;
    ChildRuns& children_;
    const std::uint64_t seed_;
    Discovery found_;
    ExploreState state_;
    std::unique_ptr<ScriptMutator> mutator_;
    std::vector<std::vector<std::string>> seeds_;
    std::atomic<std::size_t> nextSeed_{0};
    Clock::time_point started_;
    bool guided_ = true;
    std::mutex namesMutex_;
    std::map<std::size_t, std::string> names_; // a failure's number, its script's name
};

std::vector<std::vector<std::string>> Explorer::firstScripts(const ScriptMutator& mutator) {
    std::error_code error;
    std::vector<std::vector<std::string>> kept;
    if (options_.exploreCorpus) {
        std::size_t refused = 0;
        kept = readCorpus(*options_.exploreCorpus, refused);
        std::cerr << fmt::format("tessary-sim: --explore: {} scripts read from {}\n", kept.size(),
                                 shownPath(*options_.exploreCorpus));
        if (refused > 0) {
            std::cerr << fmt::format("tessary-sim: --explore: {} {} of the corpus left out: a "
                                     "corpus's scripts write no file and load no library\n",
                                     refused, refused == 1 ? "line" : "lines");
        }
    }
    return mutator.firstScripts(seed_, shownPath(fs::absolute(children_.setup().library, error)),
                                std::move(kept));
}

bool Explorer::noteOutcome(std::size_t number, const std::vector<std::string>& lines,
                           const Outcome& outcome) {
    if (outcome.signature == "cannot write") {
        // The machine's fault: no run can be made, and none is said of the plugin.
        state_.cannotWrite(outcome.message);
        return false;
    }
    if (outcome.overLimit) {
        // A call past its timeout ends the run first, as a hang; this one
        // only asked for more than a run has time for.
        state_.overLimit.fetch_add(1);
        return true;
    }
    if (!outcome.failed() || scriptStopped(outcome) || stopSignal != 0) {
        return true;
    }
    if (const std::size_t found = state_.failed(lines, outcome, number); found != 0) {
        // Written as found: an exploring killed before its end, when each
        // is shrunk and written again, loses none.
        TestResult result;
        failureScripts().write({.name = scriptName(found), .lines = lines}, lines, outcome,
                               {.before = lines.size(), .pending = true}, children_, result);
        if (!options_.keepGoing) {
            state_.done.store(true);
        }
    }
    return true;
}

FailureScripts Explorer::failureScripts() const {
    return FailureScripts({.folder = options_.validateOut.value_or(fs::path("validate-out")),
                           .work = children_.setup().work,
                           .seed = seed_,
                           .strictness = 0});
}

std::string Explorer::scriptName(std::size_t found) {
    const std::lock_guard<std::mutex> lock(namesMutex_);
    if (const auto known = names_.find(found); known != names_.end()) {
        return known->second;
    }
    return names_
        .emplace(found, claimScriptName(options_.validateOut.value_or(fs::path("validate-out")),
                                        "explore", found))
        .first->second;
}

void Explorer::runOne(std::size_t number, ExploreRunner& runner,
                      const std::vector<std::string>& lines, bool seed, Steps& steps) {
    const Outcome outcome = runner.run(lines);
    state_.runs.fetch_add(1);
    if (!noteOutcome(number, lines, outcome)) {
        return;
    }
    const CoverageMap& map = runner.map();
    if (!map.instrumented()) {
        if (seed) {
            state_.kept(lines); // blind: the first scripts are the corpus
        }
        return;
    }
    state_.totalEdges.store(map.edges());
    const ExploreClaim claim = state_.claim(map);
    if (claim.empty()) {
        return;
    }
    KeptScript kept{lines, claim.reached, map.pairs(), map.texts(), hitEdges(map), 0};
    if (!outcome.failed()) {
        trim(number, runner, claim, kept);
    }
    std::vector<std::vector<std::string>> followed =
        mutator_->followEach(kept.lines, kept.pairs, kept.texts, steps);
    for (std::vector<std::string>& script : followed) {
        ScriptMutator::finishScript(script);
    }
    // Written as it is kept: an exploring killed outright loses none of it.
    // A folder that cannot take it is said at the end, when all are written.
    if (options_.exploreCorpus) {
        static_cast<void>(writeCorpus(*options_.exploreCorpus, {kept}));
    }
    state_.keep(std::move(kept), claim.newEdges, std::move(followed));
}

// A kept script cut to the lines that reach what it claimed: a chunk of
// lines at a time taken out, from the end, while the rest still reaches
// each edge in the same range of hits. Its later changes then fall on the
// lines that matter.
void Explorer::trim(std::size_t number, ExploreRunner& runner, const ExploreClaim& claim,
                    KeptScript& kept) {
    std::vector<std::string>& lines = kept.lines;
    int runs = 0;
    for (std::size_t chunk = std::max<std::size_t>(1, lines.size() / 2);; chunk /= 2) {
        // The last frame stays: what was set is drawn.
        std::size_t end = lines.size() - (readScriptLine(lines.back()).frames() ? 1 : 0);
        while (end > 0 && runs < kMostTrimRuns && !state_.done.load() && stopSignal == 0) {
            const std::size_t from = end > chunk ? end - chunk : 0;
            std::vector<std::string> candidate = lines;
            candidate.erase(candidate.begin() + static_cast<std::ptrdiff_t>(from),
                            candidate.begin() + static_cast<std::ptrdiff_t>(end));
            end = from;
            if (candidate.empty()) {
                continue;
            }
            ++runs;
            const Outcome outcome = runner.run(candidate);
            state_.runs.fetch_add(1);
            if (!noteOutcome(number, candidate, outcome) ||
                (outcome.failed() && !scriptStopped(outcome))) {
                return; // the machine's fault, or a finding of its own
            }
            const CoverageMap& map = runner.map();
            if (!outcome.failed() && claim.heldBy(map)) {
                lines = std::move(candidate);
                kept.pairs = map.pairs();
                kept.texts = map.texts();
                kept.hit = hitEdges(map);
                kept.edges = static_cast<std::uint32_t>(kept.hit.size());
            }
        }
        if (chunk == 1 || runs >= kMostTrimRuns || lines.size() <= 1) {
            return;
        }
    }
}

void Explorer::job(std::size_t number, ExploreRunner& runner) {
    Steps steps(seed_ + 0x9E3779B97F4A7C15ULL * (number + 1));
    ExploreDictionary dictionary;
    const double seconds = *options_.explore;
    for (std::uint64_t runs = 0;; ++runs) {
        if (state_.done.load() || stopSignal != 0 || secondsSince(started_) > seconds) {
            return;
        }
        const std::size_t seed = nextSeed_.fetch_add(1);
        if (seed < seeds_.size()) {
            runOne(number, runner, seeds_[seed], true, steps);
            continue;
        }
        if (std::optional<std::vector<std::string>> lines = state_.queued()) {
            runOne(number, runner, *lines, false, steps);
            continue;
        }
        if (runs % kDictionaryRuns == 0) {
            dictionary = dictionaryOf(runner.map().layout().words, kCoverageWords);
        }
        KeptScript parent;
        std::vector<std::string> other;
        state_.pick(steps.next(), steps.next(), parent, other);
        runOne(
            number, runner,
            mutator_->mutate(parent.lines, other, {dictionary, parent.pairs, parent.texts}, steps),
            false, steps);
    }
}

void Explorer::progress(double seconds) {
    const std::uint64_t runs = state_.runs.load();
    std::cerr << fmt::format("explore: {} runs ({:.0f}/s), {} of {} edges, corpus {}, {} "
                             "failures\n",
                             runs, seconds > 0 ? static_cast<double>(runs) / seconds : 0.0,
                             state_.edgesReached(), state_.totalEdges.load(), state_.corpusSize(),
                             state_.failures().size());
}

TestResult Explorer::shrinkAndWrite(const FoundFailure& failure, ExploreRunner& runner,
                                    std::size_t number) {
    return shrinkFinding(failure, runner, scriptName(number), failureScripts(), children_);
}

int Explorer::run() {
    const fs::path& library = children_.setup().library;
    std::cout << fmt::format("exploring {} for {} s with {} {}, seed {}\n", shownPath(library),
                             *options_.explore, options_.jobs, options_.jobs == 1 ? "job" : "jobs",
                             seed_);
    std::cout.flush();
    found_ = discoverPlugin(children_, 5);
    if (const int signal = stopSignal; signal != 0) {
        return kExitSignalBase + signal;
    }
    if (!children_.scratchError().empty()) {
        std::cerr << "tessary-sim: --explore: "
                  << scratchRefusal(children_.setup().work.parent_path(), children_.scratchError())
                  << "\n";
        return kExitUsage;
    }
    if (!found_.notLoaded.empty()) {
        std::cout << "FAIL load: " << found_.notLoaded << "\n";
        return kExitFailed;
    }
    mutator_ = std::make_unique<ScriptMutator>(found_.facts, shownPath(library));
    seeds_ = firstScripts(*mutator_);
    std::vector<std::unique_ptr<ExploreRunner>> runners;
    for (int i = 0; i < options_.jobs; ++i) {
        const fs::path folder = children_.setup().work / fmt::format("job-{}", i + 1);
        std::error_code error;
        fs::create_directories(folder, error);
        auto runner = ExploreRunner::start(children_.setup(), folder);
        if (!runner) {
            std::cerr << "tessary-sim: --explore: " << runner.error() << "\n";
            return kExitFailed;
        }
        runners.push_back(std::move(runner).value());
        // What the plugin's load reached, in a fork server's one load.
        const CoverageMap& map = runners.back()->map();
        if (map.instrumented()) {
            state_.totalEdges.store(map.edges());
            state_.merge(map.layout().counters, map.edges());
        }
    }
    for (const std::unique_ptr<ExploreRunner>& runner : runners) {
        if (!runner->note().empty()) {
            std::cerr << "tessary-sim: --explore: " << runner->note() << "\n";
            break; // the same for every job
        }
    }
    started_ = Clock::now();
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < runners.size(); ++i) {
        threads.emplace_back([this, i, &runners] { job(i + 1, *runners[i]); });
    }
    double shown = 0;
    while (!state_.done.load() && stopSignal == 0 && secondsSince(started_) < *options_.explore) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (secondsSince(started_) - shown >= 1.0) {
            shown = secondsSince(started_);
            if (guided_ && state_.runs.load() > 0 && state_.totalEdges.load() == 0 &&
                nextSeed_.load() > seeds_.size()) {
                std::cerr << blindSentence(runners.front()->map(), library);
                guided_ = false;
            }
            progress(shown);
        }
    }
    state_.done.store(true);
    for (std::thread& thread : threads) {
        thread.join();
    }
    return finish(runners, secondsSince(started_));
}

int Explorer::finish(std::vector<std::unique_ptr<ExploreRunner>>& runners, double seconds) {
    if (const std::string why = state_.writeError(); !why.empty()) {
        std::cerr << "tessary-sim: --explore: "
                  << scratchRefusal(children_.setup().work.parent_path(), why) << "\n";
        return kExitUsage;
    }
    const CoverageMap& map = runners.front()->map();
    if (guided_ && state_.runs.load() > 0 && !map.instrumented()) {
        std::cerr << blindSentence(map, children_.setup().library);
    }
    if (const std::uint64_t stopped = state_.overLimit.load(); stopped > 0) {
        std::cerr << fmt::format("tessary-sim: --explore: {} {} went on past the run's limit "
                                 "with every call returning in time, and {} stopped: no "
                                 "failure of the plugin's\n",
                                 stopped, stopped == 1 ? "run" : "runs",
                                 stopped == 1 ? "was" : "were");
    }
    if (map.layout().overflow > 0) {
        std::cerr << fmt::format("tessary-sim: --explore: {} edges of the library past the "
                                 "map's {} were not counted\n",
                                 map.layout().overflow, kCoverageEdges);
    }
    std::vector<FoundFailure> failures = state_.failures();
    int written = 0;
    for (const FoundFailure& failure : failures) {
        if (stopSignal != 0) {
            break;
        }
        ++written;
        std::cerr << fmt::format("tessary-sim: --explore: shrinking {} ({} lines as found)\n",
                                 scriptName(static_cast<std::size_t>(written)),
                                 failure.lines.size());
        const TestResult result =
            shrinkAndWrite(failure, *runners[failure.job - 1], static_cast<std::size_t>(written));
        std::cout << fmt::format("FAIL {}: {}\n{}", result.name, oneLine(result.message),
                                 result.details);
    }
    bool saved = true;
    if (options_.exploreCorpus) {
        if (Status stored = writeCorpus(*options_.exploreCorpus, state_.corpus()); !stored) {
            std::cerr << "tessary-sim: --explore-corpus: " << stored.error() << "\n";
            saved = false;
        }
    }
    if (options_.report) {
        if (Status reported = writeCoverageReport(*options_.report, children_.setup().library,
                                                  runners.front()->map(), state_.reach());
            !reported) {
            std::cerr << "tessary-sim: --report: " << reported.error() << "\n";
            saved = false;
        }
    }
    const std::uint64_t runs = state_.runs.load();
    std::cout << fmt::format("explored {} runs in {:.1f} s ({:.0f} runs/s): {} of {} edges "
                             "reached, corpus {} scripts, {} failures\n",
                             runs, seconds, seconds > 0 ? static_cast<double>(runs) / seconds : 0.0,
                             state_.edgesReached(), state_.totalEdges.load(), state_.corpusSize(),
                             failures.size());
    if (const int signal = stopSignal; signal != 0) {
        return kExitSignalBase + signal;
    }
    if (!failures.empty()) {
        return kExitFailed;
    }
    return saved ? kExitOk : kExitFailed;
}

} // namespace

int runExploration(const Options& options) {
    const fs::path library = *options.exploreLibrary;
    std::error_code error;
    if (!fs::is_regular_file(library, error)) {
        std::cerr << fmt::format("tessary-sim: --explore: no plugin library {}\n", utf8(library));
        return kExitUsage;
    }
    if (options.report && sameFile(*options.report, library)) {
        std::cerr << "tessary-sim: --report names the plugin's library: it would be written over\n";
        return kExitUsage;
    }
    // The runs laid out alike in memory, run after run and exploration after
    // exploration: what a plugin compares that depends on where things lie
    // is then the same each time, and so is a seed's exploring.
    Platform::fixAddressLayoutOfChildren();
    Result<fs::path> work = makeWorkFolder();
    if (!work) {
        std::cerr << "tessary-sim: --explore: " << work.error() << "\n";
        return kExitUsage;
    }
    // The runs' servers are asked for each run by a line of fields split at
    // tabs: a temporary folder whose path holds a tab or a line feed is the
    // machine's to mend, said as such, never a failure of the plugin's.
    if (utf8(*work).find_first_of("\t\n\r") != std::string::npos) {
        std::cerr << fmt::format("tessary-sim: --explore: the temporary folder {} holds a tab or "
                                 "a line feed in its path, which the runs' requests cannot "
                                 "carry: set TMPDIR to a folder without one\n",
                                 oneLine(utf8(*work)));
        removeTree(*work);
        return kExitUsage;
    }
    const std::uint64_t seed = options.seed.value_or(
        (static_cast<std::uint64_t>(std::random_device{}()) << 32U) ^ std::random_device{}());
    const OwnProgram program = ownProgram(options.invokedAs);
    std::vector<std::string> passedOn = optionWords(options, "data");
    ChildRuns children({.program = program.file,
                        .replayed = program.replayed,
                        .library = library,
                        .skyvane = bundledPlugin(),
                        .work = *work,
                        .passedOn = passedOn,
                        .timeout = options.callbackTimeout.value_or(kDefaultTimeout),
                        .mostOutput = options.mostOutputMiB << 20U});
    // What a run or a server starts and leaves comes here and is ended at
    // the end: nothing a plugin starts outlives the exploring.
    adoptOrphans();
    int status = kExitFailed;
    {
        Explorer explorer(options, children, seed);
        status = explorer.run();
    }
    endLeftovers();
    removeTree(*work);
    return status;
}

} // namespace Tessary::Host
