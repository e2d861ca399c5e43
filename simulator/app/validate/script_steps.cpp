// The steps the catalogue's scripts are made of.
#include "script_steps.h"

#include <fmt/format.h>

#include "tessary_sim/text_format.h"

namespace Tessary::Host {

namespace {

// Turns what is known of a plugin, its variables, labels and views, into script lines; nothing is
// run here. The step makers append to the caller's vector, so the order of calls is the order of
// the script. goodValues and oddValues supply values that setLine wraps in a `try` line,
// handleItem works through one label, and randomStep draws on the same pieces by chance. Lines
// that may be refused for reasons the generator can't foresee carry `try`, and popups are closed
// after an action so that the next one starts from the page.
constexpr CanvasSize kCanvases[] = {{1, 1},      {2, 2},       {320, 240},   {640, 480},
                                    {1280, 720}, {1920, 1080}, {2560, 1440}, {3840, 2160}};

// As the host shows a number: its variables hold floats.
std::string number(double value) {
    return formatFloat(static_cast<float>(value));
}

// Kept as text so that they go into the script exactly as spelled here.
constexpr const char* kSteps[] = {"0", "0.1", "0.5", "2"};
constexpr const char* kTimes[] = {"0", "5", "100", "1e7", "3"};

// The most texts a popup shows whose each is clicked to close it: a modal's
// buttons. What shows more (a tab's content, a header's section) is a view
// the page tests handle in its turn.
constexpr std::size_t kClosingTexts = 6;

// A popup a click may have opened, closed: Escape, then each of the texts
// it showed clicked until one closes it (a modal's buttons).
void closePopup(std::vector<std::string>& lines, const ValidatedLabel& label) {
    lines.emplace_back("key escape");
    if (label.popup.size() > kClosingTexts) {
        return;
    }
    for (const ValidatedLabel& shown : label.popup) {
        lines.push_back("try click " + labelWord(shown));
    }
}

std::vector<std::string> allValues(const ValidatedVariable& variable);

} // namespace

std::span<const CanvasSize> canvasSizes() {
    return kCanvases;
}

// Each byte goes in as unsigned, so a name with non-ASCII bytes hashes the same whether char is
// signed or not. The multiplication is meant to wrap at 64 bits.
std::uint64_t mixSeed(std::uint64_t seed, std::string_view name) {
    std::uint64_t hash = 1469598103934665603ULL; // FNV-1a of the test's name
    for (const char c : name) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    return seed ^ hash;
}

// The value is quoted because oddValues includes the empty text and texts with blanks in them.
std::string setLine(const ValidatedVariable& variable, const std::string& value) {
    return fmt::format("try {} {}", variable.name, quote(value));
}

// Never returns an empty list, as the default always comes first; randomStep relies on that when
// it picks an index. A default of 3 with limits 0 and 10 gives 3, 0, 10 and 5. Duplicates are
// kept, for instance when the default is also a limit.
std::vector<std::string> goodValues(const ValidatedVariable& variable) {
    std::vector<std::string> values{variable.defaultValue};
    // A colour returns here, so limits and words play no part for it.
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
        values.push_back(number((*variable.least + *variable.most) / 2));
    }
    values.insert(values.end(), variable.words.begin(), variable.words.end());
    // Only for a number with no limit at all: these values could lie outside a single known limit.
    if (variable.number && !variable.least && !variable.most) {
        for (const char* plain : {"0", "1", "-1", "100"}) {
            values.emplace_back(plain);
        }
    }
    return values;
}

// The groups add up rather than exclude each other: a number with limits gets the general texts,
// the values past its limits and the odd spellings. The first two entries are there for every
// variable.
std::vector<std::string> oddValues(const ValidatedVariable& variable) {
    std::vector<std::string> values;
    const std::string long4k(4096, variable.number ? '9' : 'x');
    values.emplace_back("");
    values.push_back(long4k);
    if (variable.least) {
        // Limits 0 and 10 give -1, -0.5, 11 and 10.5. The half steps matter because -0.5 cut to a
        // whole number is 0, which a check made after the cut would let through.
        values.push_back(number(*variable.least - 1));
        values.push_back(number(*variable.least - 0.5));
    }
    if (variable.most) {
        values.push_back(number(*variable.most + 1));
        values.push_back(number(*variable.most + 0.5));
    }
    if (variable.number) {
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
        // A changed copy of a valid word: "left" gives "LEFT" and " left". Only ASCII letters are
        // raised, and a word without small letters comes out as it was.
        std::string shouted = variable.words.front();
        for (char& c : shouted) {
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        }
        values.push_back(shouted);
        values.push_back(" " + variable.words.front());
        values.emplace_back("nowhere");
        values.emplace_back("0");
    }
    return values;
}

// Needs car 0 to exist, as these `car` lines have no `try`; startGame sets up such a game. A frame
// follows each change, because a state that is replaced before a frame would never be drawn.
void drawEachState(std::vector<std::string>& lines) {
    lines.emplace_back("car 0 flip 1 jumped 0");
    lines.emplace_back("frame 1 0.25");
    lines.emplace_back("car 0 flip 1 jumped 1");
    lines.emplace_back("frame 2 0.5");
    lines.emplace_back("car 0 flip 0 jumped 1");
    lines.emplace_back("frame 1 0.25");
}

void startGame(std::vector<std::string>& lines) {
    lines.emplace_back("game on");
    lines.emplace_back("cars 2");
    lines.emplace_back("time 10");
}

// Lines that name the item are all tried, since an earlier action may have moved or removed it.
// Each click, drag and typed value is followed by closePopup, or a popup left open could stand in
// the way of the next.
void handleItem(std::vector<std::string>& lines, const ValidatedLabel& label) {
    const std::string item = quote(label.text);
    // Ordinals count from 1, and the first is left unsaid: the third item of the same text gets "
    // 3" at the end of its lines.
    const std::string nth = label.ordinal == 1 ? "" : fmt::format(" {}", label.ordinal);
    lines.push_back(fmt::format("try hover {}{}", item, nth));
    lines.push_back(fmt::format("try click {}{}", item, nth));
    closePopup(lines, label);
    lines.push_back(fmt::format("try click {}{} right", item, nth));
    closePopup(lines, label);
    for (const char* move : {"60 0", "-60 0", "0 40"}) {
        lines.push_back(fmt::format("try drag {} {}{}", item, move, nth));
        closePopup(lines, label);
    }
    // Ctrl is held for the click alone and released before the keys, which would otherwise be read
    // as shortcuts. End and two backspaces take off the last two characters before the new ones
    // are typed, so a field holding 0.50 would read 0.12 after "12".
    for (const char* typed : {"12", "100000", "-5", "x!"}) {
        lines.emplace_back("ctrl down");
        lines.push_back(fmt::format("try click {}{}", item, nth));
        lines.emplace_back("ctrl up");
        lines.emplace_back("key end");
        lines.emplace_back("key backspace");
        lines.emplace_back("key backspace");
        lines.push_back(fmt::format("type {}", quote(typed)));
        lines.emplace_back("key enter");
        closePopup(lines, label);
    }
    // Each choice the popup offers taken.
    for (const ValidatedLabel& shown : label.popup) {
        // The size does not change in the loop, so a popup of more than six texts has none of its
        // choices taken.
        if (label.popup.size() > kClosingTexts) {
            break;
        }
        // The item is clicked anew for each choice, as closePopup has just closed what it opened.
        // A popup of three texts gives three rounds of six lines: two clicks, Escape and three
        // tried clicks.
        lines.push_back(fmt::format("try click {}{}", item, nth));
        lines.push_back("try click " + labelWord(shown));
        closePopup(lines, label);
    }
}

namespace {

std::vector<std::string> allValues(const ValidatedVariable& variable) {
    std::vector<std::string> values = goodValues(variable);
    const std::vector<std::string> odd = oddValues(variable);
    values.insert(values.end(), odd.begin(), odd.end());
    return values;
}

} // namespace

// Twelve equal chances, three of them for a variable. Without variables those three become frames,
// making four in twelve; without labels the item case becomes a reload or unload. One call may
// append several lines, so the number of steps is not the number of lines.
void randomStep(std::vector<std::string>& lines, const PluginFacts& facts, Steps& steps,
                const std::string& library) {
    switch (steps.below(12)) {
    case 0:
    case 1:
    case 2:
        if (!facts.variables.empty()) {
            const ValidatedVariable& variable =
                facts.variables[steps.below(facts.variables.size())];
            // allValues holds the good values too, so odd ones come up in less than the remaining
            // 30 percent.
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
        // May name a car that is not there, as the `cars` step picks from 0 to 5 cars; hence the
        // `try`.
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
        const CanvasSize size = kCanvases[steps.below(std::size(kCanvases))];
        lines.push_back(fmt::format("canvas {} {}", size.width, size.height));
        return;
    }
    case 9:
        lines.emplace_back(steps.chance(70) ? "settings open" : "settings close");
        return;
    case 10:
        if (!facts.labels.empty()) {
            // An item of any view, the view reached first.
            const PageView* view =
                facts.views.empty() ? nullptr : &facts.views[steps.below(facts.views.size())];
            // A view without labels falls back to the page's own list, which the test above has
            // shown not to be empty, so `items` has at least one entry to index.
            if (view != nullptr && view->labels.empty()) {
                view = nullptr;
            }
            if (view != nullptr) {
                // Must come before the item's own lines, which act on whatever view is showing.
                reachView(lines, *view);
            }
            const std::vector<ValidatedLabel>& items =
                view != nullptr ? view->labels : facts.labels;
            const ValidatedLabel& label = items[steps.below(items.size())];
            switch (steps.below(4)) {
            case 0:
                lines.push_back("try click " + labelWord(label));
                if (!label.popup.empty()) {
                    lines.push_back("try click " +
                                    labelWord(label.popup[steps.below(label.popup.size())]));
                    closePopup(lines, label);
                }
                break;
            case 1:
                lines.push_back("try hover " + labelWord(label));
                break;
            case 2:
                // The move stands between the text and the ordinal, so the two are written apart
                // here instead of through labelWord.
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
            // The frame lets the host run once with the plugin gone. Loading it again right away
            // leaves the following steps a plugin to work on.
            lines.emplace_back("try plugin unload");
            lines.emplace_back("frame");
            lines.emplace_back("try plugin load " + quote(library));
        }
        return;
    }
}

} // namespace Tessary::Host
