// The catalogue of --validate: one declaration a test.
#include "catalogue.h"

#include <algorithm>
#include <iostream>

#include <fmt/format.h>

#include "tessary_sim/profiler.h"
#include "test_scripts.h"

namespace Tessary::Host {

namespace {

namespace Scripts = TestScripts;

// A budget of none for the drawable and the page, of each counted resource
// a budget may name.
std::span<const char* const> noCostAfterWarmUp() {
    // Both vectors are function statics because the catalogue keeps only a span of raw pointers:
    // the strings own the characters, the second vector owns the pointers, and both have to live
    // as long as the declaration that names them. They are built once, on the first call.
    static const std::vector<std::string> words = [] {
        std::vector<std::string> made;
        for (const CountedResource& resource : kCountedResources) {
            // A resource with an empty budget name has no option to pass, so it adds nothing.
            if (!resource.budget.empty()) {
                // Option and value go in as two separate words, the way a command line would hold
                // them, so each named resource adds exactly two entries.
                made.push_back(fmt::format("--{}", resource.budget));
                made.emplace_back("drawable=0,page=0");
            }
        }
        return made;
    }();
    // Built only once the list of words is complete: a later push_back could move the strings and
    // leave these pointers dangling.
    static const std::vector<const char*> options = [] {
        std::vector<const char*> pointers;
        for (const std::string& word : words) {
            pointers.push_back(word.c_str());
        }
        return pointers;
    }();
    return options;
}

// The longest a drawable's or a page's call may take of the processor after
// warm-up, in µs: half a 240 Hz frame (4,167 µs), the rest the game's.
constexpr const char* kLongestCall[] = {"--budget-longest", "drawable=2000,page=2000"};

// Every test, in the order they run.
const TestDeclaration kCatalogue[] = {
    {.name = "contract",
     .level = 1,
     .what = "the library keeps the host's contract: its descriptor, its exports, what it "
             "takes from the host and its object's first base class (as --check-plugin)",
     .check = TestCheck::Contract},
    {.name = "load",
     .level = 1,
     .what = "loads, draws frames in a game and out of one, shows its page, unloads in order",
     .script = Scripts::load},
    {.name = "games",
     .level = 1,
     .what = "no game, a game with no car, one car, several, each car's flags each way, the "
             "game time at zero, large and jumping backwards, the game ending",
     .script = Scripts::games},
    {.name = "long-play",
     .level = 1,
     .what = "a long match in one load, the game running: 2,000 frames at level 1, 1,000 more "
             "a level to 6,000 at level 5, then 3,000 more a level (21,000 at level 10), a "
             "car's flags changing halfway and the page open for 120 frames",
     .script = Scripts::longPlay},
    {.name = "variables",
     .level = 2,
     .what = "each variable at its default, at each limit and between them, and at every word "
             "it lists, with frames drawn in each state and the page shown",
     .script = Scripts::variables},
    {.name = "canvases",
     .level = 2,
     .what = "frames on canvases from 1 x 1 and 320 x 240 through 1280 x 720 and 1920 x 1080 "
             "to 3840 x 2160, in each state of the game",
     .script = Scripts::canvases},
    {.name = "reload",
     .level = 2,
     .what = "unload, load and reload cycles, with frames and the page between them",
     .script = Scripts::reload},
    {.name = "odd-values",
     .level = 3,
     .what = "each variable just past its limits, at words it does not list, empty, 4 KiB long, "
             "numbers in odd forms (+5, 1e308, nan, 0x10...), colours in every form the host "
             "takes and malformed",
     .script = Scripts::oddValues},
    {.name = "page-sizes",
     .level = 3,
     .what = "the page shown on every canvas size, small to 4K",
     .script = Scripts::pageSizes},
    {.name = "page-items",
     .level = 3,
     .what = "every labelled item of every view of the page (its tabs, headers, trees, "
             "combos, popups) hovered, clicked with each button, dragged both ways, "
             "Ctrl+clicked and typed into (in range, out of range, garbage), popups opened "
             "and closed",
     .script = Scripts::pageItems},
    {.name = "round-trip",
     .level = 4,
     .what = "every variable set to a value other than its default, the plugin reloaded: each "
             "reads back the value it held",
     .heldValues = true,
     .script = Scripts::roundTrip},
    {.name = "random",
     .level = 4,
     .what = "a random sequence from the seed mixing values, games, canvases, frames, the "
             "page's items and reloads (longer at higher levels; more of them from level 6)",
     .script = Scripts::random,
     .copies = Scripts::randomCopies},
    {.name = "determinism",
     .level = 5,
     .what = "one script run twice gives the same trace, so the plugin can have trace tests",
     .check = TestCheck::Twice,
     .script = Scripts::determinism},
    {.name = "frame-time",
     .level = 5,
     .what = "after warm-up, no call of the drawable or the page takes more than 2,000 µs of "
             "processor time (half a 240 Hz frame), through 600 frames of a game with the page "
             "open (--budget-longest drawable=2000,page=2000; a --budget-longest of the run's "
             "sets another)",
     .options = kLongestCall,
     .script = Scripts::frameTime},
    {.name = "beside-skyvane",
     .level = 5,
     .what = "loaded after Skyvane: both draw, each page is shown, the plugin reloads beside it",
     .besideSkyvane = true,
     .script = Scripts::besideSkyvane},
    {.name = "frame-safety",
     .level = 7,
     .what = "after warm-up, the drawable and the page make no heap allocation, take no lock "
             "and make no system call, frame after frame, through every variable's values and "
             "every canvas size (--budget-allocations, --budget-locks, --budget-system-calls "
             "of 0)",
     .options = noCostAfterWarmUp(),
     .script = Scripts::frameSafety},
    {.name = "page-items-small",
     .level = 8,
     .what = "every labelled item of the page handled on a 640 x 480 canvas",
     .script = Scripts::pageItemsSmall},
    {.name = "page-items-4k",
     .level = 9,
     .what = "every labelled item of the page handled on a 3840 x 2160 canvas",
     .script = Scripts::pageItems4k},
};

// The names of a declaration's runs at a level.
std::vector<std::string> runNames(const TestDeclaration& test, int strictness) {
    // A declaration without a copies function makes one run at whatever level.
    const int copies = test.copies != nullptr ? test.copies(strictness) : 1;
    // A count of one gives the plain name, with no "-1" after it, even when a copies function
    // returned it.
    if (copies == 1) {
        return {std::string(test.name)};
    }
    std::vector<std::string> names;
    // Numbered from 1, so three copies of "random" are random-1, random-2 and random-3. A count of
    // zero would give no names, and so no runs.
    for (int copy = 1; copy <= copies; ++copy) {
        names.push_back(fmt::format("{}-{}", test.name, copy));
    }
    return names;
}

} // namespace

// The span points at the static array, so callers may keep it. The array is filled during this
// file's dynamic initialization, since one entry calls a function; another file's static
// initializer should not count on finding it ready.
std::span<const TestDeclaration> validationCatalogue() {
    return kCatalogue;
}

bool isTestName(std::string_view name) {
    return std::any_of(
        std::begin(kCatalogue), std::end(kCatalogue), [name](const TestDeclaration& test) {
            if (name == test.name) {
                return true;
            }
            // What follows the name and one separator: for "random-3" against "random" that is
            // substr(7), "3". The min is needed because every declaration is tried, and substr
            // throws when its start lies past the end, as it would for "load" against "random".
            const std::string_view copy = name.substr(std::min(name.size(), test.name.size() + 1));
            // The length test demands at least one character after the dash. Without it "random-"
            // would pass, as an empty rest holds no non-digit; it also keeps the index below in
            // range. "load-1" is refused because that test declares no copies. The number is not
            // held against a count, since no level is known here.
            return test.copies != nullptr && name.size() > test.name.size() + 1 &&
                   name.substr(0, test.name.size()) == test.name && name[test.name.size()] == '-' &&
                   copy.find_first_not_of("0123456789") == std::string_view::npos;
        });
}

std::vector<ValidationTest> makeValidationTests(const ScriptInputs& inputs) {
    std::vector<ValidationTest> tests;
    for (const TestDeclaration& test : kCatalogue) {
        // Levels add up: strictness 5 takes the tests of levels 1 to 5, in catalogue order.
        if (test.level > inputs.strictness) {
            continue;
        }
        // The names are taken by non-const reference so that each can be moved into its test
        // below.
        for (std::string& name : runNames(test, inputs.strictness)) {
            // The options are copied from C strings into strings of the test's own. Name and lines
            // are left empty here and filled in below.
            ValidationTest run{.check = test.check,
                               .besideSkyvane = test.besideSkyvane,
                               .heldValues = test.heldValues,
                               .options = {test.options.begin(), test.options.end()}};
            // Without a script function, as for the contract, the lines stay empty.
            if (test.script != nullptr) {
                // Has to come before the name is moved away. Copies get the same inputs, seed
                // included, so the name is the only argument that tells one copy from another.
                run.lines = test.script(inputs, name);
            }
            run.name = std::move(name);
            tests.push_back(std::move(run));
        }
    }
    return tests;
}

void printCatalogue(int level) {
    for (const TestDeclaration& test : kCatalogue) {
        // A level of zero switches the filter off, so everything is listed.
        if (level > 0 && test.level > level) {
            continue;
        }
        // The text in lines of 78 columns at most, under its first.
        constexpr std::size_t kIndent = 23;
        // 78 - 23 leaves 55 characters of text for each line.
        constexpr std::size_t kWidth = 78 - kIndent;
        // A view of its own, shortened as it is printed; the declaration's text stays whole.
        std::string_view what = test.what;
        std::string line = fmt::format("  {:<17} {:>2}  ", test.name, test.level);
        while (!what.empty()) {
            std::size_t cut = what.size();
            if (cut > kWidth) {
                // The search starts at index 55, one past the last character that fits, so a word
                // ending exactly at the limit stays on the line.
                cut = what.rfind(' ', kWidth);
                cut = cut == std::string_view::npos ? kWidth : cut;
            }
            std::cout << line << what.substr(0, cut) << "\n";
            // One more than the cut also drops the space the line was broken at. On the last piece
            // the cut is the whole length, and the min keeps remove_prefix from running past the
            // end, which would be undefined.
            what.remove_prefix(std::min(cut + 1, what.size()));
            // Name and level are printed once; the lines after the first begin with blanks.
            line.assign(kIndent, ' ');
        }
    }
}

} // namespace Tessary::Host
