// Texts of the console language and the trace: numbers, colours and quoting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/types.h"

namespace Tessary::Host {

// The shortest text that reads back to the same float ("3.84", "98", "-66.5").
std::string formatFloat(float value);

// A float written in full: the whole text must be a decimal or scientific
// number ("nan" and "inf" included). Leading and trailing blanks are refused.
std::optional<float> parseFloat(std::string_view text);

// A whole decimal number within the int range.
std::optional<std::int32_t> parseInt(std::string_view text);

// Colour texts: "#RRGGBBAA", "#RRGGBB" (opaque), or "(R, G, B, A)" with four
// numbers on the 0..255 scale. Hex digits in either case. nullopt if malformed.
std::optional<LinearColor> parseColorText(std::string_view text);

// "#RRGGBBAA" when every channel is a whole number from 0 to 255, otherwise
// "(R, G, B, A)" with each channel in its shortest exact form.
std::string formatColorText(const LinearColor& color);

// True for a word that is a colour value in the console language ("#" then six
// or eight hex digits).
bool looksLikeHexColor(std::string_view word);

// True for "#" followed by hex digits only ("#FF0000FF", "#fff"): a value, well
// formed or not, which a "#" starting a comment must not swallow.
bool isHexWord(std::string_view word);

// The text in double quotes, with a line feed written \n, a quote \" and a
// backslash \\.
std::string quote(std::string_view text);

// The text in double quotes to be shown, not read back: as `quote`, with
// every other control character written \xHH.
std::string quoteShown(std::string_view text);

// A name as one word of a console line: as it is when it is plain (letters,
// digits, '_', '.' and '-'), quoted otherwise, so that it reads back whole.
std::string nameWord(std::string_view name);

// A name a plugin gives itself, as the host writes it anywhere (the trace,
// reports, a crash's line): a line feed written \n and every other control
// character (escape, bell, carriage return, delete...) \xHH, so that none
// reaches a terminal or splits a line.
std::string escapeControls(std::string_view text);

// The text as one line of the trace: a line feed written \n, as in quoted
// texts, so that a text never makes two lines of one event. The rest stays
// as it is, quoted texts within it included.
std::string escapeLine(std::string_view text);
void appendEscaped(std::string& line, std::string_view text);

// `text` as UTF-8 a reader takes: every byte that is no part of a well-formed
// sequence (Latin-1, a stray 0xFF, a sequence cut short, a surrogate, an
// overlong form) written as U+FFFD. A plugin's texts need not be UTF-8; the
// reports, the profile and the failing scripts are.
std::string validUtf8(std::string_view text);
// The text as a JSON string, in double quotes: a quote, a backslash and a
// line feed escaped, every other control character written \u00XX.
std::string jsonString(std::string_view text);

} // namespace Tessary::Host
