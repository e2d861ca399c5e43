// The lines typed at the host's console, shared by the terminal and the
// window: read from the history file at start, written back at the end.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <deque>

namespace Tessary::Host {

class ConsoleHistory {
public:
    // Kept lines at most; the oldest go first.
    static constexpr std::size_t kMostLines = 1000;

    // ~/.tessary_sim_history, or the working folder's without a home.
    static std::filesystem::path defaultFile();

    explicit ConsoleHistory(std::filesystem::path file);

    // Reads the file; a missing or unreadable file gives no history.
    void load();
    // Writes the file anew (atomically); false if it could not be written.
    bool save() const;

    // Adds a typed line, unless it is blank or repeats the last one.
    void add(const std::string& line);
    const std::deque<std::string>& lines() const { return lines_; }

private:
    std::filesystem::path file_;
    std::deque<std::string> lines_;
};

} // namespace Tessary::Host
