// The contract between a plugin library and the host, checked on the file:
// what the library shows the host (its exports) and what it takes from the
// host's SDK library. A plugin shows the descriptor, its factory and release
// function and the members of the plugin base class, nothing else; it takes
// from the host only the SDK's classes (the canvas, variables, game and
// their wrappers). Dear ImGui in particular is never the host's to give: a
// plugin links its own copy and draws into the host's context through it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tessary_sim/result.h"

namespace Tessary::Host {

namespace Platform {
class Library;
}

struct ImportedSymbol {
    std::string name;    // as the linker knows it (mangled)
    std::string library; // the library named for it (Windows); empty on ELF systems
    bool weak = false;   // may stay unresolved
};

// A library file's dynamic symbols: ELF (64-bit, little-endian) or PE32+.
struct LibrarySymbols {
    std::vector<std::string> exported;
    std::vector<ImportedSymbol> imported;
};

// Reads the symbols from the file's own tables, without loading it; a file
// that is no such library, or whose tables point outside it, is an error. The
// file is mapped, not read: it must be one nobody shortens meanwhile (the
// host's private copy); a file of the user's is read whole first.
Result<LibrarySymbols> readLibrarySymbols(const std::filesystem::path& file);
Result<LibrarySymbols> readLibrarySymbols(std::string_view bytes);

// The name as C++ reads it; the name itself when it is no C++ name.
std::string demangle(std::string_view name);

// Whether a plugin may show the host this symbol.
bool isContractExport(std::string_view name);
// Whether the host's SDK library gives this symbol to plugins.
bool isHostInterface(std::string_view name);
// Whether the symbol is Dear ImGui's.
bool isDearImGui(std::string_view name);

// Where a library's imports go once it is loaded, and what of that breaks the
// contract. Names are shown demangled.
struct ContractFindings {
    std::vector<std::string> descriptor;    // the descriptor's rules it breaks, each said whole
    std::vector<std::string> extraExports;  // shown beyond the contract
    std::vector<std::string> takenFromHost; // taken from the host's SDK library, not its to give
    std::vector<std::string> unresolved;    // found nowhere

    bool kept() const {
        return descriptor.empty() && extraExports.empty() && takenFromHost.empty() &&
               unresolved.empty();
    }
    // "what the host does not give: Dear ImGui (312 symbols, ImGui::Begin(...)
    // first) and stbtt_InitFont and 2 more", or empty when it takes nothing of
    // the kind.
    std::string describeTaken() const;
    // "Dear ImGui's symbols (657, ImGui::Begin(...) first)" when the library
    // shows the host any, or empty: its own Dear ImGui with default
    // visibility, whose calls bind to whichever copy the process met first.
    std::string describeShownDearImGui() const;
    // "symbols nothing gives: foo() and 1 more", or empty.
    std::string describeUnresolved() const;
    // "912 symbols beyond the contract: ImGui::Begin(...) and 911 more", or empty.
    std::string describeExtraExports() const;
};

// `symbols` read from the file of `library`, loaded: its imports looked up
// as the loader binds them.
ContractFindings checkContract(const LibrarySymbols& symbols, const Platform::Library& library);

} // namespace Tessary::Host
