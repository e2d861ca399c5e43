// The map an instrumented plugin keeps what a run reached in (its runtime,
// host/coverage_runtime.c, declares the same layout): a file of the
// explorer's, mapped shared by the explorer and by every run, so that what a
// run reached is there to read however it ended.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tessary_sim/result.h"

namespace Tessary::Host {

inline constexpr std::uint32_t kCoverageEdges = 65536;
inline constexpr std::uint32_t kCoverageWords = 1024;
inline constexpr std::uint32_t kCoveragePairs = 256;
inline constexpr std::uint32_t kCoverageTexts = 64;
inline constexpr std::uint32_t kCoverageText = 32;

// Two texts a comparison of the run found different.
struct CoverageText {
    std::uint32_t size;
    std::uint32_t pad;
    char first[kCoverageText];
    char second[kCoverageText];
};
// A word's size has this bit for a floating-point operand.
inline constexpr std::uint32_t kCoverageFloat = 0x100;

struct CoverageWord {
    std::uint64_t value;
    std::uint32_t size; // bytes of the operand (and kCoverageFloat); 0: a free slot
    std::uint32_t hits;
};

// A comparison of the run whose operands differed.
struct CoveragePair {
    std::uint64_t wanted; // what the code compared with (a constant's)
    std::uint64_t seen;   // what the run gave
    std::uint32_t size;
    std::uint32_t pad;
};

struct CoverageLayout {
    char magic[8]; // "TSCOVER1" once an instrumented library wrote its table
    std::uint32_t edges;
    std::uint32_t overflow;
    std::uint32_t ready;
    std::uint32_t pad;
    std::uint32_t pcs[kCoverageEdges]; // each edge's offset in the library
    std::uint8_t counters[kCoverageEdges];
    CoverageWord words[kCoverageWords];
    std::uint32_t pairCount; // pairs kept in the run, each once in its hash's slot
    std::uint32_t pad2;
    CoveragePair pairs[kCoveragePairs];
    std::uint32_t textCount;
    std::uint32_t pad3;
    CoverageText texts[kCoverageTexts];
};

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
