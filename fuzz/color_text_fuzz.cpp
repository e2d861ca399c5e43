// Colour and number texts: whatever parses must write back to a text that
// parses to the same bits.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "tessary_sim/command_line.h"
#include "tessary_sim/text_format.h"

namespace {

bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto colour = Tessary::Host::parseColorText(text)) {
        const auto again = Tessary::Host::parseColorText(Tessary::Host::formatColorText(*colour));
        if (!again || !sameBits(again->R, colour->R) || !sameBits(again->G, colour->G) ||
            !sameBits(again->B, colour->B) || !sameBits(again->A, colour->A)) {
            std::abort();
        }
    }
    if (const auto number = Tessary::Host::parseFloat(text); number && !std::isnan(*number)) {
        const auto again = Tessary::Host::parseFloat(Tessary::Host::formatFloat(*number));
        if (!again || !sameBits(*again, *number)) {
            std::abort();
        }
    }
    // A quoted text splits back into the one word it was.
    const auto words = Tessary::Host::splitCommandLine("x " + Tessary::Host::quote(text));
    if (!words || words->size() != 2 || (*words)[1] != text) {
        std::abort();
    }
    return 0;
}
