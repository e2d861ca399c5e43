// A trace compared with a stored one.
#include "expected_trace.h"

#include <fmt/format.h>

#include "line_diff.h"
#include "tessary_sim/files.h"
#include "tessary_sim/utf8_path.h"

namespace Tessary::Host {

// Sits in front of another sink, forwards the lines and compares them with stored ones as they
// arrive. While they agree nothing is kept but a count; from the first difference on, this run's
// lines are stored. compare(), called after the last line, rebuilds the run's trace from the
// agreeing start and those stored lines, and diffs it.
ExpectedTrace::ExpectedTrace(EventSink& next, std::vector<std::string> expected)
    : next_(next), expected_(std::move(expected)) {}

Result<std::vector<std::string>> ExpectedTrace::read(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        return fail(fmt::format("cannot read the expected trace {}: no such file (--expect-update "
                                "stores this run's trace there)",
                                utf8(file)));
    }
    return readTextLines(file, "the expected trace");
}

void ExpectedTrace::line(std::string_view text) {
    next_.line(text);
    const std::size_t index = written_++;
    if (!differs_) {
        // A line past the stored trace's end is a difference too.
        if (index < expected_.size() && expected_[index] == text) {
            return;
        }
        differs_ = true;
        firstDifference_ = index;
        // Asked at once, because the run will have moved on by the time compare() is called.
        where_ = position_ ? position_() : std::string();
    }
    actual_.emplace_back(text);
}

Status ExpectedTrace::compare(const std::string& expectedName) const {
    // The count matters as well: a run that ended early has no differing line, yet too few.
    if (!differs_ && written_ == expected_.size()) {
        return {};
    }
    const std::size_t first = differs_ ? firstDifference_ : written_;
    std::string text =
        fmt::format("the trace differs from {} at its line {}", expectedName, first + 1);
    text += differs_ ? fmt::format(" ({})\n", where_) : std::string(" (the run ended there)\n");
    const std::vector<std::string_view> expected(expected_.begin(), expected_.end());
    // The lines before the first difference equal the stored ones, so they are taken from there.
    std::vector<std::string_view> actual(expected_.begin(),
                                         expected_.begin() + static_cast<std::ptrdiff_t>(first));
    actual.insert(actual.end(), actual_.begin(), actual_.end());
    const LineDiff diff = unifiedDiff(expected, actual, expectedName, "this run's trace");
    text += diff.text;
    // A changed line counts twice, once as expected and once as this run's.
    text += fmt::format("{} differing line{}: {} expected only, {} in this run only",
                        diff.removed + diff.added, diff.removed + diff.added == 1 ? "" : "s",
                        diff.removed, diff.added);
    return fail(std::move(text));
}

} // namespace Tessary::Host
