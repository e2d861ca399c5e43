// What the explorer's changes to a script's values share: a value line's
// value, a byte to put in, a dictionary's pick.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "coverage_map.h"
#include "script_steps.h"

namespace Tessary::Host {

// The value of a `try NAME "VALUE"` line, and where its quote starts; none
// for another line (a click's label is the page's, not the plugin's input).
std::optional<std::string> quotedValue(const std::string& line, std::size_t& start);
// A byte a text's change puts in: a digit, a capital, a small letter or a
// sign, as likely each.
std::string someByte(Steps& steps);
// One of the words, any.
std::string pick(const std::vector<std::string>& from, Steps& steps);
// A pair's operand as the whole number of its width.
std::int64_t signedOperand(std::uint64_t value, std::uint32_t size);
bool printable(std::uint64_t value);

// Where a script gives a comparison's seen operand: a byte of a value (as
// it is or less '0', 'A', 'a' or ' ': offset), a number among a line's
// words or a whole value, a value whose length was compared.
struct PairPlace {
    std::size_t line;
    std::size_t at;
    std::size_t length;
    unsigned offset;
    enum { Byte, Number, Length } kind;
};
std::vector<PairPlace> pairPlaces(const std::vector<std::string>& lines, const CoveragePair& pair);
// The wanted operand put at `place`, and `more` after a byte put at a
// value's end; whether it was at the end.
bool putPair(std::vector<std::string>& lines, const CoveragePair& pair, const PairPlace& place,
             const std::string& more);

struct Shrunk;
struct ShrinkRules;
// Each value of a shrunk script cut at its end while the script still fails.
void shortenValues(Shrunk& shrunk, const ShrinkRules& rules);

} // namespace Tessary::Host
