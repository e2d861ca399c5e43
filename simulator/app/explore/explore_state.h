// The explorer's shared state: the corpus of kept scripts, the edges and hit
// counts reached by any of them, the failures found; read and changed by
// every job under one lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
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
    std::uint32_t edges = 0;         // how many edges its run reached
    std::vector<CoveragePair> pairs; // its run's comparisons that went the other way
    std::vector<std::pair<std::string, std::string>> texts; // and its texts compared
    std::vector<std::uint32_t> hit;                         // the edges its run reached
    int fresh = 0; // changes of it still to make before it is one among all
};

struct FoundFailure {
    std::vector<std::string> lines; // as it failed
    Outcome outcome;
    std::size_t job = 0;
};

// What a run reached that no kept script had: edges, or ranges of hits of
// them, now the run's to keep.
struct ExploreClaim {
    std::vector<std::pair<std::uint32_t, std::uint8_t>> features; // edge, hitBucket
    bool newEdges = false;     // an edge among them no script had reached at all
    std::uint32_t reached = 0; // the edges the run reached
    bool empty() const noexcept { return features.empty(); }
    // Whether a run's map reaches each of them in the same range of hits.
    bool heldBy(const CoverageMap& map) const;
};
// The edges a run's map reached.
std::vector<std::uint32_t> hitEdges(const CoverageMap& map);

class ExploreState {
public:
    // The edges and ranges of hits the run's counters reach that no kept
    // script reached, claimed for it.
    ExploreClaim claim(const CoverageMap& map);
    // A script kept for what it claimed, and the scripts its comparisons
    // lead to, to run before any random change.
    void keep(KeptScript script, bool newEdges, std::vector<std::vector<std::string>> followed);
    // A script waiting to run as it is, if any.
    std::optional<std::vector<std::string>> queued();
    // A script to change next, and another to splice in.
    void pick(std::uint64_t random, std::uint64_t other, KeptScript& parent,
              std::vector<std::string>& second);
    // Keeps a failure of a kind not seen yet, and gives its number (from 1);
    // 0 for one seen.
    std::size_t failed(const std::vector<std::string>& lines, const Outcome& outcome,
                       std::size_t job);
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
    // Runs stopped at the run's limit while no call into the plugin had
    // gone past its timeout: the script asked for more than a run has time
    // for, which is no fault of the plugin's.
    std::atomic<std::uint64_t> overLimit{0};
    std::atomic<std::uint32_t> totalEdges{0};
    std::atomic<bool> done{false};

private:
    std::mutex mutex_;
    std::vector<KeptScript> corpus_;
    std::deque<std::vector<std::string>> queued_;
    // How many kept scripts reach each edge, and each script's weight.
    std::vector<std::uint32_t> edgeScripts_ = std::vector<std::uint32_t>(kCoverageEdges, 0);
    std::vector<double> weights_;
    double total_ = 0;
    bool weighed_ = false;
    void weigh();
    std::vector<std::uint8_t> reach_ = std::vector<std::uint8_t>(kCoverageEdges, 0);
    std::uint32_t reached_ = 0;
    std::vector<FoundFailure> failures_;
    std::string writeError_;
};

} // namespace Tessary::Host
