// The explorer's files: the corpus kept between runs (a folder of scripts),
// and the report of the edges each of the plugin's functions has and how
// many a kept script reached, its functions named from the library's own
// symbol table.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "coverage_map.h"
#include "explore_state.h"
#include "tessary_sim/result.h"

namespace Tessary::Host {

// The scripts of a corpus folder (its *.sim files); none when it has none.
// A corpus is read as inputs, as a cache or a pull request may hand it over:
// a link in it is not followed, and a line that would write a file or load a
// library (`screenshot`, `frames`, `exec`, `writeconfig`, `plugin load`) is
// left out, counted in `refused`.
std::vector<std::vector<std::string>> readCorpus(const std::filesystem::path& folder,
                                                 std::size_t& refused);
// Each kept script written to the folder by its content's name: what a
// folder had stays.
Status writeCorpus(const std::filesystem::path& folder, const std::vector<KeptScript>& corpus);

// A function of a library: where its code lies, from the library's start.
struct LibraryFunction {
    std::string name;
    std::uint64_t start = 0;
    std::uint64_t size = 0;
};
// The functions the library's symbol table names (an ELF's .symtab, a PE's
// COFF symbols), in order of their address; none when it has no table.
std::vector<LibraryFunction> libraryFunctions(const std::filesystem::path& library);

// The report: a line a function, with its edges reached of those it has.
Status writeCoverageReport(const std::filesystem::path& file, const std::filesystem::path& library,
                           const CoverageMap& map, const std::vector<std::uint8_t>& reach);

// Why an exploring of `library` goes blind, its map read: a library built
// without coverage, or with a runtime whose map is laid out otherwise
// (another kit's). The line said, "tessary-sim: --explore: ...".
std::string blindSentence(const CoverageMap& map, const std::filesystem::path& library);

} // namespace Tessary::Host
