// The corpus folder, the library's functions and the coverage report.
#include "explore_files.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include <fmt/format.h>

#include "child_runs.h"
#include "script_line.h"
#include "tessary_sim/files.h"
#include "tessary_sim/text_format.h"
#include "tessary_sim/utf8_path.h"

namespace Tessary::Host {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMostCorpusScripts = 100000;
constexpr std::uintmax_t kLargestScript = std::uintmax_t{1} << 20U;
constexpr std::uintmax_t kLargestLibrary = std::uintmax_t{1} << 30U;

std::string demangled(const std::string& name) {
    int status = 0;
    char* plain = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    std::string shown = status == 0 && plain != nullptr ? std::string(plain) : name;
    std::free(plain);
    return shown;
}

template <typename T> bool readAt(const std::string& bytes, std::uint64_t at, T& value) {
    if (at > bytes.size() || bytes.size() - at < sizeof(T)) {
        return false;
    }
    std::memcpy(&value, bytes.data() + at, sizeof(T));
    return true;
}

std::string textAt(const std::string& bytes, std::uint64_t at) {
    if (at >= bytes.size()) {
        return {};
    }
    const std::size_t end = bytes.find('\0', at);
    return bytes.substr(at, (end == std::string::npos ? bytes.size() : end) - at);
}

// An ELF64 library's functions, from its .symtab (or .dynsym without one).
std::vector<LibraryFunction> elfFunctions(const std::string& bytes) {
    std::vector<LibraryFunction> functions;
    std::uint64_t sections = 0;
    std::uint16_t entrySize = 0;
    std::uint16_t count = 0;
    if (!readAt(bytes, 0x28, sections) || !readAt(bytes, 0x3A, entrySize) ||
        !readAt(bytes, 0x3C, count) || entrySize < 64) {
        return functions;
    }
    for (int wanted : {2, 11}) { // SHT_SYMTAB, then SHT_DYNSYM
        for (std::uint16_t i = 0; i < count && functions.empty(); ++i) {
            const std::uint64_t header = sections + std::uint64_t{i} * entrySize;
            std::uint32_t type = 0;
            std::uint32_t link = 0;
            std::uint64_t offset = 0;
            std::uint64_t size = 0;
            std::uint64_t stringsOffset = 0;
            if (!readAt(bytes, header + 4, type) || type != static_cast<std::uint32_t>(wanted) ||
                !readAt(bytes, header + 0x18, offset) || !readAt(bytes, header + 0x20, size) ||
                !readAt(bytes, header + 0x28, link) ||
                !readAt(bytes, sections + std::uint64_t{link} * entrySize + 0x18, stringsOffset)) {
                continue;
            }
            constexpr std::uint64_t kSymbolSize = 24;
            for (std::uint64_t at = offset; at + kSymbolSize <= offset + size; at += kSymbolSize) {
                std::uint32_t name = 0;
                unsigned char info = 0;
                std::uint64_t value = 0;
                std::uint64_t length = 0;
                if (readAt(bytes, at, name) && readAt(bytes, at + 4, info) &&
                    readAt(bytes, at + 8, value) && readAt(bytes, at + 16, length) &&
                    (info & 0xFU) == 2 && value != 0) { // STT_FUNC
                    functions.push_back(
                        {demangled(textAt(bytes, stringsOffset + name)), value, length});
                }
            }
        }
        if (!functions.empty()) {
            break;
        }
    }
    return functions;
}

// A PE library's functions, from its COFF symbols (a MinGW build keeps them
// unless stripped): each runs to the next.
std::vector<LibraryFunction> peFunctions(const std::string& bytes) {
    std::vector<LibraryFunction> functions;
    std::uint32_t headerAt = 0;
    std::uint16_t sectionCount = 0;
    std::uint32_t symbolsAt = 0;
    std::uint32_t symbolCount = 0;
    std::uint16_t optionalSize = 0;
    if (!readAt(bytes, 0x3C, headerAt) || !readAt(bytes, headerAt + 6, sectionCount) ||
        !readAt(bytes, headerAt + 12, symbolsAt) || !readAt(bytes, headerAt + 16, symbolCount) ||
        !readAt(bytes, headerAt + 20, optionalSize) || symbolsAt == 0) {
        return functions;
    }
    const std::uint64_t sectionsAt = std::uint64_t{headerAt} + 24 + optionalSize;
    const std::uint64_t stringsAt = std::uint64_t{symbolsAt} + std::uint64_t{symbolCount} * 18;
    for (std::uint32_t i = 0; i < symbolCount; ++i) {
        const std::uint64_t at = std::uint64_t{symbolsAt} + std::uint64_t{i} * 18;
        std::uint32_t value = 0;
        std::int16_t section = 0;
        std::uint16_t type = 0;
        unsigned char auxiliary = 0;
        if (!readAt(bytes, at + 8, value) || !readAt(bytes, at + 12, section) ||
            !readAt(bytes, at + 14, type) || !readAt(bytes, at + 17, auxiliary)) {
            break;
        }
        std::uint32_t virtualAddress = 0;
        if ((type & 0x30U) == 0x20U && section > 0 && section <= sectionCount &&
            readAt(bytes, sectionsAt + std::uint64_t(section - 1) * 40 + 12, virtualAddress)) {
            std::uint32_t zeroes = 0;
            std::uint32_t offset = 0;
            readAt(bytes, at, zeroes);
            readAt(bytes, at + 4, offset);
            const std::string name = zeroes == 0 ? textAt(bytes, stringsAt + offset)
                                                 : textAt(bytes.substr(at, 8) + '\0', 0);
            functions.push_back({demangled(name), std::uint64_t{virtualAddress} + value, 0});
        }
        i += auxiliary;
    }
    std::sort(functions.begin(), functions.end(),
              [](const auto& a, const auto& b) { return a.start < b.start; });
    for (std::size_t i = 0; i + 1 < functions.size(); ++i) {
        functions[i].size = functions[i + 1].start - functions[i].start;
    }
    if (!functions.empty()) {
        functions.back().size = 1U << 20U;
    }
    return functions;
}

// A digest of a script's text: its file's name in the corpus.
std::string contentName(const std::string& text) {
    std::uint64_t digest = 14695981039346656037ULL;
    for (const char c : text) {
        digest = (digest ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    return fmt::format("{:016x}.sim", digest);
}

} // namespace

namespace {

// Whether a corpus's line would write a file or load a library.
bool reachesOutside(const std::string& line) {
    const ScriptLine read = readScriptLine(line);
    return read.command == "screenshot" || read.command == "frames" || read.command == "exec" ||
           read.command == "writeconfig" ||
           (read.command == "plugin" && read.arguments.rfind("load", 0) == 0);
}

} // namespace

std::vector<std::vector<std::string>> readCorpus(const fs::path& folder, std::size_t& refused) {
    std::vector<std::vector<std::string>> scripts;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (scripts.size() >= kMostCorpusScripts) {
            break;
        }
        std::error_code kind;
        // A link is not followed: its own kind, not its target's.
        if (entry->path().extension() != ".sim" ||
            !fs::is_regular_file(entry->symlink_status(kind))) {
            continue;
        }
        Result<std::string> text = readFileWhole(entry->path(), kLargestScript);
        if (text) {
            std::vector<std::string> lines = splitLines(*text);
            const auto outside = std::remove_if(lines.begin(), lines.end(), reachesOutside);
            refused += static_cast<std::size_t>(lines.end() - outside);
            lines.erase(outside, lines.end());
            if (!lines.empty()) {
                scripts.push_back(std::move(lines));
            }
        }
    }
    return scripts;
}

Status writeCorpus(const fs::path& folder, const std::vector<KeptScript>& corpus) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        return fail(fmt::format("cannot make {}: {}", utf8(folder), error.message()));
    }
    for (const KeptScript& kept : corpus) {
        std::string text;
        for (const std::string& line : kept.lines) {
            text += line + "\n";
        }
        const fs::path file = folder / contentName(text);
        std::error_code seen;
        if (fs::exists(fs::symlink_status(file, seen))) {
            continue; // the same script, kept by an earlier run
        }
        if (Status written = writeFileAtomically(file, text); !written) {
            return written;
        }
    }
    return {};
}

std::vector<LibraryFunction> libraryFunctions(const fs::path& library) {
    Result<std::string> bytes = readFileWhole(library, kLargestLibrary);
    if (!bytes || bytes->size() < 64) {
        return {};
    }
    if (bytes->compare(0, 4,
                       "\x7F"
                       "ELF") == 0 &&
        (*bytes)[4] == 2) {
        return elfFunctions(*bytes);
    }
    if (bytes->compare(0, 2, "MZ") == 0) {
        return peFunctions(*bytes);
    }
    return {};
}

Status writeCoverageReport(const fs::path& file, const fs::path& library, const CoverageMap& map,
                           const std::vector<std::uint8_t>& reach) {
    std::vector<LibraryFunction> functions = libraryFunctions(library);
    std::sort(functions.begin(), functions.end(),
              [](const auto& a, const auto& b) { return a.start < b.start; });
    struct Count {
        std::uint32_t edges = 0;
        std::uint32_t reached = 0;
    };
    std::map<std::string, Count> counts;
    std::uint32_t allReached = 0;
    const std::uint32_t edges = map.edges();
    for (std::uint32_t edge = 0; edge < edges; ++edge) {
        const std::uint64_t pc = map.layout().pcs[edge];
        auto after = std::upper_bound(functions.begin(), functions.end(), pc,
                                      [](std::uint64_t at, const auto& f) { return at < f.start; });
        std::string name = "(no symbol)";
        if (after != functions.begin()) {
            const LibraryFunction& function = *(after - 1);
            // An edge is where a call returns to: within the function or at its end.
            if (pc <= function.start + std::max<std::uint64_t>(function.size, 1)) {
                name = function.name;
            }
        }
        Count& count = counts[name];
        ++count.edges;
        const bool hit = edge < reach.size() && reach[edge] != 0;
        count.reached += hit ? 1 : 0;
        allReached += hit ? 1 : 0;
    }
    std::vector<std::pair<std::string, Count>> rows(counts.begin(), counts.end());
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return a.second.reached * std::uint64_t{b.second.edges} <
               b.second.reached * std::uint64_t{a.second.edges};
    });
    const bool json = file.extension() == ".json";
    std::string text;
    if (json) {
        text = fmt::format("{{\"library\": {}, \"edges\": {}, \"reached\": {}, \"functions\": [",
                           jsonString(shownPath(library)), edges, allReached);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            text += fmt::format("{}\n  {{\"function\": {}, \"edges\": {}, \"reached\": {}}}",
                                i == 0 ? "" : ",", jsonString(rows[i].first), rows[i].second.edges,
                                rows[i].second.reached);
        }
        text += "\n]}\n";
    } else {
        text = fmt::format("coverage of {}: {} of {} edges reached ({:.1f}%)\n"
                           "reached   edges  share  function (least reached first)\n",
                           shownPath(library), allReached, edges,
                           edges == 0 ? 0.0 : 100.0 * allReached / edges);
        for (const auto& [name, count] : rows) {
            text += fmt::format("{:7} {:7} {:5.0f}%  {}\n", count.reached, count.edges,
                                100.0 * count.reached / std::max<std::uint32_t>(1, count.edges),
                                escapeControls(name));
        }
    }
    return writeFileAtomically(file, text);
}

std::string blindSentence(const CoverageMap& map, const std::filesystem::path& library) {
    if (!map.sameLayout()) {
        return fmt::format("tessary-sim: --explore: {} was built with another kit's coverage "
                           "runtime (its map is laid out otherwise): guidance is off, exploring "
                           "blind; rebuild it against this kit\n",
                           shownPath(library));
    }
    return fmt::format("tessary-sim: --explore: {} was built without coverage "
                       "(TESSARY_COVERAGE=ON): guidance is off, exploring blind\n",
                       shownPath(library));
}

} // namespace Tessary::Host
