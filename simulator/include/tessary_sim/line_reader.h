// Lines of the files the host reads (scripts, the configuration, stored
// traces, the history), read one way with one limit: a line longer than
// kLongestLine is never held whole, so a device that never sends a line feed
// cannot fill the memory.
#pragma once

#include <cstddef>
#include <istream>
#include <string>

namespace Tessary::Host {

class LineReader {
public:
    static constexpr std::size_t kLongestLine = std::size_t{1} << 20;

    enum class Read { Line, End, TooLong, Failed };

    explicit LineReader(std::istream& input) : input_(input) {}

    // The next line, without its line feed. TooLong leaves the rest of that
    // line unread; `skipRest` reads past it. Failed: a read error (errno set).
    Read next(std::string& line);
    void skipRest();
    // The number of the line read last, from 1.
    int number() const noexcept { return number_; }

private:
    std::istream& input_;
    int number_ = 0;
};

} // namespace Tessary::Host
