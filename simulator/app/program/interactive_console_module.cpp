// The console at a terminal, with the line editor: a module of its own, so
// that a run without a terminal starts without the editor's libraries.
#include <iostream>

#include "interactive_console.h"
#include "program_module.h"
#include "tessary_sim/exit_status.h"

namespace Tessary::Host {

int runInteractiveConsole(Simulator& host, LibraryWatch* watch) {
    using EditLines = int (*)(Simulator&, LibraryWatch*);
    Result<void*> entry = programModuleEntry("libtessary-sim-console.so", "tessarySimEditLines");
    if (!entry) {
        std::cerr << "tessary-sim: no console: " << entry.error() << "\n";
        return kExitFailed;
    }
    return reinterpret_cast<EditLines>(*entry)(host, watch);
}

} // namespace Tessary::Host
