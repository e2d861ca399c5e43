// The explorer's changes to a script's values: a text's bytes, a number,
// and the operands of the plugin's own comparisons put where they lead.
#include "explore_values.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "coverage_map.h"
#include "explore_inputs.h"
#include "script_line.h"
#include "shrink.h"
#include "tessary_sim/text_format.h"

namespace Tessary::Host {

std::string someByte(Steps& steps) {
    static constexpr std::string_view kSigns = " #.-_/,()+:;=!?*%";
    switch (steps.below(4)) {
    case 0:
        return std::string(1, static_cast<char>('0' + steps.below(10)));
    case 1:
        return std::string(1, static_cast<char>('A' + steps.below(26)));
    case 2:
        return std::string(1, static_cast<char>('a' + steps.below(26)));
    default:
        return std::string(1, kSigns[steps.below(kSigns.size())]);
    }
}

// The value of a `try NAME "VALUE"` line; none for another line (a click's
// label is the page's, not the plugin's input).
std::optional<std::string> quotedValue(const std::string& line, std::size_t& start) {
    const ScriptLine read = readScriptLine(line);
    start = line.find(" \"");
    if (!read.tried || start == std::string::npos || line.back() != '"' || read.arguments.empty() ||
        read.arguments.front() != '"') {
        return std::nullopt;
    }
    static constexpr std::string_view kCommands[] = {"click", "hover", "type", "set", "drag"};
    if (std::find(std::begin(kCommands), std::end(kCommands), read.command) !=
        std::end(kCommands)) {
        return std::nullopt;
    }
    std::string value;
    for (std::size_t i = start + 2; i + 1 < line.size(); ++i) {
        if (line[i] == '\\' && i + 2 < line.size()) {
            ++i;
            value += line[i] == 'n' ? '\n' : line[i];
        } else {
            value += line[i];
        }
    }
    return value;
}

// A pair's operand as the whole number of its width.
std::int64_t signedOperand(std::uint64_t value, std::uint32_t size) {
    const unsigned bits = (size & 0xFFU) * 8;
    if (bits > 0 && bits < 64 && (value >> (bits - 1)) != 0) {
        return static_cast<std::int64_t>(value) - (std::int64_t{1} << bits);
    }
    return static_cast<std::int64_t>(value);
}

bool printable(std::uint64_t value) {
    return value >= 0x20 && value < 0x7F;
}

std::string pick(const std::vector<std::string>& from, Steps& steps) {
    return from[steps.below(from.size())];
}

ExploreDictionary dictionaryOf(const CoverageWord* words, std::size_t count) {
    ExploreDictionary dictionary;
    for (std::size_t i = 0; i < count; ++i) {
        const CoverageWord& word = words[i];
        if (word.size == 0) {
            continue;
        }
        if ((word.size & kCoverageFloat) != 0) {
            double real = 0;
            if ((word.size & 0xFFU) == 4) {
                float single = 0;
                const auto bits = static_cast<std::uint32_t>(word.value);
                std::memcpy(&single, &bits, sizeof single);
                real = single;
            } else {
                std::memcpy(&real, &word.value, sizeof real);
            }
            if (std::isfinite(real)) {
                dictionary.numbers.push_back(formatFloat(static_cast<float>(real)));
            }
            continue;
        }
        const std::uint64_t value = word.value;
        if (value >= 0x20 && value < 0x7F) {
            dictionary.bytes.emplace_back(1, static_cast<char>(value));
        }
        // A whole number as it is, and as the signed value of its width.
        const unsigned bits = (word.size & 0xFFU) * 8;
        std::int64_t signedValue = static_cast<std::int64_t>(value);
        if (bits > 0 && bits < 64 && (value >> (bits - 1)) != 0) {
            signedValue = static_cast<std::int64_t>(value) - (std::int64_t{1} << bits);
        }
        if (std::llabs(signedValue) < 100000000) {
            dictionary.numbers.push_back(std::to_string(signedValue));
        }
        // A 4- or 8-byte word of printable bytes: a text compared at once.
        if (bits >= 32) {
            std::string text;
            for (unsigned b = 0; b < bits / 8; ++b) {
                const auto c = static_cast<char>((value >> (8 * b)) & 0xFFU);
                if (c == 0) {
                    break;
                }
                text += c;
            }
            if (text.size() >= 3 && std::all_of(text.begin(), text.end(),
                                                [](char c) { return c >= 0x20 && c < 0x7F; })) {
                dictionary.texts.push_back(text);
            }
        }
    }
    return dictionary;
}

bool ScriptMutator::changeText(std::string& line, const ExploreDictionary& dictionary,
                               Steps& steps) const {
    std::size_t start = 0;
    std::optional<std::string> value = quotedValue(line, start);
    if (!value) {
        return false;
    }
    const std::string byte = dictionary.bytes.empty() || steps.chance(50)
                                 ? someByte(steps)
                                 : pick(dictionary.bytes, steps);
    const std::size_t at = steps.below(value->size() + 1);
    switch (steps.below(5)) {
    case 0: // a byte written over
        if (at < value->size()) {
            (*value)[at] = byte[0];
            break;
        }
        [[fallthrough]];
    case 1: // one put at the end
        value->append(byte);
        break;
    case 2: // one put in
        value->insert(at, byte);
        break;
    case 3: // the end cut
        value->resize(at);
        break;
    default: // a text of the dictionary put in
        value->insert(at, dictionary.texts.empty() ? byte : pick(dictionary.texts, steps));
        break;
    }
    constexpr std::size_t kLongest = 4096;
    value->resize(std::min(value->size(), kLongest));
    line = line.substr(0, start + 1) + quote(*value);
    return true;
}

std::vector<PairPlace> pairPlaces(const std::vector<std::string>& lines, const CoveragePair& pair) {
    std::vector<PairPlace> places;
    // A byte compared as it is, or less a character ('0', 'A', 'a', ' '):
    // "c - '0' <= 9" compares 9 with the script's byte less '0'.
    // A byte compared as a wider number too, as some compilers widen it.
    const bool byte = (pair.size & kCoverageFloat) == 0 &&
                      ((pair.size & 0xFFU) == 1 || (pair.wanted < 256 && pair.seen < 256));
    static constexpr unsigned kOffsets[] = {0, '0', 'A', 'a', ' '};
    const std::string seen = std::to_string(signedOperand(pair.seen, pair.size));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        std::size_t start = 0;
        if (const std::optional<std::string> value = quotedValue(line, start)) {
            if (byte) {
                for (std::size_t at = 0; at < value->size(); ++at) {
                    for (const unsigned offset : kOffsets) {
                        const auto given = static_cast<unsigned char>((*value)[at]);
                        if (((pair.seen + offset) & 0xFFU) == given &&
                            printable((pair.wanted + offset) & 0xFFU)) {
                            places.push_back({i, at, 1, offset, PairPlace::Byte});
                            break;
                        }
                    }
                }
            }
            if (*value == seen) {
                places.push_back({i, start + 2, seen.size(), 0, PairPlace::Number});
            } else if (value->size() == pair.seen && pair.wanted > 0 && pair.wanted <= 64) {
                places.push_back({i, 0, 0, 0, PairPlace::Length}); // a text of the length compared
            }
            continue;
        }
        // A number among the line's words.
        for (std::size_t at = line.find(seen); at != std::string::npos;
             at = line.find(seen, at + 1)) {
            const std::size_t end = at + seen.size();
            if ((at == 0 || line[at - 1] == ' ') && (end == line.size() || line[end] == ' ')) {
                places.push_back({i, at, seen.size(), 0, PairPlace::Number});
            }
        }
    }
    return places;
}

bool putPair(std::vector<std::string>& lines, const CoveragePair& pair, const PairPlace& place,
             const std::string& more) {
    std::string& line = lines[place.line];
    std::size_t start = 0;
    std::string value = quotedValue(line, start).value_or(std::string());
    const bool atEnd = place.kind == PairPlace::Byte && place.at + 1 == value.size();
    switch (place.kind) {
    case PairPlace::Length:
        value.resize(pair.wanted, value.empty() ? 'x' : value.back());
        break;
    case PairPlace::Byte:
        value[place.at] = static_cast<char>((pair.wanted + place.offset) & 0xFFU);
        // A byte right at the end: what reads it may read on, one more.
        if (atEnd) {
            value += more;
        }
        break;
    default:
        line.replace(place.at, place.length, std::to_string(signedOperand(pair.wanted, pair.size)));
        return false;
    }
    line = line.substr(0, start + 1) + quote(value);
    return atEnd;
}

bool ScriptMutator::followPair(std::vector<std::string>& lines, const CoveragePair& pair,
                               Steps& steps) {
    const std::vector<PairPlace> places = pairPlaces(lines, pair);
    if (places.empty()) {
        return false;
    }
    putPair(lines, pair, places[steps.below(places.size())],
            steps.chance(50) ? someByte(steps) : std::string());
    return true;
}

// Whether a line of the script sets the variable.
bool setsVariable(const std::vector<std::string>& lines, const std::string& name) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        std::size_t start = 0;
        return quotedValue(line, start) && line.compare(4, start - 4, name) == 0 &&
               start - 4 == name.size();
    });
}

// What a variable the script leaves at its default is set to for a
// comparison its value took part in: the wanted number where its default
// is the one seen; where a text compared began its default, the variable's
// word that begins as the other did, or that text.
std::vector<std::string> ScriptMutator::defaultsFollowed(
    const std::vector<std::string>& lines, const std::vector<CoveragePair>& pairs,
    const std::vector<std::pair<std::string, std::string>>& texts) const {
    std::vector<std::string> set;
    for (const ValidatedVariable& variable : facts_.variables) {
        if (setsVariable(lines, variable.name)) {
            continue;
        }
        const std::optional<float> number = parseFloat(variable.defaultValue);
        for (const CoveragePair& pair : pairs) {
            if (number && (pair.size & kCoverageFloat) == 0 &&
                static_cast<double>(*number) ==
                    static_cast<double>(signedOperand(pair.seen, pair.size))) {
                set.push_back(
                    setLine(variable, std::to_string(signedOperand(pair.wanted, pair.size))));
            }
        }
        for (const auto& [first, second] : texts) {
            for (const bool forward : {true, false}) {
                const std::string& seen = forward ? second : first;
                const std::string& wanted = forward ? first : second;
                if (seen.empty() || variable.defaultValue.rfind(seen, 0) != 0) {
                    continue;
                }
                std::string value = wanted;
                for (const std::string& word : variable.words) {
                    if (word.rfind(wanted, 0) == 0) {
                        value = word;
                    }
                }
                set.push_back(setLine(variable, value));
            }
        }
    }
    return set;
}

std::vector<std::vector<std::string>> ScriptMutator::followEach(
    const std::vector<std::string>& lines, const std::vector<CoveragePair>& pairs,
    const std::vector<std::pair<std::string, std::string>>& texts, Steps& steps) const {
    // Bounded: a long value gives a place a byte, and the scripts are run
    // before any other change.
    constexpr std::size_t kMostScripts = 96;
    constexpr std::size_t kMostPlaces = 8;
    std::vector<std::vector<std::string>> scripts;
    const auto add = [&](std::vector<std::string> script) {
        if (scripts.size() < kMostScripts && script != lines &&
            std::find(scripts.begin(), scripts.end(), script) == scripts.end()) {
            scripts.push_back(std::move(script));
        }
    };
    for (const CoveragePair& pair : pairs) {
        std::vector<PairPlace> places = pairPlaces(lines, pair);
        places.resize(std::min(places.size(), kMostPlaces));
        for (const PairPlace& place : places) {
            std::vector<std::string> script = lines;
            if (putPair(script, pair, place, {})) {
                // At a value's end, also with a byte after: a reader reads on.
                std::vector<std::string> longer = lines;
                putPair(longer, pair, place, someByte(steps));
                add(std::move(longer));
            }
            add(std::move(script));
        }
    }
    for (const std::string& line : defaultsFollowed(lines, pairs, texts)) {
        std::vector<std::string> script = lines;
        script.insert(script.begin(), line);
        add(std::move(script));
    }
    for (const auto& [first, second] : texts) {
        for (const bool forward : {true, false}) {
            const std::string& seen = forward ? second : first;
            const std::string& wanted = forward ? first : second;
            for (std::size_t i = 0; i < lines.size() && !seen.empty(); ++i) {
                std::size_t start = 0;
                std::optional<std::string> value = quotedValue(lines[i], start);
                const std::size_t at = value ? value->find(seen) : std::string::npos;
                if (at != std::string::npos) {
                    value->replace(at, seen.size(), wanted);
                    std::vector<std::string> script = lines;
                    script[i] = lines[i].substr(0, start + 1) + quote(*value);
                    add(std::move(script));
                }
            }
        }
    }
    return scripts;
}

bool ScriptMutator::followText(std::vector<std::string>& lines,
                               const std::pair<std::string, std::string>& texts, Steps& steps) {
    const bool forward = steps.chance(50);
    const std::string& seen = forward ? texts.second : texts.first;
    const std::string& wanted = forward ? texts.first : texts.second;
    std::vector<std::size_t> places;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::size_t start = 0;
        const std::optional<std::string> value = quotedValue(lines[i], start);
        if (value && !seen.empty() && value->find(seen) != std::string::npos) {
            places.push_back(i);
        }
    }
    if (places.empty()) {
        return false;
    }
    std::string& line = lines[places[steps.below(places.size())]];
    std::size_t start = 0;
    std::string value = quotedValue(line, start).value_or(std::string());
    const std::size_t at = value.find(seen);
    value.replace(at, seen.size(), wanted);
    line = line.substr(0, start + 1) + quote(value);
    return true;
}

bool ScriptMutator::changeNumber(std::string& line, const ExploreDictionary& dictionary,
                                 Steps& steps) const {
    // The words of the line that are numbers, outside quotes.
    std::vector<std::pair<std::size_t, std::size_t>> numbers;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size();) {
        if (line[i] == '"') {
            quoted = !quoted;
        }
        const bool starts =
            !quoted && (i == 0 || line[i - 1] == ' ') &&
            (std::isdigit(static_cast<unsigned char>(line[i])) != 0 || line[i] == '-');
        std::size_t end = line.find(' ', i);
        end = end == std::string::npos ? line.size() : end;
        if (starts && parseFloat(std::string_view(line).substr(i, end - i))) {
            numbers.emplace_back(i, end - i);
            i = end;
            continue;
        }
        ++i;
    }
    if (numbers.empty()) {
        return false;
    }
    const auto [at, length] = numbers[steps.below(numbers.size())];
    const float now = parseFloat(std::string_view(line).substr(at, length)).value_or(0);
    std::string next;
    switch (steps.below(5)) {
    case 0:
        next = formatFloat(now + 1);
        break;
    case 1:
        next = formatFloat(std::max(0.0F, now - 1));
        break;
    case 2:
        next = dictionary.numbers.empty() ? std::string("0") : pick(dictionary.numbers, steps);
        break;
    case 3:
        next = std::to_string(steps.below(8));
        break;
    default:
        next = formatFloat(now * 2);
        break;
    }
    line.replace(at, length, next);
    return true;
}

// Each value of a shrunk script cut at its end, by halves of what is left
// to cut, while the script still fails: a value a change grew to
// kilobytes shows as the few bytes the fault needs.
void shortenValues(Shrunk& shrunk, const ShrinkRules& rules) {
    for (std::string& line : shrunk.lines) {
        std::size_t start = 0;
        std::optional<std::string> value = quotedValue(line, start);
        if (!value) {
            continue;
        }
        std::size_t cut = value->size() / 2;
        while (cut > 0 && !rules.spent(shrunk.runs)) {
            const std::string kept = line;
            line = line.substr(0, start + 1) + quote(value->substr(0, value->size() - cut));
            ++shrunk.runs;
            if (rules.stillFails(shrunk.lines)) {
                value->resize(value->size() - cut);
                cut = std::min(cut, value->size() / 2 + 1);
                cut = std::min(cut, value->size());
            } else {
                line = kept;
                cut /= 2;
            }
        }
    }
}

} // namespace Tessary::Host
