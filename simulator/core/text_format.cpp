// Texts of the console language and the trace.
#include "tessary_sim/text_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include <fmt/format.h>

namespace Tessary::Host {

// Without a precision, `to_chars` writes the shortest text that reads back as the same float,
// whatever the locale: 0.1f gives `0.1`. It adds no terminating null, so the string ends at
// `result.ptr`.
std::string formatFloat(float value) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

// The whole text has to be a number: `1.5x` and ` 1` are refused. `inf` and `nan` are accepted, so
// a caller that needs a finite value must check for itself.
std::optional<float> parseFloat(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (*first == '+') { // from_chars takes no plus sign; the console does
        ++first;
        // `from_chars` would take the minus of `+-1` once the plus is skipped, so that pair is
        // refused here, as is a lone `+`.
        if (first == last || *first == '-') {
            return std::nullopt;
        }
    }
    float value = 0.0f;
    const auto result = std::from_chars(first, last, value);
    // Out of range is an error for from_chars; a console value that overflows
    // is an infinity, and one that underflows a zero of its sign.
    if (result.ec == std::errc::result_out_of_range && result.ptr == last) {
        // `strtod` needs a terminating null, which a `string_view` doesn't promise, hence the
        // copy.
        const double wide = std::strtod(std::string(text).c_str(), nullptr);
        return static_cast<float>(wide);
    }
    if (result.ec != std::errc() || result.ptr != last) {
        return std::nullopt;
    }
    return value;
}

// Reads decimal only. Unlike `parseFloat`, a value out of range is refused: `2147483648` gives
// nothing.
std::optional<std::int32_t> parseInt(std::string_view text) {
    std::int32_t value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-') {
            return std::nullopt; // one sign at most, as for floats
        }
    }
    const auto result = std::from_chars(first, last, value);
    if (first == last || result.ec != std::errc() || result.ptr != last) {
        return std::nullopt;
    }
    return value;
}

namespace {

// Gives -1 for a character that is no hex digit, which `allHex` relies on.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// True for an empty text, so both callers check the length as well.
bool allHex(std::string_view digits) {
    for (const char c : digits) {
        if (hexValue(c) < 0) {
            return false;
        }
    }
    return true;
}

// Both characters must exist and be hex digits, which the caller checks first. In `#FF8000`, `at`
// 3 reads `80`: 8 * 16 + 0 = 128.
float hexByte(std::string_view text, std::size_t at) {
    return static_cast<float>(hexValue(text[at]) * 16 + hexValue(text[at + 1]));
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

bool looksLikeHexColor(std::string_view word) {
    return (word.size() == 7 || word.size() == 9) && word[0] == '#' && allHex(word.substr(1));
}

// Takes any number of digits from one up, so `#ABC` passes here though `looksLikeHexColor` refuses
// it.
bool isHexWord(std::string_view word) {
    return word.size() >= 2 && word[0] == '#' && allHex(word.substr(1));
}

// Channels keep the scale they are written in: hex digits give 0 to 255, undivided, and the
// bracketed form takes any finite number.
std::optional<LinearColor> parseColorText(std::string_view text) {
    if (looksLikeHexColor(text)) {
        // Six digits carry no alpha, so it starts as 255 and is replaced only when there are
        // eight.
        LinearColor color{hexByte(text, 1), hexByte(text, 3), hexByte(text, 5), 255.0f};
        if (text.size() == 9) {
            color.A = hexByte(text, 7);
        }
        return color;
    }
    if (text.size() >= 2 && text.front() == '(' && text.back() == ')') {
        std::string_view rest = text.substr(1, text.size() - 2);
        std::array<float, 4> channels{};
        for (std::size_t i = 0; i < channels.size(); ++i) {
            const std::size_t comma = rest.find(',');
            const bool last = i + 1 == channels.size();
            // A comma must follow each of the first three channels and none the fourth. `(1, 2,
            // 3)` fails at the third channel for want of a comma, `(1, 2, 3, 4, 5)` at the fourth
            // for having one.
            if (last != (comma == std::string_view::npos)) {
                return std::nullopt;
            }
            const auto channel = parseFloat(trimBlanks(rest.substr(0, comma)));
            if (!channel || !std::isfinite(*channel)) {
                return std::nullopt;
            }
            channels[i] = *channel;
            rest = last ? std::string_view() : rest.substr(comma + 1);
        }
        return LinearColor{channels[0], channels[1], channels[2], channels[3]};
    }
    return std::nullopt;
}

// Whole channels from 0 to 255 give the hex form, always with alpha: 255, 128, 0, 255 is
// `#FF8000FF`. One channel of 0.5 puts all four in brackets. NaN fails the comparisons and lands
// there too.
std::string formatColorText(const LinearColor& color) {
    const std::array<float, 4> channels{color.R, color.G, color.B, color.A};
    bool wholeBytes = true;
    for (const float channel : channels) {
        // Written as "#RRGGBBAA" only when that reads back bit for bit: -0 does not.
        wholeBytes = wholeBytes && channel >= 0.0f && channel <= 255.0f &&
                     channel == std::trunc(channel) && !std::signbit(channel);
    }
    if (wholeBytes) {
        char text[16];
        std::snprintf(text, sizeof text, "#%02X%02X%02X%02X", static_cast<unsigned>(color.R),
                      static_cast<unsigned>(color.G), static_cast<unsigned>(color.B),
                      static_cast<unsigned>(color.A));
        return text;
    }
    return fmt::format("({}, {}, {}, {})", formatFloat(color.R), formatFloat(color.G),
                       formatFloat(color.B), formatFloat(color.A));
}

// Escapes only newline, quote and backslash; other control characters go through as they are,
// where `quoteShown` spells them out.
std::string quote(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.push_back('"');
    for (const char c : text) {
        switch (c) {
        case '\n':
            quoted += "\\n";
            break;
        case '"':
            quoted += "\\\"";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        default:
            quoted.push_back(c);
        }
    }
    quoted.push_back('"');
    return quoted;
}

} // namespace Tessary::Host

namespace Tessary::Host {

// A backslash is not escaped, so a real newline and a written `\n` come out alike and the result
// can't be turned back with certainty.
void appendEscaped(std::string& line, std::string_view text) {
    for (const char c : text) {
        if (c == '\n') {
            line += "\\n";
        } else {
            line.push_back(c);
        }
    }
}

std::string escapeControls(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        // Plain `char` may be signed; without the cast, bytes from 0x80 up would be negative and
        // count as controls, which would break up UTF-8 text.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            shown += "\\n";
        } else if (byte < 0x20 || byte == 0x7F) {
            shown += fmt::format("\\x{:02X}", byte);
        } else {
            shown.push_back(c);
        }
    }
    return shown;
}

std::string quoteShown(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted.push_back('\\');
            quoted.push_back(c);
        } else {
            quoted += escapeControls(std::string_view(&c, 1));
        }
    }
    quoted.push_back('"');
    return quoted;
}

// Valid sequences are copied unchanged; each byte that starts none becomes U+FFFD.
std::string validUtf8(std::string_view text) {
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string valid;
    valid.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
        const unsigned char lead = byte(at);
        std::size_t length = 0;
        std::uint32_t point = 0;
        // A lead byte outside these ranges leaves `length` at 0 and is refused: stray continuation
        // bytes, 0xC0 and 0xC1, which could only start overlong forms, and 0xF5 and up.
        if (lead < 0x80) {
            length = 1;
            point = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            point = lead & 0x1FU;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            point = lead & 0x0FU;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            point = lead & 0x07U;
        }
        // The length is checked before the loop reads on, so a sequence cut off at the end never
        // reads past the text.
        bool whole = length > 0 && at + length <= text.size();
        for (std::size_t i = 1; whole && i < length; ++i) {
            whole = (byte(at + i) & 0xC0U) == 0x80U;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            point = (point << 6U) | (byte(at + i) & 0x3FU);
        }
        // Overlong forms, surrogates and points past U+10FFFF are none.
        whole = whole && !(length == 3 && point < 0x800) && !(length == 4 && point < 0x10000) &&
                !(point >= 0xD800 && point <= 0xDFFF) && point <= 0x10FFFF;
        if (whole) {
            valid.append(text.substr(at, length));
            at += length;
        } else {
            valid.append(kReplacement);
            // Only one byte is skipped, so a good character after a broken sequence survives: E2
            // 82 41 gives two replacements, then `A`.
            ++at;
        }
    }
    return valid;
}

std::string jsonString(std::string_view raw) {
    // Repairing the bytes first keeps the result valid JSON text whatever the input holds.
    const std::string text = validUtf8(raw);
    std::string escaped = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            escaped += '\\';
            escaped += c;
        } else if (c == '\n') {
            escaped += "\\n";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            escaped += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
        } else {
            escaped += c;
        }
    }
    return escaped + "\"";
}

std::string escapeLine(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    appendEscaped(line, text);
    return line;
}

} // namespace Tessary::Host

namespace Tessary::Host {

// An empty name is quoted, so it still shows as a word. The ranges are spelled out to keep the
// test to ASCII in any locale.
std::string nameWord(std::string_view name) {
    const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '.' || c == '-';
    });
    return plain ? std::string(name) : quote(name);
}

} // namespace Tessary::Host
