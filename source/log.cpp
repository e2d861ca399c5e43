// Console logging.
#include "log.h"

#include "skyvane.h"

namespace skyvane {

void logMessage(fmt::format_string<> text) {
    globalCvars->log(fmt::format(text));
}

} // namespace skyvane
