// Splitting a console line into words.
#include "tessary_sim/command_line.h"

#include "tessary_sim/text_format.h"

namespace Tessary::Host {

namespace {
// Splits one console line into words in a single pass from left to right, in which blanks end a
// word, double quotes keep blanks inside it, and a quote left open fails the whole line.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}
} // namespace

Result<Words> splitCommandLine(std::string_view line) {
    Words words;
    std::size_t at = 0;
    while (at < line.size()) {
        if (isBlank(line[at])) {
            ++at;
            continue;
        }
        // Tested only where a word starts, so a#b stays one word. A starting # that isHexWord
        // accepts is read as an ordinary word.
        if (line[at] == '#') {
            std::size_t end = at;
            while (end < line.size() && !isBlank(line[end])) {
                ++end;
            }
            if (!isHexWord(line.substr(at, end - at))) {
                break; // a comment to the end of the line
            }
        }
        std::string word;
        bool quotedWord = false;
        // Quoted and plain pieces that touch join: a"b c"d gives the one word ab cd.
        while (at < line.size() && !isBlank(line[at])) {
            if (line[at] != '"') {
                word.push_back(line[at++]);
                continue;
            }
            quotedWord = true;
            ++at;
            bool closed = false;
            while (at < line.size()) {
                const char c = line[at++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // Before any character but a quote, a backslash or n, the backslash is kept as it
                // stands.
                if (c == '\\' && at < line.size() && (line[at] == '"' || line[at] == '\\')) {
                    word.push_back(line[at++]);
                    continue;
                }
                if (c == '\\' && at < line.size() && line[at] == 'n') {
                    word.push_back('\n');
                    ++at;
                    continue;
                }
                word.push_back(c);
            }
            if (!closed) {
                return fail("unterminated quote");
            }
        }
        // An empty pair of quotes still counts as a word, so a variable can be given an empty
        // text.
        if (!word.empty() || quotedWord) {
            words.push_back(std::move(word));
        }
    }
    return words;
}

} // namespace Tessary::Host
