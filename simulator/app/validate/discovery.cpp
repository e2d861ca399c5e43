// The plugin's facts, found in child runs.
#include "discovery.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string_view>

#include "stop_signals.h"
#include "tessary_sim/command_line.h"

namespace Tessary::Host {

namespace {

// How long a call may run before it counts as hung while the page's popups
// are looked for.
constexpr double kLookHang = 0.5;

const ValidationTest kProbe{.name = "discover", .check = TestCheck::Run};

// A text is new when it is more than a value changed: "R: 0" and "R:12" are
// one.
std::string shapeOf(const std::string& text) {
    std::string kept;
    for (const char c : text) {
        if (std::string_view("0123456789 .-+:").find(c) == std::string_view::npos) {
            kept += c;
        }
    }
    return kept;
}

std::map<std::string, int> shapesOf(const std::vector<std::string>& texts) {
    std::map<std::string, int> counted;
    for (const std::string& text : texts) {
        ++counted[shapeOf(text)];
    }
    return counted;
}

// A line the trace shows once for each time it runs, between the looks of
// one child: `help quit` answers with one known line.
constexpr const char* kMarkLine = "help quit";
constexpr std::string_view kMarkAnswer = "console quit: leaves the console";

// The texts of each `labels` that follows a mark, one list a mark.
std::vector<std::vector<std::string>> markedLabels(const std::string& trace) {
    std::vector<std::vector<std::string>> blocks;
    for (const std::string& line : splitLines(trace)) {
        if (line == kMarkAnswer) {
            blocks.emplace_back();
            continue;
        }
        if (blocks.empty() || line.rfind("console label \"", 0) != 0) {
            continue;
        }
        const auto words = splitCommandLine(std::string_view(line).substr(8));
        if (words && words->size() == 2) {
            blocks.back().push_back((*words)[1]);
        }
    }
    return blocks;
}

bool readsAsNumber(const std::string& text) {
    char* end = nullptr;
    static_cast<void>(std::strtod(text.c_str(), &end));
    return !text.empty() && end == text.c_str() + text.size();
}

// The texts of `after` that `before` did not show (by their shape: a value
// changed is no new text), each with its ordinal in `after`.
std::vector<ValidatedLabel> newTexts(const std::vector<std::string>& before,
                                     const std::vector<std::string>& after) {
    std::map<std::string, int> had = shapesOf(before);
    std::map<std::string, int> counted;
    std::map<std::string, int> seen;
    std::vector<ValidatedLabel> found;
    for (const std::string& text : after) {
        const int ordinal = ++counted[text];
        if (++seen[shapeOf(text)] > had[shapeOf(text)]) {
            found.push_back({text, ordinal, {}});
        }
    }
    return found;
}

// The page's items, as the page opens: those that read as numbers left out
// (a slider's value, which its row's label names, and which a script could
// not tell from a point).
std::vector<ValidatedLabel> itemsOf(const std::vector<std::string>& shown) {
    std::vector<ValidatedLabel> items;
    std::map<std::string, int> seen;
    for (const std::string& text : shown) {
        const int ordinal = ++seen[text];
        if (!readsAsNumber(text)) {
            items.push_back({text, ordinal, {}});
        }
    }
    return items;
}

std::string viewKey(const std::vector<ValidatedLabel>& labels) {
    std::vector<std::string> shapes;
    for (const ValidatedLabel& label : labels) {
        shapes.push_back(shapeOf(label.text));
    }
    std::sort(shapes.begin(), shapes.end());
    std::string key;
    for (const std::string& shape : shapes) {
        key += shape + '\n';
    }
    return key;
}

// The views a click on each of a view's own items opens, in one child: the
// view shown anew for each, the click, and what shows then. A look where the
// view did not show as it did (an earlier click changed what the plugin
// keeps) is left out. The items that open one keep what they showed, for the
// tests to close or choose.
void openViews(ChildRuns& children, PluginFacts& facts, std::size_t at, std::size_t most,
               std::set<std::string>& known) {
    PageView& view = facts.views[at];
    std::vector<std::string> lines{"settings open", "frame 2"};
    for (const ValidatedLabel& item : view.labels) {
        reachView(lines, view);
        if (view.path.empty()) {
            lines.emplace_back("settings reset");
            lines.emplace_back("frame 2");
        }
        lines.emplace_back(kMarkLine);
        lines.emplace_back("labels");
        lines.push_back("try click " + labelWord(item));
        lines.emplace_back(kMarkLine);
        lines.emplace_back("labels");
    }
    const Outcome looked = children.run(kProbe, lines);
    const std::vector<std::vector<std::string>> blocks = markedLabels(looked.trace);
    const std::map<std::string, int> viewShapes = shapesOf(view.shown);
    std::vector<PageView> opened;
    for (std::size_t i = 0; i < view.labels.size() && 2 * i + 1 < blocks.size(); ++i) {
        if (shapesOf(blocks[2 * i]) != viewShapes) {
            continue;
        }
        const std::vector<std::string>& after = blocks[2 * i + 1];
        std::vector<ValidatedLabel> shownNew = newTexts(view.shown, after);
        if (shownNew.empty()) {
            continue;
        }
        ValidatedLabel& item = facts.views[at].labels[i];
        item.popup = shownNew;
        std::vector<ValidatedLabel> own;
        for (ValidatedLabel& label : shownNew) {
            if (!readsAsNumber(label.text)) {
                own.push_back(label);
            }
        }
        if (own.empty() || !known.insert(viewKey(own)).second ||
            facts.views.size() + opened.size() >= most) {
            continue;
        }
        PageView next;
        next.path = facts.views[at].path;
        next.path.push_back({item.text, item.ordinal, {}});
        next.labels = std::move(own);
        next.shown = after;
        opened.push_back(std::move(next));
    }
    for (PageView& next : opened) {
        facts.views.push_back(std::move(next));
    }
}

// The page's views, breadth first from the page as it opens: each item of
// each view clicked, and what it shows that its view did not is a view of its
// own, as deep and as many as the strictness allows.
void exploreViews(ChildRuns& children, PluginFacts& facts, const std::vector<std::string>& base,
                  int strictness) {
    const ViewLimits limits = viewLimits(strictness);
    facts.views.push_back({{}, facts.labels, base});
    std::set<std::string> known{viewKey(facts.labels)};
    for (std::size_t at = 0; at < facts.views.size() && stopSignal == 0; ++at) {
        if (facts.views[at].path.size() >= limits.depth || facts.views[at].labels.empty()) {
            continue;
        }
        openViews(children, facts, at, limits.views, known);
    }
    facts.labels = facts.views.front().labels;
}

// The names of the variables `help` lists, after its "variables:" line.
std::vector<std::string> variableNames(const std::string& trace, PluginFacts& facts) {
    std::vector<std::string> names;
    bool variables = false;
    for (const std::string& line : splitLines(trace)) {
        if (line.rfind("console plugin ", 0) == 0 && facts.name.empty()) {
            const std::string rest = line.substr(15);
            facts.name = rest.substr(0, rest.find(" \""));
        } else if (line == "console variables:") {
            variables = true;
        } else if (variables && line.rfind("console   ", 0) == 0) {
            const std::string rest = line.substr(10);
            names.push_back(rest.substr(0, rest.find(' ')));
        }
    }
    return names;
}

} // namespace

ViewLimits viewLimits(int strictness) {
    const int level = std::clamp(strictness, 1, 10);
    const int depth = level <= 2 ? 2 : level <= 5 ? 3 : level <= 8 ? 4 : 6;
    return {.depth = static_cast<std::size_t>(depth), .views = 6 * static_cast<std::size_t>(level)};
}

Discovery discoverPlugin(ChildRuns& children, int strictness) {
    Discovery found;
    PluginFacts& facts = found.facts;
    const Outcome listed = children.run(kProbe, {"plugin list", "help"});
    if (listed.failed()) {
        found.notLoaded = "the plugin does not load on its own: " + listed.message;
        return found;
    }
    const std::vector<std::string> names = variableNames(listed.trace, facts);
    std::vector<std::string> asking;
    for (const std::string& name : names) {
        asking.push_back("help " + name);
    }
    // Two frames: child windows show their titles from their second.
    asking.insert(asking.end(), {"settings open", "frame 2", "labels"});
    Outcome told = children.run(kProbe, asking);
    if (told.failed()) {
        // Without a page, `labels` is refused: the variables alone then.
        asking.resize(names.size());
        told = children.run(kProbe, asking);
        if (told.failed()) {
            found.notLoaded = "the plugin fails when asked of its variables: " + told.message;
            return found;
        }
    }
    for (const std::string& line : splitLines(told.trace)) {
        if (auto variable = parseVariableHelp(line)) {
            facts.variables.push_back(std::move(*variable));
        }
    }
    const std::vector<std::vector<std::string>> shown = labelBlocks(told.trace);
    if (shown.empty()) {
        return found;
    }
    const std::vector<std::string>& base = shown.front();
    facts.labels = itemsOf(base);
    const double timeout = children.timeout();
    children.setTimeout(std::min(timeout, kLookHang));
    exploreViews(children, facts, base, strictness);
    children.setTimeout(timeout);
    return found;
}

std::vector<std::vector<std::string>> labelBlocks(const std::string& trace) {
    std::vector<std::vector<std::string>> blocks;
    bool inBlock = false;
    for (const std::string& line : splitLines(trace)) {
        // `label "TEXT"` reads back as the console reads its words.
        const auto words = line.rfind("console label \"", 0) == 0
                               ? splitCommandLine(std::string_view(line).substr(8))
                               : Result<Words>(fail("not a label"));
        if (!words || words->size() != 2) {
            inBlock = false;
            continue;
        }
        if (!inBlock) {
            blocks.emplace_back();
            inBlock = true;
        }
        blocks.back().push_back((*words)[1]);
    }
    return blocks;
}

} // namespace Tessary::Host
