// A command line written for a person to paste into a shell: each word
// quoted where the shell would read it otherwise.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace Tessary::Host {

// A word as a POSIX shell reads it back unchanged: as it stands when it is
// made of plain characters only, else in single quotes.
std::string shellWord(std::string_view word);
// The words joined by blanks, each as shellWord writes it.
std::string shellCommand(std::span<const std::string> words);

} // namespace Tessary::Host
