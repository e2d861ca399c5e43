// A program that loads the host's SDK library (and the C++ runtime and fmt
// with it) and does nothing: what any run of the host pays before its first
// line, the floor under the whole-program benchmark's start-up.
#include "tessary_sim/text_format.h"

int main() {
    // One call into the SDK library, so that it is loaded, not linked away.
    return Tessary::Host::parseInt("0").value_or(1);
}
