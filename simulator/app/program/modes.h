// The program's ways to run, each to the end of the run: a script, the
// console at a terminal. The window and the frame benchmark are the screen
// features'.
#pragma once

#include <functional>
#include <string>

namespace Tessary::Host {

class ScreenFeatures;
class Session;

// Runs the script of --trace (or standard input) with its trace printed.
int runScriptMode(Session& session, ScreenFeatures& features);
// Runs the script NAME ("-": standard input) with its trace printed.
int runScriptFile(Session& session, ScreenFeatures& features, const std::string& name);
// With the plugins loaded, runs each script asked for on `channel` in a
// process forked from this one, and says how each ended (--fork-server).
int runForkServer(Session& session, ScreenFeatures& features, int channel);
struct Options;
// Runs each script asked for on standard input with `run`, one after
// another in this process, and says how each ended (--script-server).
int runScriptServer(const Options& options, const std::function<int(const Options&)>& run);
// Runs the interactive console until `quit` or the end of input.
int runConsoleMode(Session& session, ScreenFeatures& features);

} // namespace Tessary::Host
