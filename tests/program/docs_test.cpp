// The documentation's tables against the program: the console language's
// table of commands and the README's table of variables, both ways, so that
// the documentation cannot drift.
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/program.h"

using skyvane::test::readFile;

namespace {

// The first word of every code span in the first column of the command table
// (the table headed "| line | effect |"); `NAME` stands for a variable.
std::set<std::string> commandsInTable(const std::string& readme) {
    std::set<std::string> names;
    std::istringstream lines(readme);
    std::string line;
    bool inTable = false;
    while (std::getline(lines, line)) {
        // The heading has to match the whole line. The table ends at the first line that does not
        // start with a bar, and a |---| line adds nothing, as it holds no code span.
        if (line == "| line | effect |") {
            inTable = true;
            continue;
        }
        if (!inTable) {
            continue;
        }
        if (line.empty() || line[0] != '|') {
            break;
        }
        const std::size_t cellEnd = line.find(" | ", 1);
        const std::string cell =
            line.substr(1, cellEnd == std::string::npos ? line.size() : cellEnd);
        // Backticks are taken in pairs, going on after each closing one, so a cell with several
        // spans gives several names; one left unpaired ends the cell.
        for (std::size_t at = cell.find('`'); at != std::string::npos;) {
            const std::size_t end = cell.find('`', at + 1);
            if (end == std::string::npos) {
                break;
            }
            const std::string span = cell.substr(at + 1, end - at - 1);
            const std::string word = span.substr(0, span.find(' '));
            if (word != "NAME") {
                names.insert(word);
            }
            at = cell.find('`', end + 1);
        }
    }
    return names;
}

// The commands `help` lists in the program, with the plugin loaded.
std::set<std::string> commandsOfProgram() {
    // `help` reaches the program on standard input through a here-document, whose quoted EOF keeps
    // the shell from expanding anything in it.
    const std::string command =
        skyvane::test::programPath() + " --no-config --trace - <<'EOF'\nhelp\nEOF\n";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::set<std::string> names;
    if (pipe == nullptr) {
        return names;
    }
    char buffer[512];
    bool inCommands = false;
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        const std::string line(buffer);
        // fgets leaves the newline on, so the headings are compared with it. The variables are
        // listed with the same "console   " prefix as the commands, hence the switch off at their
        // heading.
        if (line == "console commands:\n") {
            inCommands = true;
        } else if (line == "console variables:\n") {
            inCommands = false;
        } else if (inCommands && line.rfind("console   ", 0) == 0) {
            const std::string entry = line.substr(10);
            names.insert(entry.substr(0, entry.find_first_of(" :")));
        }
    }
    ::pclose(pipe);
    return names;
}

// Each name gets a blank before it, in the set's sorted order, so an empty set gives "" and a
// single name gives " writeconfig". A failed comparison then prints the very names that differ.
std::string listed(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += " " + name;
    }
    return text;
}

std::set<std::string> missingFrom(const std::set<std::string>& all,
                                  const std::set<std::string>& some) {
    std::set<std::string> missing;
    for (const std::string& name : all) {
        if (some.count(name) == 0) {
            missing.insert(name);
        }
    }
    return missing;
}

} // namespace

const std::string kLanguage = std::string(SKYVANE_SOURCE_DIR) + "/docs/console-language.md";

TEST(Docs, CommandTableMatchesTheProgram) {
    const std::set<std::string> documented = commandsInTable(readFile(kLanguage));
    const std::set<std::string> registered = commandsOfProgram();
    // Checked first, since a program that failed to start would otherwise show up as a table full
    // of commands it lacks.
    ASSERT_GT(registered.size(), 10u) << "the program listed no commands";
    EXPECT_EQ(listed(missingFrom(registered, documented)), "")
        << "commands the program has and the console language's table lacks";
    EXPECT_EQ(listed(missingFrom(documented, registered)), "")
        << "commands the console language's table has and the program lacks";
}

TEST(Docs, ARowRemovedFromTheTableIsNoticed) {
    const std::string readme = readFile(kLanguage);
    const std::string row = "| `writeconfig` |";
    const std::size_t at = readme.find(row);
    ASSERT_NE(at, std::string::npos);
    // The row goes together with its newline: an empty line left behind would end the table there,
    // and the commands below it would be reported too.
    const std::string without = readme.substr(0, at) + readme.substr(readme.find('\n', at) + 1);
    EXPECT_EQ(listed(missingFrom(commandsOfProgram(), commandsInTable(without))), " writeconfig");
}

namespace {

struct VariableRow {
    std::string defaultValue; // with its quotes, as the README and `help` show it
    std::string limits;       // "1 to 100", "left or right", or "—" for none
};

// The README's variable table (headed "| variable | what it sets | ...").
std::map<std::string, VariableRow> variablesInReadme(const std::string& readme) {
    std::map<std::string, VariableRow> rows;
    std::istringstream lines(readme);
    std::string line;
    bool inTable = false;
    while (std::getline(lines, line)) {
        if (line.rfind("| variable | what it sets | default | limits or words |", 0) == 0) {
            inTable = true;
            std::getline(lines, line); // the |---| line
            continue;
        }
        if (!inTable) {
            continue;
        }
        if (line.empty() || line[0] != '|') {
            break;
        }
        std::vector<std::string> cells;
        // Each cell ends at " |" and the next starts two characters on. The row of
        // skyvane_fontsize gives four cells, the last of them "1 to 100"; `at` then equals the
        // line's size and the loop ends.
        for (std::size_t at = 1; at < line.size();) {
            const std::size_t end = line.find(" |", at);
            if (end == std::string::npos) {
                break;
            }
            std::string cell = line.substr(at, end - at);
            cell.erase(0, cell.find_first_not_of(' '));
            cells.push_back(cell);
            at = end + 2;
        }
        if (cells.size() < 4) {
            continue;
        }
        const auto unquote = [](const std::string& cell) {
            // Takes off the backticks alone: a default of 20 keeps its double quotes, which is how
            // the program prints it.
            return cell.size() >= 2 && cell.front() == '`' ? cell.substr(1, cell.size() - 2) : cell;
        };
        rows[unquote(cells[0])] = VariableRow{unquote(cells[2]), cells[3]};
    }
    return rows;
}

// What `help NAME` says of every variable the plugin registers:
// NAME = "VALUE" (default "D", LIMITS): help.
std::map<std::string, VariableRow> variablesOfProgram() {
    std::map<std::string, VariableRow> rows;
    const auto run = [](const std::string& lines) {
        // The lines handed in have to end in a newline, or the closing EOF would not stand on a
        // line of its own. A pipe that cannot be opened gives empty output.
        const std::string command = std::string(SKYVANE_BIN_DIR) +
                                    "/tessary-sim --no-config --trace - <<'EOF'\n" + lines +
                                    "EOF\n";
        std::string output;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
                output += buffer;
            }
            ::pclose(pipe);
        }
        return output;
    };
    // Two runs are needed: plain `help` gives the names, and the second asks `help NAME` for each
    // of them in one session, as the defaults and limits are read from those answers.
    std::istringstream listing(run("help\n"));
    std::string line;
    bool inVariables = false;
    std::string asks;
    while (std::getline(listing, line)) {
        if (line == "console variables:") {
            inVariables = true;
        } else if (inVariables && line.rfind("console   ", 0) == 0) {
            asks += "help " + line.substr(10, line.find(' ', 10) - 10) + "\n";
        }
    }
    std::istringstream told(run(asks));
    while (std::getline(told, line)) {
        const std::size_t equals = line.find(" = ");
        const std::size_t open = line.find(" (default ");
        const std::size_t close = line.find("): ");
        if (line.rfind("console ", 0) != 0 || equals == std::string::npos ||
            open == std::string::npos || close == std::string::npos) {
            continue;
        }
        // The text " (default " is 10 characters long. With `"20", 1 to 100` inside, the closing
        // quote at 3 gives endOfDefault 4, and the limits start at 6, past the comma and the
        // blank. With `"20"` alone the size is 4 too, and the README's dash for no limits is used.
        const std::string inside = line.substr(open + 10, close - open - 10);
        const std::size_t endOfDefault = inside.find('"', 1) + 1;
        const std::string limits =
            endOfDefault < inside.size() ? inside.substr(endOfDefault + 2) : "—";
        rows[line.substr(8, equals - 8)] = VariableRow{inside.substr(0, endOfDefault), limits};
    }
    return rows;
}

} // namespace

TEST(Readme, VariableTableMatchesThePlugin) {
    const auto documented =
        variablesInReadme(readFile(std::string(SKYVANE_SOURCE_DIR) + "/README.md"));
    const auto registered = variablesOfProgram();
    // The count is exact, so a variable added to the plugin or taken from it needs this number
    // changed even when the README is in step.
    ASSERT_EQ(registered.size(), 10u) << "the program told of no variables";
    for (const auto& [name, row] : registered) {
        const auto found = documented.find(name);
        if (found == documented.end()) {
            ADD_FAILURE() << name << " is missing from the README's variable table";
            continue;
        }
        EXPECT_EQ(found->second.defaultValue, row.defaultValue) << name;
        EXPECT_EQ(found->second.limits, row.limits) << name;
    }
    for (const auto& [name, row] : documented) {
        EXPECT_EQ(registered.count(name), 1u) << name << " is in the README, not in the plugin";
    }
}

TEST(Readme, AWrongDefaultInTheVariableTableIsNoticed) {
    std::string readme = readFile(std::string(SKYVANE_SOURCE_DIR) + "/README.md");
    // This row has to stand in the README word for word, so rewording it there, or changing the
    // default or limits, means changing it here.
    const std::string row = "| `skyvane_fontsize` | the text's size | `\"20\"` | 1 to 100 |";
    const std::size_t at = readme.find(row);
    ASSERT_NE(at, std::string::npos);
    readme.replace(at, row.size(), "| `skyvane_fontsize` | the text's size | `\"24\"` | 1 to 99 |");
    const VariableRow changed = variablesInReadme(readme).at("skyvane_fontsize");
    const VariableRow actual = variablesOfProgram().at("skyvane_fontsize");
    EXPECT_NE(changed.defaultValue, actual.defaultValue);
    EXPECT_NE(changed.limits, actual.limits);
}

namespace {

// A test of the catalogue: its name, level and what it checks.
struct CatalogueRow {
    std::string name;
    std::string level;
    std::string what;
    // Compares all three fields. Vectors of rows are compared through it, so the order of the
    // tests counts as well.
    bool operator==(const CatalogueRow&) const = default;
};

std::ostream& operator<<(std::ostream& out, const CatalogueRow& row) {
    return out << row.name << " (" << row.level << "): " << row.what;
}

// `--strictness-help`: "  NAME LEVEL  WHAT", WHAT going on in lines of its
// own that begin with blanks.
std::vector<CatalogueRow> catalogueOfProgram() {
    const skyvane::test::Outcome help =
        skyvane::test::runProgram("--strictness-help", {}, /*noConfig=*/false);
    // EXPECT rather than ASSERT, which returns without a value and so does not compile in a
    // function that has to return one.
    EXPECT_EQ(help.status, 0) << help;
    std::vector<CatalogueRow> rows;
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  ", 0) != 0) {
            continue; // the heading and the lines after the table
        }
        std::istringstream words(line);
        CatalogueRow row;
        // Fewer than four blanks in front begin a new test; deeper lines go on with the last one's
        // text, joined by a single blank so that it equals the guide's one-line cell.
        if (line.find_first_not_of(' ') < 4 && words >> row.name >> row.level) {
            std::getline(words >> std::ws, row.what);
            rows.push_back(row);
        } else if (!rows.empty()) {
            rows.back().what += " " + line.substr(line.find_first_not_of(' '));
        }
    }
    return rows;
}

// The validation guide's table of the tests: "| `NAME` | LEVEL | WHAT |".
std::vector<CatalogueRow> catalogueInGuide(const std::string& guide) {
    std::vector<CatalogueRow> rows;
    std::istringstream lines(guide);
    bool inTable = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == "| test | level | what it checks |") {
            inTable = true;
            continue;
        }
        if (!inTable || line.rfind("|---", 0) == 0) {
            continue;
        }
        if (line.rfind("| `", 0) != 0) {
            break;
        }
        const std::size_t nameEnd = line.find("` | ");
        // Should the name's end be missing, nameEnd + 4 wraps round to 3, still a valid place to
        // search from; the check below refuses the row before either value is used to cut it.
        const std::size_t levelEnd = line.find(" | ", nameEnd + 4);
        if (nameEnd == std::string::npos || levelEnd == std::string::npos) {
            ADD_FAILURE() << "a row of the guide's table that reads as none: " << line;
            break;
        }
        // In a row that starts "| `load` | 1 | ", nameEnd is 7 and levelEnd 12: the name is the 4
        // characters from 3, the level the 1 character from 11, and the text runs from 15 up to
        // the closing " |", which is left off.
        rows.push_back({line.substr(3, nameEnd - 3),
                        line.substr(nameEnd + 4, levelEnd - nameEnd - 4),
                        line.substr(levelEnd + 3, line.size() - levelEnd - 5)});
    }
    return rows;
}

} // namespace

TEST(Docs, TheValidationGuidesTableIsTheCatalogue) {
    const std::vector<CatalogueRow> program = catalogueOfProgram();
    ASSERT_GE(program.size(), 10u) << "the program listed no catalogue";
    const std::string guide =
        readFile(std::string(SKYVANE_SOURCE_DIR) + "/docs/validating-a-plugin.md");
    EXPECT_EQ(catalogueInGuide(guide), program);
    // A row that drifts is seen.
    std::string drifted = guide;
    // 14 is the length of the text searched for. Were that text gone from the guide, find would
    // give npos and replace would throw, which fails the test.
    drifted.replace(drifted.find("| `load` | 1 |"), 14, "| `load` | 2 |");
    EXPECT_NE(catalogueInGuide(drifted), program);
}
