// The map an instrumented plugin keeps what a run reached in (its layout is
// host/coverage_layout.h, which the plugin's runtime includes too): a file of the
// explorer's, mapped shared by the explorer and by every run, so that what a
// run reached is there to read however it ended.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/coverage_layout.h"
#include "tessary_sim/result.h"

namespace Tessary::Host {

inline constexpr std::uint32_t kCoverageEdges = TESSARY_COVERAGE_EDGES;
inline constexpr std::uint32_t kCoverageWords = TESSARY_COVERAGE_WORDS;
inline constexpr std::uint32_t kCoveragePairs = TESSARY_COVERAGE_PAIRS;
inline constexpr std::uint32_t kCoverageTexts = TESSARY_COVERAGE_TEXTS;
inline constexpr std::uint32_t kCoverageText = TESSARY_COVERAGE_TEXT;
// A word's size has this bit for a floating-point operand.
inline constexpr std::uint32_t kCoverageFloat = TESSARY_COVERAGE_FLOAT;

using CoverageText = tessary_coverage_text;
using CoverageWord = tessary_coverage_word;
using CoveragePair = tessary_coverage_pair;
using CoverageLayout = tessary_coverage_map;

class CoverageMap {
public:
    // A map made anew at `file`, zeroed, and mapped here.
    static Result<std::unique_ptr<CoverageMap>> create(const std::filesystem::path& file);
    ~CoverageMap();
    CoverageMap(const CoverageMap&) = delete;
    CoverageMap& operator=(const CoverageMap&) = delete;

    const std::filesystem::path& file() const noexcept { return file_; }
    const CoverageLayout& layout() const noexcept { return *layout_; }
    // Whether an instrumented library wrote its table of edges.
    bool instrumented() const noexcept;
    // Whether that library's runtime lays the map out as this program reads
    // it (a runtime of another kit's does not).
    bool sameLayout() const noexcept;
    // How many edges the table holds.
    std::uint32_t edges() const noexcept;
    // The run's pairs, each once.
    std::vector<CoveragePair> pairs() const;
    // The run's texts compared, as pairs of texts.
    std::vector<std::pair<std::string, std::string>> texts() const;
    // Every counter zero and no pair, for the next run.
    void clearCounters() noexcept;

private:
    CoverageMap() = default;
    std::filesystem::path file_;
    CoverageLayout* layout_ = nullptr;
    [[maybe_unused]] void* mapping_ = nullptr; // the system's handle of the mapping (Windows)
};

} // namespace Tessary::Host
