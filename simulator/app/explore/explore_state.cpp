// The explorer's shared state.
#include "explore_state.h"

#include <algorithm>
#include <optional>

namespace Tessary::Host {

namespace {

// The changes made of a script in turn once it is kept.
constexpr int kFreshChanges = 100;

} // namespace

std::uint8_t hitBucket(std::uint8_t count) noexcept {
    // A run's counts add up over every frame it plays, so that past a few
    // they tell more of the script's length than of the code's ways: 8 and
    // more are one range.
    if (count == 0) {
        return 0;
    }
    if (count <= 3) {
        return static_cast<std::uint8_t>(1U << (count - 1U));
    }
    return count <= 7 ? 1U << 3U : 1U << 4U;
}

std::vector<std::uint32_t> hitEdges(const CoverageMap& map) {
    const std::uint8_t* counters = map.layout().counters;
    std::vector<std::uint32_t> hit;
    for (std::uint32_t edge = 0; edge < map.edges(); ++edge) {
        if (counters[edge] != 0) {
            hit.push_back(edge);
        }
    }
    return hit;
}

ExploreClaim ExploreState::claim(const CoverageMap& map) {
    const std::uint8_t* counters = map.layout().counters;
    ExploreClaim claim;
    const std::vector<std::uint32_t> hit = hitEdges(map);
    claim.reached = static_cast<std::uint32_t>(hit.size());
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const std::uint32_t edge : hit) {
        const std::uint8_t bucket = hitBucket(counters[edge]);
        if ((reach_[edge] & bucket) == 0) {
            claim.newEdges = claim.newEdges || reach_[edge] == 0;
            reached_ += reach_[edge] == 0 ? 1 : 0;
            reach_[edge] |= bucket;
            claim.features.emplace_back(edge, bucket);
        }
    }
    return claim;
}

bool ExploreClaim::heldBy(const CoverageMap& map) const {
    const std::uint8_t* counters = map.layout().counters;
    return std::all_of(features.begin(), features.end(), [&](const auto& feature) {
        return feature.first < map.edges() && hitBucket(counters[feature.first]) == feature.second;
    });
}

void ExploreState::keep(KeptScript script, bool newEdges,
                        std::vector<std::vector<std::string>> followed) {
    script.fresh = newEdges ? kFreshChanges : kFreshChanges / 4;
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const std::uint32_t edge : script.hit) {
        ++edgeScripts_[edge];
    }
    weighed_ = false;
    corpus_.push_back(std::move(script));
    // The latest kept script's first: the next step of a chain of them is
    // taken before the older ones' (of the most waiting, the oldest go).
    constexpr std::size_t kMostQueued = 4096;
    queued_.insert(queued_.begin(), std::make_move_iterator(followed.begin()),
                   std::make_move_iterator(followed.end()));
    if (queued_.size() > kMostQueued) {
        queued_.resize(kMostQueued);
    }
}

std::optional<std::vector<std::string>> ExploreState::queued() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (queued_.empty()) {
        return std::nullopt;
    }
    std::vector<std::string> lines = std::move(queued_.front());
    queued_.pop_front();
    return lines;
}

void ExploreState::merge(const std::uint8_t* counters, std::uint32_t edges) {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (std::uint32_t edge = 0; edge < edges; ++edge) {
        if (counters[edge] != 0) {
            reached_ += reach_[edge] == 0 ? 1 : 0;
            reach_[edge] |= hitBucket(counters[edge]);
        }
    }
}

void ExploreState::kept(const std::vector<std::string>& lines) {
    const std::lock_guard<std::mutex> lock(mutex_);
    corpus_.push_back({lines, 0, {}, {}, {}, 0});
    weighed_ = false;
}

void ExploreState::weigh() {
    // A script weighs as the rarest edge it reaches: one that no other kept
    // script reaches makes it 1, one that ten reach a tenth. The step past
    // an edge reached once lies among the few scripts that reach it.
    weights_.assign(corpus_.size(), 1.0);
    total_ = 0;
    for (std::size_t i = 0; i < corpus_.size(); ++i) {
        std::uint32_t fewest = 0;
        for (const std::uint32_t edge : corpus_[i].hit) {
            const std::uint32_t scripts = edgeScripts_[edge];
            fewest = fewest == 0 ? scripts : std::min(fewest, scripts);
        }
        weights_[i] = fewest == 0 ? 1.0 : 1.0 / fewest;
        total_ += weights_[i];
    }
    weighed_ = true;
}

void ExploreState::pick(std::uint64_t random, std::uint64_t other, KeptScript& parent,
                        std::vector<std::string>& second) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (corpus_.empty()) {
        parent = {{"frame"}, 0, {}, {}, {}, 0};
        second.clear();
        return;
    }
    // Half the time, each script kept is changed so many times in turn, the
    // latest first: what it reached first is where the next step lies. The
    // rest of the time, and past those, a script by its weight.
    const std::size_t size = corpus_.size();
    std::optional<std::size_t> index;
    if ((random & 1U) != 0) {
        for (std::size_t i = size; i-- > 0;) {
            if (corpus_[i].fresh > 0) {
                --corpus_[i].fresh;
                index = i;
                break;
            }
        }
    }
    if (!index) {
        if (!weighed_) {
            weigh();
        }
        // A point in [0, total) from the random bits, and the script it falls on.
        double point = static_cast<double>(random >> 11U) * 0x1.0p-53 * total_;
        index = size - 1;
        for (std::size_t i = 0; i < size; ++i) {
            if (point < weights_[i]) {
                index = i;
                break;
            }
            point -= weights_[i];
        }
    }
    parent = corpus_[*index];
    second = corpus_[other % size].lines;
}

std::size_t ExploreState::failed(const std::vector<std::string>& lines, const Outcome& outcome,
                                 std::size_t job) {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const FoundFailure& found : failures_) {
        if (found.outcome.signature == outcome.signature) {
            return 0;
        }
    }
    failures_.push_back({lines, outcome, job});
    return failures_.size();
}

void ExploreState::cannotWrite(const std::string& why) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (writeError_.empty()) {
        writeError_ = why;
    }
    done.store(true);
}

std::string ExploreState::writeError() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return writeError_;
}

std::size_t ExploreState::corpusSize() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return corpus_.size();
}

std::uint32_t ExploreState::edgesReached() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return reached_;
}

std::vector<KeptScript> ExploreState::corpus() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return corpus_;
}

std::vector<FoundFailure> ExploreState::failures() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return failures_;
}

std::vector<std::uint8_t> ExploreState::reach() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return reach_;
}

} // namespace Tessary::Host
