// Splitting a console line into words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tessary_sim/result.h"

namespace Tessary::Host {

// A console line's words: the command's name, then its arguments.
using Words = std::vector<std::string>;

// Words are separated by blanks (spaces and tabs); double quotes group words,
// with \", \\ and \n (a line feed) as escapes inside them, as `quote` writes. A "#" at the start of
// a word begins a comment that runs to the end of the line, unless the rest of the word is hex
// digits: #FF0000FF is a colour, #fff a (malformed) colour, "# note" and "#note" comments.
Result<Words> splitCommandLine(std::string_view line);

} // namespace Tessary::Host
