// The lines typed at the host's console, shared by the terminal and the
// window: read from the history file at start, written back at the end.
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>

#include "tessary_sim/result.h"

namespace Tessary::Host {

class ConsoleHistory {
public:
    // Kept lines at most; the oldest go first.
    static constexpr std::size_t kMostLines = 1000;

    // ~/.tessary_sim_history, or the working folder's without a home.
    static std::filesystem::path defaultFile();

    explicit ConsoleHistory(std::filesystem::path file);

    // Reads the file; a missing file gives no history. A file that cannot be
    // read is an error, and is then never written over: what it holds would
    // be lost.
    Status load();
    // Writes the file anew (atomically), unless it could not be read.
    Status save() const;

    // Adds a typed line, unless it is blank or repeats the last one; browsing
    // starts again from the line being typed.
    void add(const std::string& line);
    const std::deque<std::string>& lines() const { return lines_; }

    // Walks the history from the line being typed: each step one line older
    // or newer; none past the oldest, and the empty line typed past the newest.
    std::optional<std::string> older();
    std::optional<std::string> newer();

private:
    std::filesystem::path file_;
    bool unread_ = false; // a file that exists could not be read
    std::deque<std::string> lines_;
    std::size_t browsing_ = 0; // lines back; 0: the line being typed
};

} // namespace Tessary::Host
