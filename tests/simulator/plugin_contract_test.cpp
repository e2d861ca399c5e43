// The plugin contract checked on real libraries: Skyvane keeps it; the
// obvious build, which shows everything and takes Dear ImGui from the host,
// and a class whose bases are swapped are refused with the rule named; the
// symbol reader refuses broken tables instead of reading past them.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/files.h"
#include "support/fixtures.h"
#include "tessary_sim/plugin_contract.h"
#include "tessary_sim/plugin_library.h"

using skyvane::test::SimHost;
using Tessary::Host::PluginLibrary;
using Tessary::Host::readLibrarySymbols;
using testing::HasSubstr;

namespace {

// The three libraries under test, with paths set by macros at build time. `kSkyvane` must pass the
// contract, while `kExported` and `kSwapped` each break it in a different way.
const std::string kSkyvane = SKYVANE_PLUGIN_PATH;
const std::string kExported = SKYVANE_EXPORTED_PATH;
const std::string kSwapped = SKYVANE_SWAPPED_PATH;

// Reads the whole file unchanged, in binary mode so that no byte is translated. A file that cannot
// be opened gives an empty string, not an error, so the caller has to check the size.
std::string bytesOf(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

} // namespace

TEST(PluginContract, SkyvaneShowsTheContractAndTakesOnlyTheSdkClasses) {
    const auto symbols = readLibrarySymbols(std::filesystem::path(kSkyvane));
    ASSERT_TRUE(symbols) << symbols.error();
    // A copy, because `symbols` is const and its list cannot be sorted in place.
    std::vector<std::string> shown = symbols->exported;
    std::sort(shown.begin(), shown.end());
    // The check goes both ways: these three names have to be there, and the loop below accepts
    // further names only if the contract knows them.
    EXPECT_THAT(shown, testing::IsSupersetOf({"exports", "getPlugin", "deleteMe"}));
    for (const std::string& name : shown) {
        EXPECT_TRUE(Tessary::Host::isContractExport(name)) << Tessary::Host::demangle(name);
    }
    // It draws through the host's canvas, from the SDK library.
    EXPECT_TRUE(std::any_of(
        symbols->imported.begin(), symbols->imported.end(),
        [](const Tessary::Host::ImportedSymbol& symbol) {
            // `rfind` with position 0 is a test for a prefix. The demangled name goes on with its
            // parameter list, so comparing for equality would not match.
            return Tessary::Host::demangle(symbol.name).rfind("CanvasWrapper::DrawString", 0) == 0;
        }));
    // Declared before `opened`, so it is destroyed after it: the host outlives the library.
    SimHost fixture;
    const auto opened = PluginLibrary::open(kSkyvane);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_TRUE((*opened)->findings().kept())
        << (*opened)->findings().describeExtraExports() << (*opened)->findings().describeTaken();
}

TEST(PluginContract, TheObviousBuildIsRefusedForTakingDearImGuiFromTheHost) {
    SimHost fixture;
    // Without a second argument `open` refuses a library that breaks the contract. With
    // `Contract::Reported`, below, the same file opens and its findings can be read.
    const auto refused = PluginLibrary::open(kExported);
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error(),
                HasSubstr("cannot load plugin " + kExported +
                          ": it takes from the host what the host does not give: Dear ImGui (1 "
                          "symbol, ImGui::TextUnformatted(char const*, char const*) first)"));
    // Reported, it shows what else it breaks: everything exported.
    const auto reported = PluginLibrary::open(kExported, PluginLibrary::Contract::Reported);
    ASSERT_TRUE(reported) << reported.error();
    const Tessary::Host::ContractFindings& findings = (*reported)->findings();
    EXPECT_FALSE(findings.kept());
    EXPECT_GT(findings.extraExports.size(), 10u);
    EXPECT_THAT(findings.describeExtraExports(), HasSubstr("symbols beyond the contract: "));
    // Through the console: an error line, and nothing of it runs.
    EXPECT_THAT(fixture.run("plugin load " + kExported).error(),
                HasSubstr("it takes from the host what the host does not give: Dear ImGui"));
    // A refused load leaves no entry behind in the host's list of plugins.
    EXPECT_TRUE(fixture.host.plugins().all().empty());
}

TEST(PluginContract, AnObjectThatDoesNotBeginWithThePluginBaseIsRefusedByTheRule) {
    SimHost fixture;
    const Tessary::Host::Status loaded = fixture.run("plugin load " + kSwapped);
    // Compared as a whole, not by a part, so any change to the wording of this message has to be
    // made here too.
    EXPECT_EQ(loaded.error(),
              "cannot load plugin " + kSwapped +
                  ": its plugin object (class (anonymous namespace)::Swapped) does not begin with "
                  "the plugin base class: a plugin class lists Tessary::Plugin::TessaryPlugin "
                  "first among its bases");
    EXPECT_TRUE(fixture.host.plugins().all().empty());
    // Its onLoad never ran.
    EXPECT_THAT(fixture.trace.lines, testing::Not(testing::Contains("console Swapped loaded")));
}

TEST(PluginContract, BrokenSymbolTablesAreRefusedNotReadPast) {
    const std::string skyvane = bytesOf(kSkyvane);
    // The patches below write at fixed offsets up to 0x3C and the cuts assume a file of real size.
    // An assertion, because an empty read would make those writes run past the string.
    ASSERT_GT(skyvane.size(), 4096u);
    struct Case {
        const char* name;
        std::string bytes;
        const char* error;
    };
    std::string farTable = skyvane;
    std::string noTables = skyvane;
    // The literal is in two pieces because a hex escape takes every hex digit that follows:
    // written together, the E would be read as part of `\x7f`.
    const bool elf = skyvane.compare(0, 4,
                                     "\x7f"
                                     "ELF") == 0;
    if (elf) {
        // The section headers' offset past the end; then no section headers.
        const std::uint64_t far = 1ull << 40;
        // In a 64-bit ELF header the eight bytes at 0x28 hold the file offset of the section
        // headers. 1 << 40 is 1 TiB, far beyond the end of the library.
        std::memcpy(farTable.data() + 0x28, &far, sizeof far);
        const std::uint16_t none = 0;
        // The two bytes at 0x3C hold the number of section headers; the offset to them stays as it
        // was.
        std::memcpy(noTables.data() + 0x3C, &none, sizeof none);
    } else {
        // The PE header's offset past the end.
        const std::uint32_t far = 0x7FFFFFF0u;
        // In a PE file the four bytes at 0x3C hold the offset of the PE header. The value stays
        // below 2^31, so it is positive even when read as signed.
        std::memcpy(farTable.data() + 0x3C, &far, sizeof far);
    }
    // The expected error depends on how far recognition gets. Six bytes still hold the four of
    // ELF's magic, so the file is known and its tables are at fault; a PE file cut there has lost
    // the offset at 0x3C and is not recognised at all.
    const Case cases[] = {
        {"empty", "", "not a library of this system"},
        {"text", "hello, world\n", "not a library of this system"},
        {"cut after the magic", skyvane.substr(0, 6),
         elf ? "its symbol tables are broken" : "not a library of this system"},
        // ELF's section headers come last; PE's directories after its headers.
        {"cut before its tables", skyvane.substr(0, elf ? skyvane.size() / 2 : 1024),
         "its symbol tables are broken"},
        {"tables far away", farTable,
         elf ? "its symbol tables are broken" : "not a library of this system"},
    };
    for (const Case& c : cases) {
        // The explicit `string_view` picks the reading of bytes in memory; a `std::string` would
        // convert to a path just as well.
        const auto read = readLibrarySymbols(std::string_view(c.bytes));
        EXPECT_FALSE(read) << c.name;
        EXPECT_THAT(read.error(), HasSubstr(c.error)) << c.name;
    }
    // Only the ELF branch changed `noTables`; otherwise it is still a plain copy of the library.
    if (elf) {
        // Without section headers the loader still reads the library: no
        // symbols to tell, no error.
        const auto read = readLibrarySymbols(std::string_view(noTables));
        ASSERT_TRUE(read) << read.error();
        EXPECT_TRUE(read->exported.empty());
    }
}

TEST(PluginContract, NamesAreToldApartAsTheHostsAndDearImGuis) {
    // The flags are the answers expected from the three classifiers below. No row sets more than
    // one, and a row with none is a name that belongs to none of the groups.
    struct Case {
        const char* name;
        bool contract;
        bool host;
        bool imgui;
    };
    const Case cases[] = {
        {"exports", true, false, false},
        {"_ZN7Tessary6Plugin13TessaryPlugin6onLoadEv", true, false, false},
        {"_ZTVN7Tessary6Plugin13TessaryPluginE", true, false, false},
        {"_ZNK13CanvasWrapper7GetSizeEv", false, true, false},
        {"_ZNK12ArrayWrapperI10CarWrapperE5CountEv", false, true, false},
        {"_ZTI10CarWrapper", false, true, false},
        {"_ZN5ImGui15TextUnformattedEPKcS1_", false, false, true},
        {"_ZN10ImDrawList7AddLineERK6ImVec2S2_jf", false, false, true},
        {"GImGui", false, false, true},
        {"stbtt_InitFont", false, false, false},
        {"_ZN7Tessary4Host9Simulator3runESt17basic_string_viewIcSt11char_traitsIcEE", false, false,
         false},
        {"_ZN17CanvasWrapperish3fooEv", false, false, false}, // a name that only begins alike
    };
    // Every name goes to all three classifiers, so one that claims a name of another group fails
    // as surely as one that misses its own.
    for (const Case& c : cases) {
        EXPECT_EQ(Tessary::Host::isContractExport(c.name), c.contract) << c.name;
        EXPECT_EQ(Tessary::Host::isHostInterface(c.name), c.host) << c.name;
        EXPECT_EQ(Tessary::Host::isDearImGui(c.name), c.imgui) << c.name;
    }
}
