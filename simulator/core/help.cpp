// Help and completion.
#include "tessary_sim/help.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>

#include "tessary_sim/commands.h"
#include "tessary_sim/text_format.h"
#include "tessary_sim/trace.h"
#include "tessary_sim/utf8_path.h"
#include "tessary_sim/variables.h"

namespace Tessary::Host {

namespace {

// Answers help requests and completes a half-typed command line from the commands and variables
// registered. For completion, complete() cuts the line at its last word, parses what stands before
// it, and gathers the candidates that fit that position and begin with the typed text. It then
// writes them as they must appear on the line, quoted where needed, and Completion::insertion()
// reduces them to the text to put in from wordStart. The words a variable accepts come from
// allowedWords(), which describe() shares, so help and completion agree on them.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The entries of the folder of `partial` whose names go on from it; folders
// end with '/'. Hidden entries only when asked for with a leading dot.
std::vector<std::string> fileNames(const std::string& partial) {
    namespace fs = std::filesystem;
    // "maps/le" gives the folder "maps/" and the start "le". Without a slash the current folder is
    // read, and the names come back without a "./" before them.
    const std::size_t slash = partial.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : partial.substr(0, slash + 1);
    const std::string start = slash == std::string::npos ? partial : partial.substr(slash + 1);
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator entries(folder.empty() ? fs::path(".") : pathFromUtf8(folder), error);
    // Errors go to the code, not to an exception: a folder that can't be opened gives no names,
    // and a failure on the way keeps those already found.
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const std::string name = utf8(entries->path().filename());
        if (!startsWith(name, start) || (name[0] == '.' && !startsWith(start, "."))) {
            continue;
        }
        // A separate code, so that an entry whose kind can't be read is listed without '/' and
        // doesn't end the loop.
        std::error_code kind;
        names.push_back(folder + name + (entries->is_directory(kind) ? "/" : ""));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The word being typed at the end of a line: where it starts (after the last
// blank outside quotes) and the text it reads as, a quote left open allowed.
struct PartialWord {
    std::size_t start = 0;
    std::string text;
    // Stays true once a quote has been seen in the word, even a closed one, so that complete()
    // writes its candidates quoted too.
    bool quoted = false;
};

// Reads the line once, starting a fresh word at each blank outside quotes. For `set "a b` the word
// starts at 4, reads as `a b` and is quoted. A line that ends in a blank gives an empty word at
// its end, which every candidate matches.
PartialWord lastWord(std::string_view line) {
    PartialWord word;
    bool inQuotes = false;
    for (std::size_t at = 0; at < line.size(); ++at) {
        const char c = line[at];
        const char next = at + 1 < line.size() ? line[at + 1] : '\0';
        if (!inQuotes && (c == ' ' || c == '\t' || c == '\r')) {
            word = PartialWord{at + 1, {}, false};
        } else if (c == '"') {
            inQuotes = !inQuotes;
            word.quoted = true;
        } else if (inQuotes && c == '\\' && (next == '"' || next == '\\')) {
            // Escapes count only inside quotes. A backslash that ends the line has '\0' as its
            // next character and is kept as it is.
            word.text.push_back(next);
            ++at;
        } else if (inQuotes && c == '\\' && next == 'n') {
            word.text.push_back('\n');
            ++at;
        } else {
            word.text.push_back(c);
        }
    }
    return word;
}

Status help(const Words& words, const Commands& commands, const Variables& variables,
            Trace& trace) {
    // The command's own name is words[0], so a size of one means help without an argument.
    if (words.size() == 1) {
        trace.log("commands:");
        for (const auto& [name, entry] : commands.all()) {
            trace.log(fmt::format("  {}: {}", entry.usage, entry.help));
        }
        trace.log("variables:");
        for (const auto& [name, variable] : variables.all()) {
            trace.log(fmt::format("  {} VALUE: {}", name, variable->description));
        }
        return {};
    }
    const std::string& wanted = words[1];
    // Commands are looked up first: a name that is both a command and a variable shows the
    // command.
    if (const Command* entry = commands.find(wanted)) {
        trace.log(fmt::format("{}: {}", entry->usage, entry->help));
    } else if (const CVarState* variable = variables.find(wanted)) {
        trace.log(describe(*variable));
    } else {
        return fail(fmt::format("help: no command or variable \"{}\"", wanted));
    }
    return {};
}

} // namespace

std::string describe(const CVarState& variable) {
    // Each form of limits brings its own leading comma, because it is put straight after the
    // default value inside the parentheses.
    std::string limits;
    if (variable.hasMin && variable.hasMax) {
        limits = fmt::format(", {} to {}", formatFloat(variable.min), formatFloat(variable.max));
    } else if (variable.hasMin) {
        limits = fmt::format(", at least {}", formatFloat(variable.min));
    } else if (variable.hasMax) {
        limits = fmt::format(", at most {}", formatFloat(variable.max));
    }
    const std::vector<std::string> words = allowedWords(variable);
    if (!words.empty() && variable.kind == CVarState::Kind::Text) {
        // ", left, middle or right"
        for (std::size_t i = 0; i < words.size(); ++i) {
            limits += i == 0 ? ", " : i + 1 == words.size() ? " or " : ", ";
            limits += words[i];
        }
    }
    return fmt::format("{} = {} (default {}{}): {}", variable.name, quote(variable.value.text),
                       quote(variable.defaultValue), limits, variable.description);
}

std::vector<std::string> allowedWords(const CVarState& variable) {
    std::vector<std::string> words;
    if (variable.kind == CVarState::Kind::Number) {
        constexpr float kMostWords = 10.0f;
        // Only a short range that starts on a whole number is listed: 0 to 3 gives four words, 0.5
        // to 3 gives none. The difference may be 10 at most, which makes up to eleven words.
        if (variable.hasMin && variable.hasMax && variable.max - variable.min <= kMostWords &&
            std::floor(variable.min) == variable.min) {
            for (float value = variable.min; value <= variable.max; value += 1.0f) {
                words.push_back(formatFloat(value));
            }
        }
        return words;
    }
    if (variable.kind != CVarState::Kind::Text) {
        return words;
    }
    // "[left|middle|right]": the words between the brackets, letters only.
    const std::string& help = variable.description;
    const std::size_t open = help.find('[');
    // Without a '[' this passes npos on, so the one test below covers either bracket being absent.
    const std::size_t close = open == std::string::npos ? open : help.find(']', open);
    if (close == std::string::npos) {
        return words;
    }
    std::string word;
    // The loop takes in the ']' itself, so that the last word is stored by the same branch as the
    // others.
    for (std::size_t at = open + 1; at <= close; ++at) {
        const char c = help[at];
        if (c == '|' || c == ']') {
            if (word.empty()) {
                // One empty word, as in "[a||b]", or one character outside the allowed set, as in
                // "[0 to 5]", voids the whole list: the brackets are then taken for plain prose.
                return {};
            }
            words.push_back(std::move(word));
            // A string that was moved from has no specified content, so it is cleared before the
            // next word is built.
            word.clear();
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-') {
            word.push_back(c);
        } else {
            return {};
        }
    }
    // One word in brackets, such as "[seconds]", offers no choice and doesn't count as a list.
    return words.size() >= 2 ? words : std::vector<std::string>{};
}

// A single candidate is finished with a blank, except a folder, after which typing goes on.
// Several give their longest common start: "red" and "reset" give "re". No candidates give an
// empty string.
std::string Completion::insertion() const {
    if (candidates.empty()) {
        return {};
    }
    if (candidates.size() == 1) {
        const std::string& only = candidates.front();
        return only.back() == '/' ? only : only + ' ';
    }
    std::string start = candidates.front();
    for (const std::string& candidate : candidates) {
        std::size_t same = 0;
        while (same < start.size() && same < candidate.size() && start[same] == candidate[same]) {
            ++same;
        }
        start.resize(same);
    }
    // Never half an escape: "\" or "\"" cut after its backslash.
    std::size_t backslashes = 0;
    // Counts the backslashes at the end of the common start. An even number is made of whole
    // escapes; an odd one leaves the last without its partner, so it is dropped, though only in
    // quoted text, where escapes exist.
    while (backslashes < start.size() && start[start.size() - 1 - backslashes] == '\\') {
        ++backslashes;
    }
    if (backslashes % 2 == 1 && start.find('"') != std::string::npos) {
        start.pop_back();
    }
    return start;
}

Completion complete(std::string_view line, const Commands& commands, const Variables& variables) {
    const PartialWord typed = lastWord(line);
    Completion completion;
    completion.wordStart = typed.start;
    // Only the text before the word is parsed, so a quote still open in the word itself does no
    // harm. If that text doesn't parse, the result has no candidates.
    const Result<Words> before = splitCommandLine(line.substr(0, typed.start));
    if (!before) {
        return completion;
    }
    std::vector<std::string> found;
    const auto offer = [&](const std::string& candidate) {
        if (startsWith(candidate, typed.text)) {
            found.push_back(candidate);
        }
    };
    const auto offerNames = [&] {
        for (const std::string& name : names(commands, variables)) {
            offer(name);
        }
    };
    // The number of finished words decides what fits: none asks for a command or variable name,
    // one for its argument. From the third word on nothing is offered.
    if (before->empty()) {
        offerNames();
    } else if (before->size() == 1) {
        const std::string& first = before->front();
        if (const Command* entry = commands.find(first)) {
            if (entry->takesFile) {
                // fileNames() has already matched the typed start, so its names don't go through
                // offer().
                found = fileNames(typed.text);
            } else if (first == "help") {
                offerNames();
            }
        } else if (const CVarState* variable = variables.find(first)) {
            const std::vector<std::string> words = allowedWords(*variable);
            for (const std::string& word : words) {
                offer(word);
            }
            // With no list of words to choose from, the variable's present value is offered.
            if (words.empty()) {
                offer(variable->value.text);
            }
        }
    }
    // Tests by parsing: text can stand bare only if it splits into exactly one word equal to
    // itself. `my file` splits into two, so it needs quotes.
    const auto needsQuotes = [](const std::string& text) {
        const Result<Words> bare = splitCommandLine(text);
        return !bare || bare->size() != 1 || bare->front() != text;
    };
    // One candidate that needs quotes has them all quoted; otherwise a bare and a quoted one would
    // share no first character and insertion() would come out empty.
    const bool quoted = typed.quoted || std::any_of(found.begin(), found.end(), needsQuotes);
    for (const std::string& candidate : found) {
        if (!quoted) {
            completion.candidates.push_back(candidate);
            continue;
        }
        std::string written = quote(candidate);
        if (candidate.back() == '/') {
            written.pop_back(); // a folder: its entries come next
        }
        completion.candidates.push_back(std::move(written));
    }
    return completion;
}

std::vector<std::string> names(const Commands& commands, const Variables& variables) {
    std::vector<std::string> all;
    for (const auto& [name, command] : commands.all()) {
        all.push_back(name);
    }
    for (const auto& [name, variable] : variables.all()) {
        all.push_back(name);
    }
    return all;
}

// The stored function keeps references, so the commands, variables and trace must outlive any call
// of this command.
void addHelpCommand(Commands& commands, const Variables& variables, Trace& trace) {
    commands.add({.name = "help",
                  .usage = "help [COMMAND|VARIABLE]",
                  .help = "lists commands and variables, or tells of one",
                  .arguments = {0, 1},
                  .run = [&commands, &variables, &trace](const Words& words) {
                      return help(words, commands, variables, trace);
                  }});
}

} // namespace Tessary::Host
