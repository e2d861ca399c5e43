// The plugin contract checked on a library file: its symbol tables read as
// bytes, ELF or PE, every offset checked against the file's size.
#include "tessary_sim/plugin_contract.h"

#include <cxxabi.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "file_bytes.h"
#include "tessary_sim/platform.h"
#include "tessary_sim/utf8_path.h"

namespace Tessary::Host {

namespace {

// Gives damage inside a recognised library one common wording. Files of the wrong kind get
// messages of their own instead.
Error broken(std::string_view what) {
    return fail(fmt::format("its symbol tables are broken: {}", what));
}

// ELF64, little-endian: the dynamic symbol table named by the section
// headers, as the loader reads it.
Result<LibrarySymbols> readElf(const Bytes& file) {
    constexpr std::uint32_t kDynamicSymbols = 11; // SHT_DYNSYM
    constexpr std::uint64_t kSectionHeaderSize = 64;
    constexpr std::uint64_t kSymbolSize = 24;
    // The fields are optional values, and an empty one differs from any number, so a file too
    // short to hold them is refused here as well.
    if (file.at<std::uint8_t>(4) != 2 || file.at<std::uint8_t>(5) != 1) {
        return fail("not a 64-bit little-endian library");
    }
    const auto sections = file.at<std::uint64_t>(0x28);
    const auto sectionSize = file.at<std::uint16_t>(0x3A);
    const auto sectionCount = file.at<std::uint16_t>(0x3C);
    LibrarySymbols symbols;
    // An empty optional is not equal to 0. A file cut off before this field therefore goes on to
    // the check below and is reported as broken, while a real count of 0 yields an empty but
    // successful result.
    if (sectionCount == 0) {
        return symbols; // no section headers: nothing to tell the tables by
    }
    if (!sections || !sectionSize || !sectionCount || *sectionSize != kSectionHeaderSize) {
        return broken("the section headers");
    }
    for (std::uint64_t index = 0; index < *sectionCount; ++index) {
        // With the headers at 0x1000, the header of section 5 lies at 4096 + 5 * 64 = 4416.
        const std::uint64_t header = *sections + index * kSectionHeaderSize;
        const auto type = file.at<std::uint32_t>(header + 4);
        if (!type) {
            return broken("the section headers lie outside the file");
        }
        if (*type != kDynamicSymbols) {
            continue;
        }
        const auto offset = file.at<std::uint64_t>(header + 0x18);
        const auto size = file.at<std::uint64_t>(header + 0x20);
        const auto link = file.at<std::uint32_t>(header + 0x28);
        if (!offset || !size || !link || *link >= *sectionCount) {
            return broken("the dynamic symbol table");
        }
        // The symbol table's link field is the index of the section that holds its names. It was
        // checked against the section count above, so this is the header of an existing section.
        const std::uint64_t names = *sections + *link * kSectionHeaderSize;
        const auto namesOffset = file.at<std::uint64_t>(names + 0x18);
        const auto namesSize = file.at<std::uint64_t>(names + 0x20);
        // The order of these tests matters. Once the offset is known not to exceed the file's
        // size, the subtraction cannot wrap below zero, whereas adding offset and size from a
        // damaged file could overflow and pass.
        if (!namesOffset || !namesSize || *namesOffset > file.size() ||
            *namesSize > file.size() - *namesOffset || *size > file.size() ||
            *offset > file.size() - *size) {
            return broken("the dynamic symbol table lies outside the file");
        }
        // Entries are 24 bytes, so a table of 72 bytes holds three and the loop reads those at 24
        // and 48. An incomplete entry at the end is left out. As the whole table was found to lie
        // inside the file, the fields below can be read without testing them one by one.
        for (std::uint64_t at = *offset + kSymbolSize; at + kSymbolSize <= *offset + *size;
             at += kSymbolSize) { // the first symbol is always the empty one
            const auto nameAt = file.at<std::uint32_t>(at);
            const auto info = file.at<std::uint8_t>(at + 4);
            const auto other = file.at<std::uint8_t>(at + 5);
            const auto section = file.at<std::uint16_t>(at + 6);
            // The second argument is the end of the name table, which keeps a name from running on
            // into whatever follows it in the file.
            const std::optional<std::string_view> name =
                file.text(*namesOffset + *nameAt, *namesOffset + *namesSize);
            if (!name) {
                return broken("a symbol's name lies outside its table");
            }
            // The binding is in the upper four bits: 0x12 gives 1 (global) and 0x22 gives 2
            // (weak). Local symbols, with 0, are dropped below because other libraries cannot see
            // them.
            const unsigned binding = *info >> 4; // 1 global, 2 weak, 10 unique
            const unsigned visibility = *other & 3;
            if (name->empty() || (binding != 1 && binding != 2 && binding != 10)) {
                continue;
            }
            // Section 0 means the symbol is used here but defined elsewhere. ELF does not record
            // which library should supply it, so the library's name stays empty. Weak imports are
            // marked because they may remain unresolved without harm.
            if (*section == 0) {
                symbols.imported.push_back({std::string(*name), {}, binding == 2});
            } else if (visibility == 0 || visibility == 3) { // default or protected
                symbols.exported.emplace_back(*name);
            }
        }
    }
    return symbols;
}

// PE32+: the export directory's names and the import descriptors' names, by
// their virtual addresses mapped through the section table.
// A PE32+ file's sections and data directories, read from its headers.
struct PeImage {
    struct Section {
        std::uint32_t address, size, fileSize, fileOffset;
    };
    // A reference, not a copy: the Bytes object, and the memory it reads, must outlive the image.
    const Bytes& file;
    std::vector<Section> sections;
    // The file offset of the optional header, from which the data directories are counted.
    std::uint64_t optional = 0;
    std::optional<std::uint32_t> directoryCount;

    // The file offset of a virtual address, and where its section ends.
    std::optional<std::array<std::uint64_t, 2>> map(std::uint64_t address) const {
        for (const Section& section : sections) {
            // Only the part of a section that is stored in the file can be mapped. With address
            // 0x1000, 0x200 bytes in the file and file offset 0x400, the address 0x1010 maps to
            // 0x410 with the end at 0x600, while 0x1200 gives nothing.
            if (address >= section.address && address - section.address < section.fileSize) {
                return std::array<std::uint64_t, 2>{
                    section.fileOffset + (address - section.address),
                    std::uint64_t{section.fileOffset} + section.fileSize};
            }
        }
        return std::nullopt;
    }
    std::optional<std::uint32_t> directory(std::uint32_t index) const {
        // A file may list fewer directories than the format knows. One beyond the count is treated
        // as absent, not as damage.
        if (!directoryCount || index >= *directoryCount) {
            return std::nullopt;
        }
        // The directories start 112 bytes into the optional header and take 8 bytes each, so index
        // 1 is read at 120. An address of 0 marks a directory that is not used, and it also yields
        // an empty result.
        const auto address = file.at<std::uint32_t>(optional + 112 + index * 8);
        return address && *address != 0 ? address : std::nullopt;
    }
    std::optional<std::string_view> textAt(std::uint64_t address) const {
        const auto place = map(address);
        // The end of the section bounds the text, so a name without a terminator cannot run into
        // the next section.
        return place ? file.text((*place)[0], (*place)[1]) : std::nullopt;
    }
};

Status readPeExports(const PeImage& image, LibrarySymbols& symbols) {
    const auto exports = image.directory(0);
    // A library without an export directory is valid and simply exports nothing.
    if (!exports) {
        return {};
    }
    const auto place = image.map(*exports);
    if (!place) {
        return broken("the export directory");
    }
    // This is the number of names. Functions exported by number alone are not in this table and so
    // do not show up in the result.
    const auto count = image.file.at<std::uint32_t>((*place)[0] + 24);
    const auto names = image.file.at<std::uint32_t>((*place)[0] + 32);
    const auto namesPlace = names ? image.map(*names) : std::nullopt;
    // The table of names may be missing only if the count is 0. This is what makes the use of
    // namesPlace in the loop valid.
    if (!count || (*count > 0 && !namesPlace)) {
        return broken("the export directory");
    }
    for (std::uint32_t i = 0; i < *count; ++i) {
        // The table holds 4-byte addresses of names, not the names themselves, so each one needs a
        // second lookup. The 64-bit factor keeps a huge count from overflowing the offset.
        const auto nameAddress = image.file.at<std::uint32_t>((*namesPlace)[0] + i * 4ull);
        const auto name = nameAddress ? image.textAt(*nameAddress) : std::nullopt;
        if (!name) {
            return broken("an exported name");
        }
        if (!name->empty()) {
            symbols.exported.emplace_back(*name);
        }
    }
    return {};
}

// The names one imported library's thunks list.
Status readPeThunks(const PeImage& image, std::uint64_t thunk, std::string_view library,
                    LibrarySymbols& symbols) {
    // The list has no count and ends with an entry of 0. If that entry is missing, the loop stops
    // at the latest at the end of the file, where the read fails.
    for (;; thunk += 8) {
        const auto entry = image.file.at<std::uint64_t>(thunk);
        if (!entry) {
            return broken("an import list");
        }
        if (*entry == 0) {
            return {};
        }
        // The top bit marks an import by number, which sits in the low 16 bits: 0x800000000000000C
        // is recorded as "#12". Other entries hold the address of a name.
        if ((*entry >> 63) != 0) {
            symbols.imported.push_back(
                {fmt::format("#{}", *entry & 0xFFFF), std::string(library), false});
            continue;
        }
        const auto name = image.textAt((*entry & 0x7FFFFFFF) + 2); // after the hint
        if (!name) {
            return broken("an imported name");
        }
        symbols.imported.push_back({std::string(*name), std::string(library), false});
    }
}

Status readPeImports(const PeImage& image, LibrarySymbols& symbols) {
    // As with exports, no import directory is a success with nothing added.
    const auto imports = image.directory(1);
    if (!imports) {
        return {};
    }
    const auto place = image.map(*imports);
    if (!place) {
        return broken("the import directory");
    }
    // Descriptors of 20 bytes follow one another without a count, up to one whose fields are zero.
    // Running off the end of the file before that is reported as damage.
    for (std::uint64_t at = (*place)[0];; at += 20) {
        const auto lookup = image.file.at<std::uint32_t>(at);
        const auto nameAddress = image.file.at<std::uint32_t>(at + 12);
        const auto bound = image.file.at<std::uint32_t>(at + 16);
        if (!lookup || !nameAddress || !bound) {
            return broken("the import directory");
        }
        if (*lookup == 0 && *nameAddress == 0 && *bound == 0) {
            return {};
        }
        const auto library = image.textAt(*nameAddress);
        // Some libraries leave the lookup table's address at 0. In the file, the table the loader
        // later fills with addresses has the same entries, so it can stand in.
        const auto thunks = image.map(*lookup != 0 ? *lookup : *bound);
        if (!library || !thunks) {
            return broken("an imported library");
        }
        if (Status read = readPeThunks(image, (*thunks)[0], *library, symbols); !read) {
            return read;
        }
    }
}

Result<LibrarySymbols> readPe(const Bytes& file) {
    const auto header = file.at<std::uint32_t>(0x3C);
    // An empty optional also differs from the signature, so a header offset that points outside
    // the file ends here too.
    if (!header || file.at<std::uint32_t>(*header) != 0x00004550u) { // "PE\0\0"
        return fail("not a library of this system");
    }
    // The file header comes after the 4-byte signature and is 20 bytes long, which puts the
    // optional header at coff + 20.
    const std::uint64_t coff = *header + 4;
    const auto sectionCount = file.at<std::uint16_t>(coff + 2);
    const auto optionalSize = file.at<std::uint16_t>(coff + 16);
    PeImage image{file, {}, coff + 20, std::nullopt};
    // 0x20B marks the 64-bit form of the optional header. The offsets 108 and 112 used for the
    // directories hold for this form only, so a 32-bit library has to be refused before they are
    // read.
    if (!sectionCount || !optionalSize || file.at<std::uint16_t>(image.optional) != 0x20B) {
        return fail("not a 64-bit library");
    }
    image.directoryCount = file.at<std::uint32_t>(image.optional + 108);
    // The optional header has no fixed length, so the section table is found through the size the
    // file header gives for it.
    const std::uint64_t sectionTable = image.optional + *optionalSize;
    for (std::uint64_t i = 0; i < *sectionCount; ++i) {
        const std::uint64_t at = sectionTable + i * 40;
        const auto virtualSize = file.at<std::uint32_t>(at + 8);
        const auto address = file.at<std::uint32_t>(at + 12);
        const auto rawSize = file.at<std::uint32_t>(at + 16);
        const auto rawOffset = file.at<std::uint32_t>(at + 20);
        if (!virtualSize || !address || !rawSize || !rawOffset) {
            return broken("the section table");
        }
        image.sections.push_back(
            {*address, std::max(*virtualSize, *rawSize), *rawSize, *rawOffset});
    }
    LibrarySymbols symbols;
    // The section list must be complete by now, since addresses in the export and import
    // directories are translated through it.
    if (Status read = readPeExports(image, symbols); !read) {
        return fail(read.error());
    }
    if (Status read = readPeImports(image, symbols); !read) {
        return fail(read.error());
    }
    return symbols;
}

// The scope a demangled name begins with, past "typeinfo for " and the like.
std::string_view ownerOf(std::string_view name) {
    // At most one prefix is taken off: "vtable for CarWrapper" becomes "CarWrapper". The result is
    // a view into the argument, so the caller's string must stay alive while it is used.
    for (const std::string_view prefix :
         {"typeinfo for ", "typeinfo name for ", "vtable for ", "VTT for ", "non-virtual thunk to ",
          "virtual thunk to "}) {
        if (name.substr(0, prefix.size()) == prefix) {
            name.remove_prefix(prefix.size());
            break;
        }
    }
    return name;
}

bool beginsWithScope(std::string_view name, std::string_view scope) {
    if (name.substr(0, scope.size()) != scope) {
        return false;
    }
    const std::string_view rest = name.substr(scope.size());
    // Makes sure the scope ends where the match ends: "CarWrapper::Get()" and "CarWrapper<int>"
    // belong to "CarWrapper", but "CarWrapperList" does not. The test for an empty rest has to
    // come before rest[0] is read.
    return rest.empty() || rest.substr(0, 2) == "::" || rest[0] == '<';
}

// "Dear ImGui (312 symbols, ImGui::Begin(...) first)", "foo() and 2 more".
std::string someOf(const std::vector<std::string>& names) {
    // The list must not be empty, as its first name is read in either case. Callers check that
    // beforehand.
    if (names.size() == 1) {
        return names.front();
    }
    return fmt::format("{} and {} more", names.front(), names.size() - 1);
}

} // namespace

Result<LibrarySymbols> readLibrarySymbols(std::string_view bytes) {
    const Bytes file(bytes);
    // The literal is split because E is a hexadecimal digit and "\x7fELF" would take it into the
    // escape. The format is chosen by the file's first bytes and not by the system the host runs
    // on.
    if (bytes.substr(0, 4) == "\x7f"
                              "ELF") {
        return readElf(file);
    }
    if (bytes.substr(0, 2) == "MZ") {
        return readPe(file);
    }
    return fail("not a library of this system");
}

// The mapping lasts until this function returns. The result may outlive it because the readers
// copy the names into strings of their own.
Result<LibrarySymbols> readLibrarySymbols(const std::filesystem::path& file) {
    Result<Platform::MappedFile> mapped = Platform::MappedFile::open(file);
    if (!mapped) {
        return fail(mapped.error());
    }
    return readLibrarySymbols(mapped->bytes());
}

std::string demangle(std::string_view name) {
    // A view need not end in a null character, which the demangler requires, hence the copy.
    const std::string mangled(name);
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), &std::free);
    // Names that are not mangled, such as "getPlugin", make the demangler fail and come back
    // unchanged, so callers can pass any symbol. The demangler allocates its result with malloc,
    // which is why the pointer is released with free.
    return status == 0 && readable ? std::string(readable.get()) : mangled;
}

bool isContractExport(std::string_view name) {
    if (name == "exports" || name == "getPlugin" || name == "deleteMe") {
        return true;
    }
    // Besides the members of this class, ownerOf also lets its type information and virtual tables
    // through, which the compiler emits along with the class.
    return beginsWithScope(ownerOf(demangle(name)), "Tessary::Plugin::TessaryPlugin");
}

bool isHostInterface(std::string_view name) {
    // The classes of the host's headers that the SDK library defines.
    static constexpr std::string_view kClasses[] = {
        "ActorWrapper",       "ArrayWrapper",   "CanvasWrapper",    "CarWrapper",
        "CVarManagerWrapper", "CVarWrapper",    "GameEventWrapper", "GameWrapper",
        "ServerWrapper",      "VehicleWrapper", "WorldInfoWrapper"};
    // Kept in a named variable because owner is a view into it. The scope must stand at the
    // beginning, so a free function that merely takes one of these classes, such as
    // "foo(CarWrapper)", is not counted.
    const std::string readable = demangle(name);
    const std::string_view owner = ownerOf(readable);
    return std::any_of(std::begin(kClasses), std::end(kClasses),
                       [owner](std::string_view scope) { return beginsWithScope(owner, scope); });
}

bool isDearImGui(std::string_view name) {
    const std::string readable = demangle(name);
    const std::string_view owner = ownerOf(readable);
    // The last test wants a capital letter after "Im": "ImVec2" and "ImDrawList::AddLine" match,
    // "Image::load" does not. The size is tested first so that owner[2] exists.
    return owner.substr(0, 7) == "ImGui::" || owner == "GImGui" ||
           (owner.size() > 2 && owner.substr(0, 2) == "Im" && owner[2] >= 'A' && owner[2] <= 'Z');
}

std::string ContractFindings::describeTaken() const {
    if (takenFromHost.empty()) {
        return {};
    }
    std::vector<std::string> imgui;
    std::vector<std::string> others;
    // The names are sorted into two groups so that a long list of Dear ImGui symbols shrinks to a
    // count and cannot hide the others. Three of the first group and two others read "Dear ImGui
    // (3 symbols, ... first) and foo() and 1 more".
    for (const std::string& name : takenFromHost) {
        (isDearImGui(name) ? imgui : others).push_back(name);
    }
    std::string parts;
    if (!imgui.empty()) {
        parts = fmt::format("Dear ImGui ({} symbol{}, {} first)", imgui.size(),
                            imgui.size() == 1 ? "" : "s", demangle(imgui.front()));
    }
    if (!others.empty()) {
        std::vector<std::string> readable;
        for (const std::string& name : others) {
            readable.push_back(demangle(name));
        }
        parts += fmt::format("{}{}", parts.empty() ? "" : " and ", someOf(readable));
    }
    return "what the host does not give: " + parts;
}

std::string ContractFindings::describeShownDearImGui() const {
    std::size_t count = 0;
    // Points into extraExports at the first match. It is still null when count is 0, so the early
    // return below must come before it is used.
    const std::string* first = nullptr;
    for (const std::string& name : extraExports) {
        if (isDearImGui(name)) {
            first = first != nullptr ? first : &name;
            ++count;
        }
    }
    if (count == 0) {
        return {};
    }
    return fmt::format("Dear ImGui's symbols ({}, {} first)", count, demangle(*first));
}

std::string ContractFindings::describeUnresolved() const {
    if (unresolved.empty()) {
        return {};
    }
    std::vector<std::string> readable;
    for (const std::string& name : unresolved) {
        readable.push_back(demangle(name));
    }
    // Names are demangled only for display; the findings keep them as they stand in the library.
    return "symbols nothing gives: " + someOf(readable);
}

std::string ContractFindings::describeExtraExports() const {
    if (extraExports.empty()) {
        return {};
    }
    std::vector<std::string> readable;
    for (const std::string& name : extraExports) {
        readable.push_back(demangle(name));
    }
    // For example "2 symbols beyond the contract: foo() and 1 more". The list was found not to be
    // empty above, as someOf requires.
    return fmt::format("{} symbol{} beyond the contract: {}", extraExports.size(),
                       extraExports.size() == 1 ? "" : "s", someOf(readable));
}

// Collects findings and does not judge them: it cannot fail, and the caller decides what follows
// from a list that is not empty. The order of the symbol tables is kept, which settles the name
// the descriptions show first.
ContractFindings checkContract(const LibrarySymbols& symbols, const Platform::Library& library) {
    ContractFindings findings;
    for (const std::string& name : symbols.exported) {
        if (!isContractExport(name)) {
            findings.extraExports.push_back(name);
        }
    }
    for (const ImportedSymbol& symbol : symbols.imported) {
        switch (Platform::bindingOf(library, symbol)) {
        case Platform::Binding::HostSdk:
            // The host's library may hold more than it offers to plugins. An import it satisfies
            // is therefore acceptable only if it belongs to one of the interface classes.
            if (!isHostInterface(symbol.name)) {
                findings.takenFromHost.push_back(symbol.name);
            }
            break;
        case Platform::Binding::Nowhere:
            // A weak symbol may stay undefined, and the loader then gives it a null address, so
            // only strong ones are reported.
            if (!symbol.weak) {
                findings.unresolved.push_back(symbol.name);
            }
            break;
        case Platform::Binding::Elsewhere:
            break;
        }
    }
    return findings;
}

} // namespace Tessary::Host
