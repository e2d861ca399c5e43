// Where the system keeps a graphics driver's libraries loaded for as long
// as they are used (Windows): nothing to pin.
#include "driver_libraries.h"

namespace Tessary::Render {

DriverLibraries::DriverLibraries() = default;

void DriverLibraries::keepNew() const {}

} // namespace Tessary::Render
