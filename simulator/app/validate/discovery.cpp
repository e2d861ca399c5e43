// The plugin's facts, found in child runs.
#include "discovery.h"

#include <cstdlib>
#include <map>
#include <string_view>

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

// The popups the page's items open: each item clicked, bottom to top, and
// the texts shown after it that the page did not show before. A popup that
// stays open (a modal) would take the clicks after it: the next child
// starts from the item above it.
void findPopups(ChildRuns& children, PluginFacts& facts, const std::vector<std::string>& base) {
    std::size_t next = facts.labels.size();
    for (int runs = 0; next > 0 && runs < 50; ++runs) {
        std::vector<std::string> lines{"settings open", "frame 2"};
        for (std::size_t i = next; i-- > 0;) {
            lines.push_back("try click " + labelWord(facts.labels[i]));
            lines.emplace_back("frame");
            lines.emplace_back("labels");
        }
        const Outcome clicked = children.run(kProbe, lines);
        if (clicked.failed()) {
            return; // the tests will find what fails
        }
        // Each click's texts against those before it: a fresh page's first.
        std::map<std::string, int> before = shapesOf(base);
        std::size_t opened = 0;
        for (const std::vector<std::string>& block : labelBlocks(clicked.trace)) {
            if (next == 0) {
                break;
            }
            ValidatedLabel& label = facts.labels[--next];
            std::map<std::string, int> counted;
            std::map<std::string, int> seen;
            for (const std::string& text : block) {
                const int ordinal = ++counted[text];
                if (++seen[shapeOf(text)] > before[shapeOf(text)]) {
                    label.popup.push_back({text, ordinal, {}});
                }
            }
            before = std::move(seen);
            if (!label.popup.empty()) {
                ++opened;
                break;
            }
        }
        if (opened == 0) {
            return;
        }
    }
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

Discovery discoverPlugin(ChildRuns& children) {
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
    // The labels, but those that read as numbers: a slider's value, which
    // its row's label names, and which a script could not tell from a point.
    const std::vector<std::string>& base = shown.front();
    std::map<std::string, int> seen;
    for (const std::string& text : base) {
        const int ordinal = ++seen[text];
        char* end = nullptr;
        static_cast<void>(std::strtod(text.c_str(), &end));
        if (!text.empty() && end == text.c_str() + text.size()) {
            continue;
        }
        facts.labels.push_back({text, ordinal, {}});
    }
    const double timeout = children.timeout();
    children.setTimeout(std::min(timeout, kLookHang));
    findPopups(children, facts, base);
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
