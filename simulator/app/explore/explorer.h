// The explorer's shared state: the corpus of kept scripts, the edges and hit
// counts reached by any of them, the failures found; read and changed by
// every job under one lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "child_runs.h"
#include "coverage_map.h"

namespace Tessary::Host {

// Which of a counter's ranges of hits (1, 2, 3, 4-7, 8 and more) a count
// falls in, as a bit.
std::uint8_t hitBucket(std::uint8_t count) noexcept;

struct KeptScript {
    std::vector<std::string> lines;
    std::uint32_t edges = 0;         // the edges its run reached
    std::vector<CoveragePair> pairs; // its run's comparisons that went the other way
    std::vector<std::pair<std::string, std::string>> texts; // and its texts compared
    int fresh = 0; // changes of it still to make before it is one among all
};

struct FoundFailure {
    std::vector<std::string> lines; // as it failed
    Outcome outcome;
    std::size_t job = 0;
};

class ExploreState {
public:
    // Whether the run's counters reach an edge, or a range of hits of one,
    // that no kept script reached; if so the script is kept. The edges the
    // run reached.
    bool consider(const std::vector<std::string>& lines, const CoverageMap& map,
                  std::uint32_t& reached);
    // A script to change next, and another to splice in.
    void pick(std::uint64_t random, std::uint64_t other, KeptScript& parent,
              std::vector<std::string>& second);
    // Keeps a failure of a kind not seen yet; false for one seen.
    bool failed(const std::vector<std::string>& lines, const Outcome& outcome, std::size_t job);
    void kept(const std::vector<std::string>& lines); // a script kept whatever it reached
    // What a run reached that keeps no script (a library's load).
    void merge(const std::uint8_t* counters, std::uint32_t edges);

    std::size_t corpusSize();
    std::uint32_t edgesReached();
    std::vector<KeptScript> corpus();
    std::vector<FoundFailure> failures();
    // Each edge's reach, as a bit a range of hits (hitBucket); none: not reached.
    std::vector<std::uint8_t> reach();

    // A run's script could not be written (a full disk): the exploring ends.
    void cannotWrite(const std::string& why);
    std::string writeError();

    std::atomic<std::uint64_t> runs{0};
    std::atomic<std::uint32_t> totalEdges{0};
    std::atomic<bool> done{false};

private:
    std::mutex mutex_;
    std::vector<KeptScript> corpus_;
    std::vector<std::uint8_t> reach_ = std::vector<std::uint8_t>(kCoverageEdges, 0);
    std::uint32_t reached_ = 0;
    std::vector<FoundFailure> failures_;
    std::string writeError_;
};

} // namespace Tessary::Host
