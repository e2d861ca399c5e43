// The program's ways to run, each to the end of the run: a script, the
// console at a terminal. The window and the frame benchmark are the screen
// features'.
#pragma once

namespace Tessary::Host {

class ScreenFeatures;
class Session;

// Runs the script of --trace (or standard input) with its trace printed.
int runScriptMode(Session& session, ScreenFeatures& features);
// Runs the interactive console until `quit` or the end of input.
int runConsoleMode(Session& session, ScreenFeatures& features);

} // namespace Tessary::Host
