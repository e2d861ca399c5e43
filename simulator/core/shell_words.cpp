// Command lines for a shell.
#include "tessary_sim/shell_words.h"

namespace Tessary::Host {

std::string shellWord(std::string_view word) {
    // An empty word must be quoted too, or it would vanish from the command line.
    if (!word.empty() &&
        word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                               "-_./=:,+@%") == std::string_view::npos) {
        return std::string(word);
    }
    std::string quoted = "'";
    for (const char c : word) {
        if (c == '\'') {
            // No escape works inside single quotes, so the quote is closed, an escaped one added
            // and a new one opened: `it's` becomes `'it'\''s'`.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string shellCommand(std::span<const std::string> words) {
    std::string line;
    for (const std::string& word : words) {
        if (!line.empty()) {
            line += ' ';
        }
        line += shellWord(word);
    }
    return line;
}

} // namespace Tessary::Host
