// Splitting a console line into words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Tessary::Host {

struct CommandLine {
    std::vector<std::string> words;
    std::string error; // empty when the line was well formed
};

// Words are separated by blanks (spaces and tabs); double quotes group words,
// with \", \\ and \n (a line feed) as escapes inside them, as `quote` writes. A "#" at the start of
// a word begins a comment that runs to the end of the line, unless the word is a colour such as
// #FF0000FF.
CommandLine splitCommandLine(std::string_view line);

} // namespace Tessary::Host
