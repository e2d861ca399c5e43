// The explorer's shared state.
#include <algorithm>

#include "explorer.h"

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

bool ExploreState::consider(const std::vector<std::string>& lines, const CoverageMap& map,
                            std::uint32_t& reached) {
    const std::uint8_t* counters = map.layout().counters;
    const std::uint32_t edges = map.edges();
    reached = 0;
    std::vector<std::uint32_t> hit;
    for (std::uint32_t edge = 0; edge < edges; ++edge) {
        if (counters[edge] != 0) {
            hit.push_back(edge);
        }
    }
    reached = static_cast<std::uint32_t>(hit.size());
    const std::lock_guard<std::mutex> lock(mutex_);
    bool fresh = false;
    for (const std::uint32_t edge : hit) {
        const std::uint8_t bucket = hitBucket(counters[edge]);
        if ((reach_[edge] & bucket) == 0) {
            reached_ += reach_[edge] == 0 ? 1 : 0;
            reach_[edge] |= bucket;
            fresh = true;
        }
    }
    if (fresh) {
        // The pairs its later changes are guided by, each once.
        constexpr std::size_t kMostPairs = 64;
        std::vector<CoveragePair> pairs;
        for (const CoveragePair& pair : map.pairs()) {
            const bool seen = std::any_of(pairs.begin(), pairs.end(), [&](const CoveragePair& p) {
                return p.wanted == pair.wanted && p.seen == pair.seen && p.size == pair.size;
            });
            if (!seen && pairs.size() < kMostPairs) {
                pairs.push_back(pair);
            }
        }
        std::vector<std::pair<std::string, std::string>> texts;
        for (auto& text : map.texts()) {
            if (std::find(texts.begin(), texts.end(), text) == texts.end() &&
                texts.size() < kMostPairs) {
                texts.push_back(std::move(text));
            }
        }
        corpus_.push_back({lines, reached, std::move(pairs), std::move(texts), kFreshChanges});
    }
    return fresh;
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
    corpus_.push_back({lines, 0, {}, {}, 0});
}

void ExploreState::pick(std::uint64_t random, std::uint64_t other, KeptScript& parent,
                        std::vector<std::string>& second) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (corpus_.empty()) {
        parent = {{"frame"}, 0, {}, {}, 0};
        second.clear();
        return;
    }
    // Each script kept is changed so many times in turn, the latest first:
    // what it reached first is where the next step lies. Past those, and a
    // quarter of the time, any.
    const std::size_t size = corpus_.size();
    std::size_t index = static_cast<std::size_t>((random >> 2U) % size);
    if ((random & 3U) != 0) {
        for (std::size_t i = size; i-- > 0;) {
            if (corpus_[i].fresh > 0) {
                --corpus_[i].fresh;
                index = i;
                break;
            }
        }
    }
    parent = corpus_[index];
    second = corpus_[other % size].lines;
}

bool ExploreState::failed(const std::vector<std::string>& lines, const Outcome& outcome,
                          std::size_t job) {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const FoundFailure& found : failures_) {
        if (found.outcome.signature == outcome.signature) {
            return false;
        }
    }
    failures_.push_back({lines, outcome, job});
    return true;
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
