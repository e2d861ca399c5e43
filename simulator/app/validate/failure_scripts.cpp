// The failing tests' scripts.
#include "failure_scripts.h"

#include <cctype>
#include <fstream>

#include <fmt/format.h>

#include "tessary_sim/files.h"
#include "tessary_sim/platform.h"
#include "tessary_sim/shell_words.h"
#include "tessary_sim/text_format.h"

namespace Tessary::Host {

namespace {

// "1 line", "18 lines".
std::string linesWord(std::size_t count) {
    return count == 1 ? std::string("1 line") : fmt::format("{} lines", count);
}

} // namespace

namespace {

namespace fs = std::filesystem;

// The first words of every script a failing test writes.
constexpr std::string_view kScriptMark = "# tessary-sim --validate: test ";
// The comment lines above a script's own.
constexpr std::size_t kCommentLines = 4;

// Whether a failing test's script may be written at `script`, or removed:
// nothing is there, or a script a test wrote.
bool ourScript(const fs::path& script) {
    std::error_code error;
    if (!fs::exists(script, error) && !fs::is_symlink(script, error)) {
        return true;
    }
    std::ifstream file(script, std::ios::binary);
    std::string first;
    std::getline(file, first);
    return first.rfind(kScriptMark, 0) == 0 || first.rfind(kExploreScriptMark, 0) == 0;
}

// A message that names a line of the child's script in the run's folder
// names the same line of `script`, below its comments.
std::string atScriptLine(std::string message, const std::string& scratch, const fs::path& script) {
    const std::size_t at = message.find(scratch);
    if (at == std::string::npos) {
        return message;
    }
    const std::size_t colon = message.find(".sim:", at);
    const std::size_t digits = colon == std::string::npos ? colon : colon + 5;
    std::size_t end = digits;
    while (end != std::string::npos && end < message.size() &&
           std::isdigit(static_cast<unsigned char>(message[end])) != 0) {
        ++end;
    }
    if (end != std::string::npos && end > digits) {
        const std::size_t line = std::stoul(message.substr(digits, end - digits));
        message.replace(at, end - at,
                        fmt::format("{}:{}", shownPath(script), line + kCommentLines));
    }
    return message;
}

} // namespace

std::string oneLine(std::string_view raw) {
    std::string text = validUtf8(raw);
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20) {
            c = ' ';
        }
    }
    return text;
}

std::string claimScriptName(const fs::path& folder, std::string_view stem, std::size_t first) {
    std::error_code error;
    fs::create_directories(folder, error);
    for (std::size_t number = first; number < first + 10000; ++number) {
        const std::string candidate = fmt::format("{}-{}", stem, number);
        const Result<bool> made = Platform::createNewFile(
            folder / (candidate + ".sim"),
            fmt::format("{}{} (being written)\n", kExploreScriptMark, candidate));
        if (!made) {
            break;
        }
        if (*made) {
            return candidate;
        }
    }
    return fmt::format("{}-{}", stem, first);
}

void FailureScripts::forget(const std::string& name) const {
    const fs::path script = setup_.folder / (name + ".sim");
    std::error_code ignored;
    if (fs::exists(script, ignored) && ourScript(script)) {
        fs::remove(script, ignored);
        fs::remove(setup_.folder / (name + ".trace"), ignored);
    }
}

void FailureScripts::write(const ValidationTest& test, const std::vector<std::string>& lines,
                           const Outcome& failure, const Shrink& shrink, const ChildRuns& children,
                           TestResult& result) const {
    std::error_code error;
    fs::create_directories(setup_.folder, error);
    result.script = setup_.folder / (test.name + ".sim");
    if (!ourScript(result.script)) {
        result.details += fmt::format("  script: not written: {} is a file --validate did not "
                                      "write\n",
                                      shownPath(result.script));
        result.script.clear();
        return;
    }
    std::vector<std::string> replay{children.setup().replayed};
    for (const std::string& word : children.hostArguments(test, result.script)) {
        replay.push_back(word);
    }
    result.replay = shellCommand(replay);
    if (test.check == TestCheck::Twice) {
        // Run twice, the second held to the first's trace: a plugin that
        // draws otherwise each run fails it, one without the fault passes.
        // The trace of the failing run is kept beside the script for a look,
        // in a file of ours (replaced, never written through), which the
        // replay's first run replaces in turn.
        const fs::path expected = setup_.folder / (test.name + ".trace");
        std::error_code absent;
        const bool ours =
            !fs::exists(fs::symlink_status(expected, absent)) || fs::exists(result.script, absent);
        if (ours && (failure.cut || writeOwnFile(expected, failure.trace))) {
            std::vector<std::string> second = replay;
            second.insert(second.end(), {"--expect", shownPath(expected)});
            result.replay += " > " + shellWord(shownPath(expected)) + " && " + shellCommand(second);
        }
    }
    result.message = atScriptLine(failure.message, shownPath(setup_.work), result.script);
    const std::string shrunk =
        shrink.pending ? fmt::format("{} as found, not shrunk yet", linesWord(lines.size()))
        : shrink.recurred
            ? fmt::format("shrunk from {} to {} in {:.1f} s", linesWord(shrink.before),
                          linesWord(lines.size()), shrink.seconds)
            : fmt::format("the failure did not recur in {:.1f} s of shrinking: the whole script, "
                          "not shrunk",
                          shrink.seconds);
    const std::string first =
        setup_.strictness > 0
            ? fmt::format("{}{}, seed {}, strictness {}", kScriptMark, test.name, setup_.seed,
                          setup_.strictness)
            : fmt::format("{}{}, seed {}", kExploreScriptMark, test.name, setup_.seed);
    std::string text =
        fmt::format("{}\n"
                    "# failed: {}\n"
                    "# {} ({})\n"
                    "# replay: {}\n",
                    first, oneLine(result.message), shrunk,
                    shrink.runs == 1 ? std::string("1 run") : fmt::format("{} runs", shrink.runs),
                    oneLine(result.replay));
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    if (Status written = writeFileAtomically(result.script, text); !written) {
        result.details += fmt::format("  script: not written: {}\n", written.error());
        result.script.clear();
        return;
    }
    result.details += fmt::format("  script: {} ({})\n", shownPath(result.script), shrunk);
    result.details += fmt::format("  replay: {}\n", result.replay);
}

} // namespace Tessary::Host
