// A trace compared with a stored one.
#include "expected_trace.h"
#include "tessary_sim/utf8_path.h"

#include <fstream>

#include <fmt/format.h>

namespace Tessary::Host {

ExpectedTrace::ExpectedTrace(EventSink& next, std::vector<std::string> expected, Position position)
    : next_(next), expected_(std::move(expected)), position_(std::move(position)) {}

Result<std::vector<std::string>> ExpectedTrace::read(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        return fail(fmt::format("cannot read the expected trace {}: {}", utf8(file),
                                std::filesystem::exists(file, error) ? "not a regular file"
                                                                     : "no such file"));
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(std::move(line));
    }
    if (in.bad()) {
        return fail(fmt::format("cannot read the expected trace {}", utf8(file)));
    }
    return lines;
}

void ExpectedTrace::line(std::string_view text) {
    next_.line(text);
    const std::size_t index = written_++;
    if (!differs_) {
        if (index < expected_.size() && expected_[index] == text) {
            return;
        }
        differs_ = true;
        firstDifference_ = index;
        where_ = position_();
    }
    if (actual_.size() < kShownLines) {
        actual_.emplace_back(text);
    }
}

std::string ExpectedTrace::difference(const std::string& expectedName) const {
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
    if (actual_.empty()) {
        text += "\n    (the end of the trace)";
    }
    return text;
}

} // namespace Tessary::Host
