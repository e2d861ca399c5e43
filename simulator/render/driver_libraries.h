// The libraries a graphics driver loads as it starts, kept in memory to the
// process's end once the driver is shut down.
#pragma once

#include <set>
#include <string>

namespace Tessary::Render {

// Notes which shared objects are loaded when it is made; keepNew() then
// marks every one loaded since as never to be unloaded.
//
// A driver is shut down (its contexts destroyed, its display terminated) so
// that its worker threads end before the process does: at exit the leak
// checker stops every thread still running, and a driver's idle threads have
// made its tracer fault. Shutting the driver down also unloads it, and what
// it allocated for the process's life would then be held by no pointer the
// checker can see, reported as leaks that are none, and the blocks of its
// thread-local storage would be freed under the checker, which reads them
// (its tracer faulted there). Kept mapped, the driver's own globals still
// hold what it allocated. keepNew() runs as the driver is shut down, when
// what it loaded as it drew (a compiler at its first frame) is there too,
// and the run's plugins are unloaded already.
//
// On Windows the window's libraries load modules of the system's (GLFW's
// input modules) that run threads of their own, which go on after the
// module that started them is let go: kept loaded, their code stays under
// them to the process's end.
class DriverLibraries {
public:
    DriverLibraries();
    void keepNew() const;

private:
    std::set<std::string> before_;
};

} // namespace Tessary::Render
