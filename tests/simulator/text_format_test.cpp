// Texts of the console language and the trace: numbers, colours and quoting.
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/exact.h"
#include "tessary_sim/text_format.h"

using namespace Tessary::Host;

using skyvane::test::sameBits;

TEST(FloatText, ShortestFormReadsBack) {
    struct Case {
        float value;
        const char* text;
    };
    // The ends of the range are here: 1e-45 reads as the smallest float above zero and
    // 3.4028235e+38 is the largest finite one. Whole values get no decimal point, and minus zero
    // keeps its sign.
    const std::vector<Case> cases{
        {3.84f, "3.84"}, {98.0f, "98"}, {-66.5f, "-66.5"}, {1e-45f, "1e-45"},
        {0.1f, "0.1"},   {-0.0f, "-0"}, {127.9f, "127.9"}, {3.4028235e38f, "3.4028235e+38"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatFloat(c.value), c.text);
        const auto back = parseFloat(formatFloat(c.value));
        ASSERT_TRUE(back.has_value()) << c.text;
        // Bits are compared because == holds 0 and -0 equal and would miss a lost sign.
        EXPECT_TRUE(sameBits(*back, c.value)) << c.text;
    }
}

TEST(FloatText, ParsesWholeTextsOnly) {
    struct Case {
        const char* text;
        std::optional<float> value;
    };
    // One leading sign is allowed, but no spaces, hexadecimal, decimal comma or trailing letters.
    // A number too large for a float, such as 1e39, is not refused: it becomes infinity.
    const std::vector<Case> cases{
        {"20", 20.0f},           {"+5", 5.0f},          {"-1.5", -1.5f},
        {"1e3", 1000.0f},        {".5", 0.5f},          {"1e39", INFINITY},
        {"", std::nullopt},      {" 1", std::nullopt},  {"1 ", std::nullopt},
        {"12abc", std::nullopt}, {"abc", std::nullopt}, {"+-1", std::nullopt},
        {"0x10", std::nullopt},  {"1,5", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = parseFloat(c.text);
        // Both must agree on having a value before either is dereferenced.
        ASSERT_EQ(parsed.has_value(), c.value.has_value()) << '"' << c.text << '"';
        if (c.value) {
            EXPECT_EQ(*parsed, *c.value) << c.text;
        }
    }
    // Kept out of the table because NaN equals nothing, itself included.
    EXPECT_TRUE(std::isnan(*parseFloat("nan")));
}

TEST(IntText, ParsesWholeNumbersInRange) {
    EXPECT_EQ(parseInt("1920"), 1920);
    EXPECT_EQ(parseInt("-3"), -3);
    EXPECT_EQ(parseInt("+7"), 7);
    // One past the largest 32-bit int, 2147483647: out of range is refused, neither wrapped nor
    // clamped.
    EXPECT_FALSE(parseInt("2147483648"));
    EXPECT_FALSE(parseInt("1.0"));
    EXPECT_FALSE(parseInt(""));
    // A sign needs at least one digit after it.
    EXPECT_FALSE(parseInt("+"));
}

TEST(ColorText, ParsesTheThreeForms) {
    struct Case {
        const char* text;
        std::optional<LinearColor> color;
    };
    // Hex digits may be of either case, and six of them mean an alpha of 255. Values in brackets
    // are taken as they are, so -1 and 300 are neither clamped nor refused, and the spaces after
    // the commas are optional. There must be exactly four, all finite, although parseFloat itself
    // accepts nan.
    const std::vector<Case> cases{
        {"#00FF00FF", LinearColor{0, 255, 0, 255}},
        {"#ff000080", LinearColor{255, 0, 0, 128}},
        {"#0000FF", LinearColor{0, 0, 255, 255}},
        {"(127.9, 0, 1e-45, 255)", LinearColor{127.9f, 0, 1e-45f, 255}},
        {"(-1,300,0.5,2)", LinearColor{-1, 300, 0.5f, 2}},
        {"#12", std::nullopt},
        {"#GG0000FF", std::nullopt},
        {"00FF00FF", std::nullopt},
        {"#00FF00FF ", std::nullopt},
        {"(1, 2, 3)", std::nullopt},
        {"(1, 2, 3, 4, 5)", std::nullopt},
        {"(nan, 0, 0, 0)", std::nullopt},
        {"(inf, 0, 0, 0)", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = parseColorText(c.text);
        ASSERT_EQ(parsed.has_value(), c.color.has_value()) << '"' << c.text << '"';
        if (c.color) {
            EXPECT_EQ(parsed->R, c.color->R) << c.text;
            EXPECT_EQ(parsed->G, c.color->G) << c.text;
            EXPECT_EQ(parsed->B, c.color->B) << c.text;
            EXPECT_EQ(parsed->A, c.color->A) << c.text;
        }
    }
}

TEST(ColorText, WritesHexOnlyForWholeBytesAndReadsBackExactly) {
    EXPECT_EQ(formatColorText({0, 255, 0, 255}), "#00FF00FF");
    EXPECT_EQ(formatColorText({127.9f, 0, 0, 255}), "(127.9, 0, 0, 255)");
    // 256 is whole but does not fit two hex digits, so the bracketed form is used.
    EXPECT_EQ(formatColorText({256, 0, 0, 255}), "(256, 0, 0, 255)");
    // Minus zero equals 0 in a comparison, yet "#00" would lose its sign, so it counts as no whole
    // byte.
    EXPECT_EQ(formatColorText({-0.0f, 0, 0, 255}), "(-0, 0, 0, 255)");
    // The first and last colours go through brackets, the middle one through hex as #FFFE0100;
    // both ways must give back the same bits.
    for (const LinearColor color : {LinearColor{1e-45f, 3.4e38f, -5, 0.1f},
                                    LinearColor{255, 254, 1, 0}, LinearColor{-0.0f, 0, 0, 0}}) {
        const auto back = parseColorText(formatColorText(color));
        ASSERT_TRUE(back.has_value());
        EXPECT_TRUE(sameBits(back->R, color.R) && sameBits(back->G, color.G) &&
                    sameBits(back->B, color.B) && sameBits(back->A, color.A))
            << formatColorText(color);
    }
}

TEST(Quoting, EscapesLineFeedsQuotesAndBackslashes) {
    EXPECT_EQ(quote("SETTINGS \nSAVED"), "\"SETTINGS \\nSAVED\"");
    // Backslashes are doubled so that one in the text cannot be taken for the start of an escape.
    EXPECT_EQ(quote("say \"hi\" \\ bye"), "\"say \\\"hi\\\" \\\\ bye\"");
    EXPECT_EQ(quote(""), "\"\"");
}

TEST(TextFormat, ControlCharactersAreShownEscaped) {
    struct Case {
        std::string text;
        std::string escaped;
        std::string quoted;
    };
    // escapeControls leaves quotes and backslashes alone, while quoteShown escapes them too. A
    // line feed gets its short form and other controls two upper-case hex digits. The two bytes of
    // the accented letter pass through, so bytes above 0x7F are not taken for controls.
    const std::vector<Case> cases{
        {"plain", "plain", "\"plain\""},
        {"a\nb", "a\\nb", "\"a\\nb\""},
        {"\x1b[31m", "\\x1B[31m", "\"\\x1B[31m\""},
        {"bell\a cr\r del\x7f", "bell\\x07 cr\\x0D del\\x7F", "\"bell\\x07 cr\\x0D del\\x7F\""},
        {"say \"hi\" \\", "say \"hi\" \\", "\"say \\\"hi\\\" \\\\\""},
        {"caf\xc3\xa9", "caf\xc3\xa9", "\"caf\xc3\xa9\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Tessary::Host::escapeControls(c.text), c.escaped) << c.text;
        EXPECT_EQ(Tessary::Host::quoteShown(c.text), c.quoted) << c.text;
    }
}

// Each byte that belongs to no valid sequence becomes its own U+FFFD, so a surrogate of three
// bytes gives three marks and not one. Valid sequences and NUL stay as they are.
TEST(TextFormat, TextThatIsNotUtf8IsMendedByteByByte) {
    const std::string r = "\xEF\xBF\xBD"; // U+FFFD
    // The literal is split before the "e" because a hex escape takes in every hex digit that
    // follows, and \x9Fe would be one number. The text with a NUL is given its length, 6, or the
    // string would end at the NUL.
    const struct {
        std::string text;
        std::string valid;
    } cases[] = {
        {"plain", "plain"},
        {"Gr\xC3\xB6\xC3\x9F"
         "e \xE2\x9C\x93 \xF0\x9F\x99\x82",
         "Gr\xC3\xB6\xC3\x9F"
         "e \xE2\x9C\x93 \xF0\x9F\x99\x82"},
        {"caf\xE9", "caf" + r},              // Latin-1
        {"\xFF\xFE", r + r},                 // no lead byte at all
        {"cut \xE2\x9C", "cut " + r + r},    // a sequence cut short
        {"\xC0\xAF", r + r},                 // an overlong slash
        {"\xE0\x80\xAF", r + r + r},         // overlong in three
        {"\xED\xA0\x80", r + r + r},         // a surrogate
        {"\xF4\x90\x80\x80", r + r + r + r}, // past U+10FFFF
        {std::string("nul\0in", 6), std::string("nul\0in", 6)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Tessary::Host::validUtf8(c.text), c.valid) << c.text;
    }
}
