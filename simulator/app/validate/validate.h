// --validate LIBRARY: the catalogue of tests run against a plugin, each in a
// child process, every failure shrunk to a script that replays it; and
// --strictness-help.
#pragma once

namespace Tessary::Host {

struct Options;

// Runs the tests and prints a line each and a summary: 0 when every test
// passes, 1 when one fails.
int runValidation(const Options& options);
// Lists the tests of a level (0: every level) and what each checks.
int printStrictnessHelp(int level);

} // namespace Tessary::Host
