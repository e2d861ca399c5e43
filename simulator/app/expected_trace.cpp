// A trace compared with a stored one.
#include "expected_trace.h"
#include "tessary_sim/utf8_path.h"

#include <fstream>

#include <fmt/format.h>

#include "tessary_sim/line_reader.h"

namespace Tessary::Host {

ExpectedTrace::ExpectedTrace(EventSink& next, std::vector<std::string> expected)
    : next_(next), expected_(std::move(expected)) {}

// Reads the whole stored trace before the run, one entry a line; a line over the reader's limit or
// a failed read gives an error instead of a shortened trace.
Result<std::vector<std::string>> ExpectedTrace::read(const std::filesystem::path& file) {
    std::error_code error;
    // A missing file and a folder both fail this test; the second question only picks the reason.
    if (!std::filesystem::is_regular_file(file, error)) {
        return fail(fmt::format("cannot read the expected trace {}: {}", utf8(file),
                                std::filesystem::exists(file, error) ? "not a regular file"
                                                                     : "no such file"));
    }
    std::ifstream in(file, std::ios::binary);
    LineReader reader(in);
    std::vector<std::string> lines;
    std::string line;
    for (;;) {
        switch (reader.next(line)) {
        case LineReader::Read::Line:
            lines.push_back(std::move(line));
            // Goes on with the outer loop; the moved-from line is filled anew by the next read.
            continue;
        case LineReader::Read::End:
            return lines;
        case LineReader::Read::TooLong:
            return fail(fmt::format("cannot read the expected trace {}: its line {} is longer "
                                    "than {} bytes",
                                    utf8(file), reader.number(), LineReader::kLongestLine));
        case LineReader::Read::Failed:
            return fail(fmt::format("cannot read the expected trace {}", utf8(file)));
        }
    }
}

// The line is passed on before it is compared, so a difference does not hold back the output. From
// the first difference on, lines are kept for the report, that one included, up to kShownLines.
void ExpectedTrace::line(std::string_view text) {
    next_.line(text);
    const std::size_t index = written_++;
    if (!differs_) {
        // A line beyond the end of the stored trace counts as a difference too.
        if (index < expected_.size() && expected_[index] == text) {
            return;
        }
        differs_ = true;
        firstDifference_ = index;
        // Asked for at this moment, because the position has moved on by the time the report is
        // made.
        where_ = position_ ? position_() : std::string();
    }
    if (actual_.size() < kShownLines) {
        actual_.emplace_back(text);
    }
}

Status ExpectedTrace::compare(const std::string& expectedName) const {
    // Equal lines are not enough: a run that stopped early has no differing line, but a smaller
    // count.
    if (!differs_ && written_ == expected_.size()) {
        return {};
    }
    const std::size_t first = differs_ ? firstDifference_ : written_;
    std::string text =
        fmt::format("the trace differs from {} at its line {}", expectedName, first + 1);
    text += differs_ ? fmt::format(" ({})", where_) : std::string(" (the run ended there)");
    text += "\n  expected:";
    for (std::size_t i = first; i < expected_.size() && i < first + kShownLines; ++i) {
        text += "\n    " + expected_[i];
    }
    if (first >= expected_.size()) {
        text += "\n    (the end of the trace)";
    }
    text += "\n  actual:";
    for (const std::string& line : actual_) {
        text += "\n    " + line;
    }
    // Lines are kept only after a difference, so this is the case of a run that ended early.
    if (actual_.empty()) {
        text += "\n    (the end of the trace)";
    }
    return fail(std::move(text));
}

} // namespace Tessary::Host
