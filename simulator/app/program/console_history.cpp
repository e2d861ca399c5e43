// The console's history file: one typed line a line.
#include "console_history.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <istream>

#include <fmt/format.h>

#include "tessary_sim/files.h"
#include "tessary_sim/line_reader.h"
#include "tessary_sim/platform.h"
#include "tessary_sim/utf8_path.h"

namespace Tessary::Host {

namespace {

// Files written by older versions start with a marker line and write some
// characters as "\ooo" octal escapes.
constexpr const char* kOldMarker = "_HiStOrY_V2_";

// Turns a backslash and three octal digits into one byte: \040 is 0 * 64 + 4 * 8 + 0 = 32, a
// blank. The first digit may be 3 at most, which keeps the value within 255. A backslash without
// three such digits after it is copied as it stands.
std::string unescapeOctal(const std::string& line) {
    std::string text;
    for (std::size_t at = 0; at < line.size(); ++at) {
        if (line[at] == '\\' && at + 3 < line.size() && line[at + 1] >= '0' &&
            line[at + 1] <= '3' && line[at + 2] >= '0' && line[at + 2] <= '7' &&
            line[at + 3] >= '0' && line[at + 3] <= '7') {
            text.push_back(static_cast<char>((line[at + 1] - '0') * 64 + (line[at + 2] - '0') * 8 +
                                             (line[at + 3] - '0')));
            // Steps over the three digits; the loop's own step passes the backslash.
            at += 3;
        } else {
            text.push_back(line[at]);
        }
    }
    return text;
}

} // namespace

std::filesystem::path ConsoleHistory::defaultFile() {
    const std::filesystem::path home = Platform::homeFolder();
    return home.empty() ? std::filesystem::path(".tessary_sim_history")
                        : home / ".tessary_sim_history";
}

ConsoleHistory::ConsoleHistory(std::filesystem::path file) : file_(std::move(file)) {}

Status ConsoleHistory::load() {
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::status(file_, error))) {
        return {}; // nothing typed yet
    }
    // A line too long is none anyone typed.
    Result<std::vector<std::string>> lines =
        readTextLines(file_, "the history", LongLines::Skipped);
    if (!lines) {
        unread_ = true;
        return fail(lines.error() + "; it is not written in this session");
    }
    // The marker counts on the first line only, and is itself no history. Without it, a typed \040
    // stays those four characters.
    const bool old = !lines->empty() && lines->front() == kOldMarker;
    for (std::size_t i = old ? 1 : 0; i < lines->size(); ++i) {
        // Going through add() applies the rules for blanks, repeats and the size limit to a file's
        // lines too.
        add(old ? unescapeOctal((*lines)[i]) : (*lines)[i]);
    }
    return {};
}

Status ConsoleHistory::save() const {
    if (unread_) {
        return {}; // said when it was read
    }
    // No marker is written, so the lines of an old file, unescaped when loaded, are read as plain
    // text next time.
    std::string text;
    for (const std::string& line : lines_) {
        text += line;
        text += '\n';
    }
    return writeFileAtomically(file_, text);
}

void ConsoleHistory::add(const std::string& line) {
    // Browsing starts over even when the line is then refused.
    browsing_ = 0;
    // A line break inside would come back from the file as two entries.
    if (line.find_first_not_of(" \t") == std::string::npos ||
        line.find('\n') != std::string::npos) {
        return;
    }
    // Just the neighbour is compared: a, b, a keeps all three.
    if (!lines_.empty() && lines_.back() == line) {
        return;
    }
    lines_.push_back(line);
    while (lines_.size() > kMostLines) {
        lines_.pop_front();
    }
}

} // namespace Tessary::Host

namespace Tessary::Host {

std::optional<std::string> ConsoleHistory::older() {
    if (browsing_ >= lines_.size()) {
        return std::nullopt;
    }
    // With a, b, c stored, the steps give c, b, a; then browsing_ stands at 3 and stays there.
    ++browsing_;
    return lines_[lines_.size() - browsing_];
}

std::optional<std::string> ConsoleHistory::newer() {
    if (browsing_ == 0) {
        return std::nullopt;
    }
    --browsing_;
    // Stepping from 1 to 0 gives an empty string, which clears the typed line; no value means
    // there was nowhere to go.
    return browsing_ == 0 ? std::string() : lines_[lines_.size() - browsing_];
}

} // namespace Tessary::Host
