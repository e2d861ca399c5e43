// The simulator's one error form.
#include "tessary_sim/result.h"

#include <exception>

namespace Tessary::Host {

std::string describeCurrentException() {
    try {
        throw;
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        return "an exception that is not a std::exception";
    }
}

} // namespace Tessary::Host
