// The console's history file: one typed line a line.
#include "console_history.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <istream>

#include <fmt/format.h>

#include "tessary_sim/files.h"
#include "tessary_sim/platform.h"
#include "tessary_sim/utf8_path.h"
#include "tessary_sim/line_reader.h"

namespace Tessary::Host {

namespace {

// Files written by older versions start with a marker line and write some
// characters as "\ooo" octal escapes.
constexpr const char* kOldMarker = "_HiStOrY_V2_";

// Gives back the characters behind the old escapes: `\040` is 0*64 + 4*8 + 0 = 32, a blank. The
// first digit stops at 3, so the largest value, `\377`, is 255 and still fits one byte.
std::string unescapeOctal(const std::string& line) {
    std::string text;
    for (std::size_t at = 0; at < line.size(); ++at) {
        // The length test comes first, so the three digits are looked at only when the line has
        // them. A backslash without three octal digits behind it falls to the other branch and is
        // kept as it stands.
        if (line[at] == '\\' && at + 3 < line.size() && line[at + 1] >= '0' &&
            line[at + 1] <= '3' && line[at + 2] >= '0' && line[at + 2] <= '7' &&
            line[at + 3] >= '0' && line[at + 3] <= '7') {
            text.push_back(static_cast<char>((line[at + 1] - '0') * 64 + (line[at + 2] - '0') * 8 +
                                             (line[at + 3] - '0')));
            // The loop's own step adds the fourth character of the escape.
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
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(file_, error);
    if (!fs::exists(status)) {
        return {}; // nothing typed yet
    }
    // Setting unread_ turns save() into a no-op, so a history that could not be read is not
    // replaced by the few lines of this session.
    const auto unread = [this](const std::string& why) {
        unread_ = true;
        return fail(fmt::format("cannot read the history {}: {}; it is not written in this "
                                "session",
                                utf8(file_), why));
    };
    // The status follows links, so a link to a regular file is accepted.
    if (!fs::is_regular_file(status)) {
        return unread("it is not a regular file");
    }
    std::ifstream input(file_, std::ios::binary);
    if (!input) {
        return unread(std::strerror(errno));
    }
    LineReader reader(input);
    std::string line;
    bool old = false;
    bool first = true;
    for (LineReader::Read read;
         (read = reader.next(line)) != LineReader::Read::End && read != LineReader::Read::Failed;) {
        if (read == LineReader::Read::TooLong) {
            reader.skipRest(); // not a line anyone typed
            first = false;
            continue;
        }
        // The marker counts on the very first line only; the same text further down is an ordinary
        // line.
        if (first && line == kOldMarker) {
            old = true;
        } else {
            // Lines from the file pass through add(), so blank lines, repeats and the limit are
            // treated as for typed ones.
            add(old ? unescapeOctal(line) : line);
        }
        first = false;
    }
    // The loop ends alike at the end of the file and on a failed read; the stream's state tells
    // them apart. Lines added before the failure stay usable in this session.
    if (input.bad()) {
        return unread(std::strerror(errno));
    }
    return {};
}

Status ConsoleHistory::save() const {
    if (unread_) {
        return {}; // said when it was read
    }
    std::string text;
    for (const std::string& line : lines_) {
        // add() refuses text with a line break, so one entry stays one line when the file is read
        // again.
        text += line;
        text += '\n';
    }
    return writeFileAtomically(file_, text);
}

void ConsoleHistory::add(const std::string& line) {
    // Even a line that is then refused ends the browsing, so the next older() starts at the newest
    // line.
    browsing_ = 0;
    if (line.find_first_not_of(" \t") == std::string::npos ||
        line.find('\n') != std::string::npos) {
        return;
    }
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
    // browsing_ counts back from the end: 0 is not browsing, 1 the newest line. With three lines,
    // older() gives lines_[2], lines_[1], lines_[0] and then nothing, and the count stays at 3.
    if (browsing_ >= lines_.size()) {
        return std::nullopt;
    }
    ++browsing_;
    return lines_[lines_.size() - browsing_];
}

std::optional<std::string> ConsoleHistory::newer() {
    if (browsing_ == 0) {
        return std::nullopt;
    }
    --browsing_;
    // Stepping past the newest line gives an empty text, for an empty prompt, while nullopt above
    // means that nothing moves.
    return browsing_ == 0 ? std::string() : lines_[lines_.size() - browsing_];
}

} // namespace Tessary::Host
