// The interactive console: line editing, history and completion on a terminal.
#pragma once

namespace Tessary::Host {
class Host;

// Reads console lines until `quit` or the end of input; errors are reported and
// the console goes on. Returns the program's exit status.
int runInteractiveConsole(Host& host);
} // namespace Tessary::Host
