// Help and completion: what the console tells of its commands and variables,
// and the words it offers for the one being typed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Tessary::Host {

class Commands;
class Trace;
class Variables;
struct CVarState;

// "NAME = "VALUE" (default "D", MIN to MAX): help", what `help NAME` says.
std::string describe(const CVarState& variable);

// The words a variable takes, when they are known: those its help lists as
// "[a|b|c]" (letters, '_' and '-', two words or more), or the whole numbers
// between close limits.
std::vector<std::string> allowedWords(const CVarState& variable);

// What may complete the word that ends a line (the text before the cursor).
struct Completion {
    // Where the word starts: after the last blank outside quotes.
    std::size_t wordStart = 0;
    // Each as the console reads it: quoted, all of them, when one needs it
    // (a blank, a quote) or the word was begun with a quote. A quoted folder
    // is left open, for its entries to follow.
    std::vector<std::string> candidates;

    // What replaces the word: the one candidate and a blank (none after a
    // folder), or the candidates' common start.
    std::string insertion() const;
};

// The candidates for the word that ends `line`: command and variable names
// first, then a variable's words or its value, or file names after a command
// that takes a file.
Completion complete(std::string_view line, const Commands& commands, const Variables& variables);

// Every command and variable name.
std::vector<std::string> names(const Commands& commands, const Variables& variables);

// Registers `help [COMMAND|VARIABLE]`, which answers in console lines.
void addHelpCommand(Commands& commands, const Variables& variables, Trace& trace);

} // namespace Tessary::Host
