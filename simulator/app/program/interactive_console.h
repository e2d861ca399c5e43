// The console at a terminal: with the line editor (completion and history)
// on Linux, plain lines elsewhere.
#pragma once

namespace Tessary::Host {

class LibraryWatch;
class Simulator;

// Reads console lines until `quit` or the end of input; errors are reported
// and the console goes on. Returns the program's exit status. With a watch,
// a plugin is reloaded as soon as its library is replaced, while the console
// waits for a line.
int runInteractiveConsole(Simulator& host, LibraryWatch* watch);

} // namespace Tessary::Host
