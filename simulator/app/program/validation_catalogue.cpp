// The catalogue of --validate: each test a console script made from what the
// plugin showed of itself.
#include "validation_catalogue.h"

#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

#include "tessary_sim/text_format.h"

namespace Tessary::Host {

namespace {

// The canvas sizes tried, from a single pixel to a 4K screen.
struct Size {
    int width;
    int height;
};
// Tests walk these in this order, smallest first, while the random test picks one by index, so a
// size added here lengthens every test that loops over the table and shifts what a given seed
// picks.
constexpr Size kCanvases[] = {{1, 1},      {2, 2},       {320, 240},   {640, 480},
                              {1280, 720}, {1920, 1080}, {2560, 1440}, {3840, 2160}};

// splitmix64: the same numbers from a seed on every system.
class Steps {
public:
    explicit Steps(std::uint64_t seed) : state_(seed) {}
    // The state moves on by a fixed step and the result is scrambled from a copy, so the state
    // itself stays a plain counter. The arithmetic is unsigned 64-bit and is meant to wrap.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31U);
    }
    // From 0 to count - 1.
    std::size_t below(std::size_t count) { return count == 0 ? 0 : next() % count; }
    // below(100) gives 0 to 99, so chance(70) holds for the 70 values 0 to 69; 0 never holds and
    // 100 always does.
    bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }

private:
    // The whole state of the generator. Each draw advances it, so adding or dropping a draw in
    // randomStep changes every later step made from the same seed.
    std::uint64_t state_;
};

// Folds a test's name into the seed, so that random-1 and random-2 start from different states
// under one seed, while the same seed and name give the same start again.
std::uint64_t mix(std::uint64_t seed, std::string_view name) {
    std::uint64_t hash = 1469598103934665603ULL; // FNV-1a of the test's name
    for (const char c : name) {
        // The cast keeps the hash the same whether plain char is signed or not; without it a byte
        // above 127 could be sign-extended and flip the upper bits.
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    return seed ^ hash;
}

// As the host shows a number: its variables hold floats.
std::string number(double value) {
    // Narrowing to float first makes the text that of the nearest float, not of the double the
    // limit was parsed into.
    return formatFloat(static_cast<float>(value));
}

// Kept as text, so that they go into the script exactly as written here.
constexpr const char* kSteps[] = {"0", "0.1", "0.5", "2"};
// Picked in no order, so game time in a random script can jump back, as from 100 to 5, as well as
// forward.
constexpr const char* kTimes[] = {"0", "5", "100", "1e7", "3"};

// A value line that may be refused: a refusal is said and the script goes on.
std::string setLine(const ValidatedVariable& variable, const std::string& value) {
    // The value is quoted because it may be empty, hold commas or begin with a space, as " 5"
    // does.
    return fmt::format("try {} {}", variable.name, quote(value));
}

// Values the variable takes: its default, its limits, its words.
std::vector<std::string> goodValues(const ValidatedVariable& variable) {
    // The default goes in first and unconditionally, so the list is never empty; callers that take
    // back() or index with below(size()) rely on this. Repeats are kept: a default equal to a
    // limit or a word appears twice.
    std::vector<std::string> values{variable.defaultValue};
    // A colour gets the default and these fixed samples, and returns before limits or words are
    // looked at.
    if (variable.colour) {
        for (const char* colour :
             {"#FF0000FF", "#00FF0080", "#0000FF00", "#FFFFFFFF", "#000000FF", "#12345678"}) {
            values.emplace_back(colour);
        }
        return values;
    }
    if (variable.least) {
        values.push_back(number(*variable.least));
    }
    if (variable.most) {
        values.push_back(number(*variable.most));
    }
    if (variable.least && variable.most) {
        // Halfway between the limits: 0 and 5 give 2.5, so a range with whole limits may still be
        // tried at a fraction.
        values.push_back(number((*variable.least + *variable.most) / 2));
    }
    values.insert(values.end(), variable.words.begin(), variable.words.end());
    // Plain numbers are tried only when neither limit is known. With even one limit they could
    // fall outside what the variable takes, and this list is for values within it.
    if (variable.number && !variable.least && !variable.most) {
        for (const char* plain : {"0", "1", "-1", "100"}) {
            values.emplace_back(plain);
        }
    }
    return values;
}

// Values past what the variable takes, or in odd forms.
std::vector<std::string> oddValues(const ValidatedVariable& variable) {
    std::vector<std::string> values;
    // The long text is all digits for a number, so it still reads as one, if a huge one; for other
    // variables it is a word of 4096 letters.
    const std::string long4k(4096, variable.number ? '9' : 'x');
    values.emplace_back("");
    values.push_back(long4k);
    if (variable.least) {
        // One whole step past the limit and then half a step, so for a least of 0 the values are
        // -1 and -0.5. The half step shows what happens when a fraction is rounded back towards
        // the limit.
        values.push_back(number(*variable.least - 1));
        values.push_back(number(*variable.least - 0.5));
    }
    if (variable.most) {
        values.push_back(number(*variable.most + 1));
        values.push_back(number(*variable.most + 0.5));
    }
    if (variable.number) {
        // A mix of forms that strtod reads in full, such as 1e2, 0x10 and nan, and forms it does
        // not, such as abc and 1,5. Values like 1e308 fit a double but not a float, and 1e-320 is
        // below the smallest normal double.
        for (const char* odd : {"+5", "-0", "1e2", "0x10", ".5", "5.", "1e308", "-1e308", "1e-320",
                                "nan", "inf", "-inf", " 5", "5 ", "abc", "1,5"}) {
            values.emplace_back(odd);
        }
    }
    if (variable.colour) {
        for (const char* odd : {"#ff0000", "(255, 0, 0, 255)", "(1,2,3,4)", "(-140, 300, 0.5, 255)",
                                "#FFF", "#GG0000FF", "#FF0000FF00", "(1, 2, 3)", "(nan, 0, 0, 0)",
                                "(1e30, 0, 0, 255)", "red", "()", "(,,,)"}) {
            values.emplace_back(odd);
        }
    }
    if (!variable.words.empty()) {
        std::string shouted = variable.words.front();
        for (char& c : shouted) {
            // Only a to z are changed, by arithmetic and not by toupper, so the result does not
            // depend on the locale.
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        }
        values.push_back(shouted);
        values.push_back(" " + variable.words.front());
        values.emplace_back("nowhere");
        values.emplace_back("0");
    }
    return values;
}

// A game of two cars, car 0 flipping and jumping in turn: what the drawable
// draws in each of its states.
void drawEachState(std::vector<std::string>& lines) {
    // Only flags and frames are written here, so the script must already have a game with a car 0
    // in it. The fourth pair of flags, both 0, is left to the games test.
    lines.emplace_back("car 0 flip 1 jumped 0");
    lines.emplace_back("frame 1 0.25");
    lines.emplace_back("car 0 flip 1 jumped 1");
    lines.emplace_back("frame 2 0.5");
    lines.emplace_back("car 0 flip 0 jumped 1");
    lines.emplace_back("frame 1 0.25");
}

// Two cars, so that drawEachState can change car 0 while another car is present. It sets the time
// as well, so a test that calls it again, as canvases does for each size, starts each game from
// the same point.
void startGame(std::vector<std::string>& lines) {
    lines.emplace_back("game on");
    lines.emplace_back("cars 2");
    lines.emplace_back("time 10");
}

// A popup a click may have opened, closed: Escape, then each of the texts
// it showed clicked until one closes it (a modal's buttons).
void closePopup(std::vector<std::string>& lines, const ValidatedLabel& label) {
    // Escape comes first because it may be enough. The clicks that follow use try, since once the
    // popup has closed the texts it showed are no longer there to click. With no popup recorded
    // only the Escape is written.
    lines.emplace_back("key escape");
    for (const ValidatedLabel& shown : label.popup) {
        lines.push_back("try click " + labelWord(shown));
    }
}

// Every way a user handles one item of the page.
void handleItem(std::vector<std::string>& lines, const ValidatedLabel& label) {
    const std::string item = quote(label.text);
    // Kept apart from the text, unlike in labelWord, because a drag puts its movement between the
    // two: the second "Speed" dragged right becomes try drag "Speed" 60 0 2. The first of its text
    // needs no number.
    const std::string nth = label.ordinal == 1 ? "" : fmt::format(" {}", label.ordinal);
    lines.push_back(fmt::format("try hover {}{}", item, nth));
    lines.push_back(fmt::format("try click {}{}", item, nth));
    // Repeated after each action, so that a popup left open does not cover the item or take the
    // input meant for the next action.
    closePopup(lines, label);
    lines.push_back(fmt::format("try click {}{} right", item, nth));
    closePopup(lines, label);
    // Right, left and down, in pixels across and then down, each drag starting afresh from the
    // item.
    for (const char* move : {"60 0", "-60 0", "0 40"}) {
        lines.push_back(fmt::format("try drag {} {}{}", item, move, nth));
        closePopup(lines, label);
    }
    for (const char* typed : {"12", "100000", "-5", "x!"}) {
        // Ctrl is held for the click alone and let go before any key, so that the keys and the
        // text typed after it are not taken as Ctrl shortcuts.
        lines.emplace_back("ctrl down");
        lines.push_back(fmt::format("try click {}{}", item, nth));
        lines.emplace_back("ctrl up");
        // End puts the cursor last and the two backspaces remove up to two characters, so the new
        // text is added to what remains: in a text field holding 250, typing 12 leaves 212. Enter
        // then commits it.
        lines.emplace_back("key end");
        lines.emplace_back("key backspace");
        lines.emplace_back("key backspace");
        lines.push_back(fmt::format("type {}", quote(typed)));
        lines.emplace_back("key enter");
        closePopup(lines, label);
    }
    // Each choice the popup offers taken.
    for (const ValidatedLabel& shown : label.popup) {
        // The item is clicked anew for each choice, because closePopup has shut the popup that the
        // choice before it was taken from.
        lines.push_back(fmt::format("try click {}{}", item, nth));
        lines.push_back("try click " + labelWord(shown));
        closePopup(lines, label);
    }
}

std::vector<std::string> allValues(const ValidatedVariable& variable) {
    // Good values come first and odd ones after them, so a pick by index from this list can still
    // land on a good value.
    std::vector<std::string> values = goodValues(variable);
    const std::vector<std::string> odd = oddValues(variable);
    values.insert(values.end(), odd.begin(), odd.end());
    return values;
}

// One step of a random sequence.
void randomStep(std::vector<std::string>& lines, const PluginFacts& facts, Steps& steps,
                const std::string& library) {
    // The number of cases sets the weights: of 12 draws, three go to a variable's value and one to
    // each other kind. With no variables those three fall through to frames, making four; with no
    // labels, case 10 falls through to reloads, making two.
    switch (steps.below(12)) {
    case 0:
    case 1:
    case 2:
        if (!facts.variables.empty()) {
            const ValidatedVariable& variable =
                facts.variables[steps.below(facts.variables.size())];
            // Seven times in ten the pick is from the good values; otherwise it is from good and
            // odd together, so odd values turn up in fewer than three picks in ten.
            const std::vector<std::string> values =
                steps.chance(70) ? goodValues(variable) : allValues(variable);
            lines.push_back(setLine(variable, values[steps.below(values.size())]));
            return;
        }
        [[fallthrough]];
    case 3:
        lines.push_back(
            fmt::format("frame {} {}", 1 + steps.below(4), kSteps[steps.below(std::size(kSteps))]));
        return;
    case 4:
        // The car is 0 to 2 while the game may hold from 0 to 5 cars, so the car named may not
        // exist; try lets the script go on past that.
        lines.push_back(fmt::format("try car {} flip {} jumped {}", steps.below(3), steps.below(2),
                                    steps.below(2)));
        return;
    case 5:
        lines.push_back(fmt::format("cars {}", steps.below(6)));
        return;
    case 6:
        lines.emplace_back(steps.chance(80) ? "game on" : "game off");
        return;
    case 7:
        lines.push_back(fmt::format("time {}", kTimes[steps.below(std::size(kTimes))]));
        return;
    case 8: {
        const Size size = kCanvases[steps.below(std::size(kCanvases))];
        lines.push_back(fmt::format("canvas {} {}", size.width, size.height));
        return;
    }
    case 9:
        lines.emplace_back(steps.chance(70) ? "settings open" : "settings close");
        return;
    case 10:
        if (!facts.labels.empty()) {
            const ValidatedLabel& label = facts.labels[steps.below(facts.labels.size())];
            // One of four: click, hover, drag, or a bare Escape that leaves the chosen label
            // untouched.
            switch (steps.below(4)) {
            case 0:
                lines.push_back("try click " + labelWord(label));
                if (!label.popup.empty()) {
                    // Only one random choice of the popup is taken here, where handleItem takes
                    // each in turn; closePopup then clears whatever is still open.
                    lines.push_back("try click " +
                                    labelWord(label.popup[steps.below(label.popup.size())]));
                    closePopup(lines, label);
                }
                break;
            case 1:
                lines.push_back("try hover " + labelWord(label));
                break;
            case 2:
                // Half the drags go 50 right and half 50 left. The ordinal goes last, after the
                // movement, as in handleItem.
                lines.push_back(fmt::format(
                    "try drag {} {} 0{}", quote(label.text), steps.chance(50) ? 50 : -50,
                    label.ordinal == 1 ? "" : fmt::format(" {}", label.ordinal)));
                closePopup(lines, label);
                break;
            default:
                lines.emplace_back("key escape");
                break;
            }
            return;
        }
        [[fallthrough]];
    default:
        // A plugin the host unloaded for a fault is not there to unload.
        if (steps.chance(50)) {
            lines.emplace_back("try plugin reload");
        } else {
            lines.emplace_back("try plugin unload");
            // One frame is drawn while the plugin is out, so the host is also exercised without it
            // before the load.
            lines.emplace_back("frame");
            lines.emplace_back("try plugin load " + quote(library));
        }
        return;
    }
}

} // namespace

// The words that name a label in a script: the quoted text alone for the first item with that
// text, and the text followed by its number for later ones, as "Speed" 2.
std::string labelWord(const ValidatedLabel& label) {
    return label.ordinal == 1 ? quote(label.text)
                              : fmt::format("{} {}", quote(label.text), label.ordinal);
}

// Built on the first call and kept for the life of the program, so the reference stays valid. The
// names must match those makeValidationTests asks about, since it looks up each test's level here
// by name.
const std::vector<CatalogueEntry>& validationCatalogue() {
    static const std::vector<CatalogueEntry> catalogue = {
        {"contract", 1,
         "the library keeps the host's contract: its descriptor, its exports, what it takes "
         "from the host and its object's first base class (as --check-plugin)"},
        {"load", 1,
         "loads, draws frames in a game and out of one, shows its page, unloads in order"},
        {"games", 1,
         "no game, a game with no car, one car, several, each car's flags each way, the "
         "game time at zero, large and jumping backwards, the game ending"},
        {"variables", 2,
         "each variable at its default, at each limit and between them, and at every word "
         "it lists, with frames drawn in each state and the page shown"},
        {"canvases", 2,
         "frames on canvases from 1 x 1 and 320 x 240 through 1280 x 720 and 1920 x 1080 to "
         "3840 x 2160, in each state of the game"},
        {"reload", 2, "unload, load and reload cycles, with frames and the page between them"},
        {"odd-values", 3,
         "each variable just past its limits, at words it does not list, empty, 4 KiB long, "
         "numbers in odd forms (+5, 1e308, nan, 0x10...), colours in every form the host "
         "takes and malformed"},
        {"page-sizes", 3, "the page shown on every canvas size, small to 4K"},
        {"page-items", 3,
         "every labelled item of the page hovered, clicked with each button, dragged both "
         "ways, Ctrl+clicked and typed into (in range, out of range, garbage), popups opened "
         "and closed"},
        {"round-trip", 4,
         "every variable set to a value other than its default, the plugin reloaded: each "
         "reads back the value it held"},
        {"random", 4,
         "a random sequence from the seed mixing values, games, canvases, frames, the page's "
         "items and reloads (longer at higher levels; more of them from level 6)"},
        {"determinism", 5,
         "one script run twice gives the same trace, so the plugin can have trace tests"},
        {"beside-skyvane", 5,
         "loaded after Skyvane: both draw, each page is shown, the plugin reloads beside it"},
        {"frame-safety", 7,
         "after warm-up, the drawable and the page make no heap allocation, take no lock and "
         "make no system call, frame after frame, through every variable's values and every "
         "canvas size (--budget-allocations, --budget-locks, --budget-system-calls of 0)"},
        {"page-items-small", 8, "every labelled item of the page handled on a 640 x 480 canvas"},
        {"page-items-4k", 9, "every labelled item of the page handled on a 3840 x 2160 canvas"},
    };
    return catalogue;
}

// Reads the line from the left, with rest a view that shrinks as parts are taken, and gives
// nothing as soon as a required part is absent. For example, console speed = "2" (default "1", 0
// to 5): Speed gives value 2, default 1, least 0 and most 5, and marks the variable a number.
std::optional<ValidatedVariable> parseVariableHelp(const std::string& line) {
    // console NAME = "VALUE" (default "DEFAULT"[, LIMITS][, WORDS]): HELP
    std::string_view rest = line;
    // Takes the prefix off only when it matches; on a mismatch rest is left as it was.
    const auto take = [&rest](std::string_view prefix) {
        if (rest.substr(0, prefix.size()) != prefix) {
            return false;
        }
        rest.remove_prefix(prefix.size());
        return true;
    };
    // Reads a quoted text and moves rest past its closing quote. Without an opening or a closing
    // quote it gives nothing and rest does not move.
    const auto quoted = [&rest]() -> std::optional<std::string> {
        if (rest.empty() || rest[0] != '"') {
            return std::nullopt;
        }
        std::string text;
        for (std::size_t i = 1; i < rest.size(); ++i) {
            if (rest[i] == '"') {
                rest.remove_prefix(i + 1);
                return text;
            }
            if (rest[i] == '\\' && i + 1 < rest.size()) {
                ++i;
                // Backslash n becomes a line break, and any other escaped character stands for
                // itself, so an escaped quote does not end the text.
                text += rest[i] == 'n' ? '\n' : rest[i];
            } else {
                text += rest[i];
            }
        }
        return std::nullopt;
    };
    if (!take("console ")) {
        return std::nullopt;
    }
    ValidatedVariable variable;
    const std::size_t equals = rest.find(" = \"");
    if (equals == std::string_view::npos || equals == 0) {
        return std::nullopt;
    }
    variable.name = std::string(rest.substr(0, equals));
    // Drops the space, the equals sign and the space after it, but not the quote, which quoted()
    // expects to find first.
    rest.remove_prefix(equals + 3);
    auto value = quoted();
    if (!value || !take(" (default ")) {
        return std::nullopt;
    }
    auto fallback = quoted();
    if (!fallback) {
        return std::nullopt;
    }
    variable.value = *value;
    variable.defaultValue = *fallback;
    // The limits end at the first bracket followed by a colon and a space, or at the last bracket
    // when the line has no help after it. The default has been taken off by now, so brackets in a
    // colour such as (1, 2, 3, 4) do not end the search early.
    const std::size_t close = rest.find("): ");
    const std::size_t end = close != std::string_view::npos ? close : rest.rfind(')');
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view limits = rest.substr(0, end);
    const auto readNumber = [](std::string_view text) -> std::optional<double> {
        // strtod needs text that ends in a null, which a view does not promise, hence the copy.
        // The number must use up the whole text: 5 is read, 5 cars is not.
        const std::string copy(text);
        char* stop = nullptr;
        const double parsed = std::strtod(copy.c_str(), &stop);
        if (copy.empty() || stop != copy.c_str() + copy.size()) {
            return std::nullopt;
        }
        return parsed;
    };
    // ", A to B", ", at least A", ", at most B", then ", a, b or c".
    std::vector<std::string> parts;
    while (limits.substr(0, 2) == ", ") {
        limits.remove_prefix(2);
        // When no separator follows, find gives npos and min turns it into the length, so the last
        // part runs to the end. For ", 0 to 5, off" the parts are "0 to 5" and "off".
        const std::size_t next = std::min(limits.find(", "), limits.size());
        parts.emplace_back(limits.substr(0, next));
        limits.remove_prefix(next);
    }
    for (const std::string& part : parts) {
        // This form counts as a range only if both sides are numbers; a part such as "push to
        // talk" goes on to be read as a word.
        const std::size_t to = part.find(" to ");
        if (part.rfind("at least ", 0) == 0) {
            variable.least = readNumber(std::string_view(part).substr(9));
        } else if (part.rfind("at most ", 0) == 0) {
            variable.most = readNumber(std::string_view(part).substr(8));
        } else if (to != std::string::npos && readNumber(std::string_view(part).substr(0, to)) &&
                   readNumber(std::string_view(part).substr(to + 4))) {
            variable.least = readNumber(std::string_view(part).substr(0, to));
            variable.most = readNumber(std::string_view(part).substr(to + 4));
        } else {
            // Only the last two words are joined by "or", as commas have already split the rest:
            // "a, b or c" arrives as "a" and "b or c" and ends as three words.
            const std::size_t orAt = part.find(" or ");
            if (orAt != std::string::npos) {
                variable.words.push_back(part.substr(0, orAt));
                variable.words.push_back(part.substr(orAt + 4));
            } else {
                variable.words.push_back(part);
            }
        }
    }
    const char first = variable.defaultValue.empty() ? '\0' : variable.defaultValue[0];
    variable.colour = first == '#' || first == '(';
    // A limit makes the variable a number whatever its default; without limits the default must
    // itself read as one. An empty default does not, so such a variable counts as text.
    variable.number = !variable.colour && (variable.least || variable.most ||
                                           readNumber(variable.defaultValue).has_value());
    if (variable.number || variable.colour) {
        // Words are kept only for text variables, so the value lists never mix listed words with
        // numbers or colours.
        variable.words.clear();
    }
    return variable;
}

// Builds the scripts in the catalogue's order, and runs none of them. The lines buffer is reused
// from test to test, so each block must assign or clear it before adding to it.
std::vector<ValidationTest> makeValidationTests(const PluginFacts& facts, int strictness,
                                                std::uint64_t seed, const std::string& library) {
    std::vector<ValidationTest> tests;
    const std::string plugin = quote(facts.name);
    // Takes the lines by value, so the caller's buffer is copied and may be reused. The reference
    // it returns lasts only until the next test is added, since the vector may then move; callers
    // set their extra fields on it at once.
    const auto add = [&tests](std::string name, std::vector<std::string> lines) -> ValidationTest& {
        tests.push_back({std::move(name), TestCheck::Run, std::move(lines)});
        return tests.back();
    };
    const auto levelOf = [](std::string_view name) {
        for (const CatalogueEntry& entry : validationCatalogue()) {
            if (name == entry.name) {
                return entry.level;
            }
        }
        // Above the highest level in the catalogue, so a test whose name is not listed there is
        // left out unless strictness reaches 11.
        return 11;
    };
    const auto runs = [&](std::string_view name) { return levelOf(name) <= strictness; };

    // The contract test has a check of its own and no script. It, load and games are added without
    // asking for their level, so they are present at any strictness.
    tests.push_back({"contract", TestCheck::Contract, {}});

    std::vector<std::string> lines;
    lines = {"frame 2", "game on", "cars 1", "time 1"};
    drawEachState(lines);
    lines.insert(lines.end(), {"settings open", "frame 2", "settings close", "frame", "game off",
                               "frame", "plugin unload", "frame"});
    add("load", lines);

    // Frames are drawn before the game, in a game with no cars and then with one, so each is met
    // before car 0 is given any flags.
    lines = {"frame 2", "game on", "frame 2", "cars 0", "frame 2 0.5", "cars 1", "frame 2 0.5"};
    for (const char* flags :
         {"flip 1 jumped 0", "flip 1 jumped 1", "flip 0 jumped 1", "flip 0 jumped 0"}) {
        lines.push_back(fmt::format("car 0 {}", flags));
        lines.emplace_back("frame 3 0.4");
    }
    // Car 4 is the last of five. The count then goes up to 16 and later down to 1 and 0, and the
    // time runs 0, 1e7, 100, 50, 0, so both shrink as well as grow while frames are drawn.
    lines.insert(lines.end(), {"cars 5",         "car 4 flip 0 jumped 1",
                               "car 2 jumped 1", "frame 2 0.5",
                               "cars 16",        "frame 2",
                               "time 0",         "frame 2",
                               "time 1e7",       "frame 2 0.5",
                               "time 100",       "frame",
                               "time 50",        "frame 2 0.5",
                               "time 0",         "frame",
                               "cars 1",         "car 0 flip 0 jumped 1",
                               "frame",          "cars 0",
                               "frame",          "game off",
                               "frame 2",        "game on",
                               "frame"});
    add("games", lines);

    if (runs("variables")) {
        lines = {"settings open"};
        startGame(lines);
        for (const ValidatedVariable& variable : facts.variables) {
            for (const std::string& value : goodValues(variable)) {
                lines.push_back(setLine(variable, value));
                drawEachState(lines);
            }
            // Puts the variable back, so that the next one is tried with those before it at their
            // defaults and a failure points to one variable.
            lines.push_back(setLine(variable, variable.defaultValue));
        }
        add("variables", lines);
    }
    if (runs("canvases")) {
        lines.clear();
        for (const Size& size : kCanvases) {
            lines.push_back(fmt::format("canvas {} {}", size.width, size.height));
            // The previous size ended with the game off, so from the second size on this frame
            // draws the new canvas outside a game before startGame begins one.
            lines.emplace_back("frame");
            startGame(lines);
            drawEachState(lines);
            lines.emplace_back("game off");
        }
        add("canvases", lines);
    }
    if (runs("reload")) {
        lines = {"settings open"};
        startGame(lines);
        lines.emplace_back("frame");
        // Each cycle goes through both ways out and back: a reload in one step, then an unload and
        // a load with a frame between them while the plugin is absent.
        for (int cycle = 0; cycle < 3; ++cycle) {
            lines.emplace_back("plugin reload");
            lines.emplace_back("frame 2 0.5");
            lines.emplace_back("plugin unload");
            lines.emplace_back("frame");
            lines.push_back("plugin load " + quote(library));
            lines.emplace_back("frame 2 0.5");
        }
        add("reload", lines);
    }
    if (runs("odd-values")) {
        lines = {"settings open"};
        startGame(lines);
        for (const ValidatedVariable& variable : facts.variables) {
            for (const std::string& value : oddValues(variable)) {
                lines.push_back(setLine(variable, value));
                drawEachState(lines);
            }
            lines.push_back(setLine(variable, variable.defaultValue));
        }
        add("odd-values", lines);
    }
    if (runs("page-sizes")) {
        lines = {"settings open"};
        startGame(lines);
        for (const Size& size : kCanvases) {
            lines.push_back(fmt::format("canvas {} {}", size.width, size.height));
            lines.emplace_back("frame 2 0.5");
        }
        lines.emplace_back("settings close");
        lines.emplace_back("frame");
        add("page-sizes", lines);
    }
    // Writes one page test. The canvas, if one is given, is set before the page opens, so the page
    // is first laid out at that size; null leaves the canvas as it is. The script is built in its
    // own buffer, so lines is untouched.
    const auto pageItems = [&](const std::string& name, const char* canvas) {
        std::vector<std::string> items;
        if (canvas != nullptr) {
            items.emplace_back(canvas);
        }
        items.emplace_back("settings open");
        startGame(items);
        items.emplace_back("frame");
        // Bottom to top: a header that folds its section away hides only
        // what was handled already.
        for (auto label = facts.labels.rbegin(); label != facts.labels.rend(); ++label) {
            handleItem(items, *label);
        }
        items.emplace_back("frame 2 0.5");
        add(name, items);
    };
    if (runs("page-items")) {
        pageItems("page-items", nullptr);
    }
    if (runs("round-trip")) {
        lines.clear();
        for (const ValidatedVariable& variable : facts.variables) {
            // A value other than the default: the second the variable takes.
            const std::vector<std::string> values = goodValues(variable);
            for (const std::string& value : values) {
                // Repeats of the default are passed over: with default off and the words off, low
                // and high, the list is off, off, low, high, and low is set. A variable with
                // nothing but its default to offer gets no line.
                if (value != variable.defaultValue) {
                    lines.push_back(setLine(variable, value));
                    break;
                }
            }
        }
        lines.emplace_back("plugin reload");
        lines.emplace_back("frame");
        add("round-trip", lines).heldValues = true;
    }
    if (runs("random")) {
        // One sequence up to level 5, one more a level above it; longer too.
        const int count = strictness <= 5 ? 1 : strictness - 4;
        // Level 4 gives 160 lines and level 6 gives 240. A step may write several lines, so a
        // script can run somewhat past this, and one closing frame is added after it.
        const std::size_t length = 40 * static_cast<std::size_t>(strictness);
        for (int i = 1; i <= count; ++i) {
            const std::string name = count == 1 ? "random" : fmt::format("random-{}", i);
            // The name is part of the seed, so the lone "random" of levels 4 and 5 differs from
            // "random-1" above them. Between 4 and 5 the name is the same, so with the same plugin
            // facts the longer script begins with the steps of the shorter.
            Steps steps(mix(seed, name));
            lines = {"game on", "cars 2"};
            while (lines.size() < length) {
                randomStep(lines, facts, steps, library);
            }
            lines.emplace_back("frame");
            add(name, lines);
        }
    }
    if (runs("determinism")) {
        lines = {"settings open"};
        startGame(lines);
        for (const ValidatedVariable& variable : facts.variables) {
            const std::vector<std::string> values = goodValues(variable);
            // The last good value is the last word, the last sample colour or the midpoint of a
            // range. It is not put back, so the changes pile up and the later frames draw with all
            // of them in force.
            lines.push_back(setLine(variable, values.back()));
            drawEachState(lines);
        }
        lines.emplace_back("canvas 1280 720");
        lines.emplace_back("frame 3 0.5");
        add("determinism", lines).check = TestCheck::Twice;
    }
    if (runs("beside-skyvane")) {
        lines = {"game on", "cars 2", "time 5", "settings open", "frame 2 0.5"};
        drawEachState(lines);
        if (!facts.labels.empty()) { // it has a page
            // Two plugins are loaded here, so the page to open and the plugin to reload are named.
            lines.push_back("settings open " + plugin);
            lines.emplace_back("frame 2");
        }
        lines.push_back("plugin reload " + plugin);
        lines.emplace_back("frame 2 0.5");
        lines.emplace_back("settings close");
        lines.emplace_back("frame");
        add("beside-skyvane", lines).besideSkyvane = true;
    }
    if (runs("frame-safety")) {
        // Each change followed by frames past the one that settles it.
        const auto steady = [](std::vector<std::string>& to) {
            // Three frames after each change of flags, so that there are frames left once the
            // change itself has been dealt with.
            for (const char* flags : {"flip 1 jumped 0", "flip 1 jumped 1", "flip 0 jumped 1"}) {
                to.push_back(fmt::format("car 0 {}", flags));
                to.emplace_back("frame 3 0.25");
            }
        };
        lines = {"settings open", "game on", "cars 2", "time 10", "frame 12 0.25"};
        steady(lines);
        for (const ValidatedVariable& variable : facts.variables) {
            for (const std::string& value : goodValues(variable)) {
                lines.push_back(setLine(variable, value));
                steady(lines);
            }
            lines.push_back(setLine(variable, variable.defaultValue));
        }
        for (const Size& size : kCanvases) {
            lines.push_back(fmt::format("canvas {} {}", size.width, size.height));
            steady(lines);
        }
        // The reference is used straight away, before another test is added. Each budget goes in
        // as two entries, the option and then its value, with both the drawable and the page held
        // to 0.
        ValidationTest& test = add("frame-safety", lines);
        for (const char* budget :
             {"--budget-allocations", "--budget-locks", "--budget-system-calls"}) {
            test.options.insert(test.options.end(), {budget, "drawable=0,page=0"});
        }
    }
    if (runs("page-items-small")) {
        pageItems("page-items-small", "canvas 640 480");
    }
    if (runs("page-items-4k")) {
        pageItems("page-items-4k", "canvas 3840 2160");
    }
    return tests;
}

} // namespace Tessary::Host
