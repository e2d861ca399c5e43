// The coverage map as the explorer reads it: a table written by a runtime
// of this layout is read, one of another layout's is not, and a run's
// comparisons are emptied before the next.
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "coverage_map.h"
#include "support/files.h"

namespace {

using Tessary::Host::CoverageMap;

std::unique_ptr<CoverageMap> freshMap(const char* name) {
    auto map = CoverageMap::create(skyvane::test::scratchFile(name));
    EXPECT_TRUE(map) << map.error();
    return std::move(map).value();
}

// What a runtime writes once it has made its table.
void writeTable(const CoverageMap& map, std::uint32_t edges, std::uint32_t layout) {
    auto& written = const_cast<Tessary::Host::CoverageLayout&>(map.layout());
    std::memcpy(written.magic, TESSARY_COVERAGE_MAGIC, 8);
    written.edges = edges;
    written.layout = layout;
    written.ready = 1;
}

TEST(CoverageMap, ATableOfThisLayoutIsReadAndOneOfAnothersIsNot) {
    struct Case {
        const char* what;
        std::uint32_t layout;
        bool read;
    };
    const Case cases[] = {
        {"this runtime's", TESSARY_COVERAGE_LAYOUT, true},
        {"a runtime from before the layout was written", 0, true},
        {"another kit's, its tables larger", TESSARY_COVERAGE_LAYOUT + 4 * 65536, false},
        {"another kit's, its tables smaller", TESSARY_COVERAGE_LAYOUT - 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto map = freshMap("layout.map");
        EXPECT_FALSE(map->instrumented()); // nothing written yet
        writeTable(*map, 120, c.layout);
        EXPECT_EQ(map->sameLayout(), c.read);
        EXPECT_EQ(map->instrumented(), c.read);
    }
}

TEST(CoverageMap, ARunsComparisonsAreEmptiedBeforeTheNext) {
    const auto map = freshMap("emptied.map");
    writeTable(*map, 8, TESSARY_COVERAGE_LAYOUT);
    auto& written = const_cast<Tessary::Host::CoverageLayout&>(map->layout());
    written.counters[3] = 7;
    written.pairs[5] = {.wanted = 'A', .seen = 'B', .size = 1, .pad = 0};
    written.pair_count = 1;
    written.texts[2].size = 3;
    written.text_count = 1;
    ASSERT_EQ(map->pairs().size(), 1U);
    map->clearCounters();
    EXPECT_EQ(map->layout().counters[3], 0);
    EXPECT_TRUE(map->pairs().empty());
    EXPECT_TRUE(map->texts().empty());
    EXPECT_EQ(map->layout().pair_count, 0U);
    EXPECT_EQ(map->edges(), 8U); // the table stays
}

} // namespace
