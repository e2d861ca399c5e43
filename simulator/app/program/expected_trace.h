// A trace compared, line by line as it is written, with a stored one; or
// stored anew.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tessary_sim/result.h"
#include "tessary_sim/trace.h"

namespace Tessary::Host {

class ExpectedTrace : public EventSink {
public:
    // Where the run is when a line is written: "script:line" and the frame.
    using Position = std::function<std::string()>;

    // Passes every line on to `next` and compares it with `expected`'s.
    ExpectedTrace(EventSink& next, std::vector<std::string> expected);
    // Where the run is, asked when the traces part.
    void setPosition(Position position) { position_ = std::move(position); }

    // The lines of a stored trace; a file that cannot be read is an error.
    static Result<std::vector<std::string>> read(const std::filesystem::path& file);

    void line(std::string_view text) override;

    // Once the run is over: success when the traces are the same, otherwise
    // an error that tells where they part, then a unified diff of the two and
    // the count of differing lines.
    Status compare(const std::string& expectedName) const;

private:
    EventSink& next_;
    std::vector<std::string> expected_;
    Position position_;
    std::size_t written_ = 0;
    bool differs_ = false;
    std::size_t firstDifference_ = 0;
    std::string where_;
    std::vector<std::string> actual_; // from the first difference on
};

} // namespace Tessary::Host
