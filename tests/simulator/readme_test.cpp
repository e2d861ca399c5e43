// The README's table of console commands against the commands the program
// registers, both ways, so that the documentation cannot drift.
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

// Turns two texts, the README and what the simulator prints for `help`, into sorted sets of
// command names and compares the sets by their difference. The README text is passed in as a
// string, so the last test can cut a row out and run the same parser on the result. A README that
// cannot be read gives an empty text and so an empty set, as a program that cannot be started
// does.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first word of every code span in the first column of the command table
// (the table headed "| line | effect |"); `NAME` stands for a variable.
std::set<std::string> commandsInReadme(const std::string& readme) {
    std::set<std::string> names;
    std::istringstream lines(readme);
    std::string line;
    bool inTable = false;
    while (std::getline(lines, line)) {
        if (line == "| line | effect |") {
            inTable = true;
            continue;
        }
        if (!inTable) {
            continue;
        }
        // The first line that does not start with a bar ends the table, so later tables are not
        // read.
        if (line.empty() || line[0] != '|') {
            break;
        }
        // Only the first cell counts, since the effect column may hold code spans too. For "|
        // `help` | lists |" the separator is found at 8, and eight characters from index 1 give "
        // `help` ".
        const std::size_t cellEnd = line.find(" | ", 1);
        const std::string cell =
            line.substr(1, cellEnd == std::string::npos ? line.size() : cellEnd);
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
            // The search resumes after the closing backtick; starting on it would take the text
            // between two spans for a span.
            at = cell.find('`', end + 1);
        }
    }
    return names;
}

// The commands `help` lists in the program, with the plugin loaded.
std::set<std::string> commandsOfProgram() {
    const std::string command =
        std::string(SKYVANE_BIN_DIR) + "/tessary-sim --no-config --trace - <<'EOF'\nhelp\nEOF\n";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::set<std::string> names;
    if (pipe == nullptr) {
        return names;
    }
    char buffer[512];
    bool inCommands = false;
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        const std::string line(buffer);
        // fgets keeps the line feed, so the headings are compared with theirs.
        if (line == "console commands:\n") {
            inCommands = true;
        } else if (line == "console variables:\n") {
            inCommands = false;
        } else if (inCommands && line.rfind("console   ", 0) == 0) {
            // The prefix "console" and three spaces is 10 characters long; the name then ends at
            // the first space or colon.
            const std::string entry = line.substr(10);
            names.insert(entry.substr(0, entry.find_first_of(" :")));
        }
    }
    ::pclose(pipe);
    return names;
}

std::string listed(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += " " + name;
    }
    return text;
}

// The order of the arguments matters: the result holds names of the first set that the second
// lacks, never the reverse.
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

TEST(Readme, CommandTableMatchesTheProgram) {
    const std::set<std::string> documented =
        commandsInReadme(readFile(std::string(SKYVANE_SOURCE_DIR) + "/README.md"));
    const std::set<std::string> registered = commandsOfProgram();
    // Two empty sets would agree with each other, so a program that failed to run has to stop the
    // test here.
    ASSERT_GT(registered.size(), 10u) << "the program listed no commands";
    EXPECT_EQ(listed(missingFrom(registered, documented)), "")
        << "commands the program has and the README's table lacks";
    EXPECT_EQ(listed(missingFrom(documented, registered)), "")
        << "commands the README's table has and the program lacks";
}

TEST(Readme, ARowRemovedFromTheTableIsNoticed) {
    const std::string readme = readFile(std::string(SKYVANE_SOURCE_DIR) + "/README.md");
    const std::string row = "| `writeconfig` |";
    const std::size_t at = readme.find(row);
    ASSERT_NE(at, std::string::npos);
    // The row goes together with its line feed. A blank line left in its place would end the table
    // there, and the commands below it would be reported as well.
    const std::string without = readme.substr(0, at) + readme.substr(readme.find('\n', at) + 1);
    // The expected text starts with a space because listed() puts one before each name.
    EXPECT_EQ(listed(missingFrom(commandsOfProgram(), commandsInReadme(without))), " writeconfig");
}
