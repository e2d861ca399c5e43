// The runs of a test's script in child processes, and their verdicts.
#include "child_runs.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>

#include <fmt/format.h>

#include "child_process.h"
#include "stop_signals.h"
#include "tessary_sim/exit_status.h"
#include "tessary_sim/files.h"
#include "tessary_sim/platform.h"
#include "tessary_sim/profiler.h"
#include "tessary_sim/text_format.h"
#include "tessary_sim/utf8_path.h"

namespace Tessary::Host {

namespace {

namespace fs = std::filesystem;

// The most of a child's own files read back (its verdict, its calls): more
// is a fault of its own.
constexpr std::uintmax_t kLargestOutput = std::uintmax_t{1} << 30U;

// A budget's message without its counts: what was done and where, not how
// often ("drawable made # heap allocations in one call after warm-up").
std::string withoutCounts(std::string message) {
    message.resize(std::min(message.find(" ("), message.size()));
    std::string kept;
    for (std::size_t i = 0; i < message.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(message[i])) != 0;
        if (!digit || kept.empty() || kept.back() != '#') {
            kept += digit || (message[i] == '.' && !kept.empty() && kept.back() == '#')
                        ? '#'
                        : message[i];
        }
    }
    return kept;
}

// The message of a verdict without what varies from run to run.
std::string steadyPart(std::string message) {
    // "FILE:LINE: " before the message.
    const std::size_t colon = message.find(": ");
    if (colon != std::string::npos) {
        const std::string_view head = std::string_view(message).substr(0, colon);
        const std::size_t lineColon = head.rfind(':');
        if (lineColon != std::string_view::npos && lineColon + 1 < head.size() &&
            head.substr(lineColon + 1).find_first_not_of("0123456789") == std::string_view::npos) {
            message.erase(0, colon + 2);
        }
    }
    if (message.find("over budget") != std::string::npos) {
        return withoutCounts(std::move(message));
    }
    if (const std::size_t threw = message.find(" threw"); threw != std::string::npos) {
        message.resize(threw + 6);
    } else if (const std::size_t its = message.find("in its "); its != std::string::npos) {
        const std::size_t after = message.find(':', its);
        if (after != std::string::npos) {
            // A crash keeps its signal: "...: SIGSEGV".
            const std::size_t word = message.find_first_of(" (", after + 2);
            message.resize(message.find("crashed") != std::string::npos && word != std::string::npos
                               ? word
                               : after);
        }
    } else if (message.rfind("expect: ", 0) == 0) {
        message.resize(std::min(message.find(" reads"), message.size()));
    }
    return message;
}

// A file of the run's folder read back, or the reason it could not be.
Result<std::string> readOutput(const fs::path& file) {
    std::error_code error;
    if (!fs::exists(file, error)) {
        return std::string();
    }
    return readFileWhole(file, kLargestOutput);
}

// A run's standard output read through once: its head and tail kept, each
// cut at a line's end, its bytes counted and digested (FNV-1a).
Result<Outcome> keepOutput(const fs::path& file) {
    Outcome kept;
    kept.digest = 14695981039346656037ULL;
    std::error_code error;
    if (!fs::exists(file, error)) {
        return kept;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return fail(fmt::format("cannot read {}: {}", utf8(file), std::strerror(errno)));
    }
    std::string tail;
    std::vector<char> buffer(std::size_t{1} << 16U);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        const auto got = static_cast<std::size_t>(in.gcount());
        for (std::size_t i = 0; i < got; ++i) {
            kept.digest = (kept.digest ^ static_cast<unsigned char>(buffer[i])) * 1099511628211ULL;
        }
        kept.wrote += got;
        const std::size_t toHead = std::min(got, kKeptOutputHead - kept.trace.size());
        kept.trace.append(buffer.data(), toHead);
        tail.append(buffer.data() + toHead, got - toHead);
        if (tail.size() > 2 * kKeptOutputTail) {
            tail.erase(0, tail.size() - kKeptOutputTail);
        }
    }
    if (in.bad()) {
        return fail(fmt::format("cannot read {}: {}", utf8(file), std::strerror(errno)));
    }
    kept.cut = kept.wrote > kKeptOutputHead + kKeptOutputTail;
    if (kept.cut) {
        tail.erase(0, tail.size() - kKeptOutputTail);
        kept.trace.resize(kept.trace.rfind('\n') + 1); // npos + 1: nothing
        tail.erase(0, std::min(tail.size(), tail.find('\n') + 1));
        kept.head = kept.trace.size();
    }
    kept.trace += tail;
    return kept;
}

// The last whole lines of a file, `most` bytes at most; none when it cannot
// be read.
std::string lastLines(const fs::path& file, std::size_t most) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) {
        return {};
    }
    const std::streamoff size = in.tellg();
    const std::streamoff from =
        std::max<std::streamoff>(0, size - static_cast<std::streamoff>(most));
    in.seekg(from);
    std::string text(static_cast<std::size_t>(size - from), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (from > 0) {
        text.erase(0, std::min(text.size(), text.find('\n') + 1));
    }
    return text;
}

// What ended a run: the way the system saw it end, else the record the
// child wrote of its verdict (`said`), else its status alone.
RunVerdict verdictOf(const ChildEnd& ended, const Result<std::string>& said,
                     const Status& outputRead, double limit, std::uintmax_t mostOutput) {
    Result<RunVerdict> read = said && !said->empty() ? parseVerdict(*said)
                              : said                 ? Result<RunVerdict>(fail("no verdict"))
                                                     : Result<RunVerdict>(fail(said.error()));
    if (ended.killed) {
        return {.kind = VerdictKind::Hung,
                .status = ended.status,
                .message = fmt::format("the run went on past {} s and was killed", limit)};
    }
    if (ended.flooded) {
        return {.kind = VerdictKind::Failed,
                .status = ended.status,
                .message = fmt::format(
                    "the run wrote more than {} MiB on its standard output or error (the "
                    "plugin's own prints) and was stopped (--most-output)",
                    mostOutput >> 20U)};
    }
    if (!outputRead) {
        return {.kind = VerdictKind::Failed, .status = kExitFailed, .message = outputRead.error()};
    }
    if (read) {
        RunVerdict verdict = std::move(read).value();
        verdict.status = ended.status; // the status as the system saw it end
        return verdict;
    }
    // Ended by a signal before it could say a word (killed from outside).
    if (ended.status >= kExitSignalBase) {
        return {.kind = VerdictKind::Failed,
                .status = ended.status,
                .message = fmt::format("exit status {}", ended.status)};
    }
    // Ended by itself with no record: something in the run left the process
    // (a plugin's exit or _exit) before the host ended it. Never a pass,
    // whatever its status.
    return {.kind = VerdictKind::Exited,
            .status = ended.status == 0 ? kExitPluginFault : ended.status,
            .message = fmt::format("the run ended with exit status {} and no verdict: code in it "
                                   "(a plugin's exit or _exit) left the process before the host "
                                   "ended the run",
                                   ended.status)};
}

} // namespace

bool grownPast(const fs::path& output, const fs::path& errors, std::uintmax_t mostBytes) noexcept {
    std::error_code error;
    for (const fs::path& file : {output, errors}) {
        const std::uintmax_t size = fs::file_size(file, error);
        if (!error && size > mostBytes) {
            return true;
        }
    }
    return false;
}

OwnProgram ownProgram(const std::string& invokedAs) {
#if defined(_WIN32)
    constexpr const char* kProgramFile = "tessary-sim.exe";
    constexpr const char* kPathSeparators = "/\\:";
#else
    constexpr const char* kProgramFile = "tessary-sim";
    constexpr const char* kPathSeparators = "/";
#endif
    const fs::path file = Platform::programFolder() / kProgramFile;
    const bool byName = invokedAs.find_first_of(kPathSeparators) == std::string::npos;
    return {file, byName ? std::string("tessary-sim") : shownPath(file)};
}

std::string failureSignature(const RunVerdict& verdict) {
    return fmt::format("{} {} {}", verdictKindName(verdict.kind), verdict.status,
                       steadyPart(verdict.message));
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string shownPath(const fs::path& path) {
    std::string text = utf8(path);
#if defined(_WIN32)
    std::replace(text.begin(), text.end(), '\\', '/');
#endif
    return text;
}

std::vector<std::string> ChildRuns::hostArguments(const ValidationTest& test,
                                                  const fs::path& script) const {
    std::vector<std::string> arguments;
    if (test.besideSkyvane) {
        arguments.insert(arguments.end(), {"--plugin", shownPath(setup_.skyvane)});
    }
    arguments.insert(arguments.end(),
                     {"--plugin", shownPath(setup_.library), "--no-config", "--strict",
                      "--callback-timeout", formatFloat(static_cast<float>(setup_.timeout))});
    arguments.insert(arguments.end(), setup_.passedOn.begin(), setup_.passedOn.end());
    // A test's own option (a budget) where the run gave none of the same.
    for (std::size_t i = 0; i < test.options.size(); ++i) {
        const std::string_view option = test.options[i];
        const bool valued = option.rfind("--", 0) == 0 && i + 1 < test.options.size() &&
                            std::string_view(test.options[i + 1]).rfind("--", 0) != 0;
        if (std::find(setup_.passedOn.begin(), setup_.passedOn.end(), option) ==
            setup_.passedOn.end()) {
            arguments.emplace_back(option);
            if (valued) {
                arguments.emplace_back(test.options[i + 1]);
            }
        }
        i += valued ? 1 : 0;
    }
    arguments.insert(arguments.end(), {"--trace", shownPath(script)});
    return arguments;
}

Outcome readOutcome(const Result<ChildEnd>& ended, const RunFiles& files, double limit,
                    std::uintmax_t mostOutput) {
    const fs::path& output = files.output;
    const fs::path& errors = files.errors;
    const fs::path& verdictFile = files.verdict;
    Outcome outcome;
    RunVerdict verdict;
    if (!ended) {
        verdict = {.kind = VerdictKind::Failed, .status = kExitFailed, .message = ended.error()};
    } else {
        outcome.seconds = ended->seconds;
        outcome.overLimit = ended->killed;
        Result<Outcome> trace = keepOutput(output);
        Result<std::string> said = readOutput(verdictFile);
        verdict = verdictOf(*ended, said, trace ? Status{} : Status(fail(trace.error())), limit,
                            mostOutput);
        if (trace) {
            outcome.trace = std::move(trace->trace);
            outcome.wrote = trace->wrote;
            outcome.digest = trace->digest;
            outcome.cut = trace->cut;
        }
    }
    outcome.status = verdict.status;
    outcome.message = verdict.status == 0 ? std::string() : verdict.message;
    if (outcome.failed() && outcome.message.empty()) {
        outcome.message = fmt::format("exit status {}", verdict.status);
    }
    outcome.kind = verdict.kind;
    outcome.signature = failureSignature(verdict);
    if (outcome.failed()) {
        outcome.errors = lastLines(errors, 4096);
    }
    return outcome;
}

Outcome ChildRuns::run(const ValidationTest& test, const std::vector<std::string>& lines) {
    const fs::path base = setup_.work / fmt::format("run-{}", ++runs_);
    const auto file = [&base](const char* extension) {
        fs::path named = base;
        named += extension;
        return named;
    };
    const fs::path script = file(".sim");
    const fs::path output = file(".out");
    const fs::path errors = file(".err");
    const fs::path verdictFile = file(".verdict");
    const fs::path calls = file(".calls");
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    if (Status written = writeFileAtomically(script, text); !written) {
        scratchError_ = written.error();
        Outcome refused;
        refused.status = kExitFailed;
        refused.message = written.error();
        refused.signature = "cannot write";
        return refused;
    }
    // Far longer than any test needs, for a child that hangs outside a call
    // into the plugin (the watch on callbacks ends those).
    const double limit = std::max(300.0, setup_.timeout * 20);
    std::vector<std::string> arguments = hostArguments(test, script);
    arguments.insert(arguments.end() - 2, {"--verdict-file", shownPath(verdictFile)});
    if (profile_ != nullptr) {
        arguments.insert(arguments.end() - 2, {"--profile-calls", shownPath(calls)});
    }
    const auto ended =
        runChild(setup_.program, arguments, output, errors, limit, setup_.mostOutput, &stopSignal);
    if (profile_ != nullptr) {
        // A run that ended before its end (a crash, a hang) wrote none.
        if (Result<std::string> written = readOutput(calls); written && !written->empty()) {
            if (Status merged = profile_->merge(*written); !merged) {
                std::cerr << "tessary-sim: --profile: the calls of test " << test.name
                          << " could not be read: " << merged.error() << "\n";
            }
        }
    }
    Outcome outcome =
        readOutcome(ended, {.output = output, .errors = errors, .verdict = verdictFile}, limit,
                    setup_.mostOutput);
    std::error_code ignored;
    for (const fs::path& made : {script, output, errors, verdictFile, calls}) {
        fs::remove(made, ignored);
    }
    return outcome;
}

Outcome ChildRuns::judge(const ValidationTest& test, const std::vector<std::string>& lines) {
    Outcome first = run(test, lines);
    if (first.failed() || test.check != TestCheck::Twice) {
        return first;
    }
    Outcome second = run(test, lines);
    if (second.failed()) {
        return second;
    }
    if (first.wrote == second.wrote && first.digest == second.digest) {
        return first;
    }
    first.status = kExitFailed;
    first.signature = "traces differ";
    // The first line that differs, where both runs' first lines were kept
    // up to it.
    std::string aText = first.trace;
    std::string bText = second.trace;
    if (first.cut || second.cut) {
        aText.resize(first.cut ? first.head : aText.size());
        bText.resize(second.cut ? second.head : bText.size());
    }
    const auto mismatch = std::mismatch(aText.begin(), aText.end(), bText.begin(), bText.end());
    if ((first.cut || second.cut) && mismatch.first == aText.end() &&
        mismatch.second == bText.end()) {
        first.message = fmt::format(
            "two runs of one script give different traces ({} and {} bytes): past the first "
            "{} bytes kept of each",
            first.wrote, second.wrote, kKeptOutputHead);
        return first;
    }
    const std::vector<std::string> a = splitLines(aText);
    const std::vector<std::string> b = splitLines(bText);
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) {
        ++at;
    }
    first.message =
        fmt::format("two runs of one script give different traces: at line {}, {} then {}", at + 1,
                    at < a.size() ? quote(a[at]) : std::string("the end"),
                    at < b.size() ? quote(b[at]) : std::string("the end"));
    return first;
}

// Why a run cannot write its scratch files in `folder`.
std::string scratchRefusal(const fs::path& folder, const std::string& why) {
    return fmt::format("cannot write its scratch files in {}: {}", utf8(folder), why);
}

// A folder of this run's own for the scripts and outputs of its children,
// where a test's files can be written: a folder made on a full disk would
// fail the plugin's tests for the machine's fault.
Result<fs::path> makeWorkFolder() {
    std::error_code error;
    std::random_device random;
    const fs::path temporary = fs::temp_directory_path(error);
    for (int tries = 0; tries < 100; ++tries) {
        const fs::path candidate = temporary / fmt::format("tessary-sim-validate-{:08x}", random());
        if (!fs::create_directory(candidate, error)) {
            continue;
        }
        constexpr std::size_t kRoom = 256 * 1024; // a test's script, trace and words, and more
        const fs::path probe = candidate / "room";
        Status written = writeFileAtomically(probe, std::string(kRoom, '\n'));
        fs::remove(probe, error);
        if (!written) {
            removeTree(candidate);
            return fail(scratchRefusal(temporary, written.error()));
        }
        return candidate;
    }
    return fail(scratchRefusal(temporary, error.message()));
}

} // namespace Tessary::Host
