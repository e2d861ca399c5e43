// What a plugin showed of itself when the validator looked: its name, its
// variables as `help` tells of them, and the labels of its page.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Tessary::Host {

// A variable as `help NAME` tells of it.
struct ValidatedVariable {
    std::string name;
    std::string value;
    std::string defaultValue;
    std::optional<double> least;
    std::optional<double> most;
    std::vector<std::string> words; // the words it takes, when it lists them
    bool colour = false;
    bool number = false;
};

// A text of the settings screen, and which of its name it is (from 1).
struct ValidatedLabel {
    std::string text;
    int ordinal = 1;
    // The texts a click on it showed (a popup's), each tried to close it.
    std::vector<ValidatedLabel> popup;
};

// A state of the page a user reaches by clicks: a tab chosen, a header or a
// tree opened, a combo's list or a popup shown. The first is the page as it
// opens.
struct PageView {
    // The clicks that show it, from a page shown anew (`settings reset`).
    std::vector<ValidatedLabel> path;
    // What it shows that the view it was reached from did not: its own items.
    std::vector<ValidatedLabel> labels;
    // Every text it shows, in reading order.
    std::vector<std::string> shown;
};

// What a plugin showed of itself when it was loaded on its own.
struct PluginFacts {
    std::string name; // the plugin's name, as `plugin list` gives it
    std::vector<ValidatedVariable> variables;
    std::vector<ValidatedLabel> labels; // the page's as it opens (the first view's)
    std::vector<PageView> views;        // breadth first, the first the page as it opens
    // The texts seen in every view, each once.
    std::size_t distinctLabels() const;
};

// The clicks that show a view, from a page shown anew; none for the first.
void reachView(std::vector<std::string>& lines, const PageView& view);

// A label as a script names it: "TEXT", and N when it is not the first.
std::string labelWord(const ValidatedLabel& label);
// A `help NAME` answer read back; none when the line is no such answer.
std::optional<ValidatedVariable> parseVariableHelp(const std::string& line);

} // namespace Tessary::Host
